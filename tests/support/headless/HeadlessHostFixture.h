#pragma once

#include <gtest/gtest.h>

#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/headless/HeadlessHost.h"

// A kernel test that plays movies written into a temporary folder through a headless
// host; whatever movie is still open must close without a message.
class HeadlessHostFixture : public KernelTest
{
protected:
    void TearDown() override
    {
        EXPECT_EQ(host.Close(), "");
        KernelTest::TearDown();
    }

    TempDir dir;
    HeadlessHost host;
};

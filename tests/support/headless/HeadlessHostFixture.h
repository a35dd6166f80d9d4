#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/headless/HeadlessHost.h"
#include "tests/support/swf/SwfWriter.h"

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

    // Writes `movie` into the folder as `file` and opens it; a failure fails the test
    // with the host's message.
    bool OpenMovie(const SwfMovie& movie, const std::string& file)
    {
        if (movie.WriteFile(dir / file) && host.Open(dir.Path(), file))
            return true;
        ADD_FAILURE() << host.Error();
        return false;
    }

    // Plays the first frame of `movie`, written as `file`, and closes it: the frame's
    // traces (none when it does not open).
    std::vector<std::string> FirstFrameTraces(const SwfMovie& movie, const std::string& file)
    {
        if (!OpenMovie(movie, file))
            return {};
        std::vector<std::string> traces = host.FirstStep().traces;
        EXPECT_EQ(host.Close(), "") << "the movie left memory or atoms behind";
        return traces;
    }

    TempDir dir;
    HeadlessHost host;
};

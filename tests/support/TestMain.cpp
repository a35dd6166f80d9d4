// The entry of every test program: GoogleTest's own, with the test kit's failures
// (a missing corpus, ...) recorded as failures of the running test.

#include <gtest/gtest.h>

#include "tests/support/KitFailure.h"

namespace
{
void FailRunningTest(const std::string& message) { ADD_FAILURE() << message; }
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    SetKitFailureHandler(FailRunningTest);
    return RUN_ALL_TESTS();
}

/*
 * Runs shell snippets through RunProgram and checks how exit code, output and error text come
 * back.
 */
#include "platform/VPlatformProcess.h"

#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

TEST(VPlatformProcessTest, OutputStreamsAndExitCodeAreKeptApart)
{
    TempDir dir;
    ProgramResult r = RunProgram("/bin/sh", {"-c", "printf out; printf err >&2; pwd >&2; exit 3"}, dir.Path());
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "out");
    // The program ran in the directory it was given.
    EXPECT_EQ(r.err, "err" + dir.Path() + "\n");
}

TEST(VPlatformProcessTest, MissingOrKilledProgramGivesMinusOne)
{
    // A real exit status of 255 must stay distinct from the -1 given for a failed start or death
    // by signal.
    EXPECT_EQ(RunProgram("/bin/sh", {"-c", "exit 255"}).exitCode, 255);
    EXPECT_EQ(RunProgram("/nonexistent/program", {}).exitCode, -1);
    EXPECT_EQ(RunProgram("/bin/sh", {"-c", "kill -9 $$"}).exitCode, -1);
}

#include <gtest/gtest.h>

#include <string>

#include "tests/support/Corpus.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"

// The example host plays a conformance movie for the frames its test asks for and
// prints exactly the traces the reference player recorded; a movie it cannot load is
// said on standard error and ends with exit code 1.
TEST(PlayMovieTest, PrintsTheRecordedTracesOfAMovieOverSeveralFrames)
{
    const std::string folder = Corpus::ConformanceDir() + "/conflicting_instance_names";
    ProgramResult r = RunProgram(VARARERAZ_PLAY_MOVIE, {"test.swf", "6"}, folder);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, ReadFileText(folder + "/output.txt"));
    EXPECT_EQ(r.err, "");

    r = RunProgram(VARARERAZ_PLAY_MOVIE, {"missing.swf"}, folder);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("missing.swf"), std::string::npos) << r.err;
}

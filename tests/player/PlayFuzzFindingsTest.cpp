// Inputs the playing fuzz target found, played as it plays them: the first byte is the
// SWF version, the rest the actions of a DoAction that the main timeline's first frame
// (of two) and a clip named "mc" run. Under a short script limit each must end its
// frame with the time-limit line, and the movie must leave nothing behind.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "player/movieroot/QvxMovieRoot.h"
#include "tests/support/headless/HeadlessHostFixture.h"
#include "tests/support/swf/CodeMovie.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
class PlayFuzzFindingsTest : public HeadlessHostFixture
{
};

size_t CountLine(const std::vector<std::string>& lines, const std::string& line)
{
    size_t count = 0;
    for (const std::string& l : lines)
        count += l == line;
    return count;
}
} // namespace

TEST_F(PlayFuzzFindingsTest, FramesThatRunTheirActionsAgainForEverEndAtTheTimeLimitAndLeakNothing)
{
    const struct
    {
        const char* name;
        std::vector<uint8_t> input;
    } rows[] = {
        // gotoFrame(1) and prevFrame bring the timeline back to the frame, whose actions
        // run again in the same frame, each time from a fresh block with a constant pool
        // declaring 65,535 entries in three bytes.
        {"a damaged constant pool in a frame that goes forward and back",
         {0x08, 0x88, 0x03, 0x00, 0xFF, 0xFF, 0x00, 0x81, 0x02, 0x00, 0x01, 0x00, 0x05}},
        {"a frame that goes forward and back", {0x08, 0x81, 0x02, 0x00, 0x01, 0x00, 0x05}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(MakeCodeMovie(row.input.data(), row.input.size()).WriteFile(dir / "movie.swf"));
        host.scriptTimeLimit = 0.2f;
        ASSERT_TRUE(host.Open(dir.Path(), "movie.swf")) << host.Error();
        // The first frame came back: its scripts were stopped by the time limit, whose
        // line passes the frame's cap on logged errors (the cap holds back the rest).
        const std::vector<std::string>& errors = host.FirstStep().errors;
        ASSERT_FALSE(errors.empty());
        EXPECT_LE(errors.size(), size_t(QvxMovieRoot::kDefaultErrorsLoggedPerFrame) + 2);
        EXPECT_EQ(CountLine(errors, "error: Error: Script time limit reached; scripts stopped."), 1u);
        EXPECT_EQ(CountLine(errors, "script error: Error: Script value stack limit reached; scripts stopped."), 0u);
        host.Step();
        EXPECT_EQ(host.Close(), "");
    }
}

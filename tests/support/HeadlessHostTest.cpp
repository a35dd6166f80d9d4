/*
 * Runs HeadlessHost on small movies that are assembled in memory and written to a temporary
 * folder. The tests cover which file names may be opened, how traces and errors are handed out per
 * step, and when a viewport takes effect. Each one opens a movie, reads the result of the first
 * step and expects Close to return an empty string.
 */
#include "tests/support/HeadlessHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "loader/QvxLogState.h"
#include "tests/support/ActionAssembler.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/SwfWriter.h"
#include "tests/support/TempDir.h"

namespace
{
SwfMovie TracingMovie(const std::string& text)
{
    ActionAssembler a;
    a.Push({ActionAssembler::Item::String(text)});
    a.Trace();
    a.End();
    SwfMovie movie;
    // Tag 12 is DoAction. It comes before ShowFrame so that the script belongs to the first frame.
    movie.tags.Add(12, a.Bytes());
    movie.tags.ShowFrame();
    movie.tags.End();
    return movie;
}
} // namespace

class HeadlessHostTest : public KernelTest
{
};

TEST_F(HeadlessHostTest, MovieOutsideTheFolderIsRefused)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "movies");
    // The two movies trace different words, so opening the wrong file would show in the trace and
    // not just in the result of Open.
    ASSERT_TRUE(TracingMovie("outside").WriteFile(dir / "outside.swf"));
    ASSERT_TRUE(TracingMovie("inside").WriteFile(dir / "movies/inside.swf"));
    HeadlessHost host;
    const std::string folder = dir / "movies";
    struct Row
    {
        std::string name;
        bool opens;
    } rows[] = {
        {"inside.swf", true},
        {"../outside.swf", false},
        {dir / "outside.swf", false}, // an absolute path elsewhere
        {"./inside.swf", true},
        {"../movies/inside.swf", true},
    };
    // One host serves all rows, so it must be able to open again after a refusal.
    // "../movies/inside.swf" leaves the folder and comes back, which shows that the place a name
    // ends up at counts, not the ".." in it.
    for (const Row& row : rows)
    {
        EXPECT_EQ(host.Open(folder, row.name), row.opens) << row.name << " " << host.Error();
        if (row.opens)
            EXPECT_EQ(host.FirstStep().traces, std::vector<std::string>{"inside"}) << row.name;
        // Close is expected to return an empty string after a refused Open as well.
        EXPECT_EQ(host.Close(), "") << row.name;
    }
}

TEST_F(HeadlessHostTest, StepsCollectErrorsBesideTraces)
{
    TempDir dir;
    ActionAssembler a;
    a.Push({ActionAssembler::Item::String("t")});
    a.Trace();
    // The trace comes first, so the step must keep it although a later action fails.
    a.Action(0x9E); // call with an empty stack: an unknown frame
    a.End();
    SwfMovie movie;
    movie.tags.Add(12, a.Bytes());
    movie.tags.ShowFrame();
    movie.tags.End();
    ASSERT_TRUE(movie.WriteFile(dir / "m.swf"));
    HeadlessHost host;
    ASSERT_TRUE(host.Open(dir.Path(), "m.swf")) << host.Error();
    EXPECT_EQ(host.FirstStep().traces, std::vector<std::string>{"t"});
    ASSERT_FALSE(host.FirstStep().errors.empty());
    // rfind from position 0 can only match at the start, which makes this a prefix test.
    EXPECT_EQ(host.FirstStep().errors[0].rfind("script error: ", 0), 0u) << host.FirstStep().errors[0];
    EXPECT_TRUE(host.Step().errors.empty()) << "each step reports only its own messages";
    EXPECT_EQ(host.Close(), "");
}

TEST_F(HeadlessHostTest, ViewportSetBeforeOpenIsSeenByTheFirstFrame)
{
    // The first frame traces the screen size scripts see (the viewport's buffer).
    ActionAssembler a;
    // Each pass traces System.capabilities.<member>, so the first step holds two traces: width,
    // then height.
    for (const char* member : {"screenResolutionX", "screenResolutionY"})
    {
        a.Push({ActionAssembler::Item::String("System")});
        a.GetVariable();
        a.Push({ActionAssembler::Item::String("capabilities")});
        a.GetMember();
        a.Push({ActionAssembler::Item::String(member)});
        a.GetMember();
        a.Trace();
    }
    a.End();
    SwfMovie movie; // 550 x 400 pixels
    movie.tags.Add(12, a.Bytes());
    movie.tags.ShowFrame();
    movie.tags.End();
    TempDir dir;
    ASSERT_TRUE(movie.WriteFile(dir / "size.swf"));
    struct Row
    {
        int32_t width, height;
        std::vector<std::string> traces;
    } rows[] = {
        {0, 0, {"550", "400"}},
        {1920, 1080, {"1920", "1080"}},
        {640, 0, {"550", "400"}}, // half a viewport is none
    };
    // Each row gets a new host, so no viewport carries over from the row before.
    for (const Row& row : rows)
    {
        HeadlessHost host;
        host.viewportWidth = row.width;
        host.viewportHeight = row.height;
        // The scale must not alter what scripts see: 1920 is still traced as 1920.
        host.viewportScale = 1.25f;
        ASSERT_TRUE(host.Open(dir.Path(), "size.swf")) << host.Error();
        EXPECT_EQ(host.FirstStep().traces, row.traces) << row.width << " x " << row.height;
        EXPECT_EQ(host.Close(), "");
    }
}

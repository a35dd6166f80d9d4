// A clip's run context gives its value stack back once a script leaves it empty, so
// thousands of clips with handlers keep no stack between frames; a script that leaves
// values behind still finds them in its clip's next script.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "script/vm/VASRunContext.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/headless/HeadlessHostFixture.h"
#include "tests/support/swf/ActionAssembler.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
using Item = ActionAssembler::Item;

class SpriteRunContextTest : public HeadlessHostFixture
{
};

// PlaceObject2 of sprite 1 at depth 1 with one enterFrame clip action.
std::vector<uint8_t> PlaceWithEnterFrame(const std::vector<uint8_t>& code)
{
    SwfWriter w;
    w.U8(0x80 | 0x02);
    w.U16(1);
    w.U16(1);
    w.U16(0);
    w.U32(0x2);
    w.U32(0x2);
    w.U32(uint32_t(code.size()));
    w.Bytes(code);
    w.U32(0);
    return w.Take();
}

// Two frames. Frame 1's script traces the top of level 0's stack and leaves "kept" on
// it; the clip at depth 1 traces "ran" at every enterFrame, leaving its stack empty.
SwfMovie LeftoverMovie()
{
    ActionAssembler frame;
    frame.Trace();
    frame.Push({Item::String("kept")});
    frame.End();
    ActionAssembler handler;
    handler.Push({Item::String("ran")});
    handler.Trace();
    handler.End();

    SwfMovie movie;
    movie.frameCount = 2;
    SwfTags nested;
    nested.ShowFrame();
    movie.tags.AddSprite(1, 1, nested);
    movie.tags.Add(12, frame.Bytes());
    movie.tags.Add(26, PlaceWithEnterFrame(handler.Bytes()));
    movie.tags.ShowFrame();
    movie.tags.ShowFrame();
    movie.tags.End();
    return movie;
}

size_t Count(const std::vector<std::string>& lines, const std::string& line)
{
    return size_t(std::count(lines.begin(), lines.end(), line));
}
} // namespace

TEST_F(SpriteRunContextTest, EmptiedStacksAreGivenBackAndLeftValuesStayForTheNextScript)
{
    ASSERT_TRUE(LeftoverMovie().WriteFile(dir / "main.swf"));
    ASSERT_TRUE(host.Open(dir.Path(), "main.swf")) << host.Error();
    QvxSprite* level0 = host.Root()->GetLevel0Sprite();
    ASSERT_NE(level0, nullptr);
    ASSERT_EQ(level0->GetChildren().Size(), 1u);
    VASRunContext* clip = level0->GetChildren().At(0)->GetOwnRunContext();
    ASSERT_NE(clip, nullptr);
    VASValueStack& levelStack = level0->GetOwnRunContext()->GetStack();

    // The first run of frame 1 finds only the undefined bottom value.
    const std::vector<std::string> first = host.FirstStep().traces;
    EXPECT_EQ(Count(first, "undefined"), 1u);
    EXPECT_EQ(Count(first, "kept"), 0u);

    size_t ranTotal = Count(first, "ran");
    size_t keptTotal = 0;
    for (int step = 1; step <= 6; ++step)
    {
        SCOPED_TRACE("step " + std::to_string(step));
        const HeadlessStep played = host.Step();
        const std::vector<std::string>& traces = played.traces;
        EXPECT_EQ(Count(traces, "ran"), 1u);
        ranTotal += Count(traces, "ran");
        keptTotal += Count(traces, "kept");
        EXPECT_TRUE(played.errors.empty());
        // The clip's handler ran and left its stack empty: no page is kept for it.
        EXPECT_EQ(clip->GetStack().GetPageCount(), 0u);
        EXPECT_EQ(clip->GetStack().GetTopIndex(), 0u);
        // Level 0's script left a value: its stack and the value stay.
        EXPECT_EQ(levelStack.GetTopIndex(), 1u);
        EXPECT_EQ(levelStack.GetPageCount(), 1u);
        EXPECT_EQ(std::string(levelStack.Top().ToDebugAtom(*level0->GetOwnRunContext()).GetText()), "kept");
    }
    // Every wrap to frame 1 traced the value the last run left.
    EXPECT_EQ(keptTotal, 3u);
    EXPECT_GE(ranTotal, 6u);
}

#include "tool/run/ExportTagLists.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/KernelFixture.h"
#include "tests/support/swf/SwfWriter.h"
#include "tests/tool/TagRecordingSupport.h"

namespace
{
class ExportTagListsTest : public KernelTest
{
protected:
    // Main timeline: the tags every rule looks at; a sprite with a stream sound, an action
    // and an unknown tag; a sprite without stream sound.
    std::vector<uint8_t> Movie() const
    {
        SwfMovie movie;
        movie.tags.Add(9, {1, 2, 3});
        movie.tags.Add(6, {1, 0, 0xFF, 0xD8});
        movie.tags.Add(8, {0xFF, 0xD8});
        movie.tags.Add(12, {0});
        movie.tags.Add(14, {2, 0, 0x3E, 1, 0, 0, 0, 0});
        movie.tags.Add(18, {0, 0x3E, 1, 0});
        movie.tags.Add(19, {1, 2, 3, 4});
        movie.tags.Add(48, {3, 0, 0, 0, 0, 0, 0});
        movie.tags.Add(200, {7});
        movie.tags.Add(82, {0, 0, 0, 0, 'a', 0, 1});
        movie.tags.Add(37, {4, 0});
        movie.tags.Add(57, {'a', 0, 0, 0});
        SwfTags inner;
        inner.Add(18, {0, 0x3E, 1, 0});
        for (int i = 0; i < 4; ++i)
            inner.Add(19, {uint8_t(i)});
        inner.Add(12, {0});
        inner.Add(200, {1});
        inner.ShowFrame();
        movie.tags.AddSprite(5, 1, inner);
        SwfTags quiet;
        quiet.ShowFrame();
        movie.tags.AddSprite(6, 1, quiet);
        movie.tags.ShowFrame();
        movie.tags.End();
        return movie.Build('F');
    }

    static std::vector<uint32_t> Codes(const VArray<TagRecord>& list)
    {
        std::vector<uint32_t> codes;
        for (const TagRecord& r : list)
            codes.push_back(r.TagType);
        return codes;
    }
};
} // namespace

TEST_F(ExportTagListsTest, RecordsWhatTheOptionsAskForAndEverySpriteOfTheMainTimeline)
{
    struct Case
    {
        const char* name;
        TagRecordingOptions options;
        std::vector<uint32_t> recorded;
    };
    TagRecordingOptions plain;
    plain.hasTagLoader = TestHasTagLoader;
    TagRecordingOptions all = plain;
    all.soundExport = true;
    all.fontTags = true;
    all.pluginLoaded = true;
    TagRecordingOptions noLoaders;
    const Case cases[] = {
        // The unknown tag inside the first sprite is recorded (the writer copies the
        // sprite whole around it).
        {"plain", plain, {6, 8, 200, 82, 39, 200, 39, 0}},
        // With sound, nothing inside a sprite goes to the recorded list.
        {"all", all, {6, 8, 14, 18, 19, 48, 200, 82, 37, 57, 39, 39, 0}},
        // Without a loader table every code from 2 up counts as unknown; sprites are
        // still recorded once.
        {"no loaders",
         noLoaders,
         {9, 6, 8, 12, 14, 18, 19, 48, 200, 82, 37, 57, 39, 18, 19, 19, 19, 19, 12, 200, 39, 0}},
    };
    const std::vector<uint8_t> movie = Movie();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ExportTagLists lists;
        RecordMovieTags(movie, c.options, &lists);
        EXPECT_TRUE(lists.IsComplete());
        EXPECT_EQ(Codes(lists.Recorded()), c.recorded);
        // Actions of the main timeline and of sprites, whatever the options.
        EXPECT_EQ(Codes(lists.ActionTags()), (std::vector<uint32_t>{12, 39, 12, 39}));
        EXPECT_EQ(Codes(lists.ActionOffsets()), (std::vector<uint32_t>{12, 12}));
        EXPECT_EQ(Codes(lists.DoAbcTags()), (std::vector<uint32_t>{82}));
        // The header (8 bytes, a 9-byte rectangle, rate and count) ends where the first
        // tag starts.
        EXPECT_EQ(lists.HeaderEnd(), 8 + 9 + 4);
    }
}

TEST_F(ExportTagListsTest, SpriteStreamRecordsHoldTheHeadAndBlocksOfTheirOwnSpriteOnly)
{
    TagRecordingOptions sound;
    sound.soundExport = true;
    sound.hasTagLoader = TestHasTagLoader;
    ExportTagLists lists;
    RecordMovieTags(Movie(), sound, &lists);
    ASSERT_EQ(lists.SpriteStreams().Size(), 2u);
    const SpriteStreamRecord& first = lists.SpriteStreams()[0];
    EXPECT_TRUE(first.hasStreamHead);
    EXPECT_EQ(first.streamHead.TagType, 18u);
    ASSERT_EQ(first.blocks.Size(), 4u);
    for (const TagRecord& block : first.blocks)
    {
        EXPECT_EQ(block.TagType, 19u);
        // Inside the sprite.
        EXPECT_GT(block.TagOffset, first.sprite.TagDataOffset);
        EXPECT_LE(TagRecordEnd(block), TagRecordEnd(first.sprite));
    }
    // The second sprite has no stream: its record waits for a later sprite.
    EXPECT_FALSE(lists.SpriteStreams()[1].hasStreamHead);
    EXPECT_EQ(lists.SpriteStreams()[1].blocks.Size(), 0u);
    // Without sound export no sprite record is kept.
    TagRecordingOptions silent;
    silent.hasTagLoader = TestHasTagLoader;
    RecordMovieTags(Movie(), silent, &lists);
    EXPECT_EQ(lists.SpriteStreams().Size(), 0u);
}

TEST_F(ExportTagListsTest, BlocksOfASpriteWithoutHeadAreNotHandedToTheNextSprite)
{
    SwfMovie movie;
    SwfTags blocksOnly;
    blocksOnly.Add(19, {1});
    blocksOnly.ShowFrame();
    movie.tags.AddSprite(1, 1, blocksOnly);
    SwfTags streamed;
    streamed.Add(18, {0, 0x3E, 1, 0});
    streamed.Add(19, {2});
    movie.tags.AddSprite(2, 1, streamed);
    movie.tags.End();
    TagRecordingOptions sound;
    sound.soundExport = true;
    sound.hasTagLoader = TestHasTagLoader;
    ExportTagLists lists;
    RecordMovieTags(movie.Build('F'), sound, &lists);
    ASSERT_EQ(lists.SpriteStreams().Size(), 1u);
    const SpriteStreamRecord& record = lists.SpriteStreams()[0];
    EXPECT_TRUE(record.hasStreamHead);
    ASSERT_EQ(record.blocks.Size(), 1u);
    EXPECT_GT(record.blocks[0].TagOffset, record.sprite.TagOffset);
}

TEST_F(ExportTagListsTest, ClearForgetsTheLastLoad)
{
    TagRecordingOptions sound;
    sound.soundExport = true;
    ExportTagLists lists;
    RecordMovieTags(Movie(), sound, &lists);
    ASSERT_GT(lists.Recorded().Size(), 0u);
    lists.Clear();
    EXPECT_EQ(lists.Recorded().Size(), 0u);
    EXPECT_EQ(lists.ActionTags().Size(), 0u);
    EXPECT_EQ(lists.ActionOffsets().Size(), 0u);
    EXPECT_EQ(lists.DoAbcTags().Size(), 0u);
    EXPECT_EQ(lists.SpriteStreams().Size(), 0u);
    EXPECT_EQ(lists.HeaderEnd(), 0);
    // The next movie's header end is its own.
    lists.OnTag(sound, MakeTagRecord(1, 30, 0, 32), false);
    EXPECT_EQ(lists.HeaderEnd(), 30);
}

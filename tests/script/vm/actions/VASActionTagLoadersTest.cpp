/*
 * Checks how DoAction (tag 12) and DoInitAction (tag 59) bodies become action commands when a
 * movie loads. Each test assembles tags in memory, loads them through the fixture, and then reads
 * the result back from the movie's frame list or its separate init action list. The observer's
 * record of the tags seen supplies the expected file offsets, and the captured log supplies the
 * parse messages. The loaders must be registered before a load, which the fixture does in its
 * setup.
 */
#include "script/vm/actions/VASActionTagLoaders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/vm/actions/VASActionData.h"
#include "script/vm/actions/VASDoActionTag.h"
#include "tests/loader/LoadProcessTestSupport.h"
#include "tests/support/swf/ActionAssembler.h"

namespace
{

using Bytes = std::vector<uint8_t>;

class VASActionTagLoadersTest : public LoadProcessTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, and registration must come before any test calls Load,
        // since the tests expect commands for codes 12 and 59.
        LoadProcessTest::SetUp();
        VAS_RegisterActionTagLoaders();
    }

    // The action command of a frame list; null (and a failure) when it is not one.
    static VASDoActionTag* Command(const QvxFrameTagList& list, uint32_t index)
    {
        // EXPECT_LT records the failure but lets execution go on, so the next line repeats the
        // bound check to keep a bad index from reading past the list.
        EXPECT_LT(index, list.count);
        return index < list.count ? static_cast<VASDoActionTag*>(list.commands[index]) : nullptr;
    }

    static Bytes DataBytes(const VASDoActionTag* command)
    {
        // The command must not be null here. The bytes are copied, so the result can be compared
        // after the command is gone.
        const VASActionData* data = command->GetData();
        return Bytes(data->GetBytes(), data->GetBytes() + data->GetLength());
    }

    // Body offsets of the tags seen with a code.
    std::vector<int64_t> DataOffsets(uint32_t code) const
    {
        // Offsets keep the order in which the observer saw the tags, so index n is the nth tag of
        // that code, not the nth tag of the movie.
        std::vector<int64_t> out;
        for (const SeenTag& t : m_observer->tags)
            if (t.code == code)
                out.push_back(t.dataOffset);
        return out;
    }
};

ActionAssembler TraceScript(const char* text)
{
    ActionAssembler a;
    a.Push({ActionAssembler::Item::String(text)});
    a.Trace();
    a.End();
    return a;
}

TEST_F(VASActionTagLoadersTest, CommandsCarryTheTagBodiesAndTheirFileOffsetsPlainAndCompressed)
{
    ActionAssembler frameScript = TraceScript("frame");
    ActionAssembler initScript = TraceScript("init");
    // FWS is the plain form and CWS the zlib-compressed one. Both must give the same bytes, and
    // offsets that agree with the observer's.
    for (const char* signature : {"FWS", "CWS"})
    {
        // Drops the tags of the previous signature's load, so that the checks for exactly one
        // offset count this load alone.
        m_observer->tags.clear();
        SwfTags sprite;
        sprite.ShowFrame();
        SwfTags tags;
        tags.AddSprite(5, 1, sprite);
        tags.Add(59, initScript.DoInitActionBody(5));
        tags.Add(12, frameScript.DoActionBody());
        tags.ShowFrame();
        tags.End();
        QvxMovieLoadData* data = Load(tags, 1, signature);
        ASSERT_TRUE(m_headerRead) << signature;

        VASDoActionTag* action = Command(data->FrameTagList(0), 0);
        ASSERT_NE(action, nullptr) << signature;
        EXPECT_TRUE(action->IsActionCommand());
        EXPECT_EQ(action->GetDefaultLevel(), 4);
        EXPECT_EQ(DataBytes(action), frameScript.Bytes()) << signature;
        ASSERT_EQ(DataOffsets(12).size(), 1u);
        EXPECT_EQ(action->GetData()->GetSwfOffset(), uint64_t(DataOffsets(12)[0])) << signature;

        // Init actions are kept apart from the frame's commands, so each script is at index 0 of
        // its own list.
        QvxFrameTagList init;
        ASSERT_TRUE(data->InitActionTagList(0, &init)) << signature;
        VASDoActionTag* initAction = Command(init, 0);
        ASSERT_NE(initAction, nullptr) << signature;
        EXPECT_FALSE(initAction->IsActionCommand());
        EXPECT_EQ(initAction->GetDefaultLevel(), 2);
        EXPECT_EQ(DataBytes(initAction), initScript.Bytes()) << signature;
        ASSERT_EQ(DataOffsets(59).size(), 1u);
        // The sprite id is not part of the action data.
        EXPECT_EQ(initAction->GetData()->GetSwfOffset(), uint64_t(DataOffsets(59)[0] + 2)) << signature;
    }
}

TEST_F(VASActionTagLoadersTest, ParseTracesNameTheFrameAndTheSprite)
{
    SwfTags tags;
    // This ShowFrame closes frame 0, so both scripts below belong to frame 1, the number the trace
    // must name.
    tags.ShowFrame();
    tags.Add(12, TraceScript("a").DoActionBody());
    tags.Add(59, TraceScript("b").DoInitActionBody(7));
    tags.ShowFrame();
    tags.End();
    Load(tags, 2);
    EXPECT_TRUE(m_log->Has(kQvxLogParse, "tag 12: DoActionLoader\n")) << m_log->Text(kQvxLogParse);
    EXPECT_TRUE(m_log->Has(kQvxLogParse, "-- actions in frame 1\n"));
    EXPECT_TRUE(m_log->Has(kQvxLogParse, "  tag 59: DoInitActionLoader\n"));
    EXPECT_TRUE(m_log->Has(kQvxLogParse, "  -- init actions for sprite 7\n"));
}

TEST_F(VASActionTagLoadersTest, InitActionTooShortForItsSpriteIdMakesNoCommand)
{
    // The sprite id takes two bytes, so a body of none and a body of one are the two lengths that
    // cannot hold it.
    for (const Bytes& body : {Bytes{}, Bytes{5}})
    {
        SwfTags tags;
        tags.Add(59, body);
        tags.Add(12, TraceScript("still read").DoActionBody());
        tags.ShowFrame();
        tags.End();
        QvxMovieLoadData* data = Load(tags);
        QvxFrameTagList init;
        // Either answer passes: no list at all, or a list with no commands. The count is read only
        // when the call returned true.
        EXPECT_FALSE(data->InitActionTagList(0, &init) && init.count > 0) << body.size();
        EXPECT_TRUE(m_log->Has(kQvxLogParse, "holds no sprite id")) << m_log->Text(kQvxLogParse);
        // The DoAction after the bad tag must still give its command, which shows that the reader
        // stayed aligned on the next tag.
        EXPECT_EQ(data->FrameTagList(0).count, 1u) << body.size();
    }
}

TEST_F(VASActionTagLoadersTest, CutOrEmptyBodiesAreKeptAsTheyAre)
{
    ActionAssembler cut;
    cut.Push({ActionAssembler::Item::String("abc")});
    // The whole record is eight bytes: code 0x96, a two-byte length of 5, the string type 0, "abc"
    // and its terminator. Five are kept, so the length still promises 5 bytes where only 2 follow.
    cut.CutLastRecord(5);
    SwfTags tags;
    tags.Add(12, {});
    tags.Add(12, {0x00});
    tags.Add(12, cut.Bytes());
    tags.ShowFrame();
    tags.End();
    QvxMovieLoadData* data = Load(tags);
    QvxFrameTagList list = data->FrameTagList(0);
    ASSERT_EQ(list.count, 3u);
    // A body with no bytes and one holding just the End code both count as empty, yet each still
    // makes a command, hence the count of three.
    EXPECT_TRUE(Command(list, 0)->GetData()->IsEmpty());
    EXPECT_TRUE(Command(list, 1)->GetData()->IsEmpty());
    EXPECT_EQ(DataBytes(Command(list, 2)), (Bytes{0x96, 0x05, 0x00, 0x00, 'a'}));
}

TEST_F(VASActionTagLoadersTest, HugeDeclaredLengthAllocatesOnlyWhatTheFileHolds)
{
    SwfTags tags;
    tags.AddRawHeader(12, 0x7FFFFFF0u, true);
    tags.AddRaw({0x96, 0x02, 0x00, 0x02, 0x03});
    SwfMovie movie;
    movie.tags = tags;
    // A compressed body has no size to check against: the header's claim of nearly 4 GB
    // is all the loader knows, so the tag is not cut to the data.
    Bytes bytes = movie.Build('C');
    // Bytes 4 to 7 of the header are the file length, low byte first, so these values claim
    // 0xFFF0F0F0 bytes.
    bytes[4] = bytes[5] = bytes[6] = 0xF0;
    bytes[7] = 0xFF;
    QvxMovieLoadData* data = Load(bytes);
    ASSERT_TRUE(m_headerRead);
    QvxFrameTagList list = data->FrameTagList(0);
    ASSERT_EQ(list.count, 1u);
    const VASActionData* action = Command(list, 0)->GetData();
    ASSERT_FALSE(m_observer->tags.empty());
    // The observed length stays above 256 MB, which proves that the huge claim reached the loader
    // and the next check is not met trivially.
    EXPECT_GT(m_observer->tags[0].length, 0x10000000);
    // The bound is far below the declared 0x7FFFFFF0, so storage must follow the bytes actually
    // read.
    EXPECT_LE(action->GetLength(), 128u * 1024u);
    EXPECT_EQ(Bytes(action->GetBytes(), action->GetBytes() + 5), (Bytes{0x96, 0x02, 0x00, 0x02, 0x03}));
}

TEST_F(VASActionTagLoadersTest, ExportedMovieTakesSourceOffsetsInTagOrderThenStreamPositions)
{
    SwfTags tags;
    // The exporter tag comes first, so its two offsets are known before any action tag is read.
    tags.Add(1000, ExporterInfoBody(0x400, 0, 1, "", "source.swf", {111, 222}));
    tags.Add(12, TraceScript("one").DoActionBody());
    tags.Add(59, TraceScript("init").DoInitActionBody(3));
    tags.Add(12, TraceScript("three").DoActionBody());
    tags.ShowFrame();
    tags.End();
    QvxMovieLoadData* data = Load(tags, 1, "QVX");
    ASSERT_TRUE(m_headerRead);
    QvxFrameTagList list = data->FrameTagList(0);
    ASSERT_EQ(list.count, 2u);
    QvxFrameTagList init;
    ASSERT_TRUE(data->InitActionTagList(0, &init));
    // Both tag kinds draw on one list: the first DoAction takes 111, the DoInitAction takes 222,
    // and the second DoAction finds nothing left.
    EXPECT_EQ(Command(list, 0)->GetData()->GetSwfOffset(), 111u);
    EXPECT_EQ(Command(init, 0)->GetData()->GetSwfOffset(), 222u);
    // The list is spent: the stream position stands in.
    std::vector<int64_t> offsets = DataOffsets(12);
    ASSERT_EQ(offsets.size(), 2u);
    EXPECT_EQ(Command(list, 1)->GetData()->GetSwfOffset(), uint64_t(offsets[1]));
}

} // namespace

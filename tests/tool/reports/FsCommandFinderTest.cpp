#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/swf/ActionAssembler.h"
#include "tests/support/swf/SwfWriter.h"
#include "tests/tool/TagRecordingSupport.h"
#include "tool/reports/FsCommandFinder.h"

namespace
{
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint8_t> GetUrlActions(const std::string& url, const std::string& target = "")
{
    ActionAssembler a;
    a.GetUrl(url, target);
    a.End();
    return a.Bytes();
}

// DefineButton2 without button records, with the given condition-action records.
std::vector<uint8_t> Button2Body(uint16_t id, const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& records)
{
    SwfWriter w;
    w.U16(id);
    w.U8(0);  // flags
    w.U16(3); // action offset: from this field, past the end of the button records
    w.U8(0);  // end of the button records
    for (size_t i = 0; i < records.size(); ++i)
    {
        const bool last = i + 1 == records.size();
        w.U16(last ? 0 : uint16_t(4 + records[i].second.size()));
        w.U16(records[i].first);
        w.Bytes(records[i].second);
    }
    return w.Take();
}

struct ClipAction
{
    uint32_t flags;
    uint8_t keyCode;
    std::vector<uint8_t> actions;
};

// PlaceObject2 (SWF 6 and later) of a character with an instance name and clip actions.
std::vector<uint8_t> Place2WithClipActions(uint16_t id, const std::string& name, const std::vector<ClipAction>& events)
{
    SwfWriter w;
    w.U8(0x80 | 0x20 | 0x02);
    w.U16(1); // depth
    w.U16(id);
    w.String(name);
    w.U16(0);
    uint32_t all = 0;
    for (const ClipAction& e : events)
        all |= e.flags;
    w.U32(all);
    for (const ClipAction& e : events)
    {
        w.U32(e.flags);
        const bool key = (e.flags & 0x20000) != 0;
        w.U32(uint32_t(e.actions.size() + (key ? 1 : 0)));
        if (key)
            w.U8(e.keyCode);
        w.Bytes(e.actions);
    }
    w.U32(0);
    return w.Take();
}

struct Found
{
    std::string tree;
    std::string list;
};

// Writes the movie, records its tags as a load does and runs the finder over the file.
Found Find(const SwfMovie& movie, bool withParams, char signature = 'F')
{
    TempDir dir;
    const std::string path = dir / "movie.swf";
    EXPECT_TRUE(movie.WriteFile(path, signature));
    ExportTagLists lists;
    TagRecordingOptions options;
    options.hasTagLoader = TestHasTagLoader;
    RecordMovieTags(movie.Build('F'), options, &lists);
    FsCommandFinder finder(withParams, 0, nullptr);
    EXPECT_TRUE(finder.ScanMovie(path.c_str(), lists.ActionTags()));
    return {finder.TreeText().ToCStr(), finder.ListText().ToCStr()};
}

class FsCommandFinderTest : public KernelTest
{
};
} // namespace

// The search of one action buffer: names end at their NUL or at the buffer's end, a
// parameter is printable text ending with a NUL inside the buffer.
TEST_F(FsCommandFinderTest, ActionBufferSearchFindsNamesAndOnlyPrintableParameters)
{
    struct Case
    {
        std::string bytes;
        bool withParams;
        std::vector<std::string> names;
        std::vector<std::string> params; // "-" for none
    };
    const std::vector<Case> cases = {
        {std::string("\x83\x10\x00" "FSCommand:quit\0\0", 19), false, {"quit"}, {"-"}},
        {std::string("FSCommand:a\0FSCommand:b\0", 24), false, {"a", "b"}, {"-", "-"}},
        // A name without its NUL ends with the buffer instead of running past it.
        {"xxFSCommand:quit", false, {"quit"}, {"-"}},
        {"FSCommand", false, {}, {}},
        {"FSCommand:", false, {""}, {"-"}},
        {std::string("FSCommand:show\0true\0", 20), true, {"show"}, {"true"}},
        {std::string("FSCommand:show\0true\0", 20), false, {"show"}, {"-"}},
        {std::string("FSCommand:show\0t\x01x\0", 19), true, {"show"}, {"-"}},
        {std::string("FSCommand:show\0true", 19), true, {"show"}, {"-"}},
        {std::string("FSCommand:a\0\0", 13), true, {"a"}, {""}},
        // The parameter's text is searched again: a command there still counts.
        {std::string("FSCommand:a\0FSCommand:b\0", 24), true, {"a", "b"}, {"FSCommand:b", "-"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        VArray<VString> strings;
        FsCommandRecord record;
        const std::vector<uint8_t> bytes = Bytes(c.bytes);
        const uint32_t found =
            FsCommandFinder::ScanForFsCommands(bytes.data(), uint32_t(bytes.size()), &strings, &record, c.withParams);
        ASSERT_EQ(found, c.names.size());
        ASSERT_EQ(record.commands.Size(), c.names.size());
        ASSERT_EQ(record.params.Size(), c.names.size());
        for (size_t i = 0; i < c.names.size(); ++i)
        {
            EXPECT_EQ(strings[record.commands[uint32_t(i)]].ToCStr(), c.names[i]);
            const int32_t param = record.params[uint32_t(i)];
            EXPECT_EQ(param < 0 ? std::string("-") : std::string(strings[uint32_t(param)].ToCStr()), c.params[i]);
        }
    }
}

TEST_F(FsCommandFinderTest, EventLabelsConditionsAndKeyNamesFollowTheirTables)
{
    struct LabelCase
    {
        uint32_t flags;
        uint32_t key;
        const char* label;
    };
    const LabelCase labels[] = {
        {0x1, 0, "on(load)"},
        {0x2, 0, "onClipEvent(enterFrame)"},
        {0x200, 0, "onClipEvent(initialize)"},
        {0x800, 0, "on(release)"},
        {0x10000, 0, "on(dragOut)"},
        {0x20000, 13, "on(keyPress \"<Enter>\")"},
        {0x20000, 'a', "on(keyPress \"a\")"},
        {0x20000, 200, "on(keyPress \"\")"},
        {0x40000, 0, "onClipEvent(construct)"},
        {0x3, 0, "(unknown)"},
        {0x80000, 0, "(unknown)"},
    };
    for (const LabelCase& c : labels)
        EXPECT_STREQ(FsCommandFinder::ClipEventLabel(c.flags, c.key).ToCStr(), c.label) << c.flags;

    struct ConditionCase
    {
        uint16_t conditions;
        const char* text;
    };
    const ConditionCase conditions[] = {
        {0x8, "release"},
        {0x1 | 0x4 | 0x100, "rollOver, press, mouseUp"},
        {0x40 | 0x80, "releaseOutside, mouseDown"},
        {uint16_t(13 << 9), "keyPress \"<Enter>\""},
        {uint16_t(0x4 | 32 << 9), "press, keyPress \"<Space>\""},
    };
    for (const ConditionCase& c : conditions)
        EXPECT_STREQ(FsCommandFinder::ConditionText(c.conditions).ToCStr(), c.text) << c.conditions;

    const std::pair<uint32_t, const char*> keys[] = {{1, "<Left>"},  {8, "<Backspace>"}, {19, "<Escape>"},
                                                     {33, "!"},      {126, "~"},         {7, ""},
                                                     {127, ""},      {0, ""}};
    for (const auto& k : keys)
        EXPECT_STREQ(FsCommandFinder::KeyCodeName(k.first).ToCStr(), k.second) << k.first;
}

// The release handler of a button gives its node with the condition one level down.
TEST_F(FsCommandFinderTest, ButtonReleaseHandlerGivesButtonNodeWithCondition)
{
    SwfMovie movie;
    movie.tags.Add(34, Button2Body(3, {{0x8, GetUrlActions("FSCommand:quit")}}));
    movie.tags.ShowFrame();
    movie.tags.End();
    const Found found = Find(movie, false);
    EXPECT_EQ(found.tree, "Button, id = 3:\n"
                          "   on(release):\n"
                          "      quit\n"
                          "\n"
                          "\n");
    EXPECT_EQ(found.list, "quit\n");
}

// Each condition record's actions are its size minus its 4-byte header: the second
// record is found where the first one's size says, with its own conditions.
TEST_F(FsCommandFinderTest, Button2ConditionRecordsStayAlignedAndKeepTheirConditions)
{
    SwfMovie movie;
    movie.tags.Add(34, Button2Body(4, {{0x4, GetUrlActions("FSCommand:first")},
                                       {uint16_t(0x1 | 13 << 9), GetUrlActions("FSCommand:second")}}));
    // A record size below its own header ends the records.
    std::vector<uint8_t> broken = Button2Body(5, {{0x4, GetUrlActions("FSCommand:kept")}, {0x8, {}}});
    std::vector<uint8_t> tail = {2, 0, 0x8, 0};
    const std::vector<uint8_t> lost = GetUrlActions("FSCommand:lost");
    // The last record replaced by one whose size (2) is below its header.
    broken.resize(broken.size() - 4);
    broken.insert(broken.end(), tail.begin(), tail.end());
    broken.insert(broken.end(), lost.begin(), lost.end());
    movie.tags.Add(34, broken);
    movie.tags.ShowFrame();
    movie.tags.End();
    const Found found = Find(movie, false);
    EXPECT_EQ(found.tree, "Button, id = 4:\n"
                          "   on(press):\n"
                          "      first\n"
                          "\n"
                          "   on(rollOver, keyPress \"<Enter>\"):\n"
                          "      second\n"
                          "\n"
                          "\n"
                          "Button, id = 5:\n"
                          "   on(press):\n"
                          "      kept\n"
                          "\n"
                          "\n");
}

// The same command in two frames: two nodes in the tree, one line in the list; texts
// that differ only in case are one list entry, the first one found; a string constant
// counts; DefineButton's actions have no conditions.
TEST_F(FsCommandFinderTest, ListKeepsEachCommandOnceWithoutRegardToCase)
{
    SwfMovie movie;
    movie.tags.Add(12, GetUrlActions("FSCommand:Show"));
    movie.tags.ShowFrame();
    movie.tags.Add(12, GetUrlActions("FSCommand:show"));
    movie.tags.ShowFrame();
    movie.tags.Add(12, GetUrlActions("FSCommand:Show"));
    ActionAssembler pool;
    pool.ConstantPool({"FSCommand:fullscreen", "x"});
    pool.End();
    movie.tags.Add(59, pool.DoInitActionBody(7));
    SwfWriter button;
    button.U16(9);
    button.U8(0);
    button.Bytes(GetUrlActions("FSCommand:allowscale"));
    movie.tags.Add(7, button.Take());
    movie.tags.ShowFrame();
    movie.tags.End();
    const Found found = Find(movie, false);
    EXPECT_EQ(found.tree, "Action:\n   Show\n\n"
                          "Action:\n   show\n\n"
                          "Action:\n   Show\n\n"
                          "InitAction:\n   fullscreen\n\n"
                          "Button, id = 9:\nallowscale\n\n\n");
    EXPECT_EQ(found.list, "allowscale\nfullscreen\nShow\n");
}

// A sprite without the bytes is left out; one with them holds its nodes one level down,
// and its actions are not reported again on the main timeline.
TEST_F(FsCommandFinderTest, SpriteNodesSitOneLevelDeeperAndAreNotReportedTwice)
{
    SwfMovie movie;
    SwfTags quiet;
    ActionAssembler trace;
    trace.Push({ActionAssembler::Item::String("hello")});
    trace.Trace();
    trace.End();
    quiet.Add(12, trace.Bytes());
    quiet.ShowFrame();
    movie.tags.AddSprite(2, 1, quiet);
    SwfTags loud;
    loud.Add(12, GetUrlActions("FSCommand:inner"));
    loud.Add(26, Place2WithClipActions(2, "kid", {{0x2, 0, GetUrlActions("FSCommand:tick")}}));
    loud.ShowFrame();
    movie.tags.AddSprite(5, 1, loud);
    movie.tags.Add(12, GetUrlActions("FSCommand:outer"));
    movie.tags.ShowFrame();
    movie.tags.End();
    const Found found = Find(movie, false);
    EXPECT_EQ(found.tree, "MovieClip, id = 5:\n"
                          "   Action:\n"
                          "      inner\n"
                          "\n"
                          "   Object instance, id = 2, instance name = kid:\n"
                          "      onClipEvent(enterFrame):\n"
                          "         tick\n"
                          "\n"
                          "\n"
                          "\n"
                          "Action:\n"
                          "   outer\n"
                          "\n");
    EXPECT_EQ(found.list, "inner\nouter\ntick\n");
}

// Clip events carry the labels of the table, key presses with their key's name; with
// parameters a printable one is shown and one with a control byte is not.
TEST_F(FsCommandFinderTest, ClipEventLabelsAndParametersInTheTree)
{
    SwfMovie movie;
    movie.version = 6;
    movie.tags.Add(26, Place2WithClipActions(8, "",
                                             {{0x20000, 13, GetUrlActions("FSCommand:show", "true")},
                                              {0x1, 0, GetUrlActions("FSCommand:hide", std::string("a\x01", 2))}}));
    movie.tags.ShowFrame();
    movie.tags.End();
    const Found plain = Find(movie, false);
    EXPECT_EQ(plain.tree, "Object instance, id = 8:\n"
                          "   on(keyPress \"<Enter>\"):\n"
                          "      show\n"
                          "\n"
                          "   on(load):\n"
                          "      hide\n"
                          "\n"
                          "\n");
    const Found params = Find(movie, true);
    EXPECT_EQ(params.tree, "Object instance, id = 8:\n"
                           "   on(keyPress \"<Enter>\"):\n"
                           "      show(\"true\")\n"
                           "\n"
                           "   on(load):\n"
                           "      hide\n"
                           "\n"
                           "\n");
    EXPECT_EQ(params.list, "hide\nshow(\"true\")\n");
}

// A compressed movie gives the report of its uncompressed twin.
TEST_F(FsCommandFinderTest, CompressedMovieGivesTheSameTree)
{
    SwfMovie movie;
    movie.tags.Add(34, Button2Body(3, {{0x8, GetUrlActions("FSCommand:quit")}}));
    SwfTags loud;
    loud.Add(12, GetUrlActions("FSCommand:inner"));
    loud.ShowFrame();
    movie.tags.AddSprite(5, 1, loud);
    movie.tags.ShowFrame();
    movie.tags.End();
    const Found plain = Find(movie, true, 'F');
    const Found compressed = Find(movie, true, 'C');
    EXPECT_NE(plain.tree, "");
    EXPECT_EQ(plain.tree, compressed.tree);
    EXPECT_EQ(plain.list, compressed.list);
}

// Hostile bodies: lengths past the data, a sprite whose inner tag runs past it, a
// clip-action record size past the body. Nothing is read outside the bytes.
TEST_F(FsCommandFinderTest, DamagedTagsAreBoundedByTheirBodies)
{
    FsCommandFinder finder(true, 8, nullptr);
    VArray<FsCommandNode> nodes;
    // A sprite whose inner DoAction claims more than the sprite holds.
    SwfWriter sprite;
    sprite.U16(1);
    sprite.U16(1);
    sprite.U16(uint16_t(12 << 6 | 0x3F));
    sprite.U32(0xFFFFFFF0u);
    sprite.Bytes(GetUrlActions("FSCommand:x"));
    const std::vector<uint8_t> spriteBody = sprite.Take();
    finder.ScanTag(39, spriteBody.data(), uint32_t(spriteBody.size()), false, &nodes);
    EXPECT_EQ(nodes.Size(), 0u);
    // A clip-action record whose size runs past the body ends the list.
    std::vector<uint8_t> place = Place2WithClipActions(2, "n", {{0x2, 0, GetUrlActions("FSCommand:y")}});
    place[place.size() - 4 - GetUrlActions("FSCommand:y").size() - 4] = 0xFF;
    finder.ScanTag(26, place.data(), uint32_t(place.size()), false, &nodes);
    EXPECT_EQ(nodes.Size(), 0u);
    // A DefineButton2 whose action offset points past the body.
    std::vector<uint8_t> button = Button2Body(3, {{0x8, GetUrlActions("FSCommand:z")}});
    button[3] = 0xFF;
    button[4] = 0xFF;
    finder.ScanTag(34, button.data(), uint32_t(button.size()), false, &nodes);
    EXPECT_EQ(nodes.Size(), 0u);
    // A nested sprite is not taken apart.
    finder.ScanTag(39, spriteBody.data(), uint32_t(spriteBody.size()), true, &nodes);
    EXPECT_EQ(nodes.Size(), 0u);
}

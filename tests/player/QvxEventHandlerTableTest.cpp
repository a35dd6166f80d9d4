/*
 * Checks the table that maps an event to the ordered list of its handlers: which event fields tell
 * entries apart, where handlers are stored, and how adding, copying and clearing behave. Most
 * handlers here are plain texts, because the table stores values without calling them, and the
 * fixture's Handlers() turns a list into a string such as "a,b" for comparison. Storage is
 * observed through TableSize() and the heap's used space, and ownership through the reference
 * count of a text.
 */
#include "player/QvxEventHandlerTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/script/vm/ScriptFixture.h"

namespace
{
// The flags get a nonzero value so that the NormalizeKey checks can see them being cleared.
VASEventId Key(uint32_t code, int16_t keyCode, uint8_t ascii = 0, uint8_t controller = 0)
{
    VASEventId event(code);
    event.keyCode = keyCode;
    event.asciiCode = ascii;
    event.charCode = ascii;
    event.controllerIndex = controller;
    event.flags = 0x80;
    return event;
}

class QvxEventHandlerTableTest : public ScriptTest
{
protected:
    // The handler list as texts, "<none>" when the event has none.
    std::string Handlers(const QvxEventHandlerTable& table, const VASEventId& event)
    {
        const QvxEventHandlerTable::Handlers list = table.Find(event);
        if (list.IsEmpty())
            return "<none>";
        std::string out;
        // The texts appear in list order, so a comparison checks the order of the handlers as well
        // as their presence.
        for (const VASVariant& handler : list)
            out += std::string(out.empty() ? "" : ",") + handler.ToDebugAtom(ctx).GetText();
        return out;
    }
    VASVariant Text(const char* text) { return VASVariant(Atom(text)); }
};

TEST_F(QvxEventHandlerTableTest, KeyDownAndKeyUpHandlersServeEveryKeyAndController)
{
    QvxEventHandlerTable table(heap);
    ASSERT_TRUE(table.Add(Key(VASEventId::kKeyDown, 65, 'A', 2), Text("down")));
    ASSERT_TRUE(table.Add(Key(VASEventId::kKeyUp, 13, 13, 0), Text("up")));
    // A second key-down handler for another key joins the same list.
    ASSERT_TRUE(table.Add(Key(VASEventId::kKeyDown, 32, ' ', 1), Text("down2")));
    // Size() counts events, not handlers: three additions under two event codes make two entries.
    EXPECT_EQ(table.Size(), 2u);
    for (int16_t key : {0, 13, 32, 65, 228})
        for (uint8_t controller : {0, 3, 255})
        {
            // The handlers were added under keys 65 and 32, yet lookups with other keys and
            // controllers find both, because the key-down code alone selects the list.
            EXPECT_EQ(Handlers(table, Key(VASEventId::kKeyDown, key, uint8_t(key), controller)), "down,down2");
            EXPECT_EQ(Handlers(table, Key(VASEventId::kKeyUp, key, uint8_t(key), controller)), "up");
        }
    // The normalized form is what makes those lookups meet: the key, ASCII and character fields
    // and the flags become 0, and the controller becomes kNoController.
    VASEventId normal = QvxEventHandlerTable::NormalizeKey(Key(VASEventId::kKeyDown, 65, 'A', 2));
    EXPECT_EQ(normal.keyCode, 0);
    EXPECT_EQ(normal.asciiCode, 0);
    EXPECT_EQ(normal.charCode, 0u);
    EXPECT_EQ(normal.flags, 0);
    EXPECT_EQ(normal.controllerIndex, VASEventId::kNoController);
}

struct SecondHandlerRow
{
    const char* name;
    VASEventId first;
    VASEventId second;
    // The lists of the two events once both were added, and the entry count.
    const char* firstList;
    const char* secondList;
    // A size of 1 also means that both events share one entry, which the test uses to work out
    // what each lookup should find.
    uint32_t size;
};

// Follows a table from its first handler, kept inside the object, to the hash table made for the
// second, then back to empty. A copy taken at the one-handler stage must not change along with its
// source.
TEST_F(QvxEventHandlerTableTest, FirstHandlerTakesNoBlockAndJoinsTheTableMadeWithTheSecond)
{
    const SecondHandlerRow rows[] = {
        {"same event", VASEventId(VASEventId::kEnterFrame), VASEventId(VASEventId::kEnterFrame), "a,b", "a,b", 1},
        {"other event", VASEventId(VASEventId::kEnterFrame), VASEventId(VASEventId::kLoad), "a", "b", 2},
        {"key press of another key", Key(VASEventId::kKeyPress, 13), Key(VASEventId::kKeyPress, 32), "a", "b", 2},
        {"key down of another key", Key(VASEventId::kKeyDown, 65, 'A', 2), Key(VASEventId::kKeyDown, 13, 13, 0),
         "a,b", "a,b", 1},
        {"numbered notification", VASEventId(VASEventId::kLoadError), VASEventId(VASEventId::kLoadInit), "a", "b",
         2},
    };
    // Both texts are created before the used space is measured, so their own memory does not count
    // against the table.
    const VASVariant a = Text("a");
    const VASVariant b = Text("b");
    for (const SecondHandlerRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        const size_t used = heap->GetUsedSpace();
        {
            // The inner block destroys the table and its copy before the last heap check, which
            // expects the used space to be back at its starting value.
            QvxEventHandlerTable table(heap);
            ASSERT_TRUE(table.Add(row.first, a));
            EXPECT_EQ(heap->GetUsedSpace(), used) << "the first handler allocated";
            EXPECT_EQ(table.Size(), 1u);
            EXPECT_EQ(table.TableSize(), 0u);
            EXPECT_EQ(Handlers(table, row.first), "a");
            EXPECT_TRUE(table.Has(row.first));
            const bool sameKey = row.size == 1;
            // Looks up the second event before it has been added. It finds "a" only when both
            // events reduce to the same key.
            EXPECT_EQ(Handlers(table, row.second), sameKey ? "a" : "<none>");
            EXPECT_EQ(table.Has(row.second), sameKey);

            // A copy of the lone handler is the copy's own.
            QvxEventHandlerTable copy(heap);
            ASSERT_TRUE(copy.Copy(table));
            EXPECT_EQ(heap->GetUsedSpace(), used) << "copying a lone handler allocated";

            ASSERT_TRUE(table.Add(row.second, b));
            // The hash table appears with the second handler even when both belong to one event
            // and the entry count stays at 1. It starts with 8 slots.
            EXPECT_EQ(table.TableSize(), 8u);
            EXPECT_EQ(table.Size(), row.size);
            EXPECT_EQ(Handlers(table, row.first), row.firstList);
            EXPECT_EQ(Handlers(table, row.second), row.secondList);
            EXPECT_TRUE(table.Has(row.first));
            EXPECT_TRUE(table.Has(row.second));
            uint32_t visited = 0;
            table.ForEachHandler([&visited](const VASVariant&) { ++visited; });
            // Handlers are visited one by one, so the result is 2 whether they share an entry or
            // have one each.
            EXPECT_EQ(visited, 2u);

            // The source has a second handler by now, while the copy still has just the one it was
            // given.
            EXPECT_EQ(copy.Size(), 1u);
            EXPECT_EQ(Handlers(copy, row.first), "a");
            EXPECT_EQ(Handlers(copy, row.second), sameKey ? "a" : "<none>");
            visited = 0;
            copy.ForEachHandler([&visited](const VASVariant&) { ++visited; });
            EXPECT_EQ(visited, 1u);

            // Cleared, the table starts over without a block.
            table.Clear();
            EXPECT_EQ(table.Size(), 0u);
            EXPECT_FALSE(table.Has(row.first));
            EXPECT_FALSE(table.Has(row.second));
            // The second event goes in first this time, so a leftover of the earlier lone handler
            // would show up in the lookups below.
            ASSERT_TRUE(table.Add(row.second, b));
            EXPECT_EQ(table.TableSize(), 0u);
            EXPECT_EQ(Handlers(table, row.second), "b");
            EXPECT_EQ(Handlers(table, row.first), sameKey ? "b" : "<none>");
        }
        EXPECT_EQ(heap->GetUsedSpace(), used);
    }
}

TEST_F(QvxEventHandlerTableTest, KeyPressHandlersAreKeptApartByKeyCode)
{
    QvxEventHandlerTable table(heap);
    ASSERT_TRUE(table.Add(Key(VASEventId::kKeyPress, 13), Text("enter")));
    ASSERT_TRUE(table.Add(Key(VASEventId::kKeyPress, 37), Text("left")));
    // The handler was added with ASCII 0 and controller 0 and is found with ASCII 13 and
    // controller 1, so a key press is matched by its key code and not by those two fields.
    EXPECT_EQ(Handlers(table, Key(VASEventId::kKeyPress, 13, 13, 1)), "enter");
    EXPECT_EQ(Handlers(table, Key(VASEventId::kKeyPress, 37)), "left");
    EXPECT_EQ(Handlers(table, Key(VASEventId::kKeyPress, 32, ' ')), "<none>");
    // Other events ignore their key fields.
    ASSERT_TRUE(table.Add(Key(VASEventId::kPress, 13), Text("press")));
    EXPECT_EQ(Handlers(table, Key(VASEventId::kPress, 0, 1, 3)), "press");
    EXPECT_FALSE(table.Has(VASEventId(VASEventId::kRelease)));
}

TEST_F(QvxEventHandlerTableTest, ClipRecordAddsOneEntryPerCodeBitInBitOrder)
{
    QvxEventHandlerTable table(heap);
    // Handlers of one event keep the order they came in; a record of several bits adds
    // to each bit's list in increasing bit order.
    ASSERT_TRUE(table.Add(VASEventId(VASEventId::kEnterFrame), Text("first")));
    // The code combines two bits. Enter-frame already has an entry, so its list grows to
    // "first,clip", while load gets a new one; that makes two entries in total.
    ASSERT_TRUE(table.AddClipEventHandlers(VASEventId(VASEventId::kLoad | VASEventId::kEnterFrame), Text("clip")));
    EXPECT_EQ(table.Size(), 2u);
    EXPECT_EQ(Handlers(table, VASEventId(VASEventId::kLoad)), "clip");
    EXPECT_EQ(Handlers(table, VASEventId(VASEventId::kEnterFrame)), "first,clip");
    // The combined code is split when it is added and is not a key of its own, so looking it up
    // finds nothing.
    EXPECT_EQ(Handlers(table, VASEventId(VASEventId::kLoad | VASEventId::kEnterFrame)), "<none>");

    // The record's other fields go with every bit: the key press keeps its key.
    QvxEventHandlerTable keys(heap);
    ASSERT_TRUE(keys.AddClipEventHandlers(Key(VASEventId::kKeyDown | VASEventId::kKeyPress, 13), Text("k")));
    EXPECT_EQ(Handlers(keys, Key(VASEventId::kKeyPress, 13)), "k");
    EXPECT_EQ(Handlers(keys, Key(VASEventId::kKeyPress, 14)), "<none>");
    // Key 99 finds the handler although the record named key 13: the key-down half is normalized
    // and loses its key, unlike the key-press half above.
    EXPECT_EQ(Handlers(keys, Key(VASEventId::kKeyDown, 99)), "k");

    // A code of one bit is added as it is, with its key fields; a code of none adds
    // nothing.
    QvxEventHandlerTable single(heap);
    ASSERT_TRUE(single.AddClipEventHandlers(Key(VASEventId::kKeyPress, 27), Text("escape")));
    EXPECT_EQ(Handlers(single, Key(VASEventId::kKeyPress, 27)), "escape");
    // A code without bits counts as success, so the caller sees true although the size stays at 1.
    EXPECT_TRUE(single.AddClipEventHandlers(VASEventId(0), Text("none")));
    EXPECT_EQ(single.Size(), 1u);
}

TEST_F(QvxEventHandlerTableTest, HasAnswersOnlyForEventsWithHandlersThroughAddsCopiesAndClears)
{
    // Every bit code, two numbered notifications and key presses of two keys.
    std::vector<VASEventId> events;
    // The key-press bit is left out of the loop because its entries also depend on a key code; two
    // such events are added by hand below.
    for (uint32_t bit = 0; bit < 25; ++bit)
        if ((1u << bit) != VASEventId::kKeyPress)
            events.push_back(VASEventId(1u << bit));
    events.push_back(VASEventId(VASEventId::kLoadError));
    events.push_back(VASEventId(VASEventId::kXMLData));
    events.push_back(Key(VASEventId::kKeyPress, 13));
    events.push_back(Key(VASEventId::kKeyPress, 32));
    // Compares Has() with what Find() returns for every listed event. That shows the two agree but
    // not that they are right, so fixed expectations accompany some of the calls.
    auto expectHas = [&](const QvxEventHandlerTable& table, const char* when) {
        for (const VASEventId& event : events)
            EXPECT_EQ(table.Has(event), Handlers(table, event) != "<none>")
                << when << ": code " << event.code << " key " << event.keyCode;
    };
    QvxEventHandlerTable table(heap);
    expectHas(table, "empty");
    ASSERT_TRUE(table.AddClipEventHandlers(VASEventId(VASEventId::kLoad | VASEventId::kEnterFrame), Text("clip")));
    ASSERT_TRUE(table.Add(VASEventId(VASEventId::kLoadError), Text("error")));
    ASSERT_TRUE(table.Add(Key(VASEventId::kKeyPress, 13), Text("enter")));
    ASSERT_TRUE(table.Add(Key(VASEventId::kKeyDown, 65, 'A', 1), Text("down")));
    EXPECT_TRUE(table.Has(VASEventId(VASEventId::kEnterFrame)));
    EXPECT_FALSE(table.Has(VASEventId(VASEventId::kUnload)));
    EXPECT_FALSE(table.Has(Key(VASEventId::kKeyPress, 32)));
    expectHas(table, "after adds");

    QvxEventHandlerTable copy(heap);
    // Gives the copy an entry of its own first, to show that Copy() replaces the contents instead
    // of merging them.
    ASSERT_TRUE(copy.Add(VASEventId(VASEventId::kUnload), Text("dropped by the copy")));
    ASSERT_TRUE(copy.Copy(table));
    EXPECT_FALSE(copy.Has(VASEventId(VASEventId::kUnload)));
    EXPECT_TRUE(copy.Has(VASEventId(VASEventId::kLoad)));
    expectHas(copy, "copy");

    table.Clear();
    EXPECT_FALSE(table.Has(VASEventId(VASEventId::kEnterFrame)));
    expectHas(table, "after clear");
    // One handler goes into the cleared table, and the check that follows covers the events it
    // used to have as well as the new one.
    ASSERT_TRUE(table.Add(VASEventId(VASEventId::kMouseUp), Text("up")));
    expectHas(table, "after clear and add");
}

TEST_F(QvxEventHandlerTableTest, CopySurvivesClearingTheSource)
{
    // Created with new so that it can be cleared and deleted while the copy lives on. The lookups
    // after that would fail if the copy shared the source's lists.
    auto* source = new QvxEventHandlerTable(heap);
    ASSERT_TRUE(source->Add(VASEventId(VASEventId::kPress), Text("press handler")));
    ASSERT_TRUE(source->Add(VASEventId(VASEventId::kPress), Text("second")));
    ASSERT_TRUE(source->Add(Key(VASEventId::kKeyPress, 13), Text("enter handler")));
    QvxEventHandlerTable copy(heap);
    ASSERT_TRUE(copy.Add(VASEventId(VASEventId::kUnload), Text("dropped by the copy")));
    ASSERT_TRUE(copy.Copy(*source));
    source->Clear();
    EXPECT_EQ(source->Size(), 0u);
    delete source;
    EXPECT_EQ(copy.Size(), 2u);
    EXPECT_EQ(Handlers(copy, VASEventId(VASEventId::kPress)), "press handler,second");
    EXPECT_EQ(Handlers(copy, Key(VASEventId::kKeyPress, 13)), "enter handler");
    EXPECT_EQ(Handlers(copy, VASEventId(VASEventId::kUnload)), "<none>");
    // The copy's lists are its own.
    ASSERT_TRUE(copy.Add(VASEventId(VASEventId::kPress), Text("third")));
    EXPECT_EQ(Handlers(copy, VASEventId(VASEventId::kPress)), "press handler,second,third");
}

TEST_F(QvxEventHandlerTableTest, GrowthKeepsEveryEntryFindable)
{
    // Every bit code, the numbered notifications and key presses of many keys.
    std::vector<VASEventId> events;
    for (uint32_t bit = 0; bit < 24; ++bit)
        if ((1u << bit) != VASEventId::kKeyPress)
            events.push_back(VASEventId(1u << bit));
    // These codes are consecutive numbers and not single bits, so they test a different pattern of
    // keys than the loop above.
    for (uint32_t n = 0; n < 10; ++n)
        events.push_back(VASEventId(VASEventId::kLoadStart + n));
    // Key codes whose hash lands on other events' homes (code ^ key).
    for (int16_t key : {0, 1, 2, 3, 0x40, 0x80, 0x400, 13, 32, 65, 0x1234, 0x7FFF, -1})
        events.push_back(Key(VASEventId::kKeyPress, key));

    QvxEventHandlerTable table(heap);
    std::vector<uint32_t> sizes;
    for (size_t i = 0; i < events.size(); ++i)
    {
        // Entry i holds the number i, so the expected text for entry k is simply its index.
        ASSERT_TRUE(table.Add(events[i], VASVariant(double(i))));
        // Records the table size only when it changes, which leaves the sequence of growth steps.
        if (sizes.empty() || sizes.back() != table.TableSize())
            sizes.push_back(table.TableSize());
        // Looks up all earlier entries after each addition, so an entry lost while the table grows
        // is reported at the addition that lost it.
        for (size_t k = 0; k <= i; ++k)
            ASSERT_EQ(Handlers(table, events[k]), std::to_string(k)) << "after " << i + 1 << " entries, entry " << k;
    }
    EXPECT_EQ(table.Size(), events.size());
    // The first handler is kept without a hash table; the second makes it.
    EXPECT_EQ(sizes, (std::vector<uint32_t>{0, 8, 16, 32, 64}));
}

TEST_F(QvxEventHandlerTableTest, ClearReleasesTheHandlersReferences)
{
    VASAtom text = Atom("held by the table only");
    VASAtomNode* node = text.GetNode();
    // The baseline includes the reference held by the local text, so the checks below measure only
    // what the tables add.
    uint32_t before = node->count;
    {
        QvxEventHandlerTable table(heap);
        table.Add(VASEventId(VASEventId::kData), VASVariant(text));
        table.AddClipEventHandlers(VASEventId(VASEventId::kData | VASEventId::kLoad), VASVariant(text));
        // One reference comes from the single addition and two from the record, which has two code
        // bits and stores the value once for each.
        EXPECT_EQ(node->count, before + 3);
        QvxEventHandlerTable copy(heap);
        copy.Copy(table);
        // The copy holds three references of its own. Clearing the source then takes away three,
        // and the copy keeps the rest until the block ends.
        EXPECT_EQ(node->count, before + 6);
        table.Clear();
        EXPECT_EQ(node->count, before + 3);
    }
    EXPECT_EQ(node->count, before);
    {
        // A lone handler, kept without a table, holds one reference; moving it into the
        // table that a second handler makes neither drops nor doubles it.
        QvxEventHandlerTable lone(heap);
        lone.Add(VASEventId(VASEventId::kData), VASVariant(text));
        EXPECT_EQ(node->count, before + 1);
        QvxEventHandlerTable copy(heap);
        copy.Copy(lone);
        EXPECT_EQ(node->count, before + 2);
        lone.Add(VASEventId(VASEventId::kLoad), VASVariant(text));
        // One for the handler that moved, one for the new handler and one in the copy. Clearing
        // the copy brings this down to two.
        EXPECT_EQ(node->count, before + 3);
        copy.Clear();
        EXPECT_EQ(node->count, before + 2);
    }
    EXPECT_EQ(node->count, before);
}
} // namespace

namespace
{
// Exists to give the prefetch test a function value that is native; the test never calls it.
void NoOpNative(const VASCallInfo& info)
{
    (void)info;
}
} // namespace

// The look-ahead of an event run reads through the single handler's value: a handler
// that is no byte-code function (a text, a number, a native function), a table of two
// handlers or none must stop it at the first stage that does not apply, and leave the
// table as it was.
TEST_F(QvxEventHandlerTableTest, PrefetchOfHandlersThatAreNoByteCodeFunctionChangesNothing)
{
    VASVariant native;
    ASSERT_TRUE(native.InitNativeFunction(ctx.GetLookup(), NoOpNative));
    struct Row
    {
        const char* name;
        // Handlers added for the one event, in order; an empty vector leaves the table as
        // constructed.
        std::vector<VASVariant> handlers;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {"none", {}, "<none>"},
        {"text", {Text("a")}, "a"},
        {"number", {VASVariant(2.0)}, "2"},
        {"native", {native}, "[type Function]"},
        {"two", {Text("a"), Text("b")}, "a,b"},
    };
    const VASEventId enterFrame(VASEventId::kEnterFrame);
    for (const Row& row : rows)
    {
        // Built without a heap argument, unlike the tables in the tests above.
        QvxEventHandlerTable table;
        for (const VASVariant& handler : row.handlers)
            ASSERT_TRUE(table.Add(enterFrame, handler)) << row.name;
        // Goes through the stages by number, from the first to the last, and keeps going even
        // where an earlier one did not apply. This relies on the enumerators having consecutive
        // values.
        for (uint32_t stage = QvxEventHandlerTable::kPrefetchFunction; stage <= QvxEventHandlerTable::kPrefetchRecords;
             ++stage)
            table.PrefetchSingleHandler(QvxEventHandlerTable::PrefetchStage(stage), runtime->runtime.GetAtomTable());
        EXPECT_EQ(Handlers(table, enterFrame), row.expected) << row.name;
        // The row with two handlers still counts as one entry, since both belong to the same
        // event.
        EXPECT_EQ(table.Size(), row.handlers.empty() ? 0u : 1u) << row.name;
    }
}

/*
 * Checks the script Array class from three sides. Plain tests call its methods and members
 * directly and compare a dump, in which "-" marks a hole and "undefined" a stored undefined value.
 * Storage tests run short step strings on both an array and a simple map-based model, then compare
 * the two. Script tests assemble action bytes, run them on a fake movie root and compare the
 * captured trace lines and script errors. The script fixture also shares one runtime between the
 * rows of a test, so each row must undo what it did to Array.prototype before the next one runs.
 */
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/heap/VMemoryHeap.h"
#include "loader/stream/QvxStream.h"
#include "platform/VPlatformProcess.h"
#include "script/classes/VASArrayConstructor.h"
#include "script/classes/VASArrayPrototype.h"
#include "script/vm/VASNativeCalls.h"
#include "script/vm/actions/VASActionBlock.h"
#include "script/vm/actions/VASActionData.h"
#include "script/vm/values/VASNumberText.h"
#include "tests/script/classes/ClassFixture.h"
#include "tests/support/fakes/FakeScriptRoot.h"
#include "tests/support/fakes/FakeScriptTarget.h"
#include "tests/support/swf/ActionAssembler.h"

namespace
{
// Keeps the names in the order they are visited and ignores values and attributes. Each name is
// copied into a std::string, so the list can be returned after the visit has ended.
class NameRecorder : public VASMemberVisitor
{
public:
    void Visit(const VASAtom& name, const VASVariant&, uint8_t) override { names.push_back(name.GetText()); }
    std::vector<std::string> names;
};
}  // namespace

class VASArrayTest : public ClassTest
{
protected:
    // Gives the names a for-in loop would list, in order. The prototypes are visited too, so a
    // test that expects only indices also proves that no built-in method of Array.prototype is
    // enumerable. The value must convert to a scriptable object, since the result of ToScriptable
    // is used without a check.
    std::vector<std::string> ForIn(const VASVariant& object)
    {
        NameRecorder recorder;
        object.ToScriptable(ctx)->VisitMembers(ctx.GetLookup(), recorder, kVASVisitPrototypes, nullptr);
        return recorder.names;
    }
};

TEST_F(VASArrayTest, ConstructorTakesOneNumberAsLengthAndAnythingElseAsElements)
{
    struct Row
    {
        const char* label;
        std::vector<VASVariant> args;
        // The dump tells a hole from a stored undefined value, while the text does not: the array
        // made from the number 3 dumps as "-|-|-" but reads as "undefined,undefined,undefined".
        const char* dump;
        const char* text;
    };
    // Only a single argument of number type is a length: 2.7 is cut to 2 and -1 gives an empty
    // array. The string "3" and the boolean true are not numbers, so each becomes the one element
    // of an array of length 1.
    const Row rows[] = {
        {"no arguments", {}, "", ""},
        {"one number", {Int(3)}, "-|-|-", "undefined,undefined,undefined"},
        {"one double", {Num(2.7)}, "-|-", "undefined,undefined"},
        {"negative number", {Int(-1)}, "", ""},
        {"one numeric string", {Str("3")}, "3", "3"},
        {"two numbers", {Int(1), Int(2)}, "1|2", "1,2"},
        {"one boolean", {VASVariant(true)}, "true", "true"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.label);
        VASVariant array;
        // The arguments are spelled out again as a braced list for each count. The default case
        // reads exactly two, so a row with three arguments would lose its last one here.
        switch (row.args.size())
        {
        case 0:
            array = New("Array");
            break;
        case 1:
            array = New("Array", {row.args[0]});
            break;
        default:
            array = New("Array", {row.args[0], row.args[1]});
            break;
        }
        EXPECT_EQ(Dump(array), row.dump);
        EXPECT_EQ(Text(array), row.text);
        // The length a script sees and the count held by the element storage are read by different
        // routes, and must agree for every row.
        EXPECT_EQ(Member(array, "length").GetInt(), int32_t(VAS_GetArrayElements(array)->GetLength()));
    }
    // Called as a function Array also makes a new array.
    VASVariant called = CallClosure(Global("Array").GetClosure(), nullptr, {Int(2)});
    // The single number is a length on this path as well, so the result has two holes and not one
    // element 2.
    EXPECT_EQ(Dump(called), "-|-");
    EXPECT_NE(VAS_GetArrayElements(called), nullptr);
}

TEST_F(VASArrayTest, LengthWritesCutGrowAndRememberAssignedValueOnlyWhileEmpty)
{
    VASVariant a = Literal({Int(1), Int(2), Int(3)});
    SetMember(a, "length", Int(2));
    EXPECT_EQ(Dump(a), "1|2");
    SetMember(a, "length", Int(4));
    // Growing again after the cut adds holes. The element 3 that was cut off at length 2 does not
    // come back.
    EXPECT_EQ(Dump(a), "1|2|-|-");
    EXPECT_EQ(Member(a, "length").GetInt(), 4);

    // -1 empties the array; the assigned value reads back until an element changes.
    SetMember(a, "length", Int(-1));
    EXPECT_EQ(Dump(a), "");
    EXPECT_EQ(Text(Member(a, "length")), "-1");
    // Read a second time on purpose: reading must not use up the remembered value.
    EXPECT_EQ(Text(Member(a, "length")), "-1");
    // Storing at index 0 ends the remembered state, so the length goes from the assigned -1 to the
    // real count, index 0 plus one.
    SetMember(a, "0", Str("x"));
    EXPECT_EQ(Member(a, "length").GetInt(), 1);

    struct Row
    {
        VASVariant value;
        int32_t length;
    };
    // Values are converted to a 32-bit integer length. 2.9 is cut to 2 and "3" is parsed, while
    // 4e9, which is past the range, gives 0 just as -5 and "abc" do. 2147483647 is the greatest
    // signed 32-bit value and is taken as it stands.
    const Row rows[] = {
        {Num(4e9), 0}, {Num(2.9), 2}, {Str("3"), 3}, {Num(-5), 0}, {Str("abc"), 0}, {Num(2147483647.0), 2147483647},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(Text(row.value));
        SetMember(a, "length", row.value);
        // Looks at the storage and not at the length member, because the member may still read
        // back an assigned value such as -5 while the array is empty.
        EXPECT_EQ(VAS_GetArrayElements(a)->GetLength(), uint32_t(row.length));
    }
    // A method call clears the assigned state: the count is read again.
    SetMember(a, "length", Int(-1));
    Call(a, "push", {Int(7)});
    EXPECT_EQ(Member(a, "length").GetInt(), 1);
    // The ordinary member never shows in for-in.
    EXPECT_EQ(ForIn(a), std::vector<std::string>({"0"}));
}

TEST_F(VASArrayTest, IndexNamesAreDigitStringsWithinTheIndexRange)
{
    struct Row
    {
        const char* name;
        bool index;
        uint32_t position;
    };
    // A name is an index when it has digits only and its value is at most 2147483646, which keeps
    // the length, index plus one, within a signed 32-bit integer. Leading zeros are dropped, so
    // "007" is 7, and the empty name counts as 0. Anything else names an ordinary member.
    const Row rows[] = {
        {"0", true, 0},           {"", true, 0},           {"007", true, 7},
        {"2147483646", true, 2147483646u},  {"2147483647", false, 0}, {"99999999999999999999999", false, 0},
        {"1x", false, 0},         {"-1", false, 0},        {"x1", false, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Starts from a value that no row expects, so the rows for position 0 pass only if the
        // parser really writes the zero.
        uint32_t position = 12345;
        EXPECT_EQ(VAS_ParseArrayIndex(Atom(row.name), &position), row.index);
        if (row.index)
        {
            EXPECT_EQ(position, row.position);
        }

        VASVariant a = Literal({});
        SetMember(a, row.name, Str("v"));
        EXPECT_EQ(Text(Member(a, row.name)), "v");
        VASArrayElements* elements = VAS_GetArrayElements(a);
        // An index write makes the length position plus one but stores a single value, even for
        // 2147483646. A name that is not an index leaves the elements untouched, although the
        // value reads back as a member either way.
        EXPECT_EQ(elements->GetLength(), row.index ? row.position + 1 : 0u);
        EXPECT_EQ(elements->GetStoredCount(), row.index ? 1u : 0u);
    }
}

TEST_F(VASArrayTest, DeleteEmptiesIndicesButKeepsLengthAndDeletesOtherNamesAsMembers)
{
    VASVariant a = Literal({Int(1), Int(2)});
    SetMember(a, "x1", Int(5));
    // This overwrites the 1 already held there, so the array is 9, 2 when the deletions start.
    SetMember(a, "", Int(9));  // the empty name is index 0
    VASScriptable* s = a.ToScriptable(ctx);
    const VASLookupContext& lookup = ctx.GetLookup();
    struct Row
    {
        const char* name;
        bool deleted;
    };
    // An index answers true even past the end, as "5" does for an array of length 2. Other names
    // answer true only if such a member exists: "x1" was set above, while "1x" and "99999999999"
    // are no indices and were never set.
    const Row rows[] = {{"0", true}, {"5", true}, {"x1", true}, {"1x", false}, {"99999999999", false}};
    for (const Row& row : rows)
        EXPECT_EQ(s->DeleteMember(lookup, Atom(row.name)), row.deleted) << row.name;
    EXPECT_EQ(Member(a, "length").GetInt(), 2);
    EXPECT_EQ(Member(a, "0").GetType(), kVASTypeUndefined);
    // The deleted slot counts as not present, yet the dump below shows "undefined" there and not
    // "-": deleting stores an undefined value and does not open a hole.
    EXPECT_FALSE(s->HasMember(lookup, Atom("0"), false));
    EXPECT_TRUE(s->HasMember(lookup, Atom("1"), false));
    EXPECT_EQ(Member(a, "x1").GetType(), kVASTypeUndefined);
    EXPECT_EQ(Dump(a), "undefined|2");
}

TEST_F(VASArrayTest, HolesAndUndefinedJoinAsUndefinedButOnlyStoredIndicesEnumerate)
{
    VASVariant a = Literal({});
    SetMember(a, "4", Int(1));
    EXPECT_EQ(Member(a, "length").GetInt(), 5);
    // The length is 5, but indices 0 to 3 were never stored, so for-in skips them.
    EXPECT_EQ(ForIn(a), std::vector<std::string>({"4"}));

    VASVariant b = New("Array", {Int(2)});
    Call(b, "push", {VASVariant(), VASVariant()});
    VASVariant nullValue;
    nullValue.SetNull();
    Call(b, "push", {nullValue, Int(0)});
    EXPECT_EQ(Text(Call(b, "join", {})), "undefined,undefined,undefined,undefined,null,0");
    EXPECT_EQ(Text(Call(b, "join", {Str(" - ")})), "undefined - undefined - undefined - undefined - null - 0");
    // Two holes from the constructor, then two stored undefined values, null and 0. The join above
    // writes the first four alike; only the dump shows where they differ.
    EXPECT_EQ(Dump(b), "-|-|undefined|undefined|null|0");
    const VASLookupContext& lookup = ctx.GetLookup();
    VASScriptable* s = b.ToScriptable(ctx);
    // Presence goes by value: holes, stored undefined and stored null all answer false, and only
    // the 0 at index 5 answers true.
    const bool has[] = {false, false, false, false, false, true};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(s->HasMember(lookup, Atom(std::to_string(i).c_str()), false), has[i]) << i;
    EXPECT_EQ(Text(Call(Literal({}), "join", {})), "");
}

TEST_F(VASArrayTest, JoinWritesEachValueAsItsOwnTextEvenPastTheSizeItExpected)
{
    // Numbers, booleans and texts are written without an atom of their own; each must
    // still read exactly as the value's text. The nested arrays' texts are far longer
    // than a join expects of an object, so the text grows past its first room.
    VASVariant nullValue;
    // The default value is undefined, so null has to be set explicitly to get a value of its own
    // type.
    nullValue.SetNull();
    std::string longText(3000, 'q');
    VASVariant nested = Literal({Str(longText.c_str()), Int(1)});
    // The first entry is the least 32-bit integer, written as a subtraction because the literal
    // 2147483648 does not fit an int before the minus sign is applied. The rest cover negative
    // zero, exponent forms, a fraction that does not end, a double past the integer range, text
    // outside ASCII and the empty string.
    const VASVariant values[] = {Int(-2147483647 - 1), Int(0),        Num(-0.0),
                                 Num(1.5),             Num(1e21),     Num(1.0 / 3.0),
                                 Num(-1e-7),           Num(4294967296.0), Num(VAS_NaN()),
                                 VASVariant(true),     VASVariant(false), Str(""),
                                 Str("\xC3\xA9t\xC3\xA9"), nullValue,   VASVariant(),
                                 nested,               nested};
    VASVariant array = Literal({});
    std::string expected;
    const size_t count = sizeof values / sizeof values[0];
    for (size_t i = 0; i < count; ++i)
    {
        Call(array, "push", {values[i]});
        // The expected text is put together from each value converted alone, so the test compares
        // the way join writes a value with the ordinary conversion, without fixing any number
        // format here.
        expected += (i > 0 ? "; " : "") + Text(values[i]);
    }
    EXPECT_EQ(Text(Call(array, "join", {Str("; ")})), expected);
    // toString separates with "," where the join above used "; ", so it is one character shorter
    // for each separator. The 17 values have 16 separators, hence count - 1. The commas inside the
    // nested arrays are the same in both texts.
    EXPECT_EQ(Text(Call(array, "toString", {})).size(), expected.size() - (count - 1));
}

TEST_F(VASArrayTest, ForInListsOrdinaryMembersThenIndicesInOrder)
{
    VASVariant a = Literal({});
    SetMember(a, "7", Int(1));
    SetMember(a, "name", Int(2));
    SetMember(a, "2", Int(3));
    SetMember(a, "0", Int(4));
    // The writes came in the order 7, name, 2, 0. Ordinary members are listed first, then the
    // indices by value, whatever the order in which they were stored.
    EXPECT_EQ(ForIn(a), std::vector<std::string>({"name", "0", "2", "7"}));
}

TEST_F(VASArrayTest, SliceAndSpliceNormaliseTheirPositions)
{
    struct Row
    {
        const char* method;
        std::vector<VASVariant> args;
        const char* result;
        const char* after;
    };
    // Negative positions count from the end: with length 3, -2 becomes 1 and slice gives "2|3".
    // Positions are cut to whole numbers, so slice(1.9, -1) covers 1 up to 2 and gives "2". For
    // splice, a start of 5 becomes 3, a count of 99 stops at the end, -4 removes nothing, and
    // leaving the count out removes everything from the start position.
    const Row rows[] = {
        {"slice", {}, "1|2|3", "1|2|3"},
        {"slice", {Int(-2)}, "2|3", "1|2|3"},
        {"slice", {Int(1), Int(2)}, "2", "1|2|3"},
        {"slice", {Int(2), Int(1)}, "", "1|2|3"},
        {"slice", {Int(-10), Int(10)}, "1|2|3", "1|2|3"},
        {"slice", {Num(1.9), Int(-1)}, "2", "1|2|3"},
        {"splice", {Int(1)}, "2|3", "1"},
        {"splice", {Int(-1)}, "3", "1|2"},
        {"splice", {Int(0), Int(1)}, "1", "2|3"},
        {"splice", {Int(1), Int(-4)}, "", "1|2|3"},
        {"splice", {Int(1), Int(99)}, "2|3", "1"},
        {"splice", {Int(1), Int(1), Str("a")}, "2", "1|a|3"},
        {"splice", {Int(5), Int(0), Str("a")}, "", "1|2|3|a"},
        {"splice", {Int(1), Int(0), Str("a")}, "", "1|a|2|3"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.method) + " " + row.result);
        // Each row gets a new 1, 2, 3, since splice changes the array it is called on.
        VASVariant a = Literal({Int(1), Int(2), Int(3)});
        VASVariant result;
        // Rows have up to three arguments, again spelled out by count.
        switch (row.args.size())
        {
        case 0:
            result = Call(a, row.method, {});
            break;
        case 1:
            result = Call(a, row.method, {row.args[0]});
            break;
        case 2:
            result = Call(a, row.method, {row.args[0], row.args[1]});
            break;
        default:
            result = Call(a, row.method, {row.args[0], row.args[1], row.args[2]});
            break;
        }
        EXPECT_EQ(Dump(result), row.result);
        // Checked for both methods: slice must leave the array as it was, while splice removes the
        // elements it answers and puts any further argument in their place.
        EXPECT_EQ(Dump(a), row.after);
        // Results are made through _global.Array.
        EXPECT_EQ(result.GetObject()->GetPrototype(), Runtime().GetPrototype(kVASBuiltinArray));
    }
    // Without arguments splice does nothing and answers undefined.
    VASVariant a = Literal({Int(1)});
    EXPECT_EQ(Call(a, "splice", {}).GetType(), kVASTypeUndefined);
    EXPECT_EQ(Dump(a), "1");
    // Holes stay holes in the copies.
    VASVariant holes = New("Array", {Int(3)});
    SetMember(holes, "1", Int(8));
    EXPECT_EQ(Dump(Call(holes, "slice", {Int(0)})), "-|8|-");
    // Taking two elements from hole, 8, hole moves the first hole and the 8 into the result, and
    // the leading hole stays a hole there.
    EXPECT_EQ(Dump(Call(holes, "splice", {Int(0), Int(2)})), "-|8");
}

TEST_F(VASArrayTest, ConcatFlattensThisAndArrayArgumentsOneLevel)
{
    VASVariant inner2 = Literal({Int(2)});
    VASVariant inner4 = Literal({Int(4)});
    // The nested arrays lie one level below the arrays being joined. Flattening 1, [2] and 3, [4]
    // together with "s" must therefore give five elements, with both inner arrays kept whole.
    VASVariant a = Literal({Int(1), inner2});
    VASVariant b = Literal({Int(3), inner4});
    VASVariant c = Call(a, "concat", {b, Str("s")});
    VASArrayElements* elements = VAS_GetArrayElements(c);
    ASSERT_NE(elements, nullptr);
    ASSERT_EQ(elements->GetLength(), 5u);
    // Compares object identity, because the dump prints an inner array [2] as plain "2" and could
    // not tell a kept array from a flattened one. The result holds the same inner objects, not
    // copies.
    EXPECT_EQ(elements->Get(1)->GetObject(), inner2.GetObject());
    EXPECT_EQ(elements->Get(3)->GetObject(), inner4.GetObject());
    EXPECT_EQ(Dump(c), "1|2|3|4|s");
    EXPECT_EQ(Dump(a), "1|2");
    // Concat of an array with itself, and of holes.
    VASVariant holes = New("Array", {Int(2)});
    EXPECT_EQ(Dump(Call(holes, "concat", {holes})), "-|-|-|-");
    // When _global.Array is no constructor, concat and slice answer null.
    SetMember(Obj(global), "Array", Int(5));
    EXPECT_TRUE(Call(a, "concat", {}).IsNull());
    EXPECT_TRUE(Call(a, "slice", {}).IsNull());
    EXPECT_EQ(Call(a, "splice", {Int(0)}).GetType(), kVASTypeUndefined);
}

TEST_F(VASArrayTest, StackAndQueueMethodsMoveElements)
{
    struct Row
    {
        const char* method;
        std::vector<VASVariant> args;
        const char* result;
        const char* after;
    };
    // Every row starts from 1, hole, 3. push and unshift answer the new length, and unshift keeps
    // the order of its arguments. shift moves the hole down to index 0 without filling it, and
    // reverse answers an array whose text is already the reversed one. toString and valueOf both
    // give the joined text and change nothing.
    const Row rows[] = {
        {"push", {Int(4), Int(5)}, "5", "1|-|3|4|5"},
        {"pop", {}, "3", "1|-"},
        {"shift", {}, "1", "-|3"},
        {"unshift", {Str("a"), Str("b")}, "5", "a|b|1|-|3"},
        {"reverse", {}, "3,undefined,1", "3|-|1"},
        {"toString", {}, "1,undefined,3", "1|-|3"},
        {"valueOf", {}, "1,undefined,3", "1|-|3"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.method);
        VASVariant a = New("Array", {Int(3)});
        SetMember(a, "0", Int(1));
        SetMember(a, "2", Int(3));
        // Picks the call by argument count, so a row can have two arguments at most.
        VASVariant result = row.args.empty()      ? Call(a, row.method, {})
                            : row.args.size() == 1 ? Call(a, row.method, {row.args[0]})
                                                   : Call(a, row.method, {row.args[0], row.args[1]});
        EXPECT_EQ(Text(result), row.result);
        EXPECT_EQ(Dump(a), row.after);
    }
    // Empty arrays and holes give undefined.
    VASVariant empty = Literal({});
    EXPECT_EQ(Call(empty, "pop", {}).GetType(), kVASTypeUndefined);
    EXPECT_EQ(Call(empty, "shift", {}).GetType(), kVASTypeUndefined);
    VASVariant hole = New("Array", {Int(1)});
    EXPECT_EQ(Call(hole, "pop", {}).GetType(), kVASTypeUndefined);
    // The popped hole reads as undefined but is still removed: an array left with one hole would
    // dump as "-".
    EXPECT_EQ(Dump(hole), "");
}

TEST_F(VASArrayTest, InitArraySetsLengthAndConstructorMembers)
{
    VASVariant a = Literal({Str("a"), Int(2)});
    ASSERT_NE(VAS_GetArrayElements(a), nullptr);
    EXPECT_EQ(Dump(a), "a|2");
    VASVariant found;
    const VASLookupContext& lookup = ctx.GetLookup();
    // FindMember hands back the value with its attributes. constructor may be neither enumerated
    // nor deleted, while length is only kept out of for-in, so the listing at the end of the test
    // holds just the two indices.
    ASSERT_TRUE(a.GetObject()->FindMember(lookup, Atom("constructor"), &found));
    EXPECT_EQ(found.GetObject(), Global("Array").GetObject());
    EXPECT_EQ(found.GetAttributes(), kVASAttrDontEnum | kVASAttrDontDelete);
    ASSERT_TRUE(a.GetObject()->FindMember(lookup, Atom("length"), &found));
    EXPECT_EQ(found.GetAttributes(), kVASAttrDontEnum);
    EXPECT_EQ(a.GetObject()->GetPrototype(), Runtime().GetPrototype(kVASBuiltinArray));
    EXPECT_EQ(ForIn(a), std::vector<std::string>({"0", "1"}));
}

TEST_F(VASArrayTest, SelfContainingArrayStopsAtTheDepthLimitWithOneMessage)
{
    VASVariant a = Literal({Int(1)});
    Call(a, "push", {a});
    // Cleared just before the conversion, so that the single error counted below can only come
    // from it.
    log->entries.clear();
    std::string text = Text(Call(a, "toString", {}));
    // Levels 1 to 254 each give "1,"; the 255th gives the empty text.
    std::string expected;
    for (int i = 0; i < VASArrayElements::kMaxDepth - 1; ++i)
        expected += "1,";
    EXPECT_EQ(text, expected);
    ASSERT_EQ(log->Count(kQvxLogScriptError), 1u);
    EXPECT_EQ(log->Text(kQvxLogScriptError), "256 levels of recursion is reached\n");
    // The depth counter goes up while an array is being converted. It must be back at 0
    // afterwards, or later conversions of the same array would reach the limit too early.
    EXPECT_EQ(VAS_GetArrayElements(a)->Depth(), 0);
    // The guard is per array and unwinds: a second conversion gives the same text.
    EXPECT_EQ(Text(a), expected);

    // A flattening append into an array already at the limit appends nothing.
    VASVariant held = Literal({});
    VASArrayInstance* target = static_cast<VASArrayInstance*>(held.GetObject());
    // Depth() gives a reference to the counter, so the limit can be set by hand without nesting
    // any calls. The flattening append then has to stop before it stores the 1, and must log the
    // error once.
    target->Elements().Depth() = VASArrayElements::kMaxDepth;
    log->entries.clear();
    target->AppendFlattened(ctx, Int(1));
    EXPECT_EQ(target->Elements().GetLength(), 0u);
    EXPECT_EQ(log->Count(kQvxLogScriptError), 1u);
    // Puts back the counter that was forced above, as no call unwinds it.
    target->Elements().Depth() = 0;
}

TEST_F(VASArrayTest, ArrayHoldingItselfIsFreedByTheCollector)
{
    ctx.GetStack().Top();  // the value stack is made on first use: keep it out of the count
    size_t before = VMemory::GlobalHeap->GetUsedSpace();
    {
        // When this scope ends, the array is held only by the 100 references it contains.
        // Reference counting alone cannot release such a ring, so freeing it is left to the
        // collector.
        VASVariant a = Literal({Int(1)});
        for (int i = 0; i < 100; ++i)
            Call(a, "push", {a});
    }
    VASCycleCollector::Totals totals;
    collector->Collect(&totals);
    EXPECT_GE(totals.objectsFreed, 1u);
    // The element storage went back too.
    EXPECT_LE(VMemory::GlobalHeap->GetUsedSpace(), before);
}

namespace
{
// Writes far past the length and huge lengths: storage must follow the values stored.
void WriteFarIndices(ClassTest& test, VASRunContext& ctx, VASVariant& a, bool* ok)
{
    (void)test;
    // The elements pointer is taken once and used again after each write, so the array must keep
    // the same elements object while its length and storage change.
    VASScriptable* s = a.ToScriptable(ctx);
    VASAtom far(ctx.GetLookup().Intern("2000000000"));
    s->SetMember(ctx, far, VASVariant(int32_t(1)), 0);
    VASArrayElements* elements = VAS_GetArrayElements(a);
    *ok = elements->GetLength() == 2000000001u && elements->GetStoredCount() == 1;
    // 4e9 does not fit the length range and empties the array, dropping the value at 2000000000.
    // The following steps set the greatest length and write index 7, which leaves that length
    // alone and makes one stored value again.
    s->SetMember(ctx, ctx.GetLookup().Intern("length"), VASVariant(4e9), 0);
    *ok = *ok && elements->GetLength() == 0;
    // A length of 2147483647 consists of holes only, so it must cost no storage of its own. The
    // write to index 7 lies inside it.
    s->SetMember(ctx, ctx.GetLookup().Intern("length"), VASVariant(2147483647.0), 0);
    s->SetMember(ctx, ctx.GetLookup().Intern("7"), VASVariant(int32_t(2)), 0);
    *ok = *ok && elements->GetLength() == 2147483647u && elements->GetStoredCount() == 1;
}
}  // namespace

TEST_F(VASArrayTest, FarIndexAndHugeLengthDoNotAllocateInProportion)
{
    size_t before = VMemory::GlobalHeap->GetUsedSpace();
    VASVariant a = Literal({});
    bool ok = false;
    WriteFarIndices(*this, ctx, a, &ok);
    EXPECT_TRUE(ok);
    // Methods over the huge length stay cheap where they touch only stored values.
    Call(a, "unshift", {Int(0)});
    // After the writes the length is 2147483647 with one value stored. A loop over every index
    // would make this call very slow, so it has to work from the stored values.
    Call(a, "reverse", {});
    Call(a, "shift", {});
    EXPECT_EQ(VAS_GetArrayElements(a)->GetStoredCount(), 1u);
    // The allowance is 1 MiB. Even one byte for each index would take about 2 GiB at this length,
    // so storage that follows the length cannot pass.
    EXPECT_LT(VMemory::GlobalHeap->GetUsedSpace(), before + (1u << 20));
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro of its own, while Clang answers through
// __has_feature. Both end in this one name, which is what the test below asks for.
#define VAS_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in an inner #if because a preprocessor without __has_feature could not
// parse the call, even behind a defined() check in the same condition.
#define VAS_ADDRESS_SANITIZER 1
#endif
#endif

#ifndef VAS_ADDRESS_SANITIZER
// The same writes in a child process whose address space may grow by 256 MB only
// (the address sanitizer's shadow memory cannot live under such a limit).
TEST_F(VASArrayTest, FarIndexFitsUnderAnAddressSpaceLimit)
{
#ifdef GTEST_FLAG_SET
    // In this style the child starts the test program afresh and runs up to the statement, rather
    // than going on from a plain fork. Older GoogleTest releases lack the macro and set the flag
    // variable directly.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#else
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
#endif
    // The child's exit code tells the outcomes apart: 2 when the limit could not be set, 1 when
    // the array ended in a wrong state and 0 for success. Only 0 passes, so a crash on a failed
    // allocation fails the test as well. Each path leaves through std::exit, so the child never
    // returns into the test.
    EXPECT_EXIT(
        {
            if (!VPlatformProcess::LimitAddressSpaceGrowth(256ll << 20))
                std::exit(2);
            VASVariant a = Literal({});
            bool ok = false;
            WriteFarIndices(*this, ctx, a, &ok);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

TEST_F(VASArrayTest, MachineArrayServicesBuildArraysAndIgnoreOtherObjects)
{
    VASScriptObject* made = VAS_NewArray(ctx);
    ASSERT_NE(made, nullptr);
    VASVariant array = Obj(made);
    // Gives up the reference that came with the new array. From here the variant above keeps the
    // object alive, and it must do so for as long as made is used below.
    made->ReleaseChecked();
    EXPECT_EQ(made->GetPrototype(), Runtime().GetPrototype(kVASBuiltinArray));
    VAS_ArrayResize(made, 3);
    VAS_ArraySetElement(made, 1, Str("b"));
    // The length is 3, so index 5 is outside and this plain setter drops the value. The growing
    // setter on the next line writes index 4 and takes the length to 5, leaving index 3 a hole.
    VAS_ArraySetElement(made, 5, Str("ignored"));
    VAS_ArraySetElementGrow(made, 4, Str("e"));
    EXPECT_EQ(Dump(array), "-|b|-|-|e");
    // A negative size is treated as 0 and removes all elements.
    VAS_ArrayResize(made, -2);
    EXPECT_EQ(Dump(array), "");

    VASScriptObject* plain = VASScriptObject::Create(ctx);
    // On an object that is not an array the services must do nothing, and in particular must not
    // create a member named "0" or "length".
    VAS_ArraySetElementGrow(plain, 0, Int(1));
    VAS_ArrayResize(plain, 4);
    EXPECT_EQ(plain->GetMemberCount(), 0u);
    plain->ReleaseChecked();
}

TEST_F(VASArrayTest, AppendingAnElementOfTheSameArrayWhileItsStorageGrowsKeepsTheValue)
{
    // The appended value lives in the storage that the append may move: each append
    // must copy it before the block grows.
    VASArrayElements elements;
    elements.PushBack(Str("first"));
    elements.PushBack(Int(2));
    // Each index equals the current length, so every pass appends. The source is element 0 or 1 of
    // the same array, passed by reference into its own storage, and 198 appends make it likely
    // that the storage moves several times.
    for (uint32_t i = 2; i < 200; ++i)
        ASSERT_TRUE(elements.SetElementGrow(i, *elements.Get(i % 2)));
    ASSERT_EQ(elements.GetLength(), 200u);
    for (uint32_t i = 0; i < 200; ++i)
    {
        SCOPED_TRACE(i);
        // Even positions were copied from element 0 and odd ones from element 1. A value read from
        // storage that had already moved would break this pattern.
        if (i % 2 == 0)
            EXPECT_EQ(Text(*elements.Get(i)), "first");
        else
            EXPECT_EQ(elements.Get(i)->ToInt32(ctx), 2);
    }
}

namespace
{
// What the elements of an array should be: a length and the stored values by index
// ("undefined" is a stored undefined value, distinct from a hole).
struct ElementModel
{
    // Kept apart from the map because holes at the end count towards the length but have no entry.
    // Every key in the map must stay below it.
    uint32_t length = 0;
    std::map<uint32_t, std::string> values;

    // Moves every entry at or above from by the given distance and leaves the others. A new map is
    // filled, so entries not yet moved are not overwritten, but two entries landing on one index
    // would still collide: callers empty the target range first. The length is left to the caller.
    // With 0:a and 2:c, Shift(1, -1) gives 0:a and 1:c.
    void Shift(uint32_t from, int64_t by)
    {
        std::map<uint32_t, std::string> moved;
        for (const auto& [index, value] : values)
            moved[index >= from ? uint32_t(int64_t(index) + by) : index] = value;
        values.swap(moved);
    }
    // Drops the entries from n upwards and makes n the length. Callers pass an n no greater than
    // the present length.
    void Cut(uint32_t n)
    {
        values.erase(values.lower_bound(n), values.end());
        length = n;
    }
    // Writes the same form as the fixture's dump of a real array, "-" for an index without an
    // entry, so the two strings can be compared directly.
    std::string Dump() const
    {
        std::string out;
        for (uint32_t i = 0; i < length; ++i)
        {
            auto found = values.find(i);
            out += (i ? "|" : "") + (found == values.end() ? std::string("-") : found->second);
        }
        return out;
    }
    // The map is ordered by number, so 10 follows 9 as for-in lists them, and not as sorted text
    // would.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : values)
            names.push_back(std::to_string(entry.first));
        return names;
    }
};
}  // namespace

// Adds a small step language that applies each change to a real array through its script methods
// and members, and to the model through plain map operations. The array changes between gap-free
// and gapped contents on the way, and the model has no such distinction to get wrong.
class VASArrayStorageTest : public VASArrayTest
{
protected:
    // Runs steps written as "op:arg:arg" separated by spaces on the array and the model:
    //   p:v push, P pop, S shift, u:v unshift, r reverse, s:i:v a[i] = v, l:n length = n,
    //   d:i delete a[i], sp:start:count:v splice inserting v, f:names ASSetPropFlags
    //   (a, names, 1), c:v a = a.concat([v]) (a new array from then on).
    void Run(VASVariant& array, ElementModel& model, const std::string& steps)
    {
        std::istringstream words(steps);
        std::string step;
        while (words >> step)
        {
            // Fields are split at ":" and steps at white space, so a value may hold neither,
            // though commas are fine for the name list of f. A value must not be empty either:
            // getline yields no field after a final ":", and part[1] would not exist.
            std::vector<std::string> part;
            std::istringstream fields(step);
            for (std::string field; std::getline(fields, field, ':');)
                part.push_back(field);
            const std::string& op = part[0];
            auto number = [&](size_t i) { return uint32_t(std::strtoul(part[i].c_str(), nullptr, 10)); };
            if (op == "p")
            {
                Call(array, "push", {Str(part[1].c_str())});
                model.values[model.length++] = part[1];
            }
            else if (op == "P")
            {
                Call(array, "pop", {});
                if (model.length > 0)
                    model.Cut(model.length - 1);
            }
            else if (op == "S")
            {
                Call(array, "shift", {});
                if (model.length > 0)
                {
                    // The first entry goes before the rest move down, because index 1 lands on 0.
                    // If index 0 was a hole, nothing is erased and the move is the same.
                    model.values.erase(0);
                    model.Shift(1, -1);
                    --model.length;
                }
            }
            else if (op == "u")
            {
                Call(array, "unshift", {Str(part[1].c_str())});
                model.Shift(0, 1);
                model.values[0] = part[1];
                ++model.length;
            }
            else if (op == "r")
            {
                Call(array, "reverse", {});
                std::map<uint32_t, std::string> reversed;
                // Index i goes to length - 1 - i, holes included without being named: at length 4
                // an entry at 1 moves to 2.
                for (const auto& [index, value] : model.values)
                    reversed[model.length - 1 - index] = value;
                model.values.swap(reversed);
            }
            else if (op == "s")
            {
                SetMember(array, part[1].c_str(), Str(part[2].c_str()));
                model.values[number(1)] = part[2];
                // Writing at or past the end sets the length to the index plus one. A write to 5
                // at length 3 gives 6 and leaves 3 and 4 as holes.
                if (number(1) >= model.length)
                    model.length = number(1) + 1;
            }
            else if (op == "l")
            {
                SetMember(array, "length", Int(int32_t(number(1))));
                // Entries are cut only when the length shrinks. Growing changes the number alone,
                // so the added positions are holes.
                if (number(1) < model.length)
                    model.Cut(number(1));
                model.length = number(1);
            }
            else if (op == "d")
            {
                array.ToScriptable(ctx)->DeleteMember(ctx.GetLookup(), Atom(part[1].c_str()));
                // Inside the length a deletion leaves a stored undefined, even where there was a
                // hole before, so the index is listed by for-in afterwards. Past the end nothing
                // changes.
                if (number(1) < model.length)
                    model.values[number(1)] = "undefined";
            }
            else if (op == "sp")
            {
                // The model does not clamp, so start + count must not exceed the length. For a,
                // hole, c, hole, e the step sp:1:2:x erases 1 and 2, moves e from 4 to 2, then
                // makes room at 1 by moving it to 3. With x at 1 the length is 5 - 2 + 1 = 4,
                // giving "a|x|-|e".
                uint32_t start = number(1), count = number(2);
                Call(array, "splice", {Int(int32_t(start)), Int(int32_t(count)), Str(part[3].c_str())});
                for (uint32_t i = start; i < start + count; ++i)
                    model.values.erase(i);
                model.Shift(start + count, -int64_t(count));
                model.Shift(start, 1);
                model.values[start] = part[3];
                model.length = model.length - count + 1;
            }
            else if (op == "f")
            {
                // Arguments are pushed last to first, so the array, argument 0, ends on top and
                // the call info points at it. The native does not remove them, hence the three
                // pops. The model has no change for this step: flags set on index names must
                // affect neither the values nor their listing.
                VASValueStack& stack = ctx.GetStack();
                stack.Push(Int(1));
                stack.Push(Str(part[1].c_str()));
                stack.Push(array);
                VASVariant result;
                VASCallInfo info(&result, nullptr, ctx, 3, stack.GetTopIndex());
                VAS_ASSetPropFlags(info);
                stack.Pop(3);
            }
            else if (op == "c")
            {
                // The caller's variable is replaced through the reference, so later steps and
                // checks see the copy. It must keep the holes of the old array, as the model
                // simply goes on with one more value.
                array = Call(array, "concat", {Literal({Str(part[1].c_str())})});
                model.values[model.length++] = part[1];
            }
            else
                FAIL() << "unknown step " << step;
        }
    }
};

TEST_F(VASArrayStorageTest, HolesSurviveEveryChangeBetweenGapFreeAndGappedElements)
{
    struct Row
    {
        const char* steps;
        const char* dump;
        std::vector<std::string> names;
    };
    // Each row crosses between the two kinds of contents. For example s:1:b s:3:d gives hole, b,
    // hole, d; reversing makes d, hole, b, hole, and p:e then yields "d|-|b|-|e" with the names 0,
    // 2 and 4. In the row with d:1 the deleted index is still named, while d:7 lies past the end
    // and does nothing.
    const Row rows[] = {
        {"p:a p:b p:c s:5:f", "a|b|c|-|-|f", {"0", "1", "2", "5"}},
        {"s:2:c s:0:a s:1:b p:d", "a|b|c|d", {"0", "1", "2", "3"}},
        {"p:a p:b l:4 p:e", "a|b|-|-|e", {"0", "1", "4"}},
        {"s:0:a s:3:d s:6:g l:4", "a|-|-|d", {"0", "3"}},
        {"s:0:a s:3:d l:2 p:c", "a|-|c", {"0", "2"}},
        {"p:a p:b p:c d:1 d:7", "a|undefined|c", {"0", "1", "2"}},
        {"p:a p:b l:4 r", "-|-|b|a", {"2", "3"}},
        {"s:1:b s:3:d r p:e", "d|-|b|-|e", {"0", "2", "4"}},
        {"p:b p:c u:a", "a|b|c", {"0", "1", "2"}},
        {"s:1:b u:a", "a|-|b", {"0", "2"}},
        {"p:a p:b p:c sp:1:0:x", "a|x|b|c", {"0", "1", "2", "3"}},
        {"s:0:a s:2:c s:4:e sp:1:2:x", "a|x|-|e", {"0", "1", "3"}},
        {"s:1:b s:3:d S", "b|-|d", {"0", "2"}},
        {"s:1:b s:3:d P P", "-|b", {"1"}},
        {"p:a l:3 c:d", "a|-|-|d", {"0", "3"}},
        {"s:2:c c:d", "-|-|c|d", {"2", "3"}},
        {"p:a p:b f:0,1", "a|b", {"0", "1"}},
        {"s:1:b f:1 s:0:a", "a|b", {"0", "1"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.steps);
        VASVariant a = Literal({});
        ElementModel model;
        Run(a, model, row.steps);
        EXPECT_EQ(Dump(a), row.dump);
        EXPECT_EQ(ForIn(a), row.names);
        EXPECT_EQ(Member(a, "length").GetInt(), int32_t(model.length));
        // One value is stored for each name listed: holes take no part in the count, stored
        // undefined values do.
        EXPECT_EQ(VAS_GetArrayElements(a)->GetStoredCount(), uint32_t(row.names.size()));
        // The model agrees with the expectations, so the long runs below can trust it.
        EXPECT_EQ(model.Dump(), row.dump);
    }
}

TEST_F(VASArrayStorageTest, LongMixedRunsMatchAPlainModelAfterEveryStep)
{
    // Arrays that keep gaining and losing gaps while they grow through several block
    // sizes: every step is checked against the model, holes, values and for-in order.
    uint32_t seed = 12345;
    // A fixed seed makes each run the same, so a failing step can be repeated. The low bits of
    // such a generator repeat after few steps and are shifted away. The bound must not be 0, which
    // the callers ensure when the array is empty.
    auto next = [&](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    for (int round = 0; round < 6; ++round)
    {
        VASVariant a = Literal({});
        ElementModel model;
        for (int i = 0; i < 400; ++i)
        {
            uint32_t length = model.length;
            // The value carries the step number, so a wrong dump shows which step put an element
            // where it is.
            std::string value = "v" + std::to_string(i);
            std::string step;
            // Steps 0 to 7 have their own cases and the rest push: 8 to 11 out of twelve in the
            // early rounds, a third of the steps, but only 8 out of nine later, where the arrays
            // stay shorter.
            switch (next(round < 3 ? 12 : 9))
            {
            case 0:
                // Writes 0 to 3 places past the last element: 0 appends without a gap, the others
                // leave one to three holes.
                step = "s:" + std::to_string(length + next(4)) + ":" + value;
                break;
            case 1:
                step = length ? "s:" + std::to_string(next(length)) + ":" + value : "p:" + value;
                break;
            case 2:
                // Ranges from 0 to five more than the length, so the step may empty, shorten, keep
                // or lengthen the array.
                step = "l:" + std::to_string(next(length + 6));
                break;
            case 3:
                // With no elements there is nothing to delete, and a pop on the empty array is
                // tried instead.
                step = length ? "d:" + std::to_string(next(length)) : "P";
                break;
            case 4:
                step = next(3) ? "P" : "S";
                break;
            case 5:
                step = "u:" + value;
                break;
            case 6:
            {
                // Start lies between 0 and the length and the count between 0 and what follows it,
                // which keeps to the bounds the model's splice step needs.
                uint32_t start = next(length + 1);
                step = "sp:" + std::to_string(start) + ":" + std::to_string(next(length - start + 1)) + ":" + value;
                break;
            }
            case 7:
                step = "r";
                break;
            default:
                // Rounds 0 to 2 push more often, so their arrays grow past several blocks.
                step = "p:" + value;
                break;
            }
            Run(a, model, step);
            // Stops at the first difference, since every later step would build on it, and names
            // the step that caused it.
            ASSERT_EQ(Dump(a), model.Dump()) << "round " << round << " step " << i << " " << step;
            ASSERT_EQ(ForIn(a), model.Names()) << "round " << round << " step " << i << " " << step;
            ASSERT_EQ(VAS_GetArrayElements(a)->GetStoredCount(), uint32_t(model.values.size()));
        }
    }
}

namespace
{
using A = ActionAssembler;
using I = ActionAssembler::Item;
using Script = std::function<void(A&)>;

// Pushes the arguments of a call, argument 0 last, then their count.
void PushArguments(A& a, const std::vector<I>& args, const I& count)
{
    // Going backwards leaves argument 0 nearest the top, directly below the count, which is the
    // order the calling actions read.
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        a.Push({*it});
    a.Push({count});
}

// object.method(args) on the variable `object`, the count given as any value.
Script MethodCallCounted(const char* object, const char* method, std::vector<I> args, I count)
{
    // Copies the argument items, so the script can run after this function has returned. The
    // object and method names are kept as pointers only and must outlive it, as string literals
    // do. The emitted actions leave the call's result on the stack.
    return [=](A& a) {
        PushArguments(a, args, count);
        a.Push({I::String(object)});
        a.GetVariable();
        a.Push({I::String(method)});
        a.CallMethod();
    };
}
Script MethodCall(const char* object, const char* method, std::vector<I> args)
{
    return MethodCallCounted(object, method, args, I::Int(int32_t(args.size())));
}
Script Variable(const char* name)
{
    return [=](A& a) {
        a.Push({I::String(name)});
        a.GetVariable();
    };
}
Script ArrayPrototypeObject()
{
    return [](A& a) {
        a.Push({I::String("Array")});
        a.GetVariable();
        a.Push({I::String("prototype")});
        a.GetMember();
    };
}
Script ArrayPrototypeMember(const char* name)
{
    return [=](A& a) {
        ArrayPrototypeObject()(a);
        a.Push({I::String(name)});
        a.GetMember();
    };
}
// function (x) { trace("own push " + x); return "r"; }
Script OwnPush()
{
    // The two strings go on the stack with "x" on top, so GetVariable replaces just that name by
    // the parameter's value before both are added. Being defined with an empty name, the function
    // itself stays on the stack as the value for the caller to assign.
    return [](A& a) {
        A body;
        body.Push({I::String("own push "), I::String("x")});
        body.GetVariable();
        body.Action(0x47);  // Add2
        body.Trace();
        body.Push({I::String("r")});
        body.Return();
        a.DefineFunction("", {"x"}, body);
    };
}
// [items]
Script ArrayOf(std::vector<I> items)
{
    return [=](A& a) {
        PushArguments(a, items, I::Int(int32_t(items.size())));
        a.Action(0x42);  // InitArray
    };
}
// {}
Script NewPlainObject()
{
    return [](A& a) {
        a.Push({I::Int(0)});
        a.Action(0x43);  // InitObject
    };
}

void SetVar(A& a, const char* name, const Script& value)
{
    // The name goes below the value, as the set action expects, so the value script must leave
    // exactly one result on the stack.
    a.Push({I::String(name)});
    value(a);
    a.SetVariable();
}
void SetMemberOf(A& a, const Script& object, const char* member, const Script& value)
{
    // Object, member name and value are pushed in this order. The object and value scripts must
    // each leave a single value.
    object(a);
    a.Push({I::String(member)});
    value(a);
    a.SetMember();
}
void TraceOf(A& a, const Script& value)
{
    value(a);
    a.Trace();
}

// Reads its arguments, runs the script function "grow" (which fills new stack pages
// while its values are pushed), then reads them again: both readings must agree.
void GrowThenEcho(const VASCallInfo& info)
{
    // Asks the call info for every argument anew on each use. Keeping pointers or text from the
    // first reading would hide a stack that had moved underneath.
    auto read = [&info] {
        std::string text;
        for (uint32_t i = 0; i < info.argCount; ++i)
            text += (i ? "," : "") + std::string(info.Arg(i).ToAtom(info.ctx).GetText());
        return text;
    };
    const std::string before = read();
    VASVariant ignored;
    // The call starts above the current top index, so the values it pushes must not overwrite the
    // arguments that are read again afterwards.
    VAS_InvokeMethod("grow", &ignored, nullptr, info.ctx, 0, info.ctx.GetStack().GetTopIndex());
    const std::string after = read();
    // When the readings differ, both go into the result, so the failing trace line shows what the
    // arguments turned into.
    info.result->SetAtom(info.ctx.GetLookup().Intern((before == after ? after : before + " then " + after).c_str()));
}

// The most stack pages in use that NotePages saw.
uint32_t g_mostPages = 0;
void NotePages(const VASCallInfo& info)
{
    // Keeps the highest count seen until the test sets it back to 0 for its next row.
    g_mostPages = std::max(g_mostPages, info.ctx.GetStack().GetPageCount());
}
}  // namespace

// Scripts run on a movie root whose level 0 holds their variables; lines are the trace
// messages and, marked "E: ", the script errors.
class VASArrayScriptTest : public VASArrayTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first because the root needs its runtime and log. The level is
        // made on that root and linked to the context both ways before any script or class lookup
        // uses it.
        VASArrayTest::SetUp();
        root = new FakeScriptRoot(&Runtime(), log);
        level0 = new FakeScriptTarget(root, "_level0");
        level0->environment = &ctx;
        root->levels.push_back(level0);
        ctx.Init(level0);
        // Built now, so that its original push can be put back after each script.
        originalPush = ArrayPrototypeValue("push");
    }
    void TearDown() override
    {
        // The order matters: the saved push and leftover stack values are released first, then the
        // context lets go of the level before it is deleted. Collecting after that can free rings
        // that scripts left in its variables, while the root and runtime still exist.
        originalPush.SetUndefined();
        ctx.GetStack().Pop(ctx.GetStack().GetTopIndex());
        ctx.SetTarget(nullptr);
        delete level0;
        collector->Collect(nullptr);
        delete root;
        VASArrayTest::TearDown();
    }
    VASScriptObject* ArrayPrototype() { return Runtime().GetPrototype(kVASBuiltinArray); }
    VASVariant ArrayPrototypeValue(const char* name)
    {
        VASVariant out;
        // The closure itself is not used. Asking for it makes the Array class come into being, and
        // with it the prototype read on the next line. Without a prototype, or without the member,
        // the result stays undefined.
        Global("Array").ToClosure(ctx);
        if (VASScriptObject* prototype = ArrayPrototype())
            prototype->GetMemberRaw(ctx.GetLookup(), Atom(name), &out);
        return out;
    }
    // Undoes what a script did to Array.prototype.
    void RestoreArrayPrototype()
    {
        // Only these three names are put back, and deleting one that was never added does no harm.
        // A new row that changes another member of Array.prototype has to be matched here, or the
        // change carries over into the rows after it.
        ArrayPrototype()->SetMemberRaw(ctx.GetLookup(), Atom("push"), originalPush, kVASAttrDontEnum);
        ArrayPrototype()->DeleteMember(ctx.GetLookup(), Atom("add"));
        ArrayPrototype()->DeleteMember(ctx.GetLookup(), Atom("probe"));
    }
    std::vector<std::string> Run(const A& a)
    {
        log->entries.clear();
        std::vector<uint8_t> bytes = a.Bytes();
        // The zero byte is the action that ends a block, which the assembled script does not have
        // yet.
        bytes.push_back(0);
        VASActionData* data = VASActionData::Create();
        QvxStream stream(bytes.data(), bytes.size(), nullptr, nullptr);
        EXPECT_TRUE(data->ReadFromStream(&stream, uint32_t(bytes.size())));
        VASActionBlock* block = new (heap) VASActionBlock(&Runtime(), data);
        // The block keeps the data from here on, so the reference from Create is given up at once.
        // The block is released after it has run.
        data->Release();
        const uint32_t depth = ctx.GetStack().GetTopIndex();
        block->Run(ctx);
        block->Release();
        // A call leaves exactly its result: the scripts keep the stack balanced.
        EXPECT_EQ(ctx.GetStack().GetTopIndex(), depth);
        std::vector<std::string> lines;
        // Trace messages are kept as they are and script errors get a prefix, in the order they
        // were logged. Entries of other types are dropped, so they cannot disturb the expected
        // lines.
        for (const CapturingLog::Entry& e : log->entries)
        {
            std::string text = e.text;
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            if (e.type == 34)
                lines.push_back(text);
            else if (e.type == kQvxLogScriptError)
                lines.push_back("E: " + text);
        }
        return lines;
    }

    FakeScriptRoot* root = nullptr;
    FakeScriptTarget* level0 = nullptr;
    VASVariant originalPush;
};

TEST_F(VASArrayScriptTest, PushCallsActAsTheBuiltInPushOnlyWhileTheyReachIt)
{
    using Lines = std::vector<std::string>;
    struct Row
    {
        const char* label;
        std::function<void(A&)> script;
        Lines lines;
    };
    const Row rows[] = {
        {"one argument",
         [](A& a) {
             SetVar(a, "a", ArrayOf({I::Int(1)}));
             TraceOf(a, MethodCall("a", "push", {I::Int(5)}));
             TraceOf(a, Variable("a"));
         },
         {"2", "1,5"}},
        {"no argument",
         [](A& a) {
             SetVar(a, "a", ArrayOf({I::Int(1)}));
             TraceOf(a, MethodCall("a", "push", {}));
             TraceOf(a, Variable("a"));
         },
         {"1", "1"}},
        {"two arguments keep their order",
         [](A& a) {
             SetVar(a, "a", ArrayOf({I::Int(1)}));
             TraceOf(a, MethodCall("a", "push", {I::Int(2), I::String("three")}));
             TraceOf(a, Variable("a"));
         },
         {"3", "1,2,three"}},
        {"count given as a double",
         [](A& a) {
             SetVar(a, "a", ArrayOf({I::Int(1)}));
             TraceOf(a, MethodCallCounted("a", "push", {I::Int(5)}, I::Double(1.0)));
             TraceOf(a, Variable("a"));
         },
         {"2", "1,5"}},
        {"count past the values below it takes what there is",
         [](A& a) {
             SetVar(a, "a", ArrayOf({I::Int(1)}));
             // The count claims nine arguments where one value lies on the stack. The call takes
             // that one and must not read or remove anything beneath it, which Run confirms by
             // comparing the stack depth.
             TraceOf(a, MethodCallCounted("a", "push", {I::Int(5)}, I::Int(9)));
             TraceOf(a, Variable("a"));
         },
         {"2", "1,5"}},
        {"array with a gap",
         [](A& a) {
             SetVar(a, "a", ArrayOf({}));
             // Writing index 3 of an empty array leaves three holes and length 4, so the push goes
             // to index 4 and answers 5.
             SetMemberOf(a, Variable("a"), "3", [](A& b) { b.Push({I::Int(1)}); });
             TraceOf(a, MethodCall("a", "push", {I::Int(2)}));
             TraceOf(a, Variable("a"));
         },
         {"5", "undefined,undefined,undefined,1,2"}},
        {"push replaced on Array.prototype",
         [](A& a) {
             SetMemberOf(a, ArrayPrototypeObject(), "push", OwnPush());
             SetVar(a, "a", ArrayOf({I::Int(1)}));
             // The function's own trace comes first, then its result "r", then the array, which is
             // still just 1: the built-in push must not run beside the replacement.
             TraceOf(a, MethodCall("a", "push", {I::Int(5)}));
             TraceOf(a, Variable("a"));
         },
         {"own push 5", "r", "1"}},
        {"push replaced on the array",
         [](A& a) {
             SetVar(a, "a", ArrayOf({I::Int(1)}));
             SetMemberOf(a, Variable("a"), "push", OwnPush());
             TraceOf(a, MethodCall("a", "push", {I::Int(5)}));
             TraceOf(a, Variable("a"));
         },
         {"own push 5", "r", "1"}},
        {"push replaced by another native of the class",
         [](A& a) {
             // Now the name push reaches the built-in pop. The argument 5 is ignored, the last
             // element 2 is answered and 1 remains, so a call must be judged by the function found
             // and not by its name.
             SetMemberOf(a, ArrayPrototypeObject(), "push", ArrayPrototypeMember("pop"));
             SetVar(a, "a", ArrayOf({I::Int(1), I::Int(2)}));
             TraceOf(a, MethodCall("a", "push", {I::Int(5)}));
             TraceOf(a, Variable("a"));
         },
         {"2", "1"}},
        {"the built-in push under another name",
         [](A& a) {
             SetMemberOf(a, ArrayPrototypeObject(), "add", ArrayPrototypeMember("push"));
             SetVar(a, "a", ArrayOf({I::Int(1)}));
             TraceOf(a, MethodCall("a", "add", {I::Int(5)}));
             TraceOf(a, Variable("a"));
         },
         {"2", "1,5"}},
        {"the built-in push on an object that is no array",
         [](A& a) {
             SetVar(a, "o", NewPlainObject());
             SetMemberOf(a, Variable("o"), "push", ArrayPrototypeMember("push"));
             // The same native is found here, but its this object is not an array: it logs an
             // error, answers undefined and stores nothing.
             TraceOf(a, MethodCall("o", "push", {I::Int(1)}));
         },
         {"E: Error: Null or invalid 'this' is used for a method of Array class.", "undefined"}},
        {"an array whose prototype is another object",
         [](A& a) {
             SetVar(a, "o", NewPlainObject());
             SetMemberOf(a, Variable("o"), "push", OwnPush());
             SetVar(a, "a", ArrayOf({I::Int(1)}));
             // Replaces the array's prototype while it stays a real array. The method has to be
             // looked up through the new object, not assumed from the kind of the receiver.
             SetMemberOf(a, Variable("a"), "__proto__", Variable("o"));
             TraceOf(a, MethodCall("a", "push", {I::Int(5)}));
             TraceOf(a, Variable("a"));
         },
         {"own push 5", "r", "1"}},
        {"other natives of the prototype",
         [](A& a) {
             SetVar(a, "a", ArrayOf({I::Int(1), I::Int(2)}));
             TraceOf(a, MethodCall("a", "join", {I::String("-")}));
             TraceOf(a, MethodCall("a", "pop", {}));
             TraceOf(a, Variable("a"));
         },
         {"1-2", "2", "1"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.label);
        A a;
        row.script(a);
        EXPECT_EQ(Run(a), row.lines);
        // The rows share one runtime, so a replaced push would otherwise still be in force for the
        // next row.
        RestoreArrayPrototype();
    }
}

TEST_F(VASArrayScriptTest, NativeMethodReadsTheSameArgumentsAfterItsScriptGrowsTheStack)
{
    const VASLookupContext& lookup = ctx.GetLookup();
    VASVariant echo, note;
    ASSERT_TRUE(echo.InitNativeFunction(lookup, GrowThenEcho));
    ASSERT_TRUE(note.InitNativeFunction(lookup, NotePages));
    global->SetMemberRaw(lookup, Atom("notePages"), note, 0);
    global->SetMemberRaw(lookup, Atom("probe"), echo, 0);

    // function grow() { <80 values pushed>; notePages(); <all popped> }
    A grow;
    std::vector<I> values;
    for (int32_t i = 0; i < 80; ++i)
        values.push_back(I::Int(i));
    grow.Push(values);
    grow.Push({I::Int(0), I::String("notePages")});
    grow.CallFunction();
    // One pass more than there are values: the extra pop removes the result of notePages, which
    // lies on top of the 80 numbers.
    for (size_t i = 0; i <= values.size(); ++i)
        grow.Pop();
    grow.End();

    struct Row
    {
        const char* label;
        Script call;
    };
    // Declared outside the rows because the last row's lambda refers to it instead of copying it.
    const std::vector<I> args = {I::Int(1), I::String("two"), I::Double(3.5)};
    const Row rows[] = {
        {"a native of Array.prototype on an array", MethodCall("a", "probe", args)},
        {"a native member of a plain object", MethodCall("o", "probe", args)},
        {"a native global function",
         [&args](A& a) {
             PushArguments(a, args, I::Int(int32_t(args.size())));
             a.Push({I::String("probe")});
             a.CallFunction();
         }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.label);
        // Set back for each row, so that an earlier row's page count cannot satisfy the check at
        // the end.
        g_mostPages = 0;
        A a;
        // The function is defined by the script itself, on the level where the native later looks
        // it up by name. It must come before the traced call.
        a.DefineFunction("grow", {}, grow);
        SetMemberOf(a, ArrayPrototypeObject(), "probe", Variable("probe"));
        SetVar(a, "a", ArrayOf({I::Int(7)}));
        SetVar(a, "o", NewPlainObject());
        SetMemberOf(a, Variable("o"), "probe", Variable("probe"));
        TraceOf(a, row.call);
        // One reading alone means that both agreed. A difference would show as two readings joined
        // by " then ".
        EXPECT_EQ(Run(a), std::vector<std::string>({"1,two,3.5"}));
        // The script really took the stack past its first pages.
        EXPECT_GE(g_mostPages, 3u);
        RestoreArrayPrototype();
    }
}

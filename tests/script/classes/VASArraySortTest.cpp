/*
 * Checks Array.sort, Array.sortOn and String.localeCompare by running small action scripts, and by
 * calling the natives from C++, against expected orders. Small builder functions return closures
 * that push one value each; they nest into calls and function bodies, which the fixture assembles,
 * runs on level 0 and reads back through the log's trace lines and level 0's variables. Orders are
 * checked against hand-written tables, against std::sort over random arrays, and under compare
 * functions that contradict themselves, change the arrays mid-sort or leave the value stack
 * unbalanced. State that native handlers need sits in file-level globals, so a test sets those
 * before the sort starts.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kernel/text/VUnicode.h"
#include "loader/stream/QvxStream.h"
#include "script/classes/VASArrayPrototype.h"
#include "script/classes/VASArraySort.h"
#include "script/vm/actions/VASActionBlock.h"
#include "script/vm/actions/VASActionData.h"
#include "tests/script/classes/ClassFixture.h"
#include "tests/support/fakes/FakeScriptRoot.h"
#include "tests/support/fakes/FakeScriptTarget.h"
#include "tests/support/swf/ActionAssembler.h"

namespace
{
using A = ActionAssembler;
using I = ActionAssembler::Item;
// Something that pushes one value.
using Push = std::function<void(A&)>;

const double kNaN = std::nan("");

// Captures the bare pointer, so the text must outlive the closure. It is also read as a C string:
// a zero byte ends it, which is why the collation test keeps such rows out of its script.
Push S(const char* text)
{
    return [text](A& a) { a.Push({I::String(text)}); };
}
Push N(int32_t value)
{
    return [value](A& a) { a.Push({I::Int(value)}); };
}
Push D(double value)
{
    return [value](A& a) { a.Push({I::Double(value)}); };
}
Push V(const char* name)
{
    // The name is resolved when the emitted code runs, not when the closure is built, so V("a")
    // inside a compare body reads that call's own parameter.
    return [name](A& a) {
        a.Push({I::String(name)});
        a.GetVariable();
    };
}
// The arguments (the first one ends on top) and their count.
void PushArgs(A& a, const std::vector<Push>& args)
{
    // Emitted back to front: for {x, y} the code pushes y, then x, then the count 2, which leaves
    // the first argument directly under the count.
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        (*it)(a);
    a.Push({I::Int(int32_t(args.size()))});
}
// f(args) for a function found by name.
Push Call(const char* function, std::vector<Push> args)
{
    // Captures by value, because these closures are stored in row tables and nested in other
    // closures long after the builder's own arguments are gone.
    return [function, args](A& a) {
        PushArgs(a, args);
        a.Push({I::String(function)});
        a.CallFunction();
    };
}
// Called as a function, Array takes its arguments as elements, but a sole numeric argument as a
// length. The row tables therefore use no element or at least two.
Push NewArray(std::vector<Push> items)
{
    return Call("Array", std::move(items));
}
// object.method(args), the object pushed by `object`.
Push Method(Push object, const char* method, std::vector<Push> args)
{
    // The arguments are emitted before the object, so an object expression that is itself a call
    // runs after the arguments have been evaluated.
    return [object, method, args](A& a) {
        PushArgs(a, args);
        object(a);
        a.Push({I::String(method)});
        a.CallMethod();
    };
}
// The name goes below the value. The value may be any nested expression, provided it leaves
// exactly one value more on the stack than it found.
void Set(A& a, const char* name, const Push& value)
{
    a.Push({I::String(name)});
    value(a);
    a.SetVariable();
}
void SetMemberOf(A& a, const Push& object, const char* member, const Push& value)
{
    object(a);
    a.Push({I::String(member)});
    value(a);
    a.SetMember();
}
void Trace(A& a, const Push& value)
{
    value(a);
    a.Trace();
}
Push Field(Push object, const char* member)
{
    return [object, member](A& a) {
        object(a);
        a.Push({I::String(member)});
        a.GetMember();
    };
}

// function name(a, b) { <prologue>; return <result>; }
void DefineCompare(A& a, const char* name, const std::function<void(A&)>& prologue, const Push& result)
{
    // The body is assembled on its own and then embedded in the function definition. The prologue
    // may be null; if given, it must leave the stack as it found it, so that the returned value is
    // the one `result` pushed.
    A body;
    if (prologue)
        prologue(body);
    result(body);
    body.Return();
    a.DefineFunction(name, {"a", "b"}, body);
}

// a - b, as the classic numeric compare function.
void Difference(A& a)
{
    // The order of the two pushes decides the sign: a goes below b, giving a - b. Swapping them
    // would turn every ascending expectation into a descending one.
    V("a")(a);
    V("b")(a);
    a.Action(0x0B);
}

// Obj(id, name1, value1, ...): a plain object whose text is its id, for sortOn scripts.
void MakeObject(const VASCallInfo& info)
{
    VASRunContext& ctx = info.ctx;
    VASScriptObject* object = VASScriptObject::Create(ctx.GetLookup(), ctx.GetRuntime()->GetPrototype(kVASBuiltinObject));
    // Argument 0 becomes the id that ObjectIdText later turns into the object's text, which is how
    // a traced array of records reads as "q,r,p".
    object->SetMemberRaw(ctx.GetLookup(), ctx.GetLookup().Intern("id"), info.Arg(0), 0);
    // Takes name and value in pairs. For Obj("p", "n", 3) argCount is 3: i = 1 sets n to 3, and i
    // = 3 ends the loop. The test on i + 1 drops a trailing name that has no value.
    for (uint32_t i = 1; i + 1 < info.argCount; i += 2)
        object->SetMemberRaw(ctx.GetLookup(), info.Arg(i).ToAtom(ctx), info.Arg(i + 1), 0);
    info.result->SetObject(object);
    // The reference from Create is given up only after the result holds the object; the other way
    // round nothing would be holding it in between.
    object->ReleaseChecked();
}

void ObjectIdText(const VASCallInfo& info)
{
    // Stays undefined without a `this`, in which case the handler answers with the text of
    // undefined.
    VASVariant id;
    if (info.thisObject)
        info.thisObject->GetMember(info.ctx, info.ctx.GetLookup().Intern("id"), &id);
    info.result->SetAtom(id.ToAtom(info.ctx));
}

// What the probing compare function saw of the stack, and the one call on which it
// leaves the stack `delta` values deeper (pushes) or shallower (pops).
struct StackProbe
{
    // Stack top index at the entry of each compare call. Its size doubles as the number of calls
    // made so far.
    std::vector<uint32_t> entryTops;
    bool argumentsOnTop = true;
    // Counted from 0, so 0 means the very first compare call. With delta 0 no call changes the
    // stack.
    size_t changeAt = 0;
    int delta = 0;
};
// A native handler gets nothing but its call info, so the probe reaches it through this pointer.
// It must point to a live StackProbe for the whole sort, since the handler dereferences it
// unchecked.
StackProbe* g_probe = nullptr;

// a - b, noting where its arguments lay.
void ProbingCompare(const VASCallInfo& info)
{
    StackProbe& probe = *g_probe;
    VASValueStack& stack = info.ctx.GetStack();
    const uint32_t top = stack.GetTopIndex();
    // Checks position as well as value: argument 0 (a) must be the top stack slot itself and
    // argument 1 (b) the slot right below it, not copies kept elsewhere.
    if (info.argCount != 2 || info.firstArg != top || &info.Arg(0) != stack.Peek(0) || &info.Arg(1) != stack.Peek(1))
        probe.argumentsOnTop = false;
    // Must come before the stack is changed below, because both arguments are stack slots and a
    // pop could take them away.
    info.result->SetNumber(info.Arg(0).ToNumber(info.ctx) - info.Arg(1).ToNumber(info.ctx));
    // The size is still the number of earlier calls here, as this call is recorded only at the
    // end. Recording first would move the change one call earlier.
    if (probe.entryTops.size() == probe.changeAt)
    {
        for (int k = 0; k < probe.delta; ++k)
            stack.Push(VASVariant(int32_t(-1)));
        if (probe.delta < 0)
            stack.Pop(uint32_t(-probe.delta));
    }
    // Records the top as it was on entry, not after the pushes or pops above, so a change shows up
    // in the entry of the following call.
    probe.entryTops.push_back(top);
}

Push Record(const char* id, std::vector<Push> pairs = {})
{
    // Puts the id in front of the pairs: Record("p", {"n", 3}) becomes Obj("p", "n", 3).
    pairs.insert(pairs.begin(), S(id));
    return Call("Obj", std::move(pairs));
}
}  // namespace

// Scripts run on a movie root whose level 0 holds their variables; trace lines are the
// log's trace messages.
class VASArraySortTest : public ClassTest
{
protected:
    // The former positions a RETURNINDEXEDARRAY sort gave, in sorted order: `count` of
    // them, each below `count` and none twice.
    void ReadFormerPositions(const VASVariant& indices, uint32_t count, std::vector<uint32_t>* from)
    {
        // The assertions here only leave this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE before indexing with what it collected.
        VASArrayElements* order = VAS_GetArrayElements(indices);
        ASSERT_NE(order, nullptr);
        ASSERT_EQ(order->GetLength(), count);
        std::vector<bool> used(count);
        for (uint32_t k = 0; k < count; ++k)
        {
            const uint32_t position = uint32_t(order->Get(k)->ToInt32(ctx));
            // Has to stop the helper before `used` is indexed. A negative entry is caught as well,
            // since the cast to uint32_t turns it into a huge number.
            ASSERT_LT(position, count);
            EXPECT_FALSE(used[position]);
            used[position] = true;
            from->push_back(position);
        }
    }

    void SetUp() override
    {
        // The base fixture comes first: the context, global object, prototypes and log that are
        // used below are its members.
        ClassTest::SetUp();
        Runtime().DeclareLazyClass(ctx.GetLookup(), global, kVASBuiltinString,
                                   VAS_GetBuiltinClassFactory(kVASBuiltinString));
        // Built now, so that string values find their methods.
        Global("String").ToClosure(ctx);
        root = new FakeScriptRoot(&Runtime(), log);
        level0 = new FakeScriptTarget(root, "_level0");
        // Level 0 and the context are tied both ways: the target runs its code in ctx, and
        // ctx.Init makes level 0 the place where scripts keep their variables. The target must
        // exist before Init.
        level0->environment = &ctx;
        root->levels.push_back(level0);
        ctx.Init(level0);
        const VASLookupContext& lookup = ctx.GetLookup();
        VASVariant make;
        make.InitNativeFunction(lookup, MakeObject);
        global->SetMemberRaw(lookup, Atom("Obj"), make, 0);
        VASVariant text;
        text.InitNativeFunction(lookup, ObjectIdText);
        // Set on the shared Object prototype, so plain objects find it when turned into text.
        // DontEnum keeps it out of enumeration.
        objectPrototype->SetMemberRaw(lookup, Atom("toString"), text, kVASAttrDontEnum);
    }
    void TearDown() override
    {
        // Values left on the stack, in the registers or in the pending exception could still hold
        // objects. They are dropped before the collection below, so that it can reclaim what only
        // they kept.
        ctx.GetStack().Pop(ctx.GetStack().GetTopIndex());
        for (uint32_t r = 0; r < 4; ++r)
            ctx.GetGlobalRegister(r).SetUndefined();
        ctx.GetPendingException().SetUnset();
        // The context must let go of level 0 before level 0 is deleted. The collection follows
        // that, so objects reachable only through level 0's variables can go too, and the root is
        // deleted last.
        ctx.SetTarget(nullptr);
        delete level0;
        collector->Collect(nullptr);
        delete root;
        ClassTest::TearDown();
    }

    void Run(const A& a)
    {
        std::vector<uint8_t> bytes = a.Bytes();
        // The zero byte ends the action list. It has to be added before the stream is made, since
        // the stream reads directly from this buffer and takes its size now.
        bytes.push_back(0);
        VASActionData* data = VASActionData::Create();
        QvxStream stream(bytes.data(), bytes.size(), nullptr, nullptr);
        ASSERT_TRUE(data->ReadFromStream(&stream, uint32_t(bytes.size())));
        VASActionBlock* block = new (heap) VASActionBlock(&Runtime(), data);
        // Gives up the local reference as soon as the block exists; the block still runs from the
        // data afterwards, so it has to hold a reference of its own.
        data->Release();
        block->Run(ctx);
        block->Release();
    }
    std::vector<std::string> Traces() const
    {
        std::vector<std::string> out;
        // Drops one trailing newline, so "10,2,3\n" reads "10,2,3" and a lone "\n" reads "", which
        // is what tracing an empty array is expected to give. The emptiness test must precede
        // back().
        for (const CapturingLog::Entry& e : log->entries)
            if (e.type == 34)
                out.push_back(e.text.substr(0, !e.text.empty() && e.text.back() == '\n' ? e.text.size() - 1 : e.text.size()));
        return out;
    }
    size_t FailureMessages() const
    {
        size_t n = 0;
        // Compares the whole text, newline included, so any rewording of the message makes this
        // count 0.
        for (const CapturingLog::Entry& e : log->entries)
            if (e.text == "Error at Array.sort: sorting failed, check your sort functor\n")
                ++n;
        return n;
    }
    void Reset() { log->entries.clear(); }
    // Reads a variable that a script left on level 0, once Run has returned. A name never set
    // gives undefined.
    VASVariant Variable(const char* name)
    {
        VASVariant out;
        level0->GetMemberRaw(ctx.GetLookup(), Atom(name), &out);
        return out;
    }
    void SetVariable(const char* name, const VASVariant& value)
    {
        level0->SetMemberRaw(ctx.GetLookup(), Atom(name), value, 0);
    }

    // The compare functions every sort script may name.
    static void DefineCompares(A& a)
    {
        // These cover consistent and useless answers alike. byDifference is a true order, half and
        // notANumber give one fixed odd value, and minusOne contradicts itself: it calls a smaller
        // than b and, asked the other way round, b smaller than a.
        DefineCompare(a, "byDifference", nullptr, Difference);
        DefineCompare(a, "half", nullptr, D(0.5));
        DefineCompare(a, "notANumber", nullptr, D(kNaN));
        DefineCompare(a, "minusOne", nullptr, N(-1));
        // The same difference from registers, as compilers write it (a short call path),
        // and from the arguments object.
        A inRegisters;
        // Reads both parameters from registers with no lookup by name. The register count of 3 in
        // the definition covers registers 0 to 2, with a in 1 and b in 2.
        inRegisters.Push({I::Register(1), I::Register(2)});
        inRegisters.Action(0x0B);
        inRegisters.Return();
        a.DefineFunction2("inRegisters", 3, 0x2A, {{1, "a"}, {2, "b"}}, inRegisters);
        DefineCompare(a, "byArguments", nullptr, [](A& body) {
            Field(V("arguments"), "0")(body);
            Field(V("arguments"), "1")(body);
            body.Action(0x0B);
        });
        // var d = a - b; return d: a local past the parameters and this.
        DefineCompare(
            a, "byLocal",
            [](A& body) {
                // The name must lie below the value that DefineLocal stores, so it is pushed
                // before the difference is computed. The local is then read back by name as the
                // result.
                body.Push({I::String("d")});
                Difference(body);
                body.DefineLocal();
            },
            V("d"));
    }

    // arr = <array>; r = arr.<method>(args); trace(r); trace(arr)
    std::vector<std::string> SortScript(const Push& array, const char* method, const std::vector<Push>& args)
    {
        // Clears the log first, so that traces and failure messages counted afterwards belong to
        // this sort alone.
        Reset();
        A a;
        DefineCompares(a);
        Set(a, "arr", array);
        Set(a, "r", Method(V("arr"), method, args));
        // Tracing r before arr fixes the pair callers compare: element 0 is what the sort
        // returned, element 1 what became of the array.
        Trace(a, V("r"));
        Trace(a, V("arr"));
        Run(a);
        return Traces();
    }

    // Both are owned by the fixture: SetUp makes them and TearDown deletes them.
    FakeScriptRoot* root = nullptr;
    FakeScriptTarget* level0 = nullptr;
};

// Each row is a short array whose order can be worked out by hand. Elements that compare equal are
// expected to keep their original order, as in "a,b,B" from b, B, a when case is ignored.
TEST_F(VASArraySortTest, SortFlagsAndCompareFunctionsGiveTheDescribedOrders)
{
    // Flags combine with |, so numeric and descending together are 16 | 2 = 18.
    const int32_t kCaseInsensitive = 1, kDescending = 2, kUnique = 4, kIndexed = 8, kNumeric = 16, kLocale = 1024;
    struct Row
    {
        const char* label;
        std::vector<Push> elements;
        std::vector<Push> args;
        // Text of the return value, while `array` is the text of arr afterwards. They differ when
        // the sort returns positions or refuses: a unique sort of 1,1 returns 0 and leaves "1,1".
        const char* result;
        const char* array;
    };
    // By text "10" precedes "2" since '1' is below '2', so 3, 10, 2 sorts to 10, 2, 3. An indexed
    // numeric sort of 30, 10, 20 gives 1,2,0: the smallest was at 1, the next at 2, the largest at
    // 0. Locale order treats a and A as equal first, then puts A (65) ahead of a (97).
    const Row rows[] = {
        {"default order is by text", {N(3), N(10), N(2)}, {}, "10,2,3", "10,2,3"},
        {"numeric", {N(3), N(10), N(2)}, {N(kNumeric)}, "2,3,10", "2,3,10"},
        {"descending text", {N(3), N(10), N(2)}, {N(kDescending)}, "3,2,10", "3,2,10"},
        {"numeric descending", {N(3), N(10), N(2)}, {N(kNumeric | kDescending)}, "10,3,2", "10,3,2"},
        {"flags as a numeric string", {N(3), N(10), N(2)}, {S("16")}, "2,3,10", "2,3,10"},
        {"bytes put upper case first", {S("b"), S("B"), S("a")}, {}, "B,a,b", "B,a,b"},
        {"case-insensitive", {S("b"), S("B"), S("a")}, {N(kCaseInsensitive)}, "a,b,B", "a,b,B"},
        {"numeric text and a number compare as numbers", {S("12"), N(9)}, {N(kNumeric)}, "9,12", "9,12"},
        {"without numeric they compare as text", {S("12"), N(9)}, {}, "12,9", "12,9"},
        {"a word compares as text with numbers", {S("x"), N(9), S("10")}, {N(kNumeric)}, "9,10,x", "9,10,x"},
        {"unique sort refuses equal elements", {N(1), N(1)}, {N(kUnique)}, "0", "1,1"},
        {"unique sort of distinct elements", {N(2), N(1)}, {N(kUnique)}, "1,2", "1,2"},
        {"indexed numeric leaves the array", {N(30), N(10), N(20)}, {N(kIndexed | kNumeric)}, "1,2,0", "30,10,20"},
        {"indexed unique with equal elements", {N(5), N(5), N(1)}, {N(kIndexed | kUnique)}, "0", "5,5,1"},
        {"locale: case breaks ties", {S("b"), S("B"), S("a"), S("A")}, {N(kLocale)}, "A,a,B,b", "A,a,B,b"},
        {"locale case-insensitive", {S("b"), S("B"), S("a"), S("A")}, {N(kLocale | kCaseInsensitive)}, "a,A,b,B",
         "a,A,b,B"},
        {"locale folds before comparing", {S("apple"), S("Zebra"), S("Banana")}, {N(kLocale)}, "apple,Banana,Zebra",
         "apple,Banana,Zebra"},
        {"compare function", {N(3), N(10), N(2)}, {V("byDifference")}, "2,3,10", "2,3,10"},
        {"registers-only compare function", {N(3), N(10), N(2), N(-4)}, {V("inRegisters")}, "-4,2,3,10",
         "-4,2,3,10"},
        {"compare function reading arguments", {N(3), N(10), N(2), N(-4)}, {V("byArguments")}, "-4,2,3,10",
         "-4,2,3,10"},
        {"compare function keeping a local", {N(3), N(10), N(2), N(-4)}, {V("byLocal")}, "-4,2,3,10",
         "-4,2,3,10"},
        {"compare function keeping a local, descending, 12 elements",
         {N(3), N(10), N(2), N(-4), N(7), N(0), N(11), N(-9), N(5), N(1), N(8), N(6)},
         {V("byLocal"), N(kDescending)}, "11,10,8,7,6,5,3,2,1,0,-4,-9", "11,10,8,7,6,5,3,2,1,0,-4,-9"},
        {"registers-only compare function, descending", {N(3), N(10), N(2)}, {V("inRegisters"), N(kDescending)},
         "10,3,2", "10,3,2"},
        {"compare function, descending", {N(3), N(10), N(2)}, {V("byDifference"), N(kDescending)}, "10,3,2",
         "10,3,2"},
        {"compare function ignores numeric", {N(3), N(10), N(2)}, {V("byDifference"), N(kNumeric | kDescending)},
         "10,3,2", "10,3,2"},
        {"0.5 means equal", {N(3), N(1), N(2)}, {V("half")}, "3,1,2", "3,1,2"},
        // NaN is the most negative integer: each element moves to the front in turn.
        {"NaN means smaller", {N(3), N(1), N(2)}, {V("notANumber")}, "2,1,3", "2,1,3"},
        // Negated it saturates to the largest integer instead of staying negative.
        {"NaN descending means larger", {N(3), N(1), N(2)}, {V("notANumber"), N(kDescending)}, "3,1,2", "3,1,2"},
        {"compare function, indexed", {N(30), N(10), N(20)}, {V("byDifference"), N(kIndexed)}, "1,2,0",
         "30,10,20"},
        {"empty array", {}, {}, "", ""},
        {"empty array, indexed", {}, {N(kIndexed)}, "", ""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.label);
        // Comparing the two traces as one vector also fails when the script stopped early and
        // traced fewer lines.
        EXPECT_EQ(SortScript(NewArray(row.elements), "sort", row.args),
                  std::vector<std::string>({row.result, row.array}));
        // No row may log the sorting failure, which includes the refused unique sorts: a refusal
        // is reported by the returned 0 alone.
        EXPECT_EQ(FailureMessages(), 0u);
    }
}

// minusOne allows no valid order. The failure is expected to be noticed, and logged once, from 10
// elements on; with 9 the sort ends without a message. Either way no element may be lost or
// doubled.
TEST_F(VASArraySortTest, InconsistentCompareFunctionFailsFromTenElementsAndKeepsTheElements)
{
    struct Row
    {
        int count;
        int32_t flags;
        size_t messages;
    };
    const Row rows[] = {{9, 0, 0}, {10, 0, 1}, {25, 0, 1}, {10, 8, 1}, {9, 8, 0}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.count) + " elements, flags " + std::to_string(row.flags));
        // i * 7 % count visits each number below count once as long as count is no multiple of 7,
        // which holds for 9, 10 and 25. For 10 it gives 0, 7, 4, 1, 8, 5, 2, 9, 6, 3. A count of
        // 14 would repeat 0 and 7 and defeat the check below.
        std::vector<Push> elements;
        for (int i = 0; i < row.count; ++i)
            elements.push_back(N(i * 7 % row.count));
        std::vector<std::string> traces = SortScript(NewArray(elements), "sort", {V("minusOne"), N(row.flags)});
        EXPECT_EQ(FailureMessages(), row.messages);
        // Two traces show that the script ran on after the failed sort.
        ASSERT_EQ(traces.size(), 2u);
        // Whatever order was reached, the array still holds each element once.
        VASVariant sorted = row.flags ? Variable("r") : Variable("arr");
        // With flag 8 the positions are in r, otherwise the elements are in arr. Both must be a
        // permutation of 0 to count - 1, so one check serves both.
        VASArrayElements* elements2 = VAS_GetArrayElements(sorted);
        ASSERT_NE(elements2, nullptr);
        ASSERT_EQ(elements2->GetLength(), uint32_t(row.count));
        std::vector<int> seen;
        for (uint32_t i = 0; i < elements2->GetLength(); ++i)
            seen.push_back(elements2->Get(i)->ToInt32(ctx));
        std::sort(seen.begin(), seen.end());
        for (int i = 0; i < row.count; ++i)
            EXPECT_EQ(seen[size_t(i)], i);
    }
}

TEST_F(VASArraySortTest, SortOnComparesFieldsWithTheirOwnFlagsAndSkipsMissingOnes)
{
    const int32_t kDescending = 2, kUnique = 4, kIndexed = 8, kNumeric = 16;
    // Makes a record whose only field besides its id is n.
    auto n = [](const char* id, Push value) { return Record(id, {S("n"), std::move(value)}); };
    struct Row
    {
        const char* label;
        std::vector<Push> elements;
        std::vector<Push> args;
        const char* result;
        const char* array;
    };
    // By text 10, 9, 100 sorts as 10, 100, 9, hence p,r,q. In the per-field row, a is numeric and
    // splits the records into x, z (9) and w, y (10); b descending then puts x (y) before z (a)
    // and y (z) before w (x), giving x,z,y,w. Index flags inside a flag list are ignored, so that
    // row returns records rather than positions.
    const Row rows[] = {
        {"one field", {n("p", N(3)), n("q", N(1)), n("r", N(2))}, {S("n")}, "q,r,p", "q,r,p"},
        {"one field as text", {n("p", N(10)), n("q", N(9)), n("r", N(100))}, {S("n")}, "p,r,q", "p,r,q"},
        {"one field numeric", {n("p", N(10)), n("q", N(9)), n("r", N(100))}, {S("n"), N(kNumeric)}, "q,p,r",
         "q,p,r"},
        {"numeric descending", {n("p", N(10)), n("q", N(9)), n("r", N(100))}, {S("n"), N(kNumeric | kDescending)},
         "r,p,q", "r,p,q"},
        // An element without the field, or no object at all, equals every other one.
        {"missing fields count as equal", {n("a", N(2)), Record("b"), n("c", N(1)), N(7)}, {S("n")}, "a,b,c,7",
         "a,b,c,7"},
        {"inherited field is found", {n("a", N(2)), Record("b", {S("n"), N(1)})}, {S("n")}, "b,a", "b,a"},
        {"per-field flags",
         {Record("w", {S("a"), N(10), S("b"), S("x")}), Record("x", {S("a"), N(9), S("b"), S("y")}),
          Record("y", {S("a"), N(10), S("b"), S("z")}), Record("z", {S("a"), S("9"), S("b"), S("a")})},
         {NewArray({S("a"), S("b")}), NewArray({N(kNumeric), N(kDescending)})},
         "x,z,y,w",
         "x,z,y,w"},
        {"indexed in a flag list is ignored", {n("p", N(3)), n("q", N(1)), n("r", N(2))},
         {NewArray({S("n"), S("id")}), NewArray({N(kNumeric | kIndexed), N(kIndexed)})},
         "q,r,p",
         "q,r,p"},
        {"scalar flags index", {n("p", N(30)), n("q", N(10)), n("r", N(20))}, {S("n"), N(kNumeric | kIndexed)},
         "1,2,0", "p,q,r"},
        {"scalar flags refuse equal fields", {n("p", N(1)), n("q", N(1))}, {S("n"), N(kUnique)}, "0", "p,q"},
        {"no arguments do nothing", {n("p", N(3)), n("q", N(1))}, {}, "undefined", "p,q"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(SortScript(NewArray(row.elements), "sortOn", row.args),
                  std::vector<std::string>({row.result, row.array}));
    }
}

namespace
{
// Global because the native getter has no state of its own; it is set back to 0 before each sort.
int g_getterCalls = 0;

// A getter whose every read is larger than the last: the first of two compared
// elements always reads smaller, so the comparison is inconsistent.
void RisingGetter(const VASCallInfo& info)
{
    info.result->SetInt(++g_getterCalls);
}
}  // namespace

TEST_F(VASArraySortTest, SortOnReadsGettersAndLogsAnInconsistentOrderOnlyWhenIndexing)
{
    VASVariant getter;
    ASSERT_TRUE(getter.InitNativeFunction(ctx.GetLookup(), RisingGetter));
    VASVariant array = Literal({});
    // Twelve elements, above the ten from which a contradictory order is noticed in the compare
    // function test.
    for (int i = 0; i < 12; ++i)
    {
        VASScriptObject* object = VASScriptObject::Create(ctx.GetLookup(), objectPrototype);
        VASVariant property;
        // The second, empty closure means the property has no setter.
        ASSERT_TRUE(property.FromProperty(ctx.GetLookup(), getter.GetClosure(), VASClosureRef()));
        object->SetMemberRaw(ctx.GetLookup(), Atom("n"), property, 0);
        Call(array, "push", {Obj(object)});
        // The array holds the object by now, so the reference from Create can go.
        object->ReleaseChecked();
    }
    struct Row
    {
        int32_t flags;
        size_t messages;
    };
    // Both rows meet the same contradictory order; only the one that also asks for positions (16 |
    // 8) is expected to log it.
    for (const Row& row : {Row{16, 0}, Row{16 | 8, 1}})
    {
        SCOPED_TRACE(row.flags);
        log->entries.clear();
        g_getterCalls = 0;
        VASVariant result = Call(array, "sortOn", {Str("n"), Int(row.flags)});
        // Shows that the field was read through the getter; a sort that never called it would have
        // nothing inconsistent to report.
        EXPECT_GT(g_getterCalls, 0);
        EXPECT_EQ(FailureMessages(), row.messages);
        VASArrayElements* elements = VAS_GetArrayElements(result);
        ASSERT_NE(elements, nullptr);
        // Plain or indexed, the result keeps all 12 entries even though no order was right.
        EXPECT_EQ(elements->GetLength(), 12u);
    }
}

TEST_F(VASArraySortTest, HolesSortAsUndefinedAndStayHoles)
{
    VASVariant a = Literal({Str("b")});
    // Writing index 2 of a one-element array leaves index 1 as a hole, and index 4 leaves another
    // at 3. The array is then b, hole, a, hole, v, and Dump shows a hole as "-".
    SetMember(a, "2", Str("a"));
    SetMember(a, "4", Str("v"));
    Call(a, "sort");
    // "undefined" sorts after "b" and before "v".
    EXPECT_EQ(Dump(a), "a|b|-|-|v");
    // Numeric: holes read as text and so compare as text with the numbers.
    VASVariant b = Literal({Int(10)});
    SetMember(b, "2", Int(9));
    // For [10, hole, 9] the two numbers order as 9, 10 and the hole's text "undefined" follows
    // both, as 'u' is above any digit. So the positions are 2, 0, 1, and the array keeps its hole
    // at 1.
    VASVariant indices = Call(b, "sort", {Int(8 | 16)});
    EXPECT_EQ(Dump(indices), "2|0|1");
    EXPECT_EQ(Dump(b), "10|-|9");
}

TEST_F(VASArraySortTest, SortConstantsAreIntegersThatScriptsCannotDelete)
{
    struct Row
    {
        const char* name;
        int32_t value;
    };
    // The same values are written out as literals throughout these tests, so a changed constant
    // shows up here first.
    const Row rows[] = {{"CASEINSENSITIVE", 1}, {"DESCENDING", 2}, {"UNIQUESORT", 4},
                        {"RETURNINDEXEDARRAY", 8}, {"NUMERIC", 16}, {"LOCALE", 1024}};
    VASVariant array = Global("Array");
    VASScriptable* constructor = array.ToScriptable(ctx);
    ASSERT_NE(constructor, nullptr);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        VASVariant value = Member(array, row.name);
        EXPECT_EQ(value.GetType(), kVASTypeInteger);
        EXPECT_EQ(value.GetInt(), row.value);
        // Checks the refusal itself; the read after it checks that the value really survived.
        EXPECT_FALSE(constructor->DeleteMember(ctx.GetLookup(), Atom(row.name)));
        EXPECT_EQ(Member(array, row.name).GetInt(), row.value);
    }
}

TEST_F(VASArraySortTest, WrongThisIsReportedAndLeavesTheResultUndefined)
{
    VASScriptObject* plain = VASScriptObject::Create(ctx.GetLookup(), objectPrototype);
    // Never read again, but it keeps the plain object alive through the calls below once the
    // creating reference is released.
    VASVariant value = Obj(plain);
    plain->ReleaseChecked();
    // The method value stands on its own after the temporary array it was read from is gone.
    VASVariant sortMethod = Member(Literal({}), "sort");
    VASVariant sortOnMethod = Member(Literal({}), "sortOn");
    for (const VASVariant* method : {&sortMethod, &sortOnMethod})
    {
        log->entries.clear();
        EXPECT_TRUE(CallClosure(method->GetClosure(), plain, {Str("n")}).IsUndefined());
        EXPECT_NE(log->Text().find("'this' is used for a method of Array class"), std::string::npos);
    }
}

// The collation rule, through the shared routine and through String.localeCompare.
TEST_F(VASArraySortTest, CollationFoldsCaseThenBreaksTiesByCodePoint)
{
    struct Row
    {
        // std::string rather than const char*, because some rows hold a zero byte and need an
        // explicit length.
        std::string a;
        std::string b;
        int caseSensitive;
        int ignoringCase;
    };
    // "a" against "A" is equal once folded, then 97 against 65 gives 1. The sharp s does not fold
    // to "ss": its code point 0xDF is above 's', so that row gives 1. The literal there is split
    // because a hex escape would otherwise swallow the following "e" as another digit.
    const Row rows[] = {
        {"a", "b", -1, -1},
        {"a", "A", 1, 0},
        {"abc", "ABD", -1, -1},
        {"Zebra", "apple", 1, 1},          // folded, unlike byte order
        {"", "a", -1, -1},
        {"", "", 0, 0},
        {"ab", "a", 1, 1},                 // a prefix comes first
        {"\xC3\x89", "\xC3\xA9", -1, 0},   // É and é
        {"\xC3\xA9", "f", 1, 1},           // é after f: code points, no locale
        {"\xCE\xA3", "\xCF\x83", -1, 0},   // Σ and σ
        {"Stra\xC3\x9F" "e", "STRASSE", 1, 1},
        // A supplementary character follows U+F900 by code point (UTF-16 units differ).
        {"\xF0\x9F\x98\x80", "\xEF\xA4\x80", 1, 1},
        {std::string("a\0b", 3), "a", 1, 1},
        {std::string("a\0b", 3), std::string("a\0c", 3), -1, -1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.a + " / " + row.b);
        EXPECT_EQ(VAS_CollateText(row.a.data(), row.a.size(), row.b.data(), row.b.size(), false), row.caseSensitive);
        EXPECT_EQ(VAS_CollateText(row.a.data(), row.a.size(), row.b.data(), row.b.size(), true), row.ignoringCase);
        // Swapping the two texts must flip the sign, or a sort using this comparison could
        // contradict itself.
        EXPECT_EQ(VAS_CollateText(row.b.data(), row.b.size(), row.a.data(), row.a.size(), false), -row.caseSensitive);
    }

    // localeCompare answers only in extension state 1; the next test shows it undefined in states
    // 0 and 2.
    Runtime().SetExtensionState(1);
    Reset();
    A a;
    std::vector<std::string> expected;
    for (const Row& row : rows)
    {
        // S passes C strings, so "a\0b" would reach the script as "a" and no longer match the row.
        if (row.a.find('\0') != std::string::npos || row.b.find('\0') != std::string::npos)
            continue;
        // Each row adds two traces, the second with true as an extra argument to ignore case. All
        // rows run as one script, so `expected` must grow in the same order.
        Trace(a, Method(S(row.a.c_str()), "localeCompare", {S(row.b.c_str())}));
        Trace(a, Method(S(row.a.c_str()), "localeCompare", {S(row.b.c_str()), [](A& x) { x.Push({I::Bool(true)}); }}));
        expected.push_back(std::to_string(row.caseSensitive));
        expected.push_back(std::to_string(row.ignoringCase));
    }
    Trace(a, Method(S("a"), "localeCompare", {}));
    expected.push_back("undefined");
    Run(a);
    EXPECT_EQ(Traces(), expected);
}

TEST_F(VASArraySortTest, LocaleCompareIsUndefinedWithoutTheExtensionsAndDoesNotCheckThis)
{
    VASVariant method = Member(New("String", {Str("a")}), "localeCompare");
    ASSERT_EQ(method.GetType(), kVASTypeFunction);
    // In these states the wrong `this` (the global object) must pass without a word in the log. In
    // state 1 the result is undefined as well, so only the logged message tells the two cases
    // apart.
    for (uint8_t state : {0, 2})
    {
        Runtime().SetExtensionState(state);
        log->entries.clear();
        EXPECT_TRUE(CallClosure(method.GetClosure(), global, {Str("b")}).IsUndefined());
        EXPECT_EQ(log->entries.size(), 0u);
    }
    Runtime().SetExtensionState(1);
    EXPECT_TRUE(CallClosure(method.GetClosure(), global, {Str("b")}).IsUndefined());
    EXPECT_NE(log->Text().find("'this' is used for a method of String class"), std::string::npos);
}

namespace
{
// One generated element and what the reference order knows of it.
struct RandomElement
{
    VASVariant value;
    std::string text;   // its script text
    double number = 0;  // its number (numeric sets only)
};

std::u32string Decode(const std::string& text)
{
    // Needs well-formed UTF-8, as it reads continuation bytes without checking that they are
    // there. The test's texts qualify because they are joined from whole characters.
    std::u32string out;
    for (size_t i = 0; i < text.size();)
    {
        uint8_t c = uint8_t(text[i]);
        // The lead byte gives the number of following bytes, and the mask strips its length bits.
        // For C3 A9: extra is 1, C3 & 1F is 3, and 3 << 6 | 29 is E9 (all hex), the code point of
        // é.
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        uint32_t code = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k)
            code = code << 6 | (uint8_t(text[i + size_t(k)]) & 0x3F);
        out.push_back(code);
        i += size_t(extra) + 1;
    }
    return out;
}

// The reference comparison of the flag sets below, written apart from the sort.
int ReferenceCompare(const RandomElement& x, const RandomElement& y, int32_t flags)
{
    int result;
    // Numeric takes precedence over locale, and locale over plain case folding, so the order of
    // these branches matters for combined flags such as 1024 | 1.
    if (flags & 16)
        result = x.number < y.number ? -1 : x.number > y.number ? 1 : 0;
    else if (flags & 1024)
    {
        std::u32string a = Decode(x.text), b = Decode(y.text);
        std::u32string fa = a, fb = b;
        for (char32_t& c : fa)
            c = VUnicode::ToLower(c);
        for (char32_t& c : fb)
            c = VUnicode::ToLower(c);
        result = fa < fb ? -1 : fa > fb ? 1 : 0;
        // The unfolded texts decide only between texts that fold alike, and only when case counts.
        if (result == 0 && !(flags & 1))
            result = a < b ? -1 : a > b ? 1 : 0;
    }
    else if (flags & 1)
    {
        std::string a = x.text, b = y.text;
        // The cast keeps negative char values away from tolower, where they would be undefined
        // behaviour. In the "C" locale only A to Z change, so é and É stay different here, unlike
        // in the locale branch.
        for (char& c : a)
            c = char(std::tolower(uint8_t(c)));
        for (char& c : b)
            c = char(std::tolower(uint8_t(c)));
        result = a < b ? -1 : a > b ? 1 : 0;
    }
    else
        result = x.text < y.text ? -1 : x.text > y.text ? 1 : 0;
    // Negating is enough, since the result is -1, 0 or 1 by now.
    return (flags & 2) ? -result : result;
}
}  // namespace

TEST_F(VASArraySortTest, SortedOrderMatchesStdSortOverTheSameKeysForRandomArrays)
{
    // Unique sorts are left out: random arrays often hold equal keys, and such a sort would return
    // 0 instead of an order.
    const int32_t flagSets[] = {0, 1, 2, 16, 16 | 2, 1024, 1024 | 1, 1024 | 2, 1 | 2};
    const char* fragments[] = {"a", "B", "b", "A", "z", "Z", "\xC3\xA9", "\xC3\x89", "0", "1", "\xF0\x9F\x98\x80"};
    // A fixed seed makes a failing round repeatable.
    std::mt19937 random(12345);
    for (int32_t flags : flagSets)
    {
        SCOPED_TRACE("flags " + std::to_string(flags));
        int mismatches = 0;
        // Stops at the first round with a mismatch, so one wrong rule does not run through the
        // remaining rounds.
        for (int round = 0; round < 1000 && mismatches == 0; ++round)
        {
            // 0 to 39 elements, which takes in the empty array and sizes on both sides of ten.
            size_t count = random() % 40;
            std::vector<RandomElement> elements(count);
            for (RandomElement& e : elements)
            {
                if (flags & 16)
                {
                    // Integers, doubles and numeric texts.
                    int kind = int(random() % 3);
                    // Whole numbers from -100 to 99, or for kind 1 quarters from -25 to 24.75.
                    // These print exactly with %g, so a numeric text stands for the same number as
                    // the double.
                    e.number = double(int(random() % 200) - 100) / (kind == 1 ? 4.0 : 1.0);
                    char buffer[32];
                    std::snprintf(buffer, sizeof buffer, "%g", e.number);
                    if (kind == 0)
                        e.value = Int(int32_t(e.number));
                    else if (kind == 1)
                        e.value = Num(e.number);
                    else
                        e.value = Str(buffer);
                }
                else
                {
                    // Up to three fragments from a small set, so equal keys and empty texts turn
                    // up often.
                    size_t length = random() % 4;
                    for (size_t k = 0; k < length; ++k)
                        e.text += fragments[random() % (sizeof fragments / sizeof fragments[0])];
                    e.value = Str(e.text.c_str());
                }
            }
            VASVariant array = Literal({});
            for (const RandomElement& e : elements)
                VAS_GetArrayElements(array)->PushBack(e.value);
            // The indexed sort must come first: it leaves the array alone, while the plain sort
            // below reorders it and its positions would then no longer refer to `elements`.
            VASVariant indices = Call(array, "sort", {Int(flags | 8)});
            Call(array, "sort", {Int(flags)});
            std::vector<RandomElement> expected = elements;
            // std::sort may order equal keys either way, so the checks below compare keys and not
            // which of several equal elements landed at k.
            std::sort(expected.begin(), expected.end(),
                      [flags](const RandomElement& x, const RandomElement& y) { return ReferenceCompare(x, y, flags) < 0; });
            VASArrayElements* sorted = VAS_GetArrayElements(array);
            ASSERT_EQ(sorted->GetLength(), count);
            std::vector<uint32_t> positions;
            ASSERT_NO_FATAL_FAILURE(ReadFormerPositions(indices, count, &positions));
            for (uint32_t k = 0; k < count; ++k)
            {
                // The element at k has the key std::sort put there.
                const uint32_t from = positions[k];
                if (ReferenceCompare(elements[from], expected[k], flags) != 0)
                    ++mismatches;
                const VASVariant* value = sorted->Get(k);
                ASSERT_NE(value, nullptr);
                // Key rebuilt from the value actually stored in the array, so the plain sort is
                // checked independently of the indexed one.
                RandomElement got;
                got.text = Text(*value);
                got.number = value->ToNumber(ctx);
                if (ReferenceCompare(got, expected[k], flags) != 0)
                    ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// A compare function sorts the copied elements themselves, and an all-number NUMERIC sort
// sorts their numbers apart: either way each value must keep its own position before the
// sort (for RETURNINDEXEDARRAY) and its hole mark, whatever the swaps did.
TEST_F(VASArraySortTest, SortedValuesKeepTheirIndicesAndHolesWithACompareFunctionOrAllNumbers)
{
    {
        // Running the definitions leaves the compare functions as variables on level 0, from where
        // the natively called sorts below can take them.
        A a;
        DefineCompares(a);
        Run(a);
    }
    VASVariant byDifference = Variable("byDifference");
    ASSERT_TRUE(byDifference.IsFunctionLike());
    auto holed = [&] {
        // [hole, 3, 1]: the undefined hole gives NaN differences, which move it to the end.
        VASVariant array = Literal({});
        SetMember(array, "1", Int(3));
        SetMember(array, "2", Int(1));
        return array;
    };
    VASVariant moved = holed();
    Call(moved, "sort", {byDifference});
    EXPECT_EQ(Dump(moved), "1|3|-");
    VASVariant kept = holed();
    // Sorted order is 1 (from position 2), 3 (from 1), then the hole (from 0), hence 2|1|0; the
    // array itself keeps its hole in front.
    EXPECT_EQ(Dump(Call(kept, "sort", {byDifference, Int(8)})), "2|1|0");
    EXPECT_EQ(Dump(kept), "-|3|1");

    const struct
    {
        bool function;
        int32_t flags;
    } kinds[] = {{true, 0}, {true, 2}, {true, 8}, {true, 8 | 2}, {false, 16}, {false, 16 | 2}, {false, 16 | 8},
                 {false, 16 | 8 | 2}};
    std::mt19937 random(777);
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE(std::string(kind.function ? "compare function" : "numeric") + ", flags " +
                     std::to_string(kind.flags));
        for (int round = 0; round < 200; ++round)
        {
            // 0 to 59 elements drawn from only 40 whole numbers, so repeats are common.
            size_t count = random() % 60;
            std::vector<double> numbers(count);
            VASVariant array = Literal({});
            for (double& number : numbers)
            {
                // Integers and, for NUMERIC, halves, with repeats (a compare function's
                // difference of 0.5 truncates to "equal").
                int32_t n = int32_t(random() % 40) - 20;
                number = (kind.function || random() % 2) ? n : n + 0.5;
                // Whole numbers are stored as integers and halves as doubles, so a NUMERIC sort
                // meets both kinds in one array.
                VAS_GetArrayElements(array)->PushBack(number == double(n) ? Int(n) : Num(number));
            }
            VASVariant result = kind.function ? Call(array, "sort", {byDifference, Int(kind.flags)})
                                              : Call(array, "sort", {Int(kind.flags)});
            bool descending = (kind.flags & 2) != 0;
            std::vector<double> expected = numbers;
            // Ascending then reversed gives the descending order, because equal numbers cannot be
            // told apart.
            std::sort(expected.begin(), expected.end());
            if (descending)
                std::reverse(expected.begin(), expected.end());
            VASArrayElements* sorted = VAS_GetArrayElements(array);
            ASSERT_EQ(sorted->GetLength(), count);
            if (kind.flags & 8)
            {
                // The number that stood at the k-th position given must be the k-th in order;
                // equal numbers may swap positions without failing.
                std::vector<uint32_t> positions;
                ASSERT_NO_FATAL_FAILURE(ReadFormerPositions(result, count, &positions));
                for (uint32_t k = 0; k < count; ++k)
                {
                    EXPECT_EQ(numbers[positions[k]], expected[k]);
                    // The array itself is left as it was.
                    EXPECT_EQ(sorted->Get(k)->ToNumber(ctx), numbers[k]);
                }
            }
            else
            {
                for (uint32_t k = 0; k < count; ++k)
                    EXPECT_EQ(sorted->Get(k)->ToNumber(ctx), expected[k]);
            }
            // Leaves on the first failing round, which keeps the checks for each element from
            // flooding the output.
            if (HasFailure())
                return;
        }
    }
    // The log is not cleared anywhere in this test, so this covers all the sorts above, those with
    // NaN differences included.
    EXPECT_EQ(FailureMessages(), 0u);
}

// Compare functions that change `this` (the scratch array) or the array being sorted,
// or sort it again, while a 1,000-element sort runs: the sort reads only its own copy,
// so it ends with every element once, in order, and nothing freed is touched.
TEST_F(VASArraySortTest, CompareFunctionThatChangesTheArraysCannotBreakTheSort)
{
    VASVariant original = Literal({});
    std::mt19937 random(99);
    std::vector<int> values(1000);
    // Holds 0 to 999 once each, so after sorting, the element at k must be k itself.
    for (int i = 0; i < 1000; ++i)
        values[size_t(i)] = i;
    std::shuffle(values.begin(), values.end(), random);
    for (int v : values)
        Call(original, "push", {Int(v)});

    // Turns a call into a statement by popping its result; otherwise each compare call would leave
    // an extra value under its difference.
    auto statement = [](Push value) {
        return [value](A& a) {
            value(a);
            a.Pop();
        };
    };
    struct Row
    {
        const char* label;
        std::function<void(A&)> prologue;
        // Also with RETURNINDEXEDARRAY, whose result is the scratch array.
        bool indexedToo = false;
    };
    const Row rows[] = {
        {"this.length = 0", [](A& a) { SetMemberOf(a, V("this"), "length", N(0)); }, true},
        {"this.splice(0)", statement(Method(V("this"), "splice", {N(0)})), true},
        {"this.push(a, b)", statement(Method(V("this"), "push", {V("a"), V("b")})), true},
        {"arr.length = 0", [](A& a) { SetMemberOf(a, V("arr"), "length", N(0)); }, true},
        {"arr.push(a, b)", statement(Method(V("arr"), "push", {V("a"), V("b")}))},
        {"arr.splice(0, 500)", statement(Method(V("arr"), "splice", {N(0), N(500)}))},
        // calls += 1; if (calls % 64 == 0) arr.sort();
        {"arr.sort() again",
         [](A& a) {
             // Counts on level 0's `calls` rather than on a local, since the count has to last
             // from one compare call to the next.
             Set(a, "calls", [](A& x) {
                 V("calls")(x);
                 x.Action(0x50);
             });
             V("calls")(a);
             a.Push({I::Int(64)});
             a.Action(0x3F);
             a.Push({I::Int(0)});
             // The condition is negated because If jumps when it is true: on calls 64, 128 and so
             // on the jump is not taken and the nested sort runs. That sort has no compare
             // function, so it cannot come back here.
             a.Action(0x49);
             a.Action(0x12);
             A::Label skip = a.NewLabel();
             a.If(skip);
             Method(V("arr"), "sort", {})(a);
             a.Pop();
             a.Mark(skip);
         }},
        // The same compare function sorts the array once more from inside a compare.
        {"arr.sort(compare) again",
         [](A& a) {
             Set(a, "calls", [](A& x) {
                 V("calls")(x);
                 x.Action(0x50);
             });
             V("calls")(a);
             // Tests for exactly 300, not for a multiple: the nested sort uses this same function
             // and counts on from 301, so it never nests again. Sorting 1,000 elements takes at
             // least 999 compares, so 300 is reached.
             a.Push({I::Int(300)});
             a.Action(0x49);
             a.Action(0x12);
             A::Label skip = a.NewLabel();
             a.If(skip);
             Method(V("arr"), "sort", {V("compare")})(a);
             a.Pop();
             a.Mark(skip);
         }},
    };
    for (const Row& row : rows)
    {
        for (int32_t flags : {0, 8})
        {
            if (flags && !row.indexedToo)
                continue;
            SCOPED_TRACE(std::string(row.label) + (flags ? ", indexed" : ""));
            // Each pass sorts a fresh copy, because several rows empty or grow arr while it is
            // being sorted.
            VASVariant copy = Literal({});
            VAS_GetArrayElements(copy)->CopyFrom(*VAS_GetArrayElements(original));
            SetVariable("arr", copy);
            SetVariable("calls", Int(0));
            Reset();
            A a;
            // The name must stay "compare", since the last row passes that variable to its nested
            // sort. Each pass redefines it with its own prologue.
            DefineCompare(a, "compare", row.prologue, Difference);
            Set(a, "r", Method(V("arr"), "sort", {V("compare"), N(flags)}));
            Trace(a, Field(V("r"), "length"));
            Run(a);
            EXPECT_EQ(Traces(), std::vector<std::string>({"1000"}));
            EXPECT_EQ(FailureMessages(), 0u);
            // Read from r, the returned value, which is the positions when flag 8 is set and the
            // sorted array otherwise.
            VASArrayElements* result = VAS_GetArrayElements(Variable("r"));
            ASSERT_NE(result, nullptr);
            ASSERT_EQ(result->GetLength(), 1000u);
            for (uint32_t k = 0; k < 1000; ++k)
            {
                VASVariant* value = result->Get(k);
                ASSERT_NE(value, nullptr);
                // Sorted values, or the positions they came from.
                int32_t expected = flags ? int32_t(std::find(values.begin(), values.end(), int(k)) - values.begin())
                                         : int32_t(k);
                ASSERT_EQ(value->ToInt32(ctx), expected) << k;
            }
        }
    }
}

// The compare function's two arguments are the top two stack values at every call, and a
// call that leaves the stack deeper or shallower than it found it gets the two pops it
// would have had after any call: the next pair goes on the top it left, and the values
// below the sort's arguments stay as they were.
TEST_F(VASArraySortTest, CompareFunctionLeavingTheStackElsewhereGetsThePopsOfEveryCall)
{
    VASVariant compare;
    ASSERT_TRUE(compare.InitNativeFunction(ctx.GetLookup(), ProbingCompare));
    const struct
    {
        // Counted from 0. The row {5, -1} makes the sixth compare call pop one value more than it
        // should.
        size_t changeAt;
        int delta;
    } rows[] = {{0, 0}, {0, 1}, {5, 2}, {5, -1}, {20, 3}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.changeAt) + ", " + std::to_string(row.delta));
        StackProbe probe;
        probe.changeAt = row.changeAt;
        probe.delta = row.delta;
        g_probe = &probe;
        VASVariant array = Literal({Int(5), Int(-3), Int(12), Int(0), Int(7), Int(7), Int(-8), Int(1), Int(30),
                                    Int(2), Int(-1), Int(9), Int(4)});
        VASValueStack& stack = ctx.GetStack();
        const uint32_t base = stack.GetTopIndex();
        // Markers below the sort's own argument; finding them unchanged afterwards shows that no
        // pop reached too far.
        for (int32_t sentinel : {100, 101, 102})
            stack.Push(VASVariant(sentinel));
        stack.Push(compare);
        const uint32_t before = stack.GetTopIndex();
        VASVariant result;
        {
            // Calls the native directly with one argument, the compare function, at index
            // `before`. No invoker stands in between to tidy the stack, so the test sees exactly
            // where the sort left it.
            VASCallInfo info(&result, array, ctx, 1, before);
            VAS_ArraySort(info);
        }
        g_probe = nullptr;
        EXPECT_EQ(Dump(array), "-8|-3|-1|0|1|2|4|5|7|7|9|12|30");
        EXPECT_TRUE(probe.argumentsOnTop);
        // At least one call must follow the one that changed the stack, or the change could not be
        // seen in an entry top.
        ASSERT_GT(probe.entryTops.size(), row.changeAt + 1);
        // b and a lie just above the sort's own argument.
        EXPECT_EQ(probe.entryTops[0], before + 2);
        // Each entry top equals the one before, except right after the change. For {5, 2}, calls 0
        // to 5 enter at the same top, call 6 enters two higher, and later calls stay there.
        for (size_t k = 1; k < probe.entryTops.size(); ++k)
            EXPECT_EQ(int64_t(probe.entryTops[k]) - int64_t(probe.entryTops[k - 1]),
                      k == row.changeAt + 1 ? row.delta : 0)
                << "call " << k;
        // The shift is never made up: for {5, -1} the sort ends one below `before`, having lost
        // its own argument but none of the three markers.
        EXPECT_EQ(int64_t(stack.GetTopIndex()), int64_t(before) + row.delta);
        for (uint32_t k = 0; k < 3; ++k)
        {
            // The top index is that of the last value pushed, so the first marker sits at base +
            // 1.
            VASVariant* sentinel = stack.At(base + 1 + k);
            ASSERT_NE(sentinel, nullptr);
            EXPECT_EQ(sentinel->ToInt32(ctx), int32_t(100 + k));
        }
        // Pops by difference, because the number of values left above base varies with delta.
        stack.Pop(stack.GetTopIndex() - base);
    }
}

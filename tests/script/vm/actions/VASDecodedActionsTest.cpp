#include "script/vm/actions/VASDecodedActions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "loader/stream/QvxStream.h"
#include "script/vm/VASInterpreter.h"
#include "script/vm/actions/VASActionBlock.h"
#include "script/vm/actions/VASActionData.h"
#include "script/vm/objects/VASScriptObject.h"
#include "tests/script/vm/ScriptLevelFixture.h"
#include "tests/support/fakes/FakeScriptRoot.h"
#include "tests/support/fakes/FakeScriptTarget.h"
#include "tests/support/swf/ActionAssembler.h"

// The decoded action lists must run every range exactly as reading the bytes does. A
// range is read from its bytes on its first run and from its list from the second run on
// (or from its first backward jump), so each case here runs its code several times and
// expects the same outcome every time.
namespace
{
using A = ActionAssembler;
using I = ActionAssembler::Item;
using Bytes = std::vector<uint8_t>;

constexpr int kRuns = 3;

class VASDecodedActionsTest : public ScriptLevelTest
{
protected:
    void TearDown() override
    {
        Clear();
        ScriptLevelTest::TearDown();
    }
    void Clear()
    {
        ctx.GetStack().Pop(ctx.GetStack().GetTopIndex());
        ctx.GetPendingException().SetUnset();
        ctx.SetTarget(level0);
        log->entries.clear();
    }
    VASActionBlock* MakeBlock(const Bytes& bytes) { return MakeActionBlock(Runtime(), heap, bytes); }
    // The trace lines and script errors of the log, in order, then cleared.
    std::vector<std::string> TakeLines()
    {
        std::vector<std::string> out;
        for (const CapturingLog::Entry& e : log->entries)
            if (e.type == kQvxLogTrace || e.type == kQvxLogScriptError || e.type == kQvxLogError)
                out.push_back((e.type == kQvxLogTrace ? "" : "error: ") + e.text);
        log->entries.clear();
        return out;
    }
    struct VersionLines
    {
        uint8_t version;
        std::vector<std::string> lines;
    };
    // Runs the block kRuns times in a movie of each row's version, expecting the row's
    // lines every time; level 0 is of SWF 7 again afterwards.
    void ExpectLinesInVersions(VASActionBlock* block, const std::vector<VersionLines>& rows)
    {
        for (const VersionLines& row : rows)
        {
            SCOPED_TRACE(int(row.version));
            level0->version = row.version;
            ctx.SetLookup(&Runtime(), row.version);
            ctx.SetTarget(level0);
            for (int run = 0; run < kRuns; ++run)
            {
                SCOPED_TRACE(run);
                block->Run(ctx);
                EXPECT_EQ(TakeLines(), row.lines);
                Clear();
            }
        }
        level0->version = 7;
    }
    // Whether the block's range [start, end) has its list.
    static bool Decoded(VASActionBlock* block, uint32_t start, uint32_t end)
    {
        VASDecodedActions* range = block->GetDecodedRange(start, end);
        return range && range->IsDecoded();
    }

};

// Traced lines end with a line break.
std::vector<std::string> Lines(std::initializer_list<const char*> texts)
{
    std::vector<std::string> out;
    for (const char* text : texts)
        out.push_back(std::string(text) + (std::string(text).rfind("error: ", 0) == 0 ? "" : "\n"));
    return out;
}

void TraceText(A& a, const char* text)
{
    a.Push({I::String(text)});
    a.Trace();
}

// An If on the top value that traces "yes" when it branches and "no" when it goes on.
void TraceBranch(A& a)
{
    A::Label yes = a.NewLabel();
    A::Label done = a.NewLabel();
    a.If(yes);
    TraceText(a, "no");
    a.Jump(done);
    a.Mark(yes);
    TraceText(a, "yes");
    a.Mark(done);
}

void Call(A& a, const char* name)
{
    a.Push({I::Int(0), I::String(name)});
    a.CallFunction();
    a.Pop();
}

// The operand pairs the operator rows run on: two integers, a double with an integer,
// NaN, equal values of both kinds, and a text, which takes the operator's full path.
std::vector<std::pair<I, I>> OperandPairs()
{
    return {{I::Int(7), I::Int(2)},
            {I::Double(2.5), I::Int(-3)},
            {I::Double(std::nan("")), I::Int(1)},
            {I::Int(3), I::Double(3.0)},
            {I::String("4"), I::Int(2)}};
}

// What the comparisons row of ActionsRunInTheLoopActAsTheirHandlers traces: the answers
// of Less, Less2, Greater, Equals2 and StrictEquals for its five operand pairs, branched
// on as they are and through a Not.
std::vector<std::string> BranchLines()
{
    const char* answers[5][5] = {{"false", "false", "false", "false", "false"},
                                 {"false", "false", "undefined", "false", "false"},
                                 {"true", "true", "undefined", "false", "true"},
                                 {"false", "false", "false", "true", "false"},
                                 {"false", "false", "false", "true", "false"}};
    std::vector<std::string> out;
    for (const auto& row : answers)
        for (bool negated : {false, true})
            for (const char* answer : row)
                out.push_back((std::string(answer) == "true") != negated ? "yes\n" : "no\n");
    return out;
}

TEST_F(VASDecodedActionsTest, BranchesOffTheDecodedRecordsRunAsTheBytesSay)
{
    struct Row
    {
        const char* name;
        Bytes bytes;
        std::vector<std::string> lines;
        uint32_t stackTop;
    };
    std::vector<Row> rows;
    {
        // A Jump into the fields of a record no action reads (code 0xF0): the code
        // hidden there runs, and the records after it are met again where the hidden
        // code ends.
        A hidden;
        TraceText(hidden, "hidden");
        A a;
        a.JumpBy(3);
        const Bytes code = hidden.Bytes();
        Bytes record = {0xF0, uint8_t(code.size()), 0x00};
        record.insert(record.end(), code.begin(), code.end());
        a.Raw(record);
        TraceText(a, "after");
        rows.push_back({"jump into the middle of a record", a.Bytes(), Lines({"hidden", "after"}), 0});
    }
    {
        // The same place reached by a backward If from a loop: the first pass reads the
        // bytes, the jump back decodes the range, and the hidden code still runs.
        A hidden;
        TraceText(hidden, "hidden");
        A a;
        A::Label loop = a.NewLabel();
        A::Label over = a.NewLabel();
        a.Push({I::Int(3)});
        a.StoreRegister(0);
        a.Pop();
        a.Jump(over);
        a.Mark(loop);
        a.JumpBy(3);
        const Bytes code = hidden.Bytes();
        Bytes record = {0xF0, uint8_t(code.size()), 0x00};
        record.insert(record.end(), code.begin(), code.end());
        a.Raw(record);
        a.Mark(over);
        a.Push({I::Register(0)});
        a.Trace();
        a.Push({I::Register(0), I::Int(1)});
        a.Action(0x0B);  // subtract
        a.StoreRegister(0);
        a.If(loop);
        rows.push_back({"a loop through a record's middle", a.Bytes(), Lines({"3", "hidden", "2", "hidden", "1"}), 0});
    }
    {
        A a;
        TraceText(a, "before");
        const std::string destination = std::to_string(a.Size() + 5 + 100);
        a.JumpBy(100);
        TraceText(a, "never");
        rows.push_back({"a jump past the data", a.Bytes(),
                        {"before\n", "error:  Error: Branch destination " + destination +
                                          " is out of action buffer bounds!\n"},
                        0});
    }
    {
        A a;
        TraceText(a, "before");
        a.Push({I::Bool(true)});
        const std::string destination = std::to_string(int(a.Size()) + 5 - 40);
        a.IfBy(-40);
        TraceText(a, "never");
        rows.push_back({"an If before the data", a.Bytes(),
                        {"before\n", "error:  Error: Branch destination " + destination +
                                          " is out of action buffer bounds!\n"},
                        0});
    }
    {
        // The data's very end is no destination either.
        A skipped;
        TraceText(skipped, "skipped");
        A a;
        a.JumpBy(int16_t(skipped.Size()));
        TraceText(a, "skipped");
        rows.push_back({"a jump to the end", a.Bytes(),
                        {"error:  Error: Branch destination " + std::to_string(a.Size()) +
                         " is out of action buffer bounds!\n"},
                        0});
    }
    for (bool intoIf : {false, true})
    {
        // A branch into a comparison feeding an If lands on the Not or the If, which run
        // as themselves: Not(5) is false, and the If alone branches on true.
        A a;
        A::Label inside = a.NewLabel();
        A::Label taken = a.NewLabel();
        a.Push({intoIf ? I::Bool(true) : I::Int(5)});
        a.Jump(inside);
        a.Push({I::Int(1), I::Int(2)});
        a.Action(0x48);  // Less2
        if (intoIf)
            a.Action(0x12);
        else
            a.Mark(inside);
        a.Action(0x12);
        if (intoIf)
            a.Mark(inside);
        a.If(taken);
        TraceText(a, "not taken");
        a.Mark(taken);
        TraceText(a, "end");
        rows.push_back({intoIf ? "a jump onto the If of a comparison and Not" : "a jump onto the Not after a comparison",
                        a.Bytes(), intoIf ? Lines({"end"}) : Lines({"not taken", "end"}), 0});
    }
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        VASActionBlock* block = MakeBlock(row.bytes);
        for (int run = 0; run < kRuns; ++run)
        {
            SCOPED_TRACE(run);
            block->Run(ctx);
            EXPECT_EQ(TakeLines(), row.lines);
            EXPECT_EQ(ctx.GetStack().GetTopIndex(), row.stackTop);
            EXPECT_EQ(ctx.Nesting(), 0u);
            Clear();
        }
        EXPECT_TRUE(Decoded(block, 0, uint32_t(row.bytes.size())));
        block->Release();
    }
}

TEST_F(VASDecodedActionsTest, ActionsRunInTheLoopActAsTheirHandlers)
{
    // The actions the loop runs itself from the list, each with the cases its handler
    // treats apart; g's body keeps registers (two of them) in its activation.
    struct Row
    {
        const char* name;
        std::function<void(A&)> build;
        std::vector<std::string> lines;
    };
    const std::vector<Row> rows = {
        {"Not of each kind of value",
         [](A& a) {
             for (const I& value : {I::Bool(true), I::Bool(false), I::Undefined(), I::Null(), I::Int(0), I::Double(2.5),
                                    I::String("a"), I::String("")})
             {
                 a.Push({value});
                 a.Action(0x12);
                 a.Trace();
             }
         },
         Lines({"false", "true", "true", "true", "true", "false", "false", "true"})},
        {"global registers, and one past them",
         [](A& a) {
             a.Push({I::Int(5)});
             a.StoreRegister(3);
             a.StoreRegister(4);
             a.Pop();
             a.Push({I::Register(3), I::Register(0)});
             a.Trace();
             a.Trace();
         },
         Lines({"error: Error: StoreRegister[4] - register out of bounds!", "undefined", "5"})},
        {"registers of a function body, and one past its window",
         [](A& a) {
             A body;
             body.Push({I::String("kept")});
             body.StoreRegister(1);
             body.StoreRegister(2);
             body.Pop();
             body.Push({I::Register(1)});
             body.Trace();
             a.DefineFunction2("g", 2, 0, {}, body);
             Call(a, "g");
         },
         Lines({"error: Invalid local register 2, stack only has 2 entries\n", "kept"})},
        {"registers of a function body read and stored after a call that grew the registers",
         [](A& a) {
             // h keeps many registers: its call moves the register array, and the
             // caller's window must be found again after it.
             A inner;
             inner.Push({I::Int(1)});
             inner.StoreRegister(200);
             inner.Pop();
             a.DefineFunction2("h", 255, 0, {}, inner);
             A body;
             body.Push({I::String("kept")});
             body.StoreRegister(1);
             body.Pop();
             Call(body, "h");
             body.Push({I::Register(1)});
             body.Trace();
             body.Push({I::String("stored")});
             body.StoreRegister(2);
             body.Pop();
             Call(body, "h");
             body.Push({I::Register(2), I::Register(1)});
             body.Trace();
             body.Trace();
             a.DefineFunction2("g", 3, 0, {}, body);
             Call(a, "g");
         },
         Lines({"kept", "kept", "stored"})},
        {"Push of every literal, Pop and a branch each way",
         [](A& a) {
             A::Label skip = a.NewLabel();
             A::Label over = a.NewLabel();
             a.Push({I::String("t"), I::Float(1.5f), I::Null(), I::Undefined(), I::Bool(true), I::Double(-2.25),
                     I::Int(-7), I::Bool(false)});
             a.If(skip);  // false: falls through
             for (int i = 0; i < 6; ++i)
                 a.Trace();
             a.Pop();
             a.Push({I::Bool(true)});
             a.If(skip);
             TraceText(a, "not skipped");
             a.Mark(skip);
             a.Jump(over);
             TraceText(a, "not jumped over");
             a.Mark(over);
             TraceText(a, "end");
         },
         Lines({"-7", "-2.25", "true", "undefined", "null", "1.5", "end"})},
        {"Push mixing literals, registers of every kind of value and pool entries",
         [](A& a) {
             // The loop copies literals and window registers holding no payload but a
             // text; an object in a register, a register past the window, a pool entry
             // and a bad pool index go the general way from their item on, and only the
             // items of the record follow them. Both records fit on the stack's page.
             a.ConstantPool({"pooled"});
             A body;
             body.Push({I::String("kept")});
             body.StoreRegister(1);
             body.Pop();
             body.Push({I::String("_global")});
             body.Action(0x1C);  // GetVariable: an object
             body.StoreRegister(2);
             body.Pop();
             body.Push({I::Register(1), I::Int(3), I::Register(2), I::Double(0.5), I::String("x")});
             for (int i = 0; i < 5; ++i)
             {
                 body.Action(0x44);  // TypeOf
                 body.Trace();
             }
             body.Push({I::Int(1), I::Register(5), I::Pool(0), I::Pool(9), I::String("last")});
             for (int i = 0; i < 5; ++i)
             {
                 body.Action(0x44);
                 body.Trace();
             }
             a.DefineFunction2("g", 3, 0, {}, body);
             Call(a, "g");
         },
         Lines({"string", "number", "object", "number", "string",
                "error: Invalid local register 5, stack only has 3 entries\n",
                "error: Error: DictLookup(9) is out of bounds\n", "string", "undefined", "string", "undefined",
                "number"})},
        {"number operators on numbers and on other values",
         [](A& a) {
             // Add2, Subtract, Multiply, Less, Less2, Greater, Equals2, StrictEquals.
             for (uint8_t code : {0x47, 0x0B, 0x0C, 0x0F, 0x48, 0x67, 0x49, 0x66})
                 for (const std::pair<I, I>& pair : OperandPairs())
                 {
                     a.Push({pair.first, pair.second});
                     a.Action(code);
                     a.Trace();
                 }
         },
         Lines({"9", "-0.5", "NaN", "6", "42",                           // Add2
                "5", "5.5", "NaN", "0", "2",                             // Subtract
                "14", "-7.5", "NaN", "9", "8",                           // Multiply
                "false", "false", "false", "false", "false",             // Less
                "false", "false", "undefined", "false", "false",         // Less2
                "true", "true", "undefined", "false", "true",            // Greater
                "false", "false", "false", "true", "false",              // Equals2
                "false", "false", "false", "true", "false"})},           // StrictEquals
        {"integer operators, Modulo, Increment and Decrement on numbers and on other values",
         [](A& a) {
             // Modulo, BitAnd, BitOr, BitXor, ShiftLeft, ShiftRight, ShiftRightUnsigned
             // over the usual pairs, a negative and a double past 32 bits.
             std::vector<std::pair<I, I>> pairs = OperandPairs();
             pairs.push_back({I::Int(-16), I::Int(2)});
             pairs.push_back({I::Double(4294967301.0), I::Int(7)});
             for (uint8_t code : {0x3F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65})
                 for (const std::pair<I, I>& pair : pairs)
                 {
                     a.Push({pair.first, pair.second});
                     a.Action(code);
                     a.Trace();
                 }
             for (uint8_t code : {0x50, 0x51})
                 for (const I& value : {I::Int(5), I::Double(2.5), I::Double(std::nan("")), I::String("4")})
                 {
                     a.Push({value});
                     a.Action(code);
                     a.Trace();
                 }
         },
         Lines({"1", "2.5", "NaN", "0", "0", "0", "2",                          // Modulo
                "2", "0", "0", "3", "0", "0", "5",                              // BitAnd
                "7", "-1", "1", "3", "6", "-14", "7",                           // BitOr
                "5", "-1", "1", "0", "6", "-14", "2",                           // BitXor
                "28", "1073741824", "0", "24", "16", "-64", "640",              // ShiftLeft
                "1", "0", "0", "0", "1", "-4", "0",                             // ShiftRight
                "1", "0", "0", "0", "1", "1073741820", "0",                     // ShiftRightUnsigned
                "6", "3.5", "NaN", "5", "4", "1.5", "NaN", "3"})},
        {"texts built by appends in a register, read, compared, stored and returned",
         [](A& a) {
             // r1 += x: a text, a number and a register operand; the built text used as
             // a member name and compared with a literal, copied before it grows again,
             // appended to itself, and returned.
             auto append = [](A& body, const I& operand) {
                 body.Push({I::Register(1), operand});
                 body.Action(0x47);
                 body.StoreRegister(1);
                 body.Pop();
             };
             A body;
             body.Push({I::String("k")});
             body.StoreRegister(1);
             body.Pop();
             append(body, I::String("e"));
             append(body, I::String("y"));
             body.Push({I::Int(0)});
             body.Action(0x43);  // InitObject
             body.StoreRegister(3);
             body.Pop();
             body.Push({I::Register(3), I::Register(1), I::Int(7)});
             body.Action(0x4F);  // SetMember
             body.Push({I::Register(3), I::String("key")});
             body.Action(0x4E);  // GetMember
             body.Trace();
             body.Push({I::Register(1), I::String("key")});
             body.Action(0x66);  // StrictEquals
             body.Trace();
             append(body, I::Int(5));
             append(body, I::Register(1));
             body.Push({I::Register(1)});
             body.StoreRegister(2);
             body.Pop();
             append(body, I::String("!"));
             append(body, I::Register(2));
             body.Push({I::Register(2)});
             body.Trace();
             body.Push({I::Register(1)});
             body.Return();
             a.DefineFunction2("g", 4, 0, {}, body);
             a.Push({I::Int(0), I::String("g")});
             a.CallFunction();
             a.Trace();
         },
         Lines({"7", "true", "key5key5", "key5key5!key5key5"})},
        {"a Push handing its last item to the operator after it",
         [](A& a) {
             // The last item goes straight to the operator when both operands are
             // numbers: a literal, a register, after other items or on an earlier top,
             // and a register as the left operand, read where it is. A register holding
             // a text, one past the window (on either side), a text underneath and NaN
             // take the operator's own paths.
             A body;
             body.Push({I::Int(6)});
             body.StoreRegister(1);
             body.Pop();
             body.Push({I::String("t")});
             body.StoreRegister(2);
             body.Pop();
             body.Push({I::Register(1), I::Int(4)});
             body.Action(0x0B);  // Subtract
             body.Trace();
             body.Push({I::Int(10), I::Register(1)});
             body.Action(0x0C);  // Multiply
             body.Trace();
             body.Push({I::Int(3)});
             body.Push({I::Double(0.5)});
             body.Action(0x47);  // Add2
             body.Trace();
             body.Push({I::Int(1), I::Register(1), I::Int(2)});
             body.Action(0x0B);
             body.Trace();
             body.Trace();
             body.Push({I::Register(1), I::Register(2)});
             body.Action(0x47);
             body.Trace();
             body.Push({I::String("x"), I::Int(1)});
             body.Action(0x0B);
             body.Trace();
             body.Push({I::Register(1), I::Register(7)});
             body.Action(0x47);
             body.Trace();
             body.Push({I::Register(1), I::Int(6)});
             body.Action(0x49);  // Equals2
             body.Trace();
             body.Push({I::Register(1), I::Register(1)});
             body.Action(0x0C);
             body.Trace();
             body.Push({I::Register(2), I::Int(1)});
             body.Action(0x0B);
             body.Trace();
             body.Push({I::Register(7), I::Int(1)});
             body.Action(0x47);
             body.Trace();
             const std::pair<I, I> compared[] = {{I::Register(1), I::Int(7)},
                                                 {I::Register(1), I::Double(std::nan(""))},
                                                 {I::Register(1), I::Register(2)},
                                                 {I::Register(2), I::Int(7)},
                                                 {I::Register(1), I::Register(1)}};
             for (const std::pair<I, I>& pair : compared)
                 for (bool negated : {false, true})
                 {
                     body.Push({pair.first, pair.second});
                     body.Action(0x48);  // Less2
                     if (negated)
                         body.Action(0x12);
                     TraceBranch(body);
                 }
             a.DefineFunction2("g", 3, 0, {}, body);
             Call(a, "g");
         },
         Lines({"2", "60", "3.5", "4", "1", "6t", "NaN",
                "error: Invalid local register 7, stack only has 3 entries\n", "NaN", "true", "36", "NaN",
                "error: Invalid local register 7, stack only has 3 entries\n", "NaN",
                "yes", "no", "no", "yes", "no", "yes", "no", "yes", "no", "yes"})},
        {"a Push handing its last item to Return",
         [](A& a) {
             // Each kind of last item is the function's answer; a register past the
             // window is reported and answers undefined, a pool entry is pushed first.
             a.ConstantPool({"pooled"});
             const std::vector<I> answers = {I::Int(5), I::String("text"), I::Register(1), I::Register(2),
                                             I::Register(9), I::Pool(0), I::Null()};
             for (size_t i = 0; i < answers.size(); ++i)
             {
                 A body;
                 body.Push({I::String("kept")});
                 body.StoreRegister(1);
                 body.Pop();
                 body.Push({I::String("_global")});
                 body.Action(0x1C);  // GetVariable: an object
                 body.StoreRegister(2);
                 body.Pop();
                 body.Push({answers[i]});
                 body.Return();
                 const std::string name = "r" + std::to_string(i);
                 a.DefineFunction2(name.c_str(), 3, 0, {}, body);
                 a.Push({I::Int(0), I::String(name.c_str())});
                 a.CallFunction();
                 a.Action(0x44);  // TypeOf
                 a.Trace();
             }
             // A DefineFunction body reads global registers, which the loop leaves to
             // the Push.
             A plain;
             plain.Push({I::Register(0)});
             plain.Return();
             a.Push({I::String("global")});
             a.StoreRegister(0);
             a.Pop();
             a.DefineFunction("p", {}, plain);
             a.Push({I::Int(0), I::String("p")});
             a.CallFunction();
             a.Trace();
         },
         Lines({"number", "string", "string", "object",
                "error: Invalid local register 9, stack only has 3 entries\n", "undefined", "string", "null",
                "global"})},
        {"names read in a function body, its first read at a stack page's end",
         [](A& a) {
             // Locals, a pushed text before one, a parameter named as a special name
             // (read as the number), this, and a variable of the clip, which is no
             // local. Three values, the two arguments, their count and the name, which
             // the call leaves on the stack, put the body's first push on the first
             // slot of the stack's second page.
             A body;
             body.Push({I::String("p")});
             body.Action(0x1C);
             body.Trace();
             body.Push({I::String("lead"), I::String("p")});
             body.Action(0x1C);
             body.Trace();
             body.Trace();
             for (const char* name : {"NaN", "this", "g"})
             {
                 body.Push({I::String(name)});
                 body.Action(0x1C);
                 body.Trace();
             }
             a.DefineFunction("f", {"p", "NaN"}, body);
             a.Push({I::String("g"), I::String("clip's")});
             a.Action(0x1D);  // SetVariable
             a.Push({I::Int(9), I::Int(9), I::Int(9)});
             a.Push({I::Int(5), I::String("kept"), I::Int(2), I::String("f")});
             a.CallFunction();
             for (int i = 0; i < 4; ++i)
                 a.Pop();
         },
         Lines({"kept", "kept", "lead", "NaN", "_level0", "clip's"})},
        {"comparisons feeding an If, through a Not or not",
         [](A& a) {
             // Numbers take the loop's one step for the group (the SWF 4 Less its
             // handler); NaN answers undefined (false for Less), which Not turns to true
             // and If alone reads as false; the text goes through the comparison's
             // handler and the Not and If after it.
             for (uint8_t code : {0x0F, 0x48, 0x67, 0x49, 0x66})
                 for (bool negated : {false, true})
                     for (const std::pair<I, I>& pair : OperandPairs())
                     {
                         a.Push({pair.first, pair.second});
                         a.Action(code);
                         if (negated)
                             a.Action(0x12);
                         TraceBranch(a);
                     }
         },
         BranchLines()},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        A a;
        row.build(a);
        VASActionBlock* block = MakeBlock(a.Bytes());
        for (int run = 0; run < kRuns; ++run)
        {
            SCOPED_TRACE(run);
            block->Run(ctx);
            EXPECT_EQ(TakeLines(), row.lines);
            EXPECT_EQ(ctx.GetStack().GetTopIndex(), 0u);
            Clear();
            for (uint32_t r = 0; r < 4; ++r)
                ctx.GetGlobalRegister(r).SetUndefined();
        }
        EXPECT_TRUE(Decoded(block, 0, uint32_t(a.Size())));
        block->Release();
    }
}

TEST_F(VASDecodedActionsTest, PoolIndexPushesReadThePoolInUseWhenTheyRun)
{
    // f pushes pool entry 0, runs twice before any pool (its list is made then), and
    // again once the block's ConstantPool has run.
    A body;
    body.Push({I::Pool(0)});
    body.Trace();
    body.Push({I::Pool16(1)});
    body.Trace();
    A a;
    a.DefineFunction("f", {}, body);
    Call(a, "f");
    Call(a, "f");
    a.ConstantPool({"first", "second"});
    Call(a, "f");
    Call(a, "f");
    VASActionBlock* block = MakeBlock(a.Bytes());
    block->Run(ctx);
    EXPECT_EQ(TakeLines(), Lines({"error: Error: DictLookup(0) is out of bounds\n", "undefined",
                                  "error: Error: DictLookup(1) is out of bounds\n", "undefined",
                                  "error: Error: DictLookup(0) is out of bounds\n", "undefined",
                                  "error: Error: DictLookup(1) is out of bounds\n", "undefined", "first", "second",
                                  "first", "second"}));
    EXPECT_EQ(ctx.GetStack().GetTopIndex(), 0u);
    A define;
    define.DefineFunction("f", {}, body);
    EXPECT_TRUE(Decoded(block, uint32_t(define.Size() - body.Size()), uint32_t(define.Size())));
    block->Release();
}

TEST_F(VASDecodedActionsTest, CutPushRecordsStopTheRunEveryTime)
{
    struct Row
    {
        const char* name;
        Bytes tail;  // after a Push of integer 42
        uint32_t stackTop;
    };
    const Row rows[] = {
        // The record's length runs past the data: nothing of it is pushed.
        {"record past the data", {0x96, 0x10, 0x00, 0x07, 0x01, 0x00}, 1},
        // The length holds the type byte but not the item.
        {"item cut by the record", {0x96, 0x03, 0x00, 0x07, 0x01, 0x00, 0x26}, 1},
        // An item after a whole one: the whole one stays.
        {"second item cut", {0x96, 0x04, 0x00, 0x05, 0x01, 0x06, 0x00, 0x26}, 2},
        // Only the header is there.
        {"header cut", {0x96, 0x01}, 1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        A a;
        a.Push({I::Int(42)});
        a.Raw(row.tail);
        // The same record at the end of a function body, whose range ends there.
        A body;
        body.Push({I::Int(42)});
        body.Raw(row.tail);
        A define;
        define.DefineFunction("f", {}, body);
        TraceText(define, "defined");
        VASActionBlock* block = MakeBlock(a.Bytes());
        VASActionBlock* functions = MakeBlock(define.Bytes());
        functions->Run(ctx);
        EXPECT_EQ(TakeLines(), Lines({"defined"}));
        A call;
        Call(call, "f");
        TraceText(call, "called");
        VASActionBlock* caller = MakeBlock(call.Bytes());
        // The call's outcome through the bytes is the one its list must give.
        std::vector<std::string> callLines;
        uint32_t callTop = 0;
        for (int run = 0; run < kRuns; ++run)
        {
            SCOPED_TRACE(run);
            block->Run(ctx);
            EXPECT_EQ(ctx.GetStack().GetTopIndex(), row.stackTop);
            EXPECT_EQ(ctx.GetStack().Top().GetType(), row.stackTop == 2 ? kVASTypeBoolean : kVASTypeInteger);
            EXPECT_EQ(TakeLines(), std::vector<std::string>{});
            Clear();
            caller->Run(ctx);
            if (run == 0)
            {
                callLines = TakeLines();
                callTop = ctx.GetStack().GetTopIndex();
                EXPECT_EQ(callLines.back(), "called\n");
            }
            else
            {
                EXPECT_EQ(TakeLines(), callLines);
                EXPECT_EQ(ctx.GetStack().GetTopIndex(), callTop);
            }
            Clear();
        }
        A onlyF;
        onlyF.DefineFunction("f", {}, body);
        EXPECT_TRUE(Decoded(functions, uint32_t(onlyF.Size() - body.Size()), uint32_t(onlyF.Size())));
        EXPECT_TRUE(Decoded(block, 0, uint32_t(a.Size())));
        caller->Release();
        functions->Release();
        block->Release();
    }
}

TEST_F(VASDecodedActionsTest, PushedTextsFollowTheCaseRuleOfTheRunningVersion)
{
    A set;
    set.Push({I::String("Name"), I::String("value")});
    set.SetVariable();
    VASActionBlock* setter = MakeBlock(set.Bytes());
    setter->Run(ctx);
    setter->Release();
    A get;
    get.Push({I::String("NAME")});
    get.GetVariable();
    get.Trace();
    VASActionBlock* block = MakeBlock(get.Bytes());
    // SWF 6 and older find names without regard to case; the list made under one
    // version serves the other.
    const struct
    {
        uint8_t version;
        const char* line;
    } rows[] = {{6, "value"}, {6, "value"}, {7, "undefined"}, {7, "undefined"}, {6, "value"}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(int(row.version));
        ctx.SetLookup(&Runtime(), row.version);
        block->Run(ctx);
        EXPECT_EQ(TakeLines(), Lines({row.line}));
        Clear();
    }
    EXPECT_TRUE(Decoded(block, 0, uint32_t(get.Size())));
    block->Release();
}

TEST_F(VASDecodedActionsTest, Swf4TruthsAreNumbersOnEveryPathAndTheListServesBothVersions)
{
    // A Not of a Boolean (the loop's own step), comparisons the loop runs (alone, after
    // a Not, and with a register and a literal from the Push before them), the SWF 4
    // Less and Add, and Less of NaN feeding an If alone and through a Not.
    A a;
    a.Push({I::Bool(true)});
    a.Action(0x12);
    a.Trace();
    a.Push({I::Int(1), I::Int(1)});
    a.Action(0x49);  // Equals2
    a.Trace();
    a.Push({I::Int(1), I::Int(1)});
    a.Action(0x49);
    a.Action(0x12);
    a.Trace();
    A body;
    body.Push({I::Int(6)});
    body.StoreRegister(1);
    body.Pop();
    body.Push({I::Register(1), I::Int(7)});
    body.Action(0x48);  // Less2
    body.Trace();
    body.Push({I::Register(1), I::Int(7)});
    body.Action(0x67);  // Greater
    body.Trace();
    a.DefineFunction2("g", 2, 0, {}, body);
    Call(a, "g");
    a.Push({I::Int(1), I::Double(std::nan(""))});
    a.Action(0x0F);
    a.Trace();
    a.Push({I::Int(1), I::Int(2)});
    a.Action(0x0F);
    a.Trace();
    a.Push({I::String("1"), I::String("2")});
    a.Action(0x0A);
    a.Trace();
    for (bool negated : {false, true})
    {
        a.Push({I::Int(1), I::Double(std::nan(""))});
        a.Action(0x0F);
        if (negated)
            a.Action(0x12);
        TraceBranch(a);
    }
    VASActionBlock* block = MakeBlock(a.Bytes());
    ExpectLinesInVersions(block, {{4, Lines({"0", "1", "0", "1", "0", "0", "1", "3", "no", "yes"})},
                                  {7, Lines({"false", "true", "false", "true", "false", "false", "true", "3", "no", "yes"})}});
    EXPECT_TRUE(Decoded(block, 0, uint32_t(a.Size())));
    block->Release();
}

TEST_F(VASDecodedActionsTest, TextInRegistersConvertsAsTheMoviesVersionReadsItOnEveryPath)
{
    // Registers holding texts, operated on with a literal the way the loop's register
    // steps take them (an operator, a comparison alone and feeding an If, Increment): a
    // SWF 4 movie reads "12abc" as 12 and "0x10" as 0, later movies as NaN and 16.
    A body;
    body.Push({I::String("12abc")});
    body.StoreRegister(1);
    body.Pop();
    body.Push({I::String("0x10")});
    body.StoreRegister(2);
    body.Pop();
    const struct
    {
        uint32_t reg;
        I operand;
        uint8_t code;
    } steps[] = {{1, I::Int(1), 0x0B},  {2, I::Int(3), 0x0C},  {1, I::Int(4), 0x60},
                 {1, I::Int(20), 0x48}, {2, I::Int(16), 0x49}, {1, I::Int(5), 0x67}};
    for (const auto& step : steps)
    {
        body.Push({I::Register(step.reg), step.operand});
        body.Action(step.code);
        body.Trace();
    }
    body.Push({I::Register(1)});
    body.Action(0x50);  // Increment
    body.Trace();
    body.Push({I::Register(1), I::Int(20)});
    body.Action(0x48);
    TraceBranch(body);
    A a;
    a.DefineFunction2("g", 3, 0, {}, body);
    Call(a, "g");
    VASActionBlock* block = MakeBlock(a.Bytes());
    ExpectLinesInVersions(block, {{4, Lines({"11", "0", "4", "1", "0", "1", "13", "yes"})},
                                  {7, Lines({"NaN", "48", "0", "undefined", "true", "undefined", "NaN", "no"})}});
    block->Release();
}

TEST_F(VASDecodedActionsTest, RangesOfOneBlockKeepTheirOwnLists)
{
    // Two functions of one block, and ranges of one start with different ends.
    A f;
    TraceText(f, "f");
    A g;
    TraceText(g, "g");
    A a;
    a.DefineFunction("f", {}, f);
    a.DefineFunction("g", {}, g);
    const uint32_t firstEnd = uint32_t(a.Size());
    TraceText(a, "one");
    const uint32_t secondEnd = uint32_t(a.Size());
    TraceText(a, "two");
    VASActionBlock* block = MakeBlock(a.Bytes());
    block->Run(ctx);
    EXPECT_EQ(TakeLines(), Lines({"one", "two"}));
    A call;
    Call(call, "f");
    Call(call, "g");
    VASActionBlock* caller = MakeBlock(call.Bytes());
    struct
    {
        uint32_t end;
        std::vector<std::string> lines;
    } ranges[] = {
        {firstEnd, {}},
        {secondEnd, Lines({"one"})},
        {secondEnd + 2, Lines({"one"})},  // ends inside the second Push: the run stops there
        {uint32_t(a.Size()), Lines({"one", "two"})},
    };
    for (int run = 0; run < kRuns; ++run)
    {
        SCOPED_TRACE(run);
        caller->Run(ctx);
        EXPECT_EQ(TakeLines(), Lines({"f", "g"}));
        for (const auto& range : ranges)
        {
            SCOPED_TRACE(range.end);
            block->Interpret(ctx, firstEnd, range.end - firstEnd, nullptr, nullptr, 0);
            EXPECT_EQ(TakeLines(), range.lines);
            EXPECT_EQ(ctx.GetStack().GetTopIndex(), 0u);
        }
    }
    A onlyF;
    onlyF.DefineFunction("f", {}, f);
    EXPECT_TRUE(Decoded(block, uint32_t(onlyF.Size() - f.Size()), uint32_t(onlyF.Size())));
    EXPECT_TRUE(Decoded(block, uint32_t(firstEnd - g.Size()), firstEnd));
    EXPECT_TRUE(Decoded(block, firstEnd, secondEnd));
    EXPECT_TRUE(Decoded(block, firstEnd, uint32_t(a.Size())));
    caller->Release();
    block->Release();
}

TEST_F(VASDecodedActionsTest, AListServesOnlyRunsOfTheAtomTableItWasMadeWith)
{
    // One block run in turn by this runtime and by another over its own atom table: the
    // list made for one must never hand its texts to the other's runs, however often the
    // two take turns.
    VASAtomTable* otherAtoms = VASAtomTable::Create(heap);
    ASSERT_NE(otherAtoms, nullptr);
    VASCycleCollector* otherCollector = new (heap) VASCycleCollector();
    RuntimeHolder* other = new (heap) RuntimeHolder(heap, otherAtoms, otherCollector);
    alignas(VASRunContext) unsigned char storage[sizeof(VASRunContext)];
    VASRunContext* otherCtx = new (storage) VASRunContext();
    otherCtx->SetLookup(&other->runtime, 7);
    otherCtx->SetLog(log);

    A a;
    a.Push({I::String("shared")});
    VASActionBlock* block = MakeBlock(a.Bytes());
    const std::pair<VASRunContext*, VASAtomTable*> turns[] = {{&ctx, atoms},       {&ctx, atoms},
                                                              {otherCtx, otherAtoms}, {&ctx, atoms},
                                                              {otherCtx, otherAtoms}, {otherCtx, otherAtoms},
                                                              {&ctx, atoms}};
    for (size_t i = 0; i < sizeof(turns) / sizeof(turns[0]); ++i)
    {
        SCOPED_TRACE(i);
        VASRunContext& runCtx = *turns[i].first;
        block->Interpret(runCtx, 0, uint32_t(a.Size()), nullptr, nullptr, 0);
        VASValueStack& stack = runCtx.GetStack();
        ASSERT_EQ(stack.GetTopIndex(), 1u);
        ASSERT_TRUE(stack.Top().IsString());
        EXPECT_EQ(std::string(stack.Top().GetAtom().GetText()), "shared");
        EXPECT_EQ(stack.Top().GetAtomNode()->GetTable(), turns[i].second);
        stack.Pop();
    }
    EXPECT_TRUE(Decoded(block, 0, uint32_t(a.Size())));
    block->Release();
    otherCtx->~VASRunContext();
    delete other;
    otherCollector->Release();
    otherAtoms->Release();
}

TEST_F(VASDecodedActionsTest, ABlockMadeWhereAFreedOneWasRunsItsOwnCode)
{
    // Blocks of the same size one after the other, each run until its list is made: a
    // block made at a freed block's address must not run the freed block's list.
    const char* const texts[] = {"alpha", "bravo", "charlie", "delta"};
    for (const char* text : texts)
    {
        SCOPED_TRACE(text);
        A a;
        TraceText(a, text);
        a.Push({I::String(text)});
        VASActionBlock* block = MakeBlock(a.Bytes());
        for (int run = 0; run < kRuns; ++run)
        {
            block->Run(ctx);
            EXPECT_EQ(TakeLines(), Lines({text}));
            EXPECT_EQ(std::string(ctx.GetStack().Top().GetAtom().GetText()), text);
            Clear();
        }
        EXPECT_TRUE(Decoded(block, 0, uint32_t(a.Size())));
        block->Release();
    }
}

TEST_F(VASDecodedActionsTest, DecodedListsStayWithinTheBlocksAllowance)
{
    // Functions nested a hundred deep, each calling the next: every body's range holds
    // the bodies inside it, so listing each in full would grow with the square of the
    // depth. The block stops listing at its allowance and the rest reads its bytes.
    const int depth = 100;
    A body;
    TraceText(body, "innermost");
    for (int level = depth - 1; level >= 0; --level)
    {
        A outer;
        outer.DefineFunction("f" + std::to_string(level + 1), {}, body);
        Call(outer, ("f" + std::to_string(level + 1)).c_str());
        body = outer;
    }
    A a;
    a.DefineFunction("f0", {}, body);
    VASActionBlock* block = MakeBlock(a.Bytes());
    block->Run(ctx);
    A call;
    Call(call, "f0");
    VASActionBlock* caller = MakeBlock(call.Bytes());
    for (int run = 0; run < kRuns; ++run)
    {
        caller->Run(ctx);
        EXPECT_EQ(TakeLines(), Lines({"innermost"}));
        EXPECT_EQ(ctx.GetStack().GetTopIndex(), 0u);
    }
    const uint64_t listed = block->GetDecodedActionCount();
    EXPECT_GT(listed, 0u);
    EXPECT_LE(listed, 4 * uint64_t(a.Size()) + 64);
    caller->Release();
    block->Release();
}
}

TEST_F(VASDecodedActionsTest, AHeldRunKeepsEveryEntryCheckAndTheBlocksCount)
{
    // The entry for a caller that holds the block skips only the block's own count: every
    // check that stops a run still stops it, the run and its result match Interpret's, and
    // the block's count comes back as it was (a release without its count would free it).
    // A caller holding the run's target, or another clip, changes none of that, and the
    // target's count comes back too.
    A a;
    TraceText(a, "body");
    a.Push({I::Int(7)});
    a.Return();
    VASActionBlock* block = MakeBlock(a.Bytes());
    const uint32_t length = uint32_t(a.Size());
    enum Change
    {
        kNone,
        kUnloaded,
        kStopped,
        kTraced
    };
    struct
    {
        const char* what;
        uint32_t start;
        Change change;
        uint8_t kind;
        bool runs;
    } cases[] = {
        {"function body", 0, kNone, 2, true},
        {"frame actions", 0, kNone, 0, true},
        {"start at the data's end", length, kNone, 2, false},
        {"unloaded target", 0, kUnloaded, 2, false},
        {"scripts stopped", 0, kStopped, 2, false},
        {"traced", 0, kTraced, 2, true},
    };
    FakeScriptTarget other(root, "other");
    // 0: Interpret; 1: held; 2: held, and the caller holds the target; 3: held, and the
    // caller holds another clip.
    constexpr int kEntries = 4;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::string> expected[2];
        for (int held = 0; held < kEntries; ++held)
            for (int run = 0; run < kRuns; ++run)
            {
                SCOPED_TRACE(held * 10 + run);
                Clear();
                if (c.change == kUnloaded)
                    level0->flags |= VASScriptTarget::kFlagUnloaded;
                if (c.change == kStopped)
                    root->StopScripts();
                if (c.change == kTraced)
                    root->SetFlags(VASScriptRoot::kFlagActionLog);
                const int32_t count = block->GetRefCount();
                const int targetCount = level0->count;
                VASVariant result;
                if (held == 0)
                    block->Interpret(ctx, c.start, length - c.start, &result, nullptr, c.kind);
                else
                    block->InterpretHeld(ctx, c.start, length - c.start, &result, nullptr, c.kind,
                                         held == 2 ? level0 : held == 3 ? &other : nullptr);
                level0->flags &= ~uint32_t(VASScriptTarget::kFlagUnloaded);
                root->BeginScriptRun();
                root->ClearFlags(VASScriptRoot::kFlagActionLog);
                EXPECT_EQ(block->GetRefCount(), count);
                EXPECT_EQ(level0->count, targetCount);
                EXPECT_EQ(ctx.GetStack().GetTopIndex(), 0u);
                if (c.runs)
                    EXPECT_EQ(result.ToNumber(ctx), 7.0);
                else
                    EXPECT_EQ(result.GetType(), VASVariant().GetType());
                std::vector<std::string> lines = TakeLines();
                if (run == 0 && !held)
                    expected[0] = lines;
                EXPECT_EQ(lines, expected[0]);
                if (c.change != kTraced)
                    EXPECT_EQ(lines, c.runs ? Lines({"body"}) : Lines({}));
            }
    }
    block->Release();
}

namespace
{
// Reports its own count when the script starts its timeline.
class CountReportingTarget : public FakeScriptTarget
{
public:
    using FakeScriptTarget::FakeScriptTarget;
    void SetPlayState(bool playing) override
    {
        FakeScriptTarget::SetPlayState(playing);
        countsSeen.push_back(count);
    }
    std::vector<int> countsSeen;
};
}

TEST_F(VASDecodedActionsTest, AHeldRunCountsItsTargetUnlessTheCallerHoldsThatTarget)
{
    // The run holds a count of its target while it runs (a handler may drop the context's
    // own), and leaves it out only when its caller holds that very target for the call:
    // holding another clip is no hold of the target.
    A a;
    a.Action(0x06);  // Play
    a.Push({I::Int(7)});
    a.Return();
    VASActionBlock* block = MakeBlock(a.Bytes());
    const uint32_t length = uint32_t(a.Size());
    CountReportingTarget clip(root, "clip");
    clip.environment = &ctx;
    FakeScriptTarget other(root, "other");
    struct
    {
        const char* what;
        int entry;  // 0: Interpret, 1: held, 2: held with the target, 3: held with another clip
        int extra;  // the run's own count of its target
    } cases[] = {
        {"plain entry", 0, 1},
        {"held block", 1, 1},
        {"caller holds the target", 2, 0},
        {"caller holds another clip", 3, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (int run = 0; run < kRuns; ++run)
        {
            SCOPED_TRACE(run);
            Clear();
            ctx.SetTarget(&clip);
            clip.countsSeen.clear();
            const int before = clip.count;
            VASVariant result;
            if (c.entry == 0)
                block->Interpret(ctx, 0, length, &result, nullptr, 2);
            else
                block->InterpretHeld(ctx, 0, length, &result, nullptr, 2,
                                     c.entry == 2 ? &clip : c.entry == 3 ? &other : nullptr);
            EXPECT_EQ(result.ToNumber(ctx), 7.0);
            EXPECT_EQ(clip.countsSeen, std::vector<int>({before + c.extra}));
            EXPECT_EQ(clip.count, before);
            EXPECT_EQ(ctx.GetTarget(), &clip);
        }
    }
    Clear();
    block->Release();
}

/*
 * Assembles short ActionScript bytecode programs, runs them through the interpreter and checks
 * what they leave on the value stack and in the trace log. Table rows pair a SWF version and a
 * program builder with the expected values and trace lines; the free helpers return or extend such
 * builders, and nothing executes until the fixture loads the assembled bytes into an action block.
 * The fixture supplies the world the programs look names up in: a level-0 clip with named objects,
 * a child sprite and a button. Rows run in order against that one world, so variables set by one
 * row are still there for the next; the stack and log are cleared between them.
 */
#include "script/vm/VASInterpreter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "loader/QvxStream.h"
#include "script/vm/VASActionBlock.h"
#include "script/vm/VASActionData.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/VASScriptObject.h"
#include "tests/script/vm/ScriptFixture.h"
#include "tests/support/ActionAssembler.h"
#include "tests/support/FakeScriptRoot.h"
#include "tests/support/FakeScriptTarget.h"

namespace
{
using A = ActionAssembler;
using I = ActionAssembler::Item;

// Pushes the items and runs one action on them.
std::function<void(A&)> Op(std::vector<I> items, uint8_t code)
{
    // The items are captured by value because the builder runs later, from the test's loop, when
    // this function's arguments are gone. The first item is pushed first, so for a binary action
    // it is the left operand: items 2 and 10 under subtract give 2 - 10 = -8.
    return [items, code](A& a) {
        a.Push(items);
        a.Action(code);
    };
}

// Pushes the variable named, then the items, and runs one action.
std::function<void(A&)> OpOn(const char* name, std::vector<I> items, uint8_t code)
{
    // Only the pointer of the name is captured, so it has to outlive the row table; the string
    // literals passed here do. The variable's value ends up beneath the items, which is where
    // delete and instanceof expect the object.
    return [name, items, code](A& a) {
        a.Push({I::String(name)});
        a.GetVariable();
        // Actions with a single operand, such as typeof, pass no items; no push action is emitted
        // for them and the variable's value alone is on the stack.
        if (!items.empty())
            a.Push(items);
        a.Action(code);
    };
}

// Objects va, vb and vc whose valueOf traces "a", "b", "c" and answers 3, 4, 2, and
// whose toString traces "a:s", "b:s", "c:s" and answers "hello", "world", "!": the
// traces show which operand an action converts first.
void DefineTracingOperands(A& a)
{
    // The four arrays are read in parallel by index: va traces "a", counts as 3 and reads as
    // "hello". The differing numbers make results checkable as well as order, for example 3 - 4 =
    // -1 for subtract and 3 << 4 = 48 for shift left.
    const char* names[3] = {"va", "vb", "vc"};
    const char* tags[3] = {"a", "b", "c"};
    const int32_t values[3] = {3, 4, 2};
    const char* texts[3] = {"hello", "world", "!"};
    for (int i = 0; i < 3; ++i)
    {
        // The method body is assembled separately and embedded by DefineFunction. It traces before
        // it returns, so one conversion of the operand leaves exactly one line in the log.
        A valueOf;
        valueOf.Push({I::String(tags[i])});
        valueOf.Trace();
        valueOf.Push({I::Int(values[i])});
        valueOf.Return();
        // SetMember takes object, name and value from the stack, so the object is fetched first,
        // then the name is pushed, and the unnamed function definition leaves the function itself
        // as the value.
        a.Push({I::String(names[i])});
        a.GetVariable();
        a.Push({I::String("valueOf")});
        a.DefineFunction("", {}, valueOf);
        a.SetMember();
        // The ":s" suffix tells a string conversion from a numeric one in the log, so a row also
        // fails if an action picks the wrong kind of conversion.
        A toString;
        toString.Push({I::String(std::string(tags[i]) + ":s")});
        toString.Trace();
        toString.Push({I::String(texts[i])});
        toString.Return();
        a.Push({I::String(names[i])});
        a.GetVariable();
        a.Push({I::String("toString")});
        a.DefineFunction("", {}, toString);
        a.SetMember();
    }
}

// Runs the action on the tracing operands named, pushed in order.
std::function<void(A&)> OnTracingOperands(uint8_t code, std::vector<const char*> names = {"va", "vb"})
{
    // Defining the methods traces nothing; lines appear only once the action calls them. With va
    // and vb pushed in that order vb is on top, so a trace of "b", "a" means that the top operand
    // was converted first.
    return [code, names](A& a) {
        DefineTracingOperands(a);
        for (const char* name : names)
        {
            a.Push({I::String(name)});
            a.GetVariable();
        }
        a.Action(code);
    };
}

// Sets variable `name` to 1, deletes it as `deleter` says, then reads it back.
std::function<void(A&)> DeleteVariable(const char* name, std::function<void(A&)> deleter)
{
    // Leaves two values: the deleter's boolean at the bottom and the variable's value after it. A
    // successful delete reads as "b:true", "u", while one that left the variable alone reads as
    // "b:false", "i:1". Checking both catches an action that reports success without removing
    // anything.
    return [name, deleter](A& a) {
        a.Push({I::String(name), I::Int(1)});
        a.SetVariable();
        deleter(a);
        a.Push({I::String(name)});
        a.GetVariable();
    };
}

// plain.<member> = 1, then the deleter runs and plain.<member> is read back.
std::function<void(A&)> DeleteMember(const char* member, std::function<void(A&)> deleter)
{
    // Works like DeleteVariable, but on a member of the shared object plain. SetMember consumes
    // its three operands, so the stack holds nothing of the preparation when the deleter runs and
    // the expected list starts with the delete's own result.
    return [member, deleter](A& a) {
        a.Push({I::String("plain")});
        a.GetVariable();
        a.Push({I::String(member), I::Int(1)});
        a.SetMember();
        deleter(a);
        a.Push({I::String("plain")});
        a.GetVariable();
        a.Push({I::String(member)});
        a.GetMember();
    };
}

// Defines the empty functions F, G and I and makes inst an F (its __proto__ is
// F.prototype).
void DefineClasses(A& a)
{
    // Definitions with a name bind the function to a variable and leave nothing on the stack,
    // unlike the unnamed ones used as values. They are run again in each row that calls this
    // helper, so the row works with functions and an inst link it has just made itself.
    for (const char* name : {"F", "G", "I"})
    {
        A body;
        a.DefineFunction(name, {}, body);
    }
    // inst and "__proto__" wait on the stack as the first two operands of SetMember while F is
    // looked up and replaced by its prototype member, which becomes the third.
    a.Push({I::String("inst")});
    a.GetVariable();
    a.Push({I::String("__proto__"), I::String("F")});
    a.GetVariable();
    a.Push({I::String("prototype")});
    a.GetMember();
    a.SetMember();
}

// Pushes the values of the named variables in the order given, so the last name ends on top.
// Callers choose the order to suit the action: instanceof takes the object and then the class,
// cast takes the class and then the object.
void GetAll(A& a, std::initializer_list<const char*> names)
{
    for (const char* name : names)
    {
        a.Push({I::String(name)});
        a.GetVariable();
    }
}

// Builds the movie that the rows run in and turns the outcome of a program into plain strings that
// can be compared. One context serves as the environment of the level and both children, so
// setting the SWF version on it before a row covers them all.
class VASActionSetTest : public ScriptTest
{
protected:
    // The base set-up has to come first, since it creates the heap, atoms, runtime, log and
    // context used below. The context is initialised with level0 only after the level and its
    // children are linked, and the variables are added after that.
    void SetUp() override
    {
        ScriptTest::SetUp();
        root = new FakeScriptRoot(&Runtime(), log);
        // Installs default-constructed class services before the global object is created, so the
        // test does not depend on services set elsewhere.
        VAS_SetClassServices(VASClassServices());
        VASScriptObject* global = VASScriptObject::Create(ctx.GetLookup(), nullptr);
        Runtime().SetGlobal(global);
        // Gives up the creating reference once the runtime has been handed the object. From then
        // on the runtime's global slot is what the fixture manages, and TearDown empties it.
        global->ReleaseChecked();
        level0 = new FakeScriptTarget(root, "_level0");
        level0->environment = &ctx;
        root->levels.push_back(level0);
        sprite = new FakeScriptTarget(root, "_level0.clip");
        level0->AddChild(sprite, "clip");
        sprite->environment = &ctx;
        button = new FakeScriptTarget(root, "_level0.btn", kVASObjectButton);
        level0->AddChild(button, "btn");
        button->environment = &ctx;
        ctx.Init(level0);
        // These objects are created with no prototype argument and become variables of level0,
        // where GetVariable finds them by name. The local reference is released after each is
        // stored, leaving the level's member as the one the fixture relies on.
        for (const char* name : {"va", "vb", "vc", "plain", "inst"})
        {
            VASScriptObject* o = VASScriptObject::Create(ctx.GetLookup(), nullptr);
            VASVariant value;
            value.SetObject(o);
            level0->SetMemberRaw(ctx.GetLookup(), Atom(name), value, 0);
            o->ReleaseChecked();
        }
        // Character values: the sprite, the button and one whose character is gone.
        VASVariant clipRef, buttonRef, goneRef;
        // The three values have the same character type but are told apart by typeof: the sprite
        // answers "movieclip", the button "object", and the one holding a null character still
        // answers "movieclip".
        clipRef.SetCharacter(sprite);
        buttonRef.SetCharacter(button);
        goneRef.SetCharacter(nullptr);
        level0->SetMemberRaw(ctx.GetLookup(), Atom("clipRef"), clipRef, 0);
        level0->SetMemberRaw(ctx.GetLookup(), Atom("btnRef"), buttonRef, 0);
        level0->SetMemberRaw(ctx.GetLookup(), Atom("goneRef"), goneRef, 0);
    }
    // Undoes the set-up from the outside in. Values on the stack, the pending exception, the
    // context's target and the global object are let go first, then the clips are deleted,
    // children before their parent. The collector runs after the clips are gone and before the
    // root is deleted. The base tear-down comes last because it destroys the context, runtime,
    // collector and log that the earlier steps still use.
    void TearDown() override
    {
        ctx.GetStack().Pop(ctx.GetStack().GetTopIndex());
        // An exception value left pending by a program would otherwise outlive the clips and the
        // collection below, so it is cleared along with the stack.
        ctx.GetPendingException().SetUnset();
        ctx.SetTarget(nullptr);
        Runtime().SetGlobal(nullptr);
        delete button;
        delete sprite;
        delete level0;
        collector->Collect(nullptr);
        delete root;
        ScriptTest::TearDown();
    }

    // Loads the program as a movie's bytes would be loaded and runs it to its end on the shared
    // context. The results stay on the context's stack for StackValues to read; the caller has to
    // empty it before the next program.
    void Run(const A& a)
    {
        // The stream reads from this buffer, so the vector is kept in a local for as long as the
        // stream is in use.
        std::vector<uint8_t> bytes = a.Bytes();
        VASActionData* data = VASActionData::Create();
        QvxStream stream(bytes.data(), bytes.size(), nullptr, nullptr);
        // A failed assertion here returns from Run alone. The test's loop carries on and compares
        // whatever is on the stack, so a load failure is usually followed by mismatches for the
        // same row.
        ASSERT_TRUE(data->ReadFromStream(&stream, uint32_t(bytes.size())));
        VASActionBlock* block = new (heap) VASActionBlock(&Runtime(), data);
        // The reference from Create is dropped as soon as the block has been made over the data;
        // the block is run afterwards and then released in turn.
        data->Release();
        block->Run(ctx);
        block->Release();
    }

    // The values left on the stack, bottom first, each as type letter and text:
    // u undefined, z null, b boolean, n number, i integer, s string, o object, f function,
    // c character.
    std::vector<std::string> StackValues()
    {
        // Reads without popping, so the stack is unchanged afterwards. Slots are counted from 1 up
        // to the top index, and an empty stack, whose top index is 0, gives an empty list.
        std::vector<std::string> out;
        VASValueStack& stack = ctx.GetStack();
        for (uint32_t k = 1; k <= stack.GetTopIndex(); ++k)
        {
            const VASVariant* v = stack.At(k);
            // Copied into a std::string at once, because the atom returned by ToDebugAtom is a
            // temporary that ends with this statement.
            std::string text = v->ToDebugAtom(ctx).GetText();
            switch (v->GetType())
            {
            case kVASTypeUndefined:
                out.push_back("u");
                break;
            case kVASTypeNull:
                out.push_back("z");
                break;
            case kVASTypeBoolean:
                out.push_back("b:" + text);
                break;
            // Numbers and integers get different letters although script sees both as "number".
            // That lets rows pin the stored type: subtract must leave "n:5", while a bitwise or
            // must leave "i:15".
            case kVASTypeNumber:
                out.push_back("n:" + text);
                break;
            case kVASTypeInteger:
                out.push_back("i:" + text);
                break;
            case kVASTypeString:
                out.push_back("s:" + text);
                break;
            case kVASTypeObject:
                out.push_back("o");
                break;
            case kVASTypeFunction:
                out.push_back("f");
                break;
            case kVASTypeCharacter:
                out.push_back("c");
                break;
            // A type outside the listed ones gets a "?" that no row expects, so it shows up as a
            // readable mismatch instead of being dropped.
            default:
                out.push_back("?" + text);
                break;
            }
        }
        return out;
    }

    // Collects the trace entries of the log in order and ignores entries of other types. At most
    // one line end is removed from each, so "a\n" becomes "a" while an empty trace stays an empty
    // string and still counts as a line.
    std::vector<std::string> Traces() const
    {
        std::vector<std::string> out;
        for (const CapturingLog::Entry& e : log->entries)
            if (e.type == 34)
            {
                // The empty check has to come before back(), which must not be called on an empty
                // string.
                bool lineEnd = !e.text.empty() && e.text.back() == '\n';
                out.push_back(e.text.substr(0, lineEnd ? e.text.size() - 1 : e.text.size()));
            }
        return out;
    }

    // SetUp allocates these and TearDown deletes them explicitly. Adding a child to level0 does
    // not replace that: the button and sprite are deleted by name before their parent.
    FakeScriptRoot* root = nullptr;
    FakeScriptTarget* level0 = nullptr;
    FakeScriptTarget* sprite = nullptr;
    FakeScriptTarget* button = nullptr;
};

// One case of the table. The name labels failures, the version is set on the context before the
// program runs, and build writes the program into an empty assembler. Both expected lists are
// compared whole, so a stray extra value or trace line fails the row too.
struct ActionRow
{
    const char* name;
    uint8_t version;
    std::function<void(A&)> build;
    std::vector<std::string> stack;  // bottom first
    std::vector<std::string> traces; // the trace lines, in order
};

// This double is near 2^996 and has 53 significant bits, which makes it a whole multiple of 2^32.
// Wrapping it to 32 bits therefore gives 0, whereas clamping would give the largest integer.
const double kHuge = 1e300;

// The whole table is one test, so SetUp runs once and not per row. A new row that needs a variable
// in a known state should set it itself, and one that changes plain or inst should consider the
// rows after it.
TEST_F(VASActionSetTest, StackActionsGiveThePublishedResultsTypesAndConversionOrder)
{
    // The character takes two bytes but counts as one, so "a", this and "b" have length 3. Its
    // first byte is 195, which read as a signed byte is 195 - 256 = -61; decoded as a character it
    // is 233. The plain and mb character rows expect those two answers.
    const std::string e = "\xC3\xA9"; // "é" in UTF-8
    // Many rows sit on a boundary. 4294967297 is 2^32 + 1 and wraps to 1; a shift by 33 uses 33 -
    // 32 = 1; an unsigned shift of -1 by 28 leaves four one bits, 15. Code 256 + 67 keeps its low
    // byte 67, "C", while 256 keeps 0 and yields an empty string. Extract at -2147483648 guards
    // the step from a 1-based to a 0-based position, where subtracting one would overflow 32 bits.
    // Rows with the same program under versions 6 and 7 pin how undefined converts.
    const std::vector<ActionRow> rows = {
        // Arithmetic.
        {"add of numbers is a number", 7, Op({I::Int(1), I::Double(1.5)}, 0x47), {"n:2.5"}, {}},
        {"add with a string concatenates", 7, Op({I::Int(1), I::String("2")}, 0x47), {"s:12"}, {}},
        {"swf4 add is the same typed add", 7, Op({I::String("a"), I::Int(2)}, 0x0A), {"s:a2"}, {}},
        {"subtract of a numeric string", 7, Op({I::Int(7), I::String("2")}, 0x0B), {"n:5"}, {}},
        {"subtract of a word is NaN", 7, Op({I::String("a"), I::Int(1)}, 0x0B), {"n:NaN"}, {}},
        {"subtract pops b then a in order", 7, Op({I::Int(2), I::Int(10)}, 0x0B), {"n:-8"}, {}},
        {"multiply", 7, Op({I::Double(2.5), I::Int(4)}, 0x0C), {"n:10"}, {}},
        {"divide", 7, Op({I::Int(7), I::Int(2)}, 0x0D), {"n:3.5"}, {}},
        {"divide by zero is infinity", 7, Op({I::Int(1), I::Int(0)}, 0x0D), {"n:Infinity"}, {}},
        {"modulo keeps the sign of a", 7, Op({I::Int(-7), I::Int(3)}, 0x3F), {"n:-1"}, {}},
        {"modulo of fractions", 7, Op({I::Double(5.5), I::Int(2)}, 0x3F), {"n:1.5"}, {}},
        {"modulo by zero is NaN", 7, Op({I::Int(5), I::Int(0)}, 0x3F), {"n:NaN"}, {}},
        {"increment a number", 7, Op({I::Double(1.5)}, 0x50), {"n:2.5"}, {}},
        {"increment a string appends the digit", 7, Op({I::String("5")}, 0x50), {"s:51"}, {}},
        {"decrement converts a string", 7, Op({I::String("5")}, 0x51), {"n:4"}, {}},
        {"decrement of undefined is NaN", 7, Op({I::Undefined()}, 0x51), {"n:NaN"}, {}},
        // Conversion order through valueOf.
        {"subtract converts a then b", 7, OnTracingOperands(0x0B), {"n:-1"}, {"a", "b"}},
        {"multiply converts b then a", 7, OnTracingOperands(0x0C), {"n:12"}, {"b", "a"}},
        {"bit and converts b then a", 7, OnTracingOperands(0x60), {"i:0"}, {"b", "a"}},
        {"shift left converts b then a", 7, OnTracingOperands(0x63), {"i:48"}, {"b", "a"}},
        {"unsigned shift converts b then a", 7, OnTracingOperands(0x65), {"i:0"}, {"b", "a"}},
        {"string equals converts b then a", 7, OnTracingOperands(0x13), {"b:false"}, {"b:s", "a:s"}},
        {"string less converts b then a", 7, OnTracingOperands(0x29), {"b:true"}, {"b:s", "a:s"}},
        {"string greater converts b then a", 7, OnTracingOperands(0x68), {"b:false"}, {"b:s", "a:s"}},
        {"string add converts a then b", 7, OnTracingOperands(0x21), {"s:helloworld"}, {"a:s", "b:s"}},
        {"extract converts the length, the position, then the text", 7,
         OnTracingOperands(0x15, {"va", "vb", "vc"}), {"s:lo"}, {"c", "b", "a:s"}},
        // Bitwise and shifts.
        {"bit and truncates first", 7, Op({I::Double(5.9), I::Int(3)}, 0x60), {"i:1"}, {}},
        {"bit or", 7, Op({I::Int(12), I::Int(3)}, 0x61), {"i:15"}, {}},
        {"bit xor", 7, Op({I::Int(6), I::Int(3)}, 0x62), {"i:5"}, {}},
        {"bit and of huge wraps modulo 2^32", 7, Op({I::Double(4294967297.0), I::Int(-1)}, 0x60), {"i:1"}, {}},
        {"bit or of NaN is 0", 7, Op({I::String("x"), I::Int(0)}, 0x61), {"i:0"}, {}},
        {"shift left by 33 shifts by 1", 7, Op({I::Int(1), I::Int(33)}, 0x63), {"i:2"}, {}},
        {"shift left into the sign bit", 7, Op({I::Int(1), I::Int(31)}, 0x63), {"i:-2147483648"}, {}},
        {"shift right keeps the sign", 7, Op({I::Int(-8), I::Int(1)}, 0x64), {"i:-4"}, {}},
        {"unsigned shift of -1 by 0 stays all ones", 7, Op({I::Int(-1), I::Int(0)}, 0x65), {"i:-1"}, {}},
        {"unsigned shift of -1 by 28", 7, Op({I::Int(-1), I::Int(28)}, 0x65), {"i:15"}, {}},
        {"to integer truncates toward zero", 7, Op({I::Double(-2.7)}, 0x18), {"i:-2"}, {}},
        {"to integer of huge wraps", 7, Op({I::Double(kHuge)}, 0x18), {"i:0"}, {}},
        // Logic.
        {"and", 7, Op({I::Int(1), I::String("")}, 0x10), {"b:false"}, {}},
        {"and of truths", 7, Op({I::Int(1), I::Bool(true)}, 0x10), {"b:true"}, {}},
        {"or", 7, Op({I::Int(0), I::Int(2)}, 0x11), {"b:true"}, {}},
        {"or of falsehoods", 7, Op({I::Null(), I::Int(0)}, 0x11), {"b:false"}, {}},
        {"not flips a boolean", 7, Op({I::Bool(true)}, 0x12), {"b:false"}, {}},
        {"not of undefined is true", 7, Op({I::Undefined()}, 0x12), {"b:true"}, {}},
        {"not of a number", 7, Op({I::Int(3)}, 0x12), {"b:false"}, {}},
        {"not of zero", 7, Op({I::Double(0.0)}, 0x12), {"b:true"}, {}},
        // Comparison and equality.
        {"less of numbers", 7, Op({I::Int(1), I::Int(2)}, 0x48), {"b:true"}, {}},
        {"less is not less-or-equal", 7, Op({I::Int(2), I::Int(2)}, 0x48), {"b:false"}, {}},
        {"less of strings by bytes", 7, Op({I::String("B"), I::String("a")}, 0x48), {"b:true"}, {}},
        {"less with NaN has no answer", 7, Op({I::String("x"), I::Int(2)}, 0x48), {"u"}, {}},
        {"less with undefined in swf6 reads it as 0", 6, Op({I::Undefined(), I::Int(1)}, 0x48), {"b:true"}, {}},
        {"less with undefined in swf7 has no answer", 7, Op({I::Undefined(), I::Int(1)}, 0x48), {"u"}, {}},
        {"swf4 less is the same compare", 7, Op({I::Int(3), I::Int(2)}, 0x0F), {"b:false"}, {}},
        {"greater", 7, Op({I::Int(3), I::Int(2)}, 0x67), {"b:true"}, {}},
        {"greater of equal values", 7, Op({I::Int(2), I::Int(2)}, 0x67), {"b:false"}, {}},
        {"loose equality of number and string", 7, Op({I::Int(1), I::String("1")}, 0x49), {"b:true"}, {}},
        {"loose equality of null and undefined", 7, Op({I::Null(), I::Undefined()}, 0x49), {"b:true"}, {}},
        {"loose inequality", 7, Op({I::Int(1), I::Int(2)}, 0x0E), {"b:false"}, {}},
        {"strict equality of integer and number", 7, Op({I::Int(1), I::Double(1.0)}, 0x66), {"b:true"}, {}},
        {"strict equality of number and string", 7, Op({I::Int(1), I::String("1")}, 0x66), {"b:false"}, {}},
        {"strict equality of null and undefined", 7, Op({I::Null(), I::Undefined()}, 0x66), {"b:false"}, {}},
        // Strings.
        {"string equals", 7, Op({I::String("ab"), I::String("ab")}, 0x13), {"b:true"}, {}},
        {"string equals is case-sensitive", 7, Op({I::String("ab"), I::String("AB")}, 0x13), {"b:false"}, {}},
        {"string equals of a number and its text", 7, Op({I::Int(12), I::String("12")}, 0x13), {"b:true"}, {}},
        {"string less by bytes", 7, Op({I::String("abc"), I::String("abd")}, 0x29), {"b:true"}, {}},
        {"string less compares text not numbers", 7, Op({I::Int(10), I::Int(9)}, 0x29), {"b:true"}, {}},
        {"string greater", 7, Op({I::String("b"), I::String("a")}, 0x68), {"b:true"}, {}},
        {"string greater of equal texts", 7, Op({I::String("a"), I::String("a")}, 0x68), {"b:false"}, {}},
        {"string add", 7, Op({I::Int(1), I::Int(2)}, 0x21), {"s:12"}, {}},
        {"string add of undefined in swf7", 7, Op({I::Undefined(), I::String("x")}, 0x21), {"s:undefinedx"}, {}},
        {"string add of undefined in swf6 is empty", 6, Op({I::Undefined(), I::String("x")}, 0x21), {"s:x"}, {}},
        {"string length counts characters", 7, Op({I::String("a" + e + "b")}, 0x14), {"i:3"}, {}},
        {"mb string length as well", 7, Op({I::String(e + e)}, 0x31), {"i:2"}, {}},
        {"string length of a number", 7, Op({I::Double(1.5)}, 0x14), {"i:3"}, {}},
        {"extract from a 1-based position", 7, Op({I::String("hello"), I::Int(2), I::Int(3)}, 0x15), {"s:ell"}, {}},
        {"extract from position 0 starts at the beginning", 7, Op({I::String("hello"), I::Int(0), I::Int(2)}, 0x15),
         {"s:he"}, {}},
        {"extract with a negative length takes the rest", 7,
         Op({I::String("hello"), I::Int(3), I::Int(-1)}, 0x15), {"s:llo"}, {}},
        {"extract past the end takes the rest", 7, Op({I::String("hello"), I::Int(4), I::Int(99)}, 0x15), {"s:lo"}, {}},
        {"extract from past the end is empty", 7, Op({I::String("hello"), I::Int(9), I::Int(2)}, 0x15), {"s:"}, {}},
        {"extract of length 0 is empty", 7, Op({I::String("hello"), I::Int(1), I::Int(0)}, 0x15), {"s:"}, {}},
        {"extract at the lowest position", 7,
         Op({I::String("hello"), I::Double(-2147483648.0), I::Int(1)}, 0x15), {"s:h"}, {}},
        {"mb extract counts characters", 7, Op({I::String(e + "x" + e), I::Int(2), I::Int(2)}, 0x35),
         {"s:x" + e}, {}},
        {"char to ascii", 7, Op({I::String("A")}, 0x32), {"i:65"}, {}},
        {"char to ascii of a UTF-8 lead byte is negative", 7, Op({I::String(e)}, 0x32), {"i:-61"}, {}},
        {"char to ascii of empty is 0", 7, Op({I::String("")}, 0x32), {"i:0"}, {}},
        {"mb char to ascii decodes", 7, Op({I::String(e)}, 0x36), {"i:233"}, {}},
        {"mb char to ascii of empty is 0", 7, Op({I::String("")}, 0x36), {"i:0"}, {}},
        {"ascii to char", 7, Op({I::Int(66)}, 0x33), {"s:B"}, {}},
        {"ascii to char keeps the low byte", 7, Op({I::Int(256 + 67)}, 0x33), {"s:C"}, {}},
        {"ascii to char of 256 is empty", 7, Op({I::Int(256)}, 0x33), {"s:"}, {}},
        {"mb ascii to char encodes", 7, Op({I::Int(233)}, 0x37), {"s:" + e}, {}},
        {"mb ascii to char keeps 16 bits", 7, Op({I::Int(0x10041)}, 0x37), {"s:A"}, {}},
        // Conversions.
        {"to number of a string", 7, Op({I::String("12.5")}, 0x4A), {"n:12.5"}, {}},
        {"to number of undefined in swf6 is 0", 6, Op({I::Undefined()}, 0x4A), {"n:0"}, {}},
        {"to number of undefined in swf7 is NaN", 7, Op({I::Undefined()}, 0x4A), {"n:NaN"}, {}},
        {"to number of a word", 7, Op({I::String("zz")}, 0x4A), {"n:NaN"}, {}},
        {"to string of a number", 7, Op({I::Double(0.5)}, 0x4B), {"s:0.5"}, {}},
        {"to string of undefined in swf7", 7, Op({I::Undefined()}, 0x4B), {"s:undefined"}, {}},
        {"to string of undefined in swf6 is empty", 6, Op({I::Undefined()}, 0x4B), {"s:"}, {}},
        {"to string of a boolean", 7, Op({I::Bool(false)}, 0x4B), {"s:false"}, {}},
        // Stack shuffles.
        {"push duplicate copies the top", 7, Op({I::Int(1), I::String("x")}, 0x4C), {"i:1", "s:x", "s:x"}, {}},
        {"stack swap exchanges the top two", 7, Op({I::Int(1), I::Int(2), I::String("x")}, 0x4D),
         {"i:1", "s:x", "i:2"}, {}},
        // TypeOf.
        {"typeof undefined", 7, Op({I::Undefined()}, 0x44), {"s:undefined"}, {}},
        {"typeof null", 7, Op({I::Null()}, 0x44), {"s:null"}, {}},
        {"typeof boolean", 7, Op({I::Bool(true)}, 0x44), {"s:boolean"}, {}},
        {"typeof integer", 7, Op({I::Int(3)}, 0x44), {"s:number"}, {}},
        {"typeof number", 7, Op({I::Double(0.5)}, 0x44), {"s:number"}, {}},
        {"typeof string", 7, Op({I::String("")}, 0x44), {"s:string"}, {}},
        {"typeof object", 7, OpOn("plain", {}, 0x44), {"s:object"}, {}},
        {"typeof sprite", 7, OpOn("clipRef", {}, 0x44), {"s:movieclip"}, {}},
        {"typeof button", 7, OpOn("btnRef", {}, 0x44), {"s:object"}, {}},
        {"typeof a character that is gone", 7, OpOn("goneRef", {}, 0x44), {"s:movieclip"}, {}},
        {"typeof function", 7,
         [](A& a) {
             A body;
             a.DefineFunction("", {}, body);
             a.Action(0x44);
         },
         {"s:function"}, {}},
        // Delete and Delete2.
        {"delete a member of an object", 7, DeleteMember("m1", [](A& a) {
             // Delete takes the owner below and the member name on top.
             a.Push({I::String("plain")});
             a.GetVariable();
             a.Push({I::String("m1")});
             a.Action(0x3A);
         }),
         {"b:true", "u"}, {}},
        {"delete of a missing member is false", 7, OpOn("plain", {I::String("none")}, 0x3A), {"b:false"}, {}},
        {"swf6 delete on undefined deletes the variable", 6, DeleteVariable("v6", [](A& a) {
             // With undefined as the owner, version 6 falls back to deleting a variable of that
             // name. The next row runs the same program under version 7, where the answer is false
             // and the variable keeps its 1.
             a.Push({I::Undefined(), I::String("v6")});
             a.Action(0x3A);
         }),
         {"b:true", "u"}, {}},
        {"swf7 delete on undefined leaves the variable", 7, DeleteVariable("v7", [](A& a) {
             a.Push({I::Undefined(), I::String("v7")});
             a.Action(0x3A);
         }),
         {"b:false", "i:1"}, {}},
        {"delete2 of a variable", 7, DeleteVariable("w", [](A& a) {
             a.Push({I::String("w")});
             a.Action(0x3B);
         }),
         {"b:true", "u"}, {}},
        {"delete2 of a dotted path deletes the last name", 7, DeleteMember("m2", [](A& a) {
             a.Push({I::String("plain.m2")});
             a.Action(0x3B);
         }),
         {"b:true", "u"}, {}},
        {"delete2 of a slashed path", 7, DeleteVariable("sv", [](A& a) {
             // The part before the colon is a clip path and the part after it a variable name. The
             // slash alone means the root level, which is level0, where DeleteVariable has just
             // set sv.
             a.Push({I::String("/:sv")});
             a.Action(0x3B);
         }),
         {"b:true", "u"}, {}},
        {"delete2 of a missing name is false", 7, Op({I::String("nowhere")}, 0x3B), {"b:false"}, {}},
        {"delete2 through a missing owner is false", 7, Op({I::String("nothing.x")}, 0x3B), {"b:false"}, {}},
        // InstanceOf.
        {"instanceof follows the prototype chain", 7,
         [](A& a) {
             A body;
             a.DefineFunction("F", {}, body);
             a.Push({I::String("inst")});
             a.GetVariable();
             a.Push({I::String("__proto__"), I::String("F")});
             a.GetVariable();
             a.Push({I::String("prototype")});
             a.GetMember();
             a.SetMember();
             // The object goes below the class. inst now has F.prototype as its direct prototype
             // and gives true; plain, tested next against the same F, has no such link and gives
             // false.
             a.Push({I::String("inst")});
             a.GetVariable();
             a.Push({I::String("F")});
             a.GetVariable();
             a.Action(0x54);
             a.Push({I::String("plain")});
             a.GetVariable();
             a.Push({I::String("F")});
             a.GetVariable();
             a.Action(0x54);
         },
         {"b:true", "b:false"}, {}},
        {"cast answers the object or null", 7,
         [](A& a) {
             DefineClasses(a);
             // inst is linked to F.prototype, so the first cast hands the object itself back. It
             // has no link to G, so the second answers null and not false, which is the difference
             // from instanceof.
             GetAll(a, {"F", "inst"});
             a.Action(0x2B);
             GetAll(a, {"G", "inst"});
             a.Action(0x2B);
         },
         {"o", "z"}, {}},
        {"extends makes instances of the subclass instances of the superclass", 7,
         [](A& a) {
             // Taken before extends runs, this first answer of false shows that the later true
             // comes from the action and not from how the classes were defined.
             DefineClasses(a);
             GetAll(a, {"inst", "G"});
             a.Action(0x54);
             // The subclass goes below and the superclass on top. Extends gives F another
             // prototype object, so inst, still linked to the earlier one, has to be linked again
             // before the second check.
             GetAll(a, {"F", "G"});
             a.Action(0x69);
             // The new F.prototype inherits from G.prototype.
             a.Push({I::String("inst")});
             a.GetVariable();
             a.Push({I::String("__proto__"), I::String("F")});
             a.GetVariable();
             a.Push({I::String("prototype")});
             a.GetMember();
             a.SetMember();
             GetAll(a, {"inst", "G"});
             a.Action(0x54);
         },
         {"b:false", "b:true"}, {}},
        {"implements lets a cast to the interface succeed", 7,
         [](A& a) {
             DefineClasses(a);
             GetAll(a, {"I", "inst"});
             a.Action(0x2B);
             // The 7 is a marker beneath the action's operands. Implements should take the class
             // F, the count 1 and one interface; finding "i:7" afterwards shows that it popped no
             // further than the count allows.
             a.Push({I::Int(7)});
             GetAll(a, {"I"});
             a.Push({I::Int(1)});
             GetAll(a, {"F"});
             a.Action(0x2C);
             GetAll(a, {"I", "inst"});
             a.Action(0x2B);
         },
         {"z", "i:7", "o"}, {}},
        {"implements with a count past the stack uses what is there", 7,
         [](A& a) {
             DefineClasses(a);
             GetAll(a, {"I"});
             a.Push({I::Int(1000)});
             GetAll(a, {"F"});
             a.Action(0x2C);
             GetAll(a, {"I", "inst"});
             a.Action(0x2B);
         },
         {"o"}, {}},
        {"instanceof of a non-object is false", 7, OpOn("plain", {I::Int(3)}, 0x54), {"b:false"}, {}},
    };

    // Version, log and stack are the state reset per row. The checks use EXPECT, which does not
    // leave the loop, so the final pop is reached after a mismatch as well and one failing row
    // does not spill its values into the next.
    for (const ActionRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        ctx.SetLookup(&Runtime(), row.version);
        // Cleared before the program runs so that Traces returns this row's lines alone.
        log->entries.clear();
        A a;
        row.build(a);
        Run(a);
        EXPECT_EQ(StackValues(), row.stack);
        EXPECT_EQ(Traces(), row.traces);
        ctx.GetStack().Pop(ctx.GetStack().GetTopIndex());
    }
}
}

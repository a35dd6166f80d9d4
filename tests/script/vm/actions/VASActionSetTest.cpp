/*
 * Runs small assembled scripts through real action blocks and compares what they leave behind with
 * tables of expected results. A row's builder writes actions into an assembler, Run turns the
 * bytes into a block and executes it on the fixture's context, and helpers then read the value
 * stack, the trace lines, or the calls recorded by fake clips and a fake root. The SWF version is
 * set on the context before each row, as many results depend on it. The context, the clips and
 * their variables are shared by the rows of a test, so the stack must be emptied after each run.
 */
#include "script/vm/VASInterpreter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "loader/stream/QvxStream.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/actions/VASActionBlock.h"
#include "script/vm/actions/VASActionData.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASProtoObject.h"
#include "script/vm/objects/VASScriptObject.h"
#include "tests/script/vm/ScriptFixture.h"
#include "tests/support/fakes/FakeScriptRoot.h"
#include "tests/support/fakes/FakeScriptTarget.h"
#include "tests/support/swf/ActionAssembler.h"

namespace
{
using A = ActionAssembler;
using I = ActionAssembler::Item;

// Pushes the items and runs one action on them.
std::function<void(A&)> Op(std::vector<I> items, uint8_t code)
{
    // The items are copied into the closure, because the row's function runs long after the
    // argument list is gone. The last item ends up on top of the stack and is the action's
    // right-hand operand: {2, 10} with subtract gives -8.
    return [items, code](A& a) {
        a.Push(items);
        a.Action(code);
    };
}

// Pushes the variable named, then the items, and runs one action.
std::function<void(A&)> OpOn(const char* name, std::vector<I> items, uint8_t code)
{
    // The name is captured as a bare pointer, so callers must pass a string literal or something
    // else that outlives the row. The named value lies under the items, as the object under a
    // member name does for delete.
    return [name, items, code](A& a) {
        a.Push({I::String(name)});
        a.GetVariable();
        // Actions such as typeof take the variable alone; for them no second push record is
        // written.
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
    const char* names[3] = {"va", "vb", "vc"};
    const char* tags[3] = {"a", "b", "c"};
    // The values make results easy to trace: va - vb is 3 - 4 = -1, va * vb is 12, and va shifted
    // left by vb is 3 * 16 = 48.
    const int32_t values[3] = {3, 4, 2};
    const char* texts[3] = {"hello", "world", "!"};
    for (int i = 0; i < 3; ++i)
    {
        // The trace comes before the return, so a line is logged at the moment of conversion. An
        // action that converts an operand twice would show its tag twice.
        A valueOf;
        valueOf.Push({I::String(tags[i])});
        valueOf.Trace();
        valueOf.Push({I::Int(values[i])});
        valueOf.Return();
        // SetMember takes object, name and value in that order from the bottom. DefineFunction
        // with an empty name binds no variable but leaves the function on the stack, where it
        // serves as the value.
        a.Push({I::String(names[i])});
        a.GetVariable();
        a.Push({I::String("valueOf")});
        a.DefineFunction("", {}, valueOf);
        a.SetMember();
        A toString;
        // The ":s" suffix tells a text conversion from a numeric one. Extract shows both in one
        // row: "c" and "b" for the length and the position, then "a:s" for the text.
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
    return [code, names](A& a) {
        // The functions are written again on each run, onto the objects the fixture put on level0,
        // so a row does not depend on an earlier one having defined them.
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
    // Two values are left for the row to check: the delete action's own answer and then the
    // variable as read afterwards. A delete that worked gives true and undefined; one that left
    // the variable alone gives false and the integer 1.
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
    // Works as DeleteVariable does, but on a member of the shared object "plain". The read at the
    // end proves that the member is gone and not just that the action answered true.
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
    for (const char* name : {"F", "G", "I"})
    {
        // An empty body is enough, since these rows look at prototypes and not at what the
        // functions do. Defining them again also gives each row new prototype objects, undoing
        // what an extends or implements action in an earlier row did.
        A body;
        a.DefineFunction(name, {}, body);
    }
    // Builds inst.__proto__ = F.prototype: the object and the member name go first and stay on the
    // stack while F is looked up and its prototype read on top of them, and SetMember then takes
    // all three.
    a.Push({I::String("inst")});
    a.GetVariable();
    a.Push({I::String("__proto__"), I::String("F")});
    a.GetVariable();
    a.Push({I::String("prototype")});
    a.GetMember();
    a.SetMember();
}

// An Array stand-in: object type 7 whose elements are the members "0", "1"... and whose
// "length" follows the largest element written through the grow service.
class ArrayStandIn : public VASScriptObject
{
public:
    using VASScriptObject::VASScriptObject;
    int GetObjectType() const override { return kVASObjectArray; }
};

// Element writes that reached the grow service, as "index=value"; the service has no run
// context, so the fixture names the runtime.
std::vector<std::string> g_grownElements;
// Set in SetUp and cleared in TearDown; StandInGrow may run only between the two, since it makes
// its lookup from this pointer.
VASRuntime* g_growRuntime = nullptr;

// Stores the element as a member named by its index, raises "length" when needed and records the
// write. Writing "e" at index 4 of an empty array leaves length 5 and the record "4=e".
void StandInGrow(VASScriptObject* array, uint32_t index, const VASVariant& value)
{
    VASLookupContext lookup{g_growRuntime, 7};
    array->SetMemberRaw(lookup, lookup.Intern(std::to_string(index).c_str()), value, 0);
    VASVariant length;
    array->GetMemberRaw(lookup, lookup.Intern("length"), &length);
    // The length moves only when the index is at or past it, so writing inside the array keeps it.
    // A length that is missing or is not an integer is replaced too.
    if (length.GetType() != kVASTypeInteger || uint32_t(length.GetInt()) <= index)
        array->SetMemberRaw(lookup, lookup.Intern("length"), VASVariant(int32_t(index + 1)), 0);
    // Only texts are recorded by value; another type shows as "?", so a row that wants to see its
    // value in the events must write a string.
    std::string text = value.IsString() ? value.GetAtom().GetText() : "?";
    g_grownElements.push_back(std::to_string(index) + "=" + text);
}

// Copies the call's arguments to the members "0", "1" and so on and sets "length" to their number.
// An empty argument list gives an array of length 0, which the grow rows start from.
void StandInArrayFromArgs(const VASCallInfo& info)
{
    VASRuntime* runtime = info.ctx.GetRuntime();
    ArrayStandIn* array = new (runtime->GetHeap()) ArrayStandIn(runtime->GetCollector(), nullptr);
    const VASLookupContext& lookup = info.ctx.GetLookup();
    for (uint32_t i = 0; i < info.argCount; ++i)
        array->SetMemberRaw(lookup, lookup.Intern(std::to_string(i).c_str()), info.Arg(i), 0);
    array->SetMemberRaw(lookup, lookup.Intern("length"), VASVariant(int32_t(info.argCount)), 0);
    info.result->SetObject(array);
    // The result holds the array from here on, so the reference from its creation is given up;
    // kept, it would leave the object alive after the test.
    array->ReleaseChecked();
}

void GetAll(A& a, std::initializer_list<const char*> names)
{
    // The values are pushed in the order of the names, the last one on top. Rows rely on this
    // where an action tells its operands apart by position, such as class below object for a cast.
    for (const char* name : names)
    {
        a.Push({I::String(name)});
        a.GetVariable();
    }
}

// Builds the scene the scripts run in: a root with one level, a clip, a button and a child with a
// colon in its name, plus variables holding plain objects and character values. It also offers Run
// and the readers that turn the outcome into comparable texts.
class VASActionSetTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        root = new FakeScriptRoot(&Runtime(), log);
        VASClassServices services;
        services.newArrayFromArgs = StandInArrayFromArgs;
        services.arraySetElementGrow = StandInGrow;
        VAS_SetClassServices(services);
        g_growRuntime = &Runtime();
        g_grownElements.clear();
        // The runtime keeps the global object once it is set, so the local reference is released
        // at once; TearDown drops the runtime's hold by setting null.
        VASScriptObject* global = VASScriptObject::Create(ctx.GetLookup(), nullptr);
        Runtime().SetGlobal(global);
        global->ReleaseChecked();
        // The root's level list and the child links are what paths such as "/clip" or
        // "_level0.clip" are resolved through. The clips are deleted by hand in TearDown, children
        // before their level.
        level0 = new FakeScriptTarget(root, "_level0");
        level0->environment = &ctx;
        root->levels.push_back(level0);
        sprite = new FakeScriptTarget(root, "_level0.clip");
        level0->AddChild(sprite, "clip");
        sprite->environment = &ctx;
        // The button type gives the rows a target without a timeline: a frame call on it fails
        // with an error, and typeof answers "object" where a sprite answers "movieclip".
        button = new FakeScriptTarget(root, "_level0.btn", kVASObjectButton);
        level0->AddChild(button, "btn");
        button->environment = &ctx;
        colonChild = new FakeScriptTarget(root, "_level0.a:b");
        level0->AddChild(colonChild, "a:b");
        // Makes level0 the entry target, the one an empty tellTarget name returns to and the one
        // the scene test expects to be current after each run.
        ctx.Init(level0);
        for (const char* name : {"va", "vb", "vc", "plain", "inst"})
        {
            // Each name gets an object of its own. The variable on level0 keeps it alive after the
            // local reference is released.
            VASScriptObject* o = VASScriptObject::Create(ctx.GetLookup(), nullptr);
            VASVariant value;
            value.SetObject(o);
            level0->SetMemberRaw(ctx.GetLookup(), Atom(name), value, 0);
            o->ReleaseChecked();
        }
        // Character values: the sprite, the button and one whose character is gone.
        VASVariant clipRef, buttonRef, goneRef;
        clipRef.SetCharacter(sprite);
        buttonRef.SetCharacter(button);
        // A null character still leaves a value of character type, which stands for a clip that no
        // longer exists: typeof says "movieclip" while its target path is undefined.
        goneRef.SetCharacter(nullptr);
        level0->SetMemberRaw(ctx.GetLookup(), Atom("clipRef"), clipRef, 0);
        level0->SetMemberRaw(ctx.GetLookup(), Atom("btnRef"), buttonRef, 0);
        level0->SetMemberRaw(ctx.GetLookup(), Atom("goneRef"), goneRef, 0);
    }
    void TearDown() override
    {
        // What may still refer to scripts or clips is cleared first: the stack, a pending
        // exception, the current target and the global object. Only then are the clips deleted,
        // and the collector runs after that to take objects that hold each other. The root goes
        // after the clips because they were built on it.
        ctx.GetStack().Pop(ctx.GetStack().GetTopIndex());
        ctx.GetPendingException().SetUnset();
        ctx.SetTarget(nullptr);
        Runtime().SetGlobal(nullptr);
        delete colonChild;
        delete button;
        delete sprite;
        delete level0;
        collector->Collect(nullptr);
        delete root;
        VAS_SetClassServices(VASClassServices());
        g_growRuntime = nullptr;
        ScriptTest::TearDown();
    }

    // Turns the assembled actions into data and a block and runs the block to its end on the
    // shared context. What the script leaves on the stack stays there for the caller to read and
    // to pop.
    void Run(const A& a)
    {
        std::vector<uint8_t> bytes = a.Bytes();
        VASActionData* data = VASActionData::Create();
        QvxStream stream(bytes.data(), bytes.size(), nullptr, nullptr);
        ASSERT_TRUE(data->ReadFromStream(&stream, uint32_t(bytes.size())));
        VASActionBlock* block = new (heap) VASActionBlock(&Runtime(), data);
        // The block holds its own reference to the data, so this one can go before the run;
        // releasing the block afterwards then lets go of the bytes too.
        data->Release();
        block->Run(ctx);
        block->Release();
    }

    // Runs each row's code alone in a context of the row's version and compares the
    // stack it leaves and what it traced.
    template <class Row>
    void ExpectRows(const std::vector<Row>& rows)
    {
        // A row is isolated in its version, its log entries and its stack, but not in its
        // variables: names that one row sets on level0 are still there for the next. A new row
        // should define what it reads and use a fresh name where it needs one to be missing.
        for (const Row& row : rows)
        {
            SCOPED_TRACE(row.name);
            ctx.SetLookup(&Runtime(), row.version);
            log->entries.clear();
            A a;
            row.build(a);
            Run(a);
            EXPECT_EQ(StackValues(), row.stack);
            EXPECT_EQ(Traces(), row.traces);
            // Without this, the values of one row would show up at the bottom of the next row's
            // result.
            ctx.GetStack().Pop(ctx.GetStack().GetTopIndex());
        }
    }

    // The values left on the stack, bottom first, each as type letter and text:
    // u undefined, z null, b boolean, n number, i integer, s string, o object, f function,
    // c character.
    std::vector<std::string> StackValues()
    {
        std::vector<std::string> out;
        VASValueStack& stack = ctx.GetStack();
        // Index 0 is the stack's undefined bottom value and no result of a script, so reading
        // starts at 1; an empty stack gives an empty list.
        for (uint32_t k = 1; k <= stack.GetTopIndex(); ++k)
        {
            const VASVariant* v = stack.At(k);
            std::string text = v->ToDebugAtom(ctx).GetText();
            // The type letter matters as much as the text: "i:3" and "n:3" are different results,
            // so a row also fails when an action answers the right number in the wrong type.
            // Undefined, null, objects, functions and characters show their letter alone.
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
            default:
                // A type without a letter still appears, so an unexpected value makes the
                // comparison fail visibly and is not skipped.
                out.push_back("?" + text);
                break;
            }
        }
        return out;
    }

    std::vector<std::string> Traces() const
    {
        std::vector<std::string> out;
        for (const CapturingLog::Entry& e : log->entries)
            if (e.type == 34)
            {
                // A single line end is cut off if the entry has one, so that rows can state the
                // bare trace text; an empty entry must be tested first, since back() needs a
                // character.
                bool lineEnd = !e.text.empty() && e.text.back() == '\n';
                out.push_back(e.text.substr(0, lineEnd ? e.text.size() - 1 : e.text.size()));
            }
        return out;
    }

    // What the run asked of the clips and the root, then the script errors (E:) and
    // warnings (W:) it logged, in that order.
    std::vector<std::string> Events() const
    {
        std::vector<std::string> out;
        // Events are grouped by source and not by time. A script that stops the clip and then
        // plays level0 is listed as "_level0: play" before "_level0.clip: stop", so expected lists
        // must follow the order of the targets here; within one target the calls keep their order.
        for (FakeScriptTarget* target : {level0, sprite, button, colonChild})
            for (const std::string& call : target->calls)
                out.push_back(std::string(target->GetTargetPath().GetText()) + ": " + call);
        for (const std::string& load : root->loads)
            out.push_back("load " + load);
        for (const std::string& command : root->fsCommands)
            out.push_back("fscommand " + command);
        for (const std::string& drag : root->drags)
            out.push_back("drag " + drag);
        // This is the state after the run, unlike the recorded drag calls above: a drag that was
        // ended leaves its "drag" line but no "dragging" line.
        if (root->dragged)
            out.push_back(std::string("dragging ") + root->dragged->GetTargetPath().GetText());
        if (root->soundStops)
            out.push_back("sounds stopped " + std::to_string(root->soundStops));
        // An element write appears here only if it went through the grow service, which lets a row
        // show that a negative index was stored as an ordinary member.
        for (const std::string& element : g_grownElements)
            out.push_back("grow " + element);
        for (const CapturingLog::Entry& e : log->entries)
            if (e.type == kQvxLogScriptError || e.type == kQvxLogScriptWarning)
            {
                bool lineEnd = !e.text.empty() && e.text.back() == '\n';
                out.push_back((e.type == kQvxLogScriptError ? "E: " : "W: ") +
                              e.text.substr(0, lineEnd ? e.text.size() - 1 : e.text.size()));
            }
        return out;
    }

    // Every clip back at frame 3 (0-based), playing, no properties, at a timeline depth
    // but the child "a:b", which a script made; the root's records empty.
    void ResetScene()
    {
        // The fakes outlive the rows, so their records and state are put back before each one.
        // Starting at frame 3 makes the next frame 4 and the previous frame 2, so both directions
        // differ from the starting frame.
        for (FakeScriptTarget* target : {level0, sprite, button, colonChild})
        {
            target->calls.clear();
            target->currentFrame = 3;
            target->playing = true;
            // The depth decides whether RemoveSprite acts: the clip at depth 1 is kept with a
            // warning, while "a:b" at 16385 is removed.
            target->depth = target == colonChild ? 16385 : 1;
            for (VASVariant& property : target->properties)
                property.SetUndefined();
        }
        root->loads.clear();
        root->fsCommands.clear();
        root->drags.clear();
        root->dragged = nullptr;
        root->soundStops = 0;
        g_grownElements.clear();
        // Errors and warnings are part of the compared events, so entries of earlier rows must not
        // remain.
        log->entries.clear();
    }

    FakeScriptRoot* root = nullptr;
    FakeScriptTarget* level0 = nullptr;
    FakeScriptTarget* sprite = nullptr;
    FakeScriptTarget* button = nullptr;
    FakeScriptTarget* colonChild = nullptr;  // a child whose instance name holds a ':'
};

struct ActionRow
{
    const char* name;
    // Set as the context's version before the run. It decides, for example, whether undefined
    // becomes an empty text (6) or the text "undefined" (7).
    uint8_t version;
    // Writes the row's actions into an empty assembler; it runs once per row, just before the
    // script does.
    std::function<void(A&)> build;
    std::vector<std::string> stack;  // bottom first
    std::vector<std::string> traces; // the trace lines, in order
};

// Far outside the 32-bit range, and a multiple of 2^32, so conversion to an integer modulo 2^32
// gives 0.
const double kHuge = 1e300;

TEST_F(VASActionSetTest, StackActionsGiveThePublishedResultsTypesAndConversionOrder)
{
    const std::string e = "\xC3\xA9"; // "é" in UTF-8
    // The rows pin type, value and order of conversion together. Integers added give a number, so
    // 2147483647 + 1 is 2147483648 and does not wrap, while the bit actions answer integers and do
    // wrap: 4294967297 and -1 combine to 1. Shift counts use their low five bits, so 33 shifts by
    // 1. Rows with traces are there to catch an action that reads its operands in the other order,
    // which the result alone would not show.
    const std::vector<ActionRow> rows = {
        // Arithmetic.
        {"add of numbers is a number", 7, Op({I::Int(1), I::Double(1.5)}, 0x47), {"n:2.5"}, {}},
        {"add with a string concatenates", 7, Op({I::Int(1), I::String("2")}, 0x47), {"s:12"}, {}},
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
        {"increment converts a string to a number", 7, Op({I::String("5")}, 0x50), {"n:6"}, {}},
        {"increment of undefined is NaN", 7, Op({I::Undefined()}, 0x50), {"n:NaN"}, {}},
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
        {"greater", 7, Op({I::Int(3), I::Int(2)}, 0x67), {"b:true"}, {}},
        {"greater of equal values", 7, Op({I::Int(2), I::Int(2)}, 0x67), {"b:false"}, {}},
        {"loose equality of number and string", 7, Op({I::Int(1), I::String("1")}, 0x49), {"b:true"}, {}},
        {"loose equality of null and undefined", 7, Op({I::Null(), I::Undefined()}, 0x49), {"b:true"}, {}},
        {"loose inequality", 7, Op({I::Int(1), I::Int(2)}, 0x49), {"b:false"}, {}},
        {"strict equality of integer and number", 7, Op({I::Int(1), I::Double(1.0)}, 0x66), {"b:true"}, {}},
        {"strict equality of number and string", 7, Op({I::Int(1), I::String("1")}, 0x66), {"b:false"}, {}},
        {"strict equality of null and undefined", 7, Op({I::Null(), I::Undefined()}, 0x66), {"b:false"}, {}},
        // Two numbers take the direct path; NaN must answer as the general comparison does.
        {"less of a NaN number has no answer", 7, Op({I::Double(std::nan("")), I::Int(1)}, 0x48), {"u"}, {}},
        {"greater of a NaN number has no answer", 7, Op({I::Int(1), I::Double(std::nan(""))}, 0x67), {"u"}, {}},
        {"loose equality of two NaN numbers", 7, Op({I::Double(std::nan("")), I::Double(std::nan(""))}, 0x49),
         {"b:true"}, {}},
        {"strict equality of two NaN numbers", 7, Op({I::Double(std::nan("")), I::Double(std::nan(""))}, 0x66),
         {"b:true"}, {}},
        {"loose equality of NaN and 0", 7, Op({I::Double(std::nan("")), I::Int(0)}, 0x49), {"b:false"}, {}},
        {"modulo of numbers by zero is NaN", 7, Op({I::Double(2.5), I::Double(0.0)}, 0x3F), {"n:NaN"}, {}},
        {"add of integers is a number", 7, Op({I::Int(2147483647), I::Int(1)}, 0x47), {"n:2147483648"}, {}},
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
        {"ascii to char of a high byte reads nothing past it", 7, Op({I::Int(200)}, 0x33), {"s:\xC8"}, {}},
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
             // With an empty name the function is left on the stack and no variable is made, so
             // typeof finds it there as its operand.
             A body;
             a.DefineFunction("", {}, body);
             a.Action(0x44);
         },
         {"s:function"}, {}},
        // Delete and Delete2.
        {"delete a member of an object", 7, DeleteMember("m1", [](A& a) {
             // Delete takes the object and, above it, the member name. Both are consumed, so the
             // stack holds just the answer and the value read back by DeleteMember.
             a.Push({I::String("plain")});
             a.GetVariable();
             a.Push({I::String("m1")});
             a.Action(0x3A);
         }),
         {"b:true", "u"}, {}},
        {"delete of a missing member is false", 7, OpOn("plain", {I::String("none")}, 0x3A), {"b:false"}, {}},
        {"swf6 delete on undefined deletes the variable", 6, DeleteVariable("v6", [](A& a) {
             // The owner is undefined here. In SWF 6 the name is then looked up as a variable, so
             // the delete succeeds and the variable reads undefined.
             a.Push({I::Undefined(), I::String("v6")});
             a.Action(0x3A);
         }),
         {"b:true", "u"}, {}},
        {"swf7 delete on undefined leaves the variable", 7, DeleteVariable("v7", [](A& a) {
             // The same operands in SWF 7 delete nothing: the answer is false and the variable
             // still holds 1. Separate variable names keep this row independent of the SWF 6 one.
             a.Push({I::Undefined(), I::String("v7")});
             a.Action(0x3A);
         }),
         {"b:false", "i:1"}, {}},
        {"delete2 of a variable", 7, DeleteVariable("w", [](A& a) {
             // Delete2 takes a name alone, with no object below it, and finds the owner by itself.
             a.Push({I::String("w")});
             a.Action(0x3B);
         }),
         {"b:true", "u"}, {}},
        {"delete2 of a dotted path deletes the last name", 7, DeleteMember("m2", [](A& a) {
             // The path is split at its last name: "plain" is resolved as the owner and "m2" is
             // deleted from it. The object itself must survive, since DeleteMember reads through
             // it afterwards.
             a.Push({I::String("plain.m2")});
             a.Action(0x3B);
         }),
         {"b:true", "u"}, {}},
        {"delete2 of a slashed path", 7, DeleteVariable("sv", [](A& a) {
             // The slash names the root timeline and the colon separates it from the variable, so
             // this is the variable "sv" that DeleteVariable set on level0.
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
             // The prototype link is set by hand, since inst was created as a plain object and not
             // by a constructor call.
             a.Push({I::String("inst")});
             a.GetVariable();
             a.Push({I::String("__proto__"), I::String("F")});
             a.GetVariable();
             a.Push({I::String("prototype")});
             a.GetMember();
             a.SetMember();
             // The object goes below the constructor. The second test uses an object without the
             // link, so the row gives true and then false, and an action that answered true to
             // everything would fail it.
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
             // For a cast the class lies below the object, the reverse of instanceof. The first
             // cast answers the object because inst is an F; the second answers null because
             // nothing links it to G.
             GetAll(a, {"F", "inst"});
             a.Action(0x2B);
             GetAll(a, {"G", "inst"});
             a.Action(0x2B);
         },
         {"o", "z"}, {}},
        {"extends makes instances of the subclass instances of the superclass", 7,
         [](A& a) {
             DefineClasses(a);
             // Asked before the extends action to show that the link to G does not exist yet; the
             // same question at the end must then answer true.
             GetAll(a, {"inst", "G"});
             a.Action(0x54);
             // Subclass first, superclass on top. The action leaves nothing on the stack, as the
             // row's two results are both from instanceof.
             GetAll(a, {"F", "G"});
             a.Action(0x69);
             // The new F.prototype inherits from G.prototype.
             a.Push({I::String("inst")});
             // Extends gives F a new prototype object, and inst still points to the old one.
             // Without setting __proto__ again, the second instanceof would follow the old chain
             // and miss G.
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
             // The first cast runs before implements and must answer null, so the success of the
             // second one can only come from the action between them.
             GetAll(a, {"I", "inst"});
             a.Action(0x2B);
             // The 7 is a marker below the operands. The action takes the constructor from the
             // top, then the count, then that many interfaces; the 7 in the result shows that it
             // stopped there.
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
             // The count claims 1000 interfaces while one value lies below it. The action must
             // take that one and stop at the bottom of the stack, and the cast afterwards shows
             // that the interface was still registered.
             a.Push({I::Int(1000)});
             GetAll(a, {"F"});
             a.Action(0x2C);
             GetAll(a, {"I", "inst"});
             a.Action(0x2B);
         },
         {"o"}, {}},
        {"instanceof of a non-object is false", 7, OpOn("plain", {I::Int(3)}, 0x54), {"b:false"}, {}},
    };

    // Runs each row alone and reports it by name, so one failing action does not hide the rows
    // after it.
    ExpectRows(rows);
}

// The SWF 4 Add, Equals and Less read both operands as numbers, where Add2, Equals2 and
// Less2 keep to the typed rules; a movie of SWF 4 or older gets the truth of every
// comparison and logical action as the numbers 1 and 0.
TEST_F(VASActionSetTest, Swf4AddEqualsAndLessMustNotTreatTextAsText)
{
    const double nan = std::nan("");
    // Pairs of rows give the same operands to the old and the new action. "10" and "9" are
    // compared as numbers by Less, so the answer is 0, but as text by Less2, where "10" sorts
    // first, so it is 1. In SWF 4 a truth shows as "n:1" or "n:0" and from 5 on as a boolean;
    // version 0, where no movie gives one, behaves like the later versions. A comparison without
    // an answer stays undefined even in SWF 4.
    const std::vector<ActionRow> rows = {
        {"add of two texts adds", 4, Op({I::String("1"), I::String("2")}, 0x0A), {"n:3"}, {}},
        {"add of two texts adds in any version", 7, Op({I::String("1"), I::String("2")}, 0x0A), {"n:3"}, {}},
        {"add2 of the same texts still joins them", 4, Op({I::String("1"), I::String("2")}, 0x47), {"s:12"}, {}},
        {"add of a word in a later movie is NaN", 5, Op({I::String("a"), I::Int(1)}, 0x0A), {"n:NaN"}, {}},
        {"less of texts compares numbers", 4, Op({I::String("10"), I::String("9")}, 0x0F), {"n:0"}, {}},
        {"less of texts in a later movie", 7, Op({I::String("10"), I::String("9")}, 0x0F), {"b:false"}, {}},
        {"less2 of the same texts compares text", 4, Op({I::String("10"), I::String("9")}, 0x48), {"n:1"}, {}},
        {"less2 without an answer in swf 4", 4, Op({I::Double(nan), I::Int(1)}, 0x48), {"u"}, {}},
        {"less with NaN is false", 7, Op({I::Int(1), I::Double(nan)}, 0x0F), {"b:false"}, {}},
        {"less of numbers", 4, Op({I::Int(1), I::Int(2)}, 0x0F), {"n:1"}, {}},
        {"equals of texts compares numbers", 4, Op({I::String("1.0"), I::String("1")}, 0x0E), {"n:1"}, {}},
        {"equals in a later movie", 7, Op({I::String("1.0"), I::String("1")}, 0x0E), {"b:true"}, {}},
        {"equals2 of the same texts compares text", 4, Op({I::String("1.0"), I::String("1")}, 0x49), {"n:0"}, {}},
        {"equals2 of numbers in swf 4", 4, Op({I::Int(1), I::Int(1)}, 0x49), {"n:1"}, {}},
        {"equals of NaN and NaN is false", 7, Op({I::Double(nan), I::Double(nan)}, 0x0E), {"b:false"}, {}},
        {"equals of two words is false", 7, Op({I::String("a"), I::String("a")}, 0x0E), {"b:false"}, {}},
        {"and in swf 4", 4, Op({I::Int(1), I::Bool(true)}, 0x10), {"n:1"}, {}},
        {"or in swf 4", 4, Op({I::Int(0), I::String("")}, 0x11), {"n:0"}, {}},
        {"not of a boolean in swf 4", 4, Op({I::Bool(true)}, 0x12), {"n:0"}, {}},
        {"not of undefined in swf 4", 4, Op({I::Undefined()}, 0x12), {"n:1"}, {}},
        {"string equals in swf 4", 4, Op({I::String("ab"), I::String("ab")}, 0x13), {"n:1"}, {}},
        {"string less in swf 4", 4, Op({I::String("abd"), I::String("abc")}, 0x29), {"n:0"}, {}},
        {"string equals in swf 5", 5, Op({I::String("ab"), I::String("ab")}, 0x13), {"b:true"}, {}},
        {"greater in swf 4", 4, Op({I::Int(2), I::Int(1)}, 0x67), {"n:1"}, {}},
        {"strict equals in swf 4", 4, Op({I::Int(2), I::String("2")}, 0x66), {"n:0"}, {}},
        {"string greater in swf 4", 4, Op({I::String("b"), I::String("a")}, 0x68), {"n:1"}, {}},
        {"equals2 in swf 5", 5, Op({I::Int(1), I::Int(1)}, 0x49), {"b:true"}, {}},
        {"equals where no movie gives the version", 0, Op({I::String("1"), I::String("1")}, 0x0E), {"b:true"}, {}},
        {"not where no movie gives the version", 0, Op({I::Bool(true)}, 0x12), {"b:false"}, {}},
        {"add converts a then b", 7, OnTracingOperands(0x0A), {"n:7"}, {"a", "b"}},
        {"equals converts b then a", 7, OnTracingOperands(0x0E), {"b:false"}, {"b", "a"}},
        {"less converts a then b", 7, OnTracingOperands(0x0F), {"b:true"}, {"a", "b"}},
    };
    // The traces of the last rows matter as well: Add and Less convert the left operand first,
    // Equals the right one.
    ExpectRows(rows);
}

// A movie of SWF 4 or older reads a text as the number it begins with, or 0, and knows no
// hexadecimal or octal text; later movies keep the general rule (the whole text a number,
// with those forms, or NaN). Every numeric action must see the same number: each action
// on a text leaves what it leaves on the number the text reads as.
TEST_F(VASActionSetTest, Swf4MoviesReadTheLeadingNumberOfTextInEveryNumericAction)
{
    const double nan = std::nan("");
    const struct
    {
        // A row gives one text and the number it must count as in each version. "010" is 10 in SWF
        // 4 but octal 8 later, "-2.5e1x" is -25 from its leading part but NaN as a whole, and "7 "
        // shows that a trailing space alone is enough to make a later movie answer NaN.
        const char* text;
        double swf4;
        double later;
    } texts[] = {
        {"12abc", 12, nan},  {"abc", 0, nan},        {"", 0, nan},        {"0x10", 0, 16},   {"010", 10, 8},
        {"-017", -17, -15},  {"  7", 7, 7},          {"7 ", 7, nan},      {"-2.5e1x", -25, nan},
        {"1e3", 1000, 1000}, {"Infinity", 0, nan},   {"+.5", 0.5, 0.5},   {"-", 0, nan},
    };
    // Each action with its operand x among literals, and the name it is reported by.
    const struct
    {
        const char* name;
        // The operand x is passed in so that the same script can be built twice, once around the
        // text and once around the number. Add2 has no entry, because it joins a text operand and
        // so differs from the number by design.
        std::function<void(A&, const I&)> build;
    } actions[] = {
        {"add", [](A& a, const I& x) { Op({x, I::Int(1)}, 0x0A)(a); }},
        {"add on the right", [](A& a, const I& x) { Op({I::Int(1), x}, 0x0A)(a); }},
        {"subtract", [](A& a, const I& x) { Op({x, I::Int(1)}, 0x0B)(a); }},
        {"multiply", [](A& a, const I& x) { Op({x, I::Int(3)}, 0x0C)(a); }},
        {"divide", [](A& a, const I& x) { Op({x, I::Int(4)}, 0x0D)(a); }},
        {"equals 12", [](A& a, const I& x) { Op({x, I::Int(12)}, 0x0E)(a); }},
        {"equals 0", [](A& a, const I& x) { Op({I::Int(0), x}, 0x0E)(a); }},
        {"less", [](A& a, const I& x) { Op({x, I::Int(10)}, 0x0F)(a); }},
        {"less on the right", [](A& a, const I& x) { Op({I::Int(10), x}, 0x0F)(a); }},
        {"and", [](A& a, const I& x) { Op({x, I::Bool(true)}, 0x10)(a); }},
        {"or", [](A& a, const I& x) { Op({I::Bool(false), x}, 0x11)(a); }},
        {"not", [](A& a, const I& x) { Op({x}, 0x12)(a); }},
        {"if",
         [](A& a, const I& x) {
             // The branch cannot be read from the stack directly, so each way pushes its own word.
             // The jump over the second push keeps the untaken word away; without it a false
             // condition would leave both.
             A::Label yes = a.NewLabel();
             A::Label done = a.NewLabel();
             a.Push({x});
             a.If(yes);
             a.Push({I::String("no")});
             a.Jump(done);
             a.Mark(yes);
             a.Push({I::String("yes")});
             a.Mark(done);
         }},
        {"string extract length", [](A& a, const I& x) { Op({I::String("abcdefghijklmnopq"), I::Int(2), x}, 0x15)(a); }},
        {"multibyte extract start", [](A& a, const I& x) { Op({I::String("abcdefghijklmnopq"), x, I::Int(3)}, 0x35)(a); }},
        {"to integer", [](A& a, const I& x) { Op({x}, 0x18)(a); }},
        {"modulo", [](A& a, const I& x) { Op({x, I::Int(5)}, 0x3F)(a); }},
        {"less2", [](A& a, const I& x) { Op({x, I::Int(10)}, 0x48)(a); }},
        {"equals2", [](A& a, const I& x) { Op({I::Int(12), x}, 0x49)(a); }},
        {"to number", [](A& a, const I& x) { Op({x}, 0x4A)(a); }},
        {"increment", [](A& a, const I& x) { Op({x}, 0x50)(a); }},
        {"decrement", [](A& a, const I& x) { Op({x}, 0x51)(a); }},
        {"bit and", [](A& a, const I& x) { Op({x, I::Int(0xFF)}, 0x60)(a); }},
        {"bit or", [](A& a, const I& x) { Op({I::Int(0x100), x}, 0x61)(a); }},
        {"bit xor", [](A& a, const I& x) { Op({x, I::Int(1)}, 0x62)(a); }},
        {"shift left", [](A& a, const I& x) { Op({x, I::Int(2)}, 0x63)(a); }},
        {"shift right by the text", [](A& a, const I& x) { Op({I::Int(4096), x}, 0x64)(a); }},
        {"unsigned shift", [](A& a, const I& x) { Op({x, I::Int(1)}, 0x65)(a); }},
        {"greater", [](A& a, const I& x) { Op({x, I::Int(10)}, 0x67)(a); }},
    };
    for (const auto& text : texts)
        for (const auto& action : actions)
            for (uint8_t version : {uint8_t(4), uint8_t(5)})
            {
                // The trace names action, text and version, since a failure otherwise shows only
                // two unlabelled stacks out of a large number of combinations.
                SCOPED_TRACE(std::string(action.name) + " of \"" + text.text + "\" in SWF " + std::to_string(version));
                // Version 4 stands for the old rule and 5 for the first version with the general
                // one, so the two sides of the change are both covered.
                const double number = version == 4 ? text.swf4 : text.later;
                std::vector<std::string> results[2];
                // The first pass uses the text and the second the number it should read as.
                // Version and stack are the same at the start of both, so a difference can come
                // only from how the text was converted.
                for (int run = 0; run < 2; ++run)
                {
                    ctx.SetLookup(&Runtime(), version);
                    A a;
                    action.build(a, run == 0 ? I::String(text.text) : I::Double(number));
                    Run(a);
                    results[run] = StackValues();
                    // Emptied inside the loop, or the second pass would see the first one's result
                    // below its own.
                    ctx.GetStack().Pop(ctx.GetStack().GetTopIndex());
                }
                // No expected value is needed for each action: for "12abc" in SWF 4, subtracting 1
                // must leave exactly what 12 minus 1 leaves, 11 with the same type letter. Actions
                // that answer NaN compare equal too, as the results are texts.
                EXPECT_EQ(results[0], results[1]);
            }

    // The results the movies show, written out.
    const std::vector<ActionRow> rows = {
        {"a text's leading number", 4, Op({I::String("12abc"), I::Int(1)}, 0x0A), {"n:13"}, {}},
        {"no leading number is 0", 4, Op({I::String("abc"), I::Int(1)}, 0x0A), {"n:1"}, {}},
        {"no hexadecimal text", 4, Op({I::String("0x10"), I::Int(16)}, 0x0E), {"n:0"}, {}},
        {"no octal text", 4, Op({I::String("010"), I::String("10")}, 0x0F), {"n:0"}, {}},
        {"later: a text with more is NaN", 5, Op({I::String("12abc"), I::Int(1)}, 0x0A), {"n:NaN"}, {}},
        {"later: hexadecimal text", 7, Op({I::String("0x10"), I::Int(16)}, 0x0E), {"b:true"}, {}},
        {"later: octal text", 7, Op({I::String("010"), I::String("10")}, 0x0F), {"b:true"}, {}},
        {"a text's truth is its leading number's", 4, Op({I::String("3 apples")}, 0x12), {"n:0"}, {}},
    };
    // The comparison above proves that text and number agree, not that the shared answer is right.
    // These rows add fixed values: "12abc" plus 1 is 13 in SWF 4 and NaN in SWF 5.
    ExpectRows(rows);
}

// A function Count answering how many arguments it got, a constructor Counter storing
// that count as this.n, and both as methods of plain.
void DefineCounters(A& a)
{
    // The count comes from inside the called function, so it reports the arguments the call really
    // passed on and not the number the script asked for.
    A count;
    count.Push({I::String("arguments")});
    count.GetVariable();
    count.Push({I::String("length")});
    count.GetMember();
    count.Return();
    a.DefineFunction("Count", {}, count);
    // A constructor's result is the new object, so the count is stored on it as "n" and read by
    // the caller afterwards.
    A counter;
    counter.Push({I::String("this")});
    counter.GetVariable();
    counter.Push({I::String("n"), I::String("arguments")});
    counter.GetVariable();
    counter.Push({I::String("length")});
    counter.GetMember();
    counter.SetMember();
    a.DefineFunction("Counter", {}, counter);
    for (const char* name : {"Count", "Counter"})
    {
        a.Push({I::String("plain")});
        a.GetVariable();
        // The name is pushed twice on purpose: the upper copy is used up by GetVariable to fetch
        // the function, and the lower one remains as the member name for SetMember.
        a.Push({I::String(name), I::String(name)});
        a.GetVariable();
        a.SetMember();
    }
}

// Sets member `member` of variable `object` to the integer 3.
void SetThree(A& a, const char* object, const char* member)
{
    a.Push({I::String(object)});
    a.GetVariable();
    // A number is the simplest value that exists but cannot be called, so the rows can tell the
    // "not a method" errors from the "not found" ones.
    a.Push({I::String(member), I::Int(3)});
    a.SetMember();
}

// CallMethod (0x52) or NewMethod (0x53) of `name` on variable `object` with no arguments.
std::function<void(A&)> MethodOn(uint8_t code, const char* object, std::vector<I> name,
                                 std::function<void(A&)> before = nullptr)
{
    // Everything is captured by value, including the bare name pointer, so the object name must be
    // a literal. The operands go on the stack as argument count, object and method name, the name
    // on top.
    return [=](A& a) {
        // The preparation runs in the same script ahead of the operands and must leave the stack
        // as it found it, or its leftovers would join the row's result.
        if (before)
            before(a);
        a.Push({I::Int(0)});
        if (object)
        {
            a.Push({I::String(object)});
            a.GetVariable();
        }
        else
            a.Push({I::Undefined()});
        a.Push(name);
        a.Action(code);
    };
}

// Runs `actions`, then reads member `member` of the value on top.
std::function<void(A&)> ThenMember(std::function<void(A&)> actions, std::vector<I> member)
{
    // The actions must leave the object as the top value; it is used up by the read, so the row's
    // stack shows the member alone.
    return [=](A& a) {
        actions(a);
        a.Push(member);
        a.GetMember();
    };
}

// Differs from ActionRow in what is compared next to the stack: the calls on clips and root with
// the logged errors, in place of the trace lines.
struct SceneRow
{
    const char* name;
    uint8_t version;
    std::function<void(A&)> build;
    std::vector<std::string> stack;   // bottom first
    std::vector<std::string> events;  // see Events()
};

TEST_F(VASActionSetTest, TimelineTargetAndObjectActionsReachTheirClipsRootAndValues)
{
    level0->frameCount = 10;
    // Labels are stored by 0-based frame, so "lbl" leads to frame 2 and the clip's "end" to frame
    // 4. The frame numbers in the recorded calls are 0-based as well.
    level0->labels = {"", "", "lbl"};
    sprite->frameCount = 5;
    // Two of five frames are loaded, which is what the wait rows turn on: frame 2 of the clip is
    // there and frame 4 is not.
    sprite->loadedFrames = 2;
    sprite->labels = {"", "", "", "", "end"};
    colonChild->frameCount = 5;
    // Added to a numeric frame after it is made 0-based: 5.9 is cut to 5, becomes 4, and with the
    // bias ends at frame 6.
    const uint16_t bias = 2;
    const double nan = std::nan("");
    // A value naming a class that never resolves: function-like without a function.
    VASVariant lazy;
    lazy.SetLazyClass(Atom("NoSuchClass"));
    // The value is stored as a variable and also, below, as a member of "plain", since a call on
    // the value itself and a call of a method holding it fail with different messages.
    level0->SetMemberRaw(ctx.GetLookup(), Atom("Lazy"), lazy, 0);
    VASVariant plainValue;
    level0->GetMemberRaw(ctx.GetLookup(), Atom("plain"), &plainValue);
    // The method rows look the member up by the name "lazy" and expect the message that the
    // invoked method is null.
    plainValue.GetObject()->SetMemberRaw(ctx.GetLookup(), Atom("lazy"), lazy, 0);
    // The inner closure copies the frame items and the bias pointer, so it can run after this call
    // returns; the bias itself must live as long as the rows, as the local above does. A null
    // pointer means an action without a scene bias.
    auto gotoFrame2 = [&](std::vector<I> frame, bool play, const uint16_t* sceneBias = nullptr) {
        return [=](A& a) {
            a.Push(frame);
            a.GotoFrame2(play, sceneBias);
        };
    };
    // The frame operand is a label, a number or a path with either. Calling runs that frame's
    // actions without moving the timeline, so rows expect a "call" record and no "goto".
    auto call = [](std::vector<I> frame) {
        return [=](A& a) {
            a.Push(frame);
            a.Action(0x9E);
        };
    };
    // The url lies below the target name. The flags choose method and kind of load: 0x42 gives a
    // POST into a clip, 0x81 loads variables with GET, and 0 is a plain movie load.
    auto getUrl2 = [](const char* url, const char* target, uint8_t flags) {
        return [=](A& a) {
            a.Push({I::String(url), I::String(target)});
            a.GetUrl2(flags);
        };
    };
    // Every timeline action after a tellTarget that failed: none may move the clip, but
    // GotoFrame2 still runs; the next tellTarget clears the mark.
    auto afterFailedTellTarget = [](A& a) {
        // This target does not exist, so the actions that follow have no valid clip to work on.
        // Each kind of timeline action is tried once, so that a record on level0 would show which
        // one slipped through.
        a.SetTarget("nothere");
        a.Action(0x04);
        a.Action(0x05);
        a.Action(0x06);
        a.Action(0x07);
        a.GotoFrame(7);
        a.GotoLabel("lbl");
        // The call is skipped but must still take its operand, as the row expects an empty stack.
        a.Push({I::String("lbl")});
        a.Action(0x9E);
        // GotoFrame2 is the exception and acts on level0: frame 6 is recorded as "goto 5" and then
        // "play".
        a.Push({I::Int(6)});
        a.GotoFrame2(true, nullptr);
        // A tellTarget that succeeds ends the invalid state, so the stop after it reaches the
        // clip.
        a.SetTarget("/clip");
        a.Action(0x07);
    };

    // Several rows put a value such as 99 or 1 below the operands. It must be the one left over,
    // which shows that the action popped exactly its own operands: three for a drag without a
    // constraint, seven with one, also when the clip does not exist. Frame numbers given by
    // scripts are 1-based and those in the events 0-based, so frame 5 appears as "goto 4".
    const std::vector<SceneRow> rows = {
        // Timeline actions on the target.
        {"next frame", 7, [](A& a) { a.Action(0x04); }, {}, {"_level0: goto 4"}},
        {"prev frame", 7, [](A& a) { a.Action(0x05); }, {}, {"_level0: goto 2"}},
        {"play and stop", 7, [](A& a) { a.Action(0x06); a.Action(0x07); }, {}, {"_level0: play", "_level0: stop"}},
        {"goto frame is 0-based", 7, [](A& a) { a.GotoFrame(7); }, {}, {"_level0: goto 7"}},
        {"goto label", 7, [](A& a) { a.GotoLabel("lbl"); }, {}, {"_level0: goto 2"}},
        {"goto a missing label stays", 7, [](A& a) { a.GotoLabel("none"); }, {}, {}},
        {"codes without an action leave the stack alone", 7,
         [](A& a) {
             // Two values of different types lie on the stack before the codes run; a code that
             // popped, pushed or swapped anything would change the list.
             a.Push({I::Int(1), I::String("x")});
             for (uint8_t code : {0x01, 0x02, 0x03, 0x08, 0x16, 0x19, 0x1A, 0x1B, 0x1E, 0x1F, 0x2D, 0x2E, 0x2F, 0x38,
                                  0x39})
                 a.Action(code);
             // A loop variable wider than a byte is used for these ranges, with the cast done at
             // the call.
             for (int code = 0x56; code <= 0x5F; ++code)
                 a.Action(uint8_t(code));
             for (int code = 0x6A; code <= 0x7F; ++code)
                 a.Action(uint8_t(code));
         },
         {"i:1", "s:x"}, {}},
        // Frame arguments through GotoFrame2.
        {"goto frame2 number is 1-based and plays", 7, gotoFrame2({I::Int(5)}, true), {},
         {"_level0: goto 4", "_level0: play"}},
        {"goto frame2 truncates and adds the scene bias", 7, gotoFrame2({I::Double(5.9)}, false, &bias), {},
         {"_level0: goto 6", "_level0: stop"}},
        {"goto frame2 label", 7, gotoFrame2({I::String("lbl")}, false), {}, {"_level0: goto 2", "_level0: stop"}},
        {"goto frame2 number text", 7, gotoFrame2({I::String("5")}, true), {}, {"_level0: goto 4", "_level0: play"}},
        {"goto frame2 path and number", 7, gotoFrame2({I::String("/clip:5")}, true), {},
         {"_level0.clip: goto 4", "_level0.clip: play"}},
        {"goto frame2 path and label", 7, gotoFrame2({I::String("_level0.clip:end")}, false), {},
         {"_level0.clip: goto 4", "_level0.clip: stop"}},
        {"goto frame2 skips a first colon whose path does not resolve", 7, gotoFrame2({I::String("a:b:2")}, true), {},
         {"_level0.a:b: goto 1", "_level0.a:b: play"}},
        {"goto frame2 of a path that never resolves does nothing", 7, gotoFrame2({I::String("nothere:5")}, true), {},
         {}},
        {"goto frame2 of frame 0 does nothing", 7, gotoFrame2({I::Int(0)}, true), {}, {}},
        {"goto frame2 of undefined does nothing", 7, gotoFrame2({I::Undefined()}, true), {}, {}},
        {"goto frame2 of NaN does nothing", 7, gotoFrame2({I::Double(nan)}, true), {}, {}},
        {"call runs a frame without going there", 7, call({I::String("lbl")}), {}, {"_level0: call 2"}},
        {"call through a path", 7, call({I::String("/clip:2")}), {}, {"_level0.clip: call 1"}},
        {"call through a path from a target without a timeline", 7,
         [](A& a) {
             // The current target is the button, which has no frames. A frame given with a path
             // must resolve to the clip and run, while the bare number 2 refers to the button
             // itself and ends in the error that names it.
             a.SetTarget("/btn");
             a.Push({I::String("/clip:2")});
             a.Action(0x9E);
             a.Push({I::Int(2)});
             a.Action(0x9E);
         },
         {}, {"_level0.clip: call 1", "E: Error: _level0.btn, CallFrame('2') - unknown frame"}},
        {"call of an unknown frame", 7, call({I::String("nope")}), {},
         {"E: Error: _level0, CallFrame('nope') - unknown frame"}},
        {"wait for frame2 through a path skips while the frame is not loaded", 7,
         [](A& a) {
             // Frame 4 of the clip is not loaded, so one action is skipped: the push record with
             // "skipped". The two texts are pushed by separate records for that reason, as one
             // record would be skipped as a whole.
             a.Push({I::String("/clip:4")});
             a.WaitForFrame2(1);
             a.Push({I::String("skipped")});
             a.Push({I::String("after")});
         },
         {"s:after"}, {}},
        {"wait for frame2 through a path runs on a loaded frame", 7,
         [](A& a) {
             // Frame 2 is the last one loaded, so this checks the edge: nothing is skipped and the
             // text is pushed.
             a.Push({I::String("/clip:2")});
             a.WaitForFrame2(1);
             a.Push({I::String("loaded")});
         },
         {"s:loaded"}, {}},
        // tellTarget.
        {"set target moves the timeline actions", 7,
         [](A& a) {
             a.SetTarget("/clip");
             a.Action(0x07);
             // The empty name leads back to the entry target, so the play after it reaches level0.
             a.SetTarget("");
             a.Action(0x06);
         },
         {}, {"_level0: play", "_level0.clip: stop"}},
        {"after a failed set target only goto frame2 runs", 7, afterFailedTellTarget, {},
         {"_level0: goto 5", "_level0: play", "_level0.clip: stop",
          "E: Error: SetTarget(tellTarget) with invalid target 'nothere'."}},
        {"a call that clears the invalid mark leaves it set again for its caller", 7,
         [](A& a) {
             // The body's tellTarget("") returns to the entry clip and clears the mark;
             // the caller's stop after the call is still skipped, its play runs again
             // once its own tellTarget clears it.
             A body;
             // The function is entered with the caller's target marked invalid. Its own empty
             // tellTarget makes the next-frame action work inside the body, which shows as "goto
             // 4".
             body.SetTarget("");
             body.Action(0x04);
             a.DefineFunction("f", {}, body);
             a.SetTarget("nothere");
             a.Push({I::Int(0), I::String("f")});
             a.CallFunction();
             // Drops the result of the call, so that the row's stack stays empty.
             a.Action(0x17);
             a.Action(0x07);
             a.SetTarget("");
             a.Action(0x06);
         },
         {}, {"_level0: goto 4", "_level0: play", "E: Error: SetTarget(tellTarget) with invalid target 'nothere'."}},
        {"set target2 by path", 7,
         [](A& a) {
             // SetTarget2 takes its target from the stack, here a path in dot form; the fixed-name
             // action above uses the slash form.
             a.Push({I::String("_level0.clip")});
             a.Action(0x20);
             a.Action(0x07);
         },
         {}, {"_level0.clip: stop"}},
        {"set target2 by character value", 7,
         [](A& a) {
             // The value itself is the target here and no path text is looked up.
             GetAll(a, {"clipRef"});
             a.Action(0x20);
             a.Action(0x04);
         },
         {}, {"_level0.clip: goto 4"}},
        {"set target2 to a missing clip marks the target invalid", 7,
         [](A& a) {
             a.Push({I::String("nothere")});
             a.Action(0x20);
             a.Action(0x06);
             // The play before this is skipped as the target was missing; the empty name returns
             // to level0 and the stop is recorded there.
             a.Push({I::String("")});
             a.Action(0x20);
             a.Action(0x07);
         },
         {}, {"_level0: stop", "E: Error: SetTarget2(tellTarget) with invalid target 'nothere'."}},
        // undefined reads as the empty name up to SWF 6 (tellTarget(undefined) kept acting
        // on the clip itself there), and as the missing target "undefined" after.
        {"set target2 of undefined is the entry target in swf6", 6,
         [](A& a) {
             a.Push({I::Undefined()});
             a.Action(0x20);
             a.Action(0x06);
         },
         {}, {"_level0: play"}},
        {"set target2 of undefined is a missing target in swf7", 7,
         [](A& a) {
             a.Push({I::Undefined()});
             a.Action(0x20);
             // The missing target makes the play vanish, so the error is the single event. In SWF
             // 6 the same script plays level0 and logs nothing.
             a.Action(0x06);
         },
         {}, {"E: Error: SetTarget2(tellTarget) with invalid target 'undefined'."}},
        // getURL and fscommand.
        {"get url into a level", 7, [](A& a) { a.GetUrl("m.swf", "_level1"); }, {}, {"load m.swf|1|0"}},
        {"get url into a clip", 7, [](A& a) { a.GetUrl("m.swf", "/clip"); }, {}, {"load m.swf|-1|0|_level0.clip"}},
        {"get url fscommand reaches the host", 7, [](A& a) { a.GetUrl("FSCommand:quit", "now"); }, {},
         {"fscommand quit|now"}},
        {"get url lower-case fscommand is an ordinary url", 7, [](A& a) { a.GetUrl("fscommand:quit", "now"); }, {},
         {}},
        {"get url2 to a level name", 7, getUrl2("m.swf", "_level1", 0), {}, {"load m.swf|1|0"}},
        {"get url2 to a browser window does nothing", 7, getUrl2("m.swf", "_blank", 0), {}, {}},
        {"get url2 level name is case-sensitive in swf7", 7, getUrl2("m.swf", "_Level1", 0), {}, {}},
        {"get url2 level name ignores case in swf6", 6, getUrl2("m.swf", "_Level1", 0), {}, {"load m.swf|1|0"}},
        {"get url2 into a clip with POST", 7, getUrl2("m.swf", "/clip", 0x42), {},
         {"load m.swf|-1|2|_level0.clip"}},
        {"get url2 variables with GET", 7, getUrl2("v.txt", "_level0", 0x81), {}, {"load v.txt|-1|1|vars|_level0"}},
        {"get url2 variables into a level number", 7, getUrl2("v.txt", "3", 0x80), {}, {"load v.txt|3|0|vars"}},
        {"get url2 fscommand", 7, getUrl2("FSCommand:go", "arg", 0), {}, {"fscommand go|arg"}},
        {"get url2 lower-case fscommand to a window does nothing", 7, getUrl2("fscommand:go", "arg", 0), {}, {}},
        // Dragging.
        {"start drag without constrain pops three", 7, Op({I::Int(99), I::Int(0), I::Bool(true), I::String("/clip")}, 0x27),
         {"i:99"}, {"drag _level0.clip|lock", "dragging _level0.clip"}},
        {"start drag with constrain pops seven", 7,
         Op({I::Int(99), I::Int(1), I::Int(2), I::Int(3), I::Int(4), I::Bool(true), I::Bool(false), I::String("/clip")},
            0x27),
         {"i:99"}, {"drag _level0.clip|free|20|40|60|80", "dragging _level0.clip"}},
        {"start drag of a missing clip still pops", 7,
         Op({I::Int(99), I::Int(0), I::Int(0), I::String("nothere")}, 0x27), {"i:99"},
         {"E: Error: StartDrag of invalid target 'nothere'."}},
        {"end drag", 7,
         [](A& a) {
             // The operands are the constraint flag, the lock flag and the target on top. After
             // the end action the call record is still there, but no "dragging" line may follow.
             a.Push({I::Int(0), I::Int(0), I::String("/clip")});
             a.Action(0x27);
             a.Action(0x28);
         },
         {}, {"drag _level0.clip|free"}},
        // Properties by number.
        {"set property then get it", 7,
         [](A& a) {
             a.Push({I::String("/clip"), I::Int(5), I::Int(42)});
             a.Action(0x23);
             // The property number is a fraction on purpose: 5.9 must be cut to 5 and find the
             // value just set. Rounding to 6 would read an undefined property.
             a.Push({I::String("/clip"), I::Double(5.9)});
             a.Action(0x22);
         },
         {"i:42"}, {"_level0.clip: setprop 5=42"}},
        {"set property of the empty path sets the target's", 7, Op({I::String(""), I::Int(2), I::String("x")}, 0x23),
         {}, {"_level0: setprop 2=x"}},
        {"property numbers outside the table are ignored", 7,
         [](A& a) {
             // Set must take its three operands and change nothing, and get must answer undefined.
             // An index used without a range check would reach outside the property table.
             a.Push({I::String("/clip"), I::Int(99), I::Int(1)});
             a.Action(0x23);
             a.Push({I::String("/clip"), I::Int(99)});
             a.Action(0x22);
         },
         {"u"}, {}},
        {"get property of a missing clip is undefined", 7, Op({I::String("nothere"), I::Int(0)}, 0x22), {"u"}, {}},
        {"get property of a number target finds nothing", 7, Op({I::Int(0), I::Int(0)}, 0x22), {"u"}, {}},
        // Duplicating and removing clips.
        {"clone sprite", 7, Op({I::String("/clip"), I::String("copy"), I::Int(16390)}, 0x24), {},
         {"_level0.clip: clone copy 16390"}},
        {"clone of a missing clip pops its operands", 7, Op({I::Int(1), I::String("nothere"), I::String("c"), I::Int(3)}, 0x24),
         {"i:1"}, {}},
        {"remove sprite below the script depths warns and keeps the clip", 7, Op({I::String("/clip")}, 0x25), {},
         {"W: removeMovieClip(\"_level0.clip\") failed - depth must be >= 0"}},
        {"remove sprite at a script depth", 7, Op({I::String("/a:b")}, 0x25), {}, {"_level0.a:b: remove"}},
        // Target paths, sounds, random numbers and the clock.
        {"target path of a clip", 7, OpOn("clipRef", {}, 0x45), {"s:_level0.clip"}, {}},
        {"target path of an object is undefined", 7, OpOn("plain", {}, 0x45), {"u"}, {}},
        {"target path of a clip that is gone is undefined", 7, OpOn("goneRef", {}, 0x45), {"u"}, {}},
        {"stop sounds", 7, [](A& a) { a.Action(0x09); }, {}, {"sounds stopped 1"}},
        {"random number below the maximum", 7, Op({I::Int(5)}, 0x30), {"i:2"}, {}},
        {"random number of a maximum below 1 draws below 1", 7, Op({I::Int(-3)}, 0x30), {"i:0"}, {}},
        {"get time", 7, [](A& a) { a.Action(0x34); }, {"n:1234"}, {}},
        // Arrays.
        {"init array puts the top value first", 7,
         ThenMember([](A& a) { a.Push({I::String("c"), I::String("b"), I::String("a"), I::Int(3)}); a.Action(0x42); },
                    {I::Int(0)}),
         {"s:a"}, {}},
        {"get member of array index 2, 2.7, past the end and -1", 7,
         [](A& a) {
             a.Push({I::String("c"), I::String("b"), I::String("a"), I::Int(3)});
             a.Action(0x42);
             a.StoreRegister(0);
             // StoreRegister leaves the array on the stack, and this write uses up that copy; the
             // reads that follow fetch it from the register. The member "-1" is set so that the
             // last read has something to find.
             a.Push({I::String("-1"), I::String("neg")});
             a.SetMember();
             // The array is a, b, c, as the top value comes first. Index 2 and 2.7 both give "c",
             // 7 lies past the end and gives undefined, and -1 is no element index but the member
             // name "-1".
             for (I index : {I::Int(2), I::Double(2.7), I::Int(7), I::Int(-1)})
             {
                 a.Push({I::Register(0), index});
                 a.GetMember();
             }
         },
         {"s:c", "s:c", "u", "s:neg"}, {}},
        {"set member of an array index grows it", 7,
         [](A& a) {
             a.Push({I::Int(0)});
             a.Action(0x42);
             a.StoreRegister(0);
             // The fraction is cut, so element 4 is written. The array was empty and its length
             // becomes 5, which the read below confirms together with the grow record.
             a.Push({I::Double(4.5), I::String("e")});
             a.SetMember();
             a.Push({I::Register(0), I::String("length")});
             a.GetMember();
         },
         {"i:5"}, {"grow 4=e"}},
        {"set member of a negative index is a member", 7,
         [](A& a) {
             a.Push({I::Int(0)});
             a.Action(0x42);
             a.StoreRegister(0);
             // No grow record is expected here: a negative number becomes the member name "-1" and
             // must not be turned into a huge unsigned index.
             a.Push({I::Int(-1), I::String("m")});
             a.SetMember();
             a.Push({I::Register(0), I::String("-1")});
             a.GetMember();
         },
         {"s:m"}, {}},
        // Objects.
        {"init object", 7,
         [](A& a) {
             // Each pair is a name with its value above it, and the number of pairs, not of
             // values, goes on top.
             a.Push({I::String("a"), I::Int(1), I::String("b"), I::Int(2), I::Int(2)});
             a.Action(0x43);
             // The object is needed for two reads, so it is duplicated first. Reading "a" uses one
             // copy and leaves object and 1; the swap brings the object back to the top for "b",
             // which gives 1 and 2 in that order.
             a.Action(0x4C);
             a.Push({I::String("a")});
             a.GetMember();
             a.Action(0x4D);
             a.Push({I::String("b")});
             a.GetMember();
         },
         {"i:1", "i:2"}, {}},
        {"init object drops a pair whose name is not a string", 7,
         [](A& a) {
             // The first pair has the integer 5 as its name. It must be dropped without disturbing
             // the other pair, and reading "5" shows that it was not stored under its text either.
             a.Push({I::Int(5), I::Int(1), I::String("b"), I::Int(2), I::Int(2)});
             a.Action(0x43);
             a.Action(0x4C);
             a.Push({I::String("b")});
             a.GetMember();
             a.Action(0x4D);
             a.Push({I::String("5")});
             a.GetMember();
         },
         {"i:2", "u"}, {}},
        {"init object keeps the first of a repeated name", 7,
         ThenMember([](A& a) { a.Push({I::String("a"), I::Int(1), I::String("a"), I::Int(2), I::Int(2)}); a.Action(0x43); },
                    {I::String("a")}),
         {"i:1"}, {}},
        {"new object calls the constructor with the arguments", 7,
         ThenMember([](A& a) {
             DefineCounters(a);
             // Arguments first, then their count, then the class name. The constructor counts what
             // it received, so the member "n" must be 2.
             a.Push({I::String("p"), I::String("q"), I::Int(2), I::String("Counter")});
             a.Action(0x40);
         }, {I::String("n")}),
         {"i:2"}, {}},
        {"new object of an unknown class", 7, Op({I::Int(0), I::String("Nope")}, 0x40), {"u"},
         {"E: Error: can't create object with unknown class 'Nope'"}},
        {"new method constructs with a member", 7,
         ThenMember([](A& a) {
             DefineCounters(a);
             // The constructor is looked up as a member of the object, so the object lies between
             // the argument count and the name.
             a.Push({I::String("p"), I::Int(1), I::String("plain")});
             a.GetVariable();
             a.Push({I::String("Counter")});
             a.Action(0x53);
         }, {I::String("n")}),
         {"i:1"}, {}},
        {"new method with an empty name constructs with the object", 7,
         ThenMember([](A& a) {
             DefineCounters(a);
             a.Push({I::String("p"), I::Int(1), I::String("Counter")});
             a.GetVariable();
             // An empty name means that the value below it is the constructor itself, here the
             // function fetched from the variable.
             a.Push({I::String("")});
             a.Action(0x53);
         }, {I::String("n")}),
         {"i:1"}, {}},
        {"new method of a missing member", 7, MethodOn(0x53, "plain", {I::String("G")}), {"o"},
         {"E: Error: Method 'G' is not found.", "E: Error: can't create object with unknown ctor"}},
        {"new method of a missing member of a clip", 7, MethodOn(0x53, "clipRef", {I::String("G")}), {"o"},
         {"E: Error: Method '_level0.clip.G' is not found.", "E: Error: can't create object with unknown ctor"}},
        {"new method of a member that is no function", 7,
         MethodOn(0x53, "plain", {I::String("num")}, [](A& a) { SetThree(a, "plain", "num"); }), {"o"},
         {"E: Error: can't create object with unknown ctor"}},
        // CallMethod's errors.
        {"call method as a function of a non-function", 7, MethodOn(0x52, "plain", {I::String("")}), {"u"},
         {"E: Error: CallMethod \"as a function\" - pushed object is not a function object"}},
        {"call method missing", 7, MethodOn(0x52, "plain", {I::String("nope")}), {"u"},
         {"E: Error: CallMethod - can't find method nope"}},
        {"call method missing on a clip", 7, MethodOn(0x52, "clipRef", {I::String("nope")}), {"u"},
         {"E: Error: CallMethod - can't find method _level0.clip.nope"}},
        {"call method of a non-function member", 7,
         MethodOn(0x52, "plain", {I::String("num")}, [](A& a) { SetThree(a, "plain", "num"); }), {"u"},
         {"E: Error: CallMethod - 'num' is not a method"}},
        {"call method of a non-function member of a clip", 7,
         MethodOn(0x52, "clipRef", {I::String("num")}, [](A& a) { SetThree(a, "clipRef", "num"); }), {"u"},
         {"E: Error: CallMethod - '_level0.clip.num' is not a method"}},
        {"call method of a function value without function", 7, MethodOn(0x52, "plain", {I::String("lazy")}), {"u"},
         {"E: Error: Invoked method (lazy) is null"}},
        {"call static method missing", 7,
         MethodOn(0x52, "Count", {I::String("nope")}, DefineCounters), {"u"},
         {"E: Error: Static method 'nope' is not found."}},
        {"call static method that is no function", 7,
         MethodOn(0x52, "Count", {I::String("num")}, [](A& a) { DefineCounters(a); SetThree(a, "Count", "num"); }),
         {"u"}, {"E: Error: Invoked method (num) is not a function"}},
        {"call static method on a function value without object", 7, MethodOn(0x52, "Lazy", {I::String("x")}), {"u"},
         {"E: Error: Function is not an object for static method 'x'."}},
        {"call method on undefined", 7, MethodOn(0x52, nullptr, {I::String("nope")}), {"u"},
         {"E: Error: CallMethod - 'nope' on invalid object."}},
        {"call method on a primitive without its class", 7,
         [](A& a) {
             // The receiver is a bare text. The fixture installs no class for strings, so the call
             // ends as one on an invalid object and still leaves an undefined result.
             a.Push({I::Int(0), I::String("abc"), I::String("nope")});
             a.CallMethod();
         },
         {"u"}, {"E: Error: CallMethod - 'nope' on invalid object."}},
    };
    for (const SceneRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        ctx.SetLookup(&Runtime(), row.version);
        // The version is set in two places, on the context for the conversions and on level0 as
        // the movie's own; the two must agree or a row would mix the rules of two versions.
        level0->version = row.version;
        // Comes after the version change and just before the script is built, so that the events
        // hold nothing but this row's.
        ResetScene();
        A a;
        row.build(a);
        Run(a);
        EXPECT_EQ(StackValues(), row.stack);
        EXPECT_EQ(Events(), row.events);
        // Several rows leave a tellTarget open at their end. The run must put the entry target
        // back and clear the invalid mark, or the next row would start on the wrong clip.
        EXPECT_EQ(ctx.GetTarget(), level0) << "the entry target is current again after the run";
        EXPECT_FALSE(ctx.IsTargetInvalid());
        ctx.GetStack().Pop(ctx.GetStack().GetTopIndex());
    }
    level0->version = 7;
}

// A count taken from the stack is clamped to the values below the action's operands; NaN,
// infinities, negative counts and counts beyond 32 bits (which truncate to the most
// negative integer) are 0. As written the count was truncated straight to an integer, so
// NaN or 1e300 was undefined behaviour and a huge count popped or allocated for minutes;
// a count past 32 bits once took every value the stack held.
TEST_F(VASActionSetTest, CountedActionsClampHostileCountsToTheStack)
{
    // One entry per action that reads a count. The values and the count are pushed by the test
    // loop, and the entry adds what goes above them, so one loop can combine each action with each
    // count.
    struct Action
    {
        const char* name;
        std::function<void(A&)> run;  // pushes its operands after the count and acts
        std::vector<std::string> whole;  // the stack when the count takes every value below
        std::vector<std::string> none;   // the stack when the count is 0
    };
    const std::vector<std::string> below = {"s:m", "s:x", "s:y"};
    // With a count of 0 the three values stay untouched and the action's own result lies on top,
    // so that list is the values below plus one text.
    auto with = [&](std::string last) {
        std::vector<std::string> out = below;
        out.push_back(last);
        return out;
    };
    // Each result reports how many values were taken: a length, an argument count, or the member
    // made from a pair. For the calls the count must be clamped to 3, the values under the count,
    // and the object and name above it must not be included.
    const std::vector<Action> actions = {
        {"init array", [](A& a) { a.Action(0x42); a.Push({I::String("length")}); a.GetMember(); }, {"i:3"}, with("i:0")},
        {"call function", [](A& a) { a.Push({I::String("Count")}); a.CallFunction(); }, {"i:3"}, with("i:0")},
        {"call method",
         [](A& a) {
             a.Push({I::String("plain")});
             a.GetVariable();
             a.Push({I::String("Count")});
             a.CallMethod();
         },
         {"i:3"}, with("i:0")},
        {"new object",
         [](A& a) {
             // The new object is reduced to its "n" member, which makes the argument count visible
             // on the stack.
             a.Push({I::String("Counter")});
             a.Action(0x40);
             a.Push({I::String("n")});
             a.GetMember();
         },
         {"i:3"}, with("i:0")},
        {"new method",
         [](A& a) {
             // Object and name are pushed above the count; they are popped first and so cannot be
             // mistaken for arguments.
             a.Push({I::String("plain")});
             a.GetVariable();
             a.Push({I::String("Counter")});
             a.Action(0x53);
             a.Push({I::String("n")});
             a.GetMember();
         },
         {"i:3"}, with("i:0")},
        // Three values below hold one whole pair: "m" is no pair's name and stays.
        {"init object",
         [](A& a) {
             // Pairs are taken from the top, so "x" becomes a name with the value "y", and the
             // read answers "y". When no pair is taken the object is empty and the read is
             // undefined.
             a.Action(0x43);
             a.Push({I::String("x")});
             a.GetMember();
         },
         {"s:m", "s:y"}, with("u")},
    };
    const struct
    {
        const char* name;
        I count;
        // Tells which of the two expected stacks applies: the count takes what is there, or it
        // counts as 0.
        bool whole;
    } counts[] = {
        {"NaN", I::Double(std::nan("")), false},
        {"-1", I::Int(-1), false},
        {"infinity", I::Double(HUGE_VAL), false},
        {"1e300", I::Double(1e300), false},
        {"2^31", I::Double(2147483648.0), false},
        {"2^32 + 1", I::Double(4294967297.0), false},
        {"2^31 - 1", I::Double(2147483647.0), true},
        {"more than the stack holds", I::Int(1000), true},
    };
    for (const Action& action : actions)
        for (const auto& count : counts)
        {
            SCOPED_TRACE(std::string(action.name) + " with a count of " + count.name);
            log->entries.clear();
            A a;
            DefineCounters(a);
            // The count goes right above the three values, in the same push, so that the stack
            // below the operands holds exactly three.
            a.Push({I::String("m"), I::String("x"), I::String("y"), count.count});
            action.run(a);
            Run(a);
            // Both the result and what is left below it are compared, so taking too many values
            // shows even if the result looks right.
            EXPECT_EQ(StackValues(), count.whole ? action.whole : action.none);
            ctx.GetStack().Pop(ctx.GetStack().GetTopIndex());
        }
}
}

namespace
{
// A native class whose instances are Arrays: its constructor marks the object it runs on.
void MarkingConstructor(const VASCallInfo& info)
{
    // The mark lets a script see that the native constructor ran and on which object. A call
    // without a this object is let through and marks nothing.
    if (info.thisObject)
        info.thisObject->SetMemberCStr(info.ctx.GetLookup(), "made", VASVariant(true), 0);
}

class ArrayMakingFunction : public VASNativeFunction
{
public:
    explicit ArrayMakingFunction(const VASLookupContext& lookup)
        : VASNativeFunction(lookup, MarkingConstructor, nullptr)
    {
    }
    // Decides the kind of object that new creates for this class. A script class that extends it
    // must get its instance here too, which the test checks through the object type.
    VASScriptObject* CreateNewObject(VASRunContext& ctx) override
    {
        VASRuntime* runtime = ctx.GetRuntime();
        return new (runtime->GetHeap()) ArrayStandIn(runtime->GetCollector(), nullptr);
    }
};

// super() as a statement: the proxy read by name or from a register, called with no
// arguments and no method name, its result dropped.
void CallSuper(A& a, uint8_t reg)
{
    // The operands are the argument count 0, the super value and then undefined in place of a
    // method name, which makes this a call of super itself.
    a.Push({I::Int(0)});
    // Register 0 stands for "look it up by name", so a super value kept in a register must use a
    // number from 1 up.
    if (reg)
        a.Push({I::Register(reg)});
    else
    {
        a.Push({I::String("super")});
        a.GetVariable();
    }
    a.Push({I::Undefined()});
    a.CallMethod();
    a.Pop();
}

// A constructor whose body calls super() (unless it is the base) and then traces its name.
void DefineTracingConstructor(A& a, const char* name, bool callsSuper, bool registers)
{
    A body;
    // Super is called before the name is traced, so the traces list the base first; the base has
    // nothing above it and must not make the call.
    if (callsSuper)
        CallSuper(body, registers ? 1 : 0);
    body.Push({I::String(name)});
    body.Trace();
    // In this form super is handed over in register 1 and not as a variable, which is the register
    // CallSuper reads.
    if (registers)
        a.DefineFunction2(name, 2, 0x10 | 0x20, {}, body);  // super in register 1 only
    else
        a.DefineFunction(name, {}, body);
}

void Extend(A& a, const char* sub, const char* super)
{
    // The subclass goes below the superclass. Since the action gives the subclass a new prototype,
    // it must run before instances are created.
    a.Push({I::String(sub)});
    a.GetVariable();
    a.Push({I::String(super)});
    a.GetVariable();
    a.Action(0x69);
}
}  // namespace

// new on a derived class ran the constructor the prototype inherits (the base's), so the
// derived bodies never ran; and super() inside a constructor reached through super()
// called that same constructor again instead of the next one up.
TEST_F(VASActionSetTest, NewRunsTheClassBodyAndEachSuperCallClimbsOneLevel)
{
    // The super value can reach a body in two ways, and both must climb the classes alike, so the
    // whole script is run once for each.
    for (bool registers : {false, true})
    {
        SCOPED_TRACE(registers ? "DefineFunction2, super in a register" : "DefineFunction, super by name");
        log->entries.clear();
        A a;
        // Three levels are needed: with two, a super call that picked the same constructor again
        // and one that moved up could not be told apart beyond the first step.
        DefineTracingConstructor(a, "Top", false, registers);
        DefineTracingConstructor(a, "Middle", true, registers);
        DefineTracingConstructor(a, "Lower", true, registers);
        Extend(a, "Middle", "Top");
        Extend(a, "Lower", "Middle");
        // The variable name is pushed first and waits below the operands of new; once the object
        // has replaced them, SetVariable finds name and value in place.
        a.Push({I::String("o"), I::Int(0), I::String("Lower")});
        a.Action(0x40);
        a.SetVariable();
        // o.__proto__ == Lower.prototype
        a.Push({I::String("o")});
        a.GetVariable();
        a.Push({I::String("__proto__")});
        a.GetMember();
        a.Push({I::String("Lower")});
        a.GetVariable();
        a.Push({I::String("prototype")});
        a.GetMember();
        // A strict comparison of two objects tests identity: the new object's link must be the
        // very prototype of Lower, not that of a base class.
        a.Action(0x66);
        a.Trace();
        Run(a);
        // Lower calls Middle and Middle calls Top before tracing, so the names come out from the
        // base down. A body that was skipped or entered twice changes the list, and "true" is the
        // prototype check.
        EXPECT_EQ(Traces(), (std::vector<std::string>{"Top", "Middle", "Lower", "true"}));
        EXPECT_EQ(log->Count(kQvxLogScriptError), 0u) << log->Text();
    }
}

// A class extending a native class gets that class's kind of instance, runs its own body,
// and its super() runs the native constructor on the new object.
TEST_F(VASActionSetTest, NewOnAClassExtendingANativeClassRunsItsBodyOnTheNativeInstance)
{
    const VASLookupContext& lookup = ctx.GetLookup();
    // The function is created with one reference, handed to a value and then released, so from
    // there on the value keeps it alive.
    ArrayMakingFunction* native = new (heap) ArrayMakingFunction(lookup);
    VASVariant nativeValue;
    nativeValue.SetObject(native);
    native->ReleaseChecked();
    VASProtoObject* prototype = VASProtoObject::Create(lookup, nullptr);
    // The prototype is linked to the constructor in native code, as no script defines this class.
    // Extend needs it, because the prototype of the derived class will inherit from it.
    VASProtoObject::LinkConstructor(lookup, prototype, nativeValue.GetClosure());
    prototype->ReleaseChecked();
    level0->SetMemberRaw(lookup, Atom("NativeBase"), nativeValue, 0);

    A a;
    // The constructor calls super by name and then traces, so the native constructor has already
    // run when "Derived" appears.
    DefineTracingConstructor(a, "Derived", true, false);
    Extend(a, "Derived", "NativeBase");
    a.Push({I::String("o"), I::Int(0), I::String("Derived")});
    a.Action(0x40);
    a.SetVariable();
    a.Push({I::String("o")});
    a.GetVariable();
    // "made" is set by the native constructor on its this object. Finding it on the stored
    // instance shows that super ran on the new object and not on a second one.
    a.Push({I::String("made")});
    a.GetMember();
    a.Trace();
    Run(a);
    EXPECT_EQ(Traces(), (std::vector<std::string>{"Derived", "true"}));
    VASVariant o;
    ASSERT_TRUE(level0->GetMemberRaw(lookup, Atom("o"), &o));
    ASSERT_EQ(o.GetType(), kVASTypeObject);
    // The array type can only come from the native class's way of creating objects; a plain object
    // would have passed the two trace checks.
    EXPECT_EQ(o.GetObject()->GetObjectType(), kVASObjectArray);
}

// An operator converts its second operand after the first one's valueOf threw: that second
// valueOf ran (and could throw again, replacing the exception the catch then saw).
TEST_F(VASActionSetTest, ConversionAfterAThrowingValueOfRunsNoMoreScript)
{
    // Subtract converts its left operand first and multiply its right one, so an exception from
    // either side is met before the other operand has been asked.
    const struct
    {
        const char* name;
        uint8_t code;
    } operators[] = {
        {"subtract", 0x0B},
        {"multiply", 0x0C},
        {"less", 0x48},
        {"bit or", 0x61},
    };
    for (const auto& op : operators)
    {
        SCOPED_TRACE(op.name);
        log->entries.clear();
        A a;
        for (const char* name : {"va", "vb"})
        {
            // Each operand traces before it throws, and both texts carry its name, so the log
            // shows which one ran and whose exception was caught. The functions replace any
            // valueOf the objects had.
            A valueOf;
            valueOf.Push({I::String(std::string(name) + " converts")});
            valueOf.Trace();
            valueOf.Push({I::String(std::string(name) + " threw")});
            valueOf.Throw();
            a.Push({I::String(name)});
            a.GetVariable();
            a.Push({I::String("valueOf")});
            a.DefineFunction("", {}, valueOf);
            a.SetMember();
        }
        // The operator runs in a function: its call is where the exception is checked.
        A function;
        GetAll(function, {"va", "vb"});
        function.Action(op.code);
        // This pop belongs to the operator's result and keeps the function's stack balanced should
        // the body go on after the operator.
        function.Pop();
        a.DefineFunction("g", {}, function);
        A body;
        body.Push({I::Int(0), I::String("g")});
        body.CallFunction();
        body.Pop();
        A handler;
        // The caught value is traced from the handler, so a second throw that replaced the first
        // would show up as the other operand's text.
        handler.Push({I::String("e")});
        handler.GetVariable();
        handler.Trace();
        // No finally block is given; the handler alone must end the exception, which the last
        // check of the loop confirms.
        a.Try(A::CatchTarget::Name("e"), body, &handler, nullptr);
        Run(a);
        // Whichever operand converts first throws; the other is never asked.
        std::vector<std::string> traces = Traces();
        // Exactly two lines: one conversion and one caught text. A third would mean that the
        // second operand's valueOf ran too.
        ASSERT_EQ(traces.size(), 2u);
        // The first two characters are the operand's name, "va" or "vb". The test accepts either,
        // since the order differs between operators, but the caught text must belong to the same
        // operand.
        std::string first = traces[0].substr(0, 2);
        EXPECT_EQ(traces[0], first + " converts");
        EXPECT_EQ(traces[1], first + " threw");
        EXPECT_TRUE(ctx.GetPendingException().GetType() == kVASTypeUnset);
    }
}

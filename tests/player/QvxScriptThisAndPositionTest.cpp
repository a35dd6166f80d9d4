// The reads of `this` and the writes and reads of a clip's _x that every frame handler
// does, played in the headless host: each row is a clip whose load handler runs the
// row's code, and the trace lines it prints. The rows cover every way the scope chain
// can answer `this` other than with the clip itself, and the rounding of positions on a
// clip whose matrix is scaled and rotated.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/headless/HeadlessHostFixture.h"
#include "tests/support/swf/ActionAssembler.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
using Item = ActionAssembler::Item;
using Lines = std::vector<std::string>;
using Build = std::function<void(ActionAssembler&)>;

// Used twice in the clip's action block, first in the union of handled events and then in the
// record of the handler itself. It is 32 bits wide because event flags have that width from SWF 6
// on, and the rows only use versions 6 and 7.
constexpr uint32_t kOnLoad = 0x1;
// Function2 flags: `this` neither preloaded nor kept as a local.
constexpr uint16_t kSuppressThis = 0x02;
// Used with a register count of 2, since the first preloaded value goes in register 1 and a count
// of 2 gives registers 0 and 1.
constexpr uint16_t kPreloadThis = 0x01;
// No this, arguments or super kept as locals: a scope that starts empty.
constexpr uint16_t kSuppressAll = 0x02 | 0x08 | 0x20;

// Looks the name up through the scope chain, unlike TraceMember, which reads its member straight
// off an object. The tests rely on that difference.
void TraceName(ActionAssembler& a, const std::string& name)
{
    a.Push({Item::String(name)});
    a.GetVariable();
    a.Trace();
}

// trace(this.<member>)
void TraceMember(ActionAssembler& a, const std::string& self, const std::string& member)
{
    a.Push({Item::String(self)});
    a.GetVariable();
    a.Push({Item::String(member)});
    a.GetMember();
    a.Trace();
}

// this.<member> = value
void SetThisMember(ActionAssembler& a, const std::string& member, const Item& value)
{
    // GetVariable replaces the name on top of the stack with its value, so it has to run before
    // the member name and value are pushed. SetMember then pops value, name and object in that
    // order.
    a.Push({Item::String("this")});
    a.GetVariable();
    a.Push({Item::String(member), value});
    a.SetMember();
}

// name = {member: value}
void SetObject(ActionAssembler& a, const std::string& name, const std::string& member, const Item& value)
{
    // The last 1 is the number of name and value pairs InitObject takes. It consumes the count and
    // the pair and leaves the new object above `name`, which is the order SetVariable needs.
    a.Push({Item::String(name), Item::String(member), value, Item::Int(1)});
    a.Action(0x43); // InitObject
    a.SetVariable();
}

// name = {}
void SetEmptyObject(ActionAssembler& a, const std::string& name)
{
    a.Push({Item::String(name), Item::Int(0)});
    a.Action(0x43);
    a.SetVariable();
}

// o.f = f; o.f();
void CallAsMethodOf(ActionAssembler& a, const std::string& object, const std::string& function)
{
    // The function is first stored as member "f", so that the call goes through the object and
    // passes it as `this`. In the second half the 0 is the argument count, lying beneath the
    // object and the method name. The final Pop drops the call's result, keeping the stack
    // balanced for whatever the row does next.
    a.Push({Item::String(object)});
    a.GetVariable();
    a.Push({Item::String("f")});
    a.Push({Item::String(function)});
    a.GetVariable();
    a.SetMember();
    a.Push({Item::Int(0), Item::String(object)});
    a.GetVariable();
    a.Push({Item::String("f")});
    a.CallMethod();
    a.Pop();
}

// The position, then the scales and the rotation, which a position write keeps.
void TraceGeometry(ActionAssembler& a)
{
    TraceMember(a, "this", "_x");
    TraceMember(a, "this", "_xscale");
    TraceMember(a, "this", "_yscale");
    TraceMember(a, "this", "_rotation");
}

// One case: `code` appends actions to the handler being assembled, and `traces` must equal the
// whole output of the first frame, in order. `code` must not add the end action, because Play
// does.
struct Row
{
    const char* what;
    uint8_t version;
    Build code;
    Lines traces;
};

class ScriptThisAndPositionTest : public HeadlessHostFixture
{
protected:
    // A movie of one clip "a" at (7.5, 2), scaled 1.5 by 0.5 and turned, whose load
    // handler runs `code`; the traces of its first frame.
    Lines Play(uint8_t version, const Build& code, const std::string& file)
    {
        ActionAssembler a;
        code(a);
        a.End();
        // The handler is assembled before the placement tag because its byte length is written
        // ahead of its code.
        const std::vector<uint8_t> bytes = a.Bytes();
        SwfMovie movie;
        movie.version = version;
        SwfTags nested;
        // The sprite has one empty frame, so it prints nothing itself. It is defined before the
        // tag that places it, as character 1.
        nested.ShowFrame();
        movie.tags.AddSprite(1, 1, nested);
        SwfWriter w;
        // These flags announce which optional fields follow, so they must change together with the
        // writes below. The fields have to stay in the order depth, character, matrix, name, clip
        // actions.
        w.U8(0x02 | 0x04 | 0x20 | 0x80); // character, matrix, name, clip actions
        w.U16(1);
        w.U16(1);
        // Scales and skews are 16.16 fixed point and the translation is in twips, 20 to a pixel:
        // 98304 / 65536 = 1.5, 19661 / 65536 is about 0.3, and 150 / 20 = 7.5. The expected
        // _xscale is the length of (1.5, 0.3), about 1.5297, or 152.97 percent. The _yscale is the
        // length of (-0.6, 0.5), about 0.781, and the rotation is atan2(0.3, 1.5), about 11.31
        // degrees. Changing any of these numbers changes the strings in the position test.
        w.Matrix(true, 98304, 32768, true, 19661, -39322, 150, 40);
        w.String("a");
        // Clip actions begin with a reserved word, then the union of all events, then one record
        // per handler made of flags, size and code. The zero flags written after the code end the
        // list.
        w.U16(0);
        w.U32(kOnLoad);
        w.U32(kOnLoad);
        w.U32(uint32_t(bytes.size()));
        w.Bytes(bytes);
        w.U32(0);
        movie.tags.Add(26, w.Take());
        movie.tags.ShowFrame();
        movie.tags.End();
        return FirstFrameTraces(movie, file);
    }

    // Each row plays in a movie of its own under a file name numbered from m0.swf, so no script
    // state passes from one row to the next. A mismatch is reported with the row's text and the
    // remaining rows still run.
    void Check(const std::vector<Row>& rows)
    {
        int n = 0;
        for (const Row& row : rows)
            EXPECT_EQ(Play(row.version, row.code, "m" + std::to_string(n++) + ".swf"), row.traces) << row.what;
    }
};
} // namespace

TEST_F(ScriptThisAndPositionTest, ThisReadByNameIsWhatTheScopeChainFindsFirst)
{
    const std::vector<Row> rows = {
        {"a clip event reads its clip", 7, [](ActionAssembler& a) { TraceName(a, "this"); }, {"_level0.a"}},
        {"a member named this on the clip does not hide the clip", 7,
         [](ActionAssembler& a) {
             // The same name is then read in two ways: the lookup by name still gives the clip,
             // while the member read gives the stored "own".
             SetThisMember(a, "this", Item::String("own"));
             TraceName(a, "this");
             TraceMember(a, "this", "this");
         },
         {"_level0.a", "own"}},
        {"a with scope holding this answers first", 7,
         [](ActionAssembler& a) {
             SetObject(a, "o", "this", Item::String("w"));
             a.Push({Item::String("o")});
             a.GetVariable();
             // The block is assembled apart because a With action states the length of the code it
             // covers. The object to search first must already be on the stack.
             ActionAssembler body;
             TraceName(body, "this");
             a.With(body);
         },
         {"w"}},
        {"a with scope without this leaves the clip", 7,
         [](ActionAssembler& a) {
             SetEmptyObject(a, "o");
             a.Push({Item::String("o")});
             a.GetVariable();
             ActionAssembler body;
             TraceName(body, "this");
             a.With(body);
         },
         {"_level0.a"}},
        {"SWF 6 reads other cases as this", 6,
         [](ActionAssembler& a) {
             TraceName(a, "THIS");
             TraceName(a, "This");
         },
         {"_level0.a", "_level0.a"}},
        {"SWF 7 reads other cases as plain names", 7,
         [](ActionAssembler& a) {
             // Names are case sensitive from SWF 7, so THIS is an ordinary variable, undefined
             // until the next line stores it on the clip. Reading `this` afterwards shows that it
             // was not disturbed.
             TraceName(a, "THIS");
             SetThisMember(a, "THIS", Item::Int(3));
             TraceName(a, "THIS");
             TraceName(a, "this");
         },
         {"undefined", "3", "_level0.a"}},
        {"a function's own this is its object", 7,
         [](ActionAssembler& a) {
             ActionAssembler body;
             TraceName(body, "this");
             a.DefineFunction("g", {}, body);
             SetEmptyObject(a, "o");
             CallAsMethodOf(a, "o", "g");
         },
         {"[object Object]"}},
        {"a body without a this local reads the clip", 7,
         [](ActionAssembler& a) {
             ActionAssembler body;
             TraceName(body, "this");
             // The call still goes through `o`, but with no local `this` the lookup passes the
             // function's own scope and reaches the clip.
             a.DefineFunction2("g", 0, kSuppressThis, {}, body);
             SetEmptyObject(a, "o");
             CallAsMethodOf(a, "o", "g");
         },
         {"_level0.a"}},
        {"a body with this preloaded in a register keeps it as a local too", 7,
         [](ActionAssembler& a) {
             ActionAssembler body;
             TraceName(body, "this");
             a.DefineFunction2("g", 2, kPreloadThis, {}, body);
             SetEmptyObject(a, "o");
             CallAsMethodOf(a, "o", "g");
         },
         {"[object Object]"}},
        {"a local named this in a body answers first", 7,
         [](ActionAssembler& a) {
             ActionAssembler body;
             body.Push({Item::String("this"), Item::Int(9)});
             body.DefineLocal();
             TraceName(body, "this");
             a.DefineFunction2("g", 0, kSuppressThis, {}, body);
             SetEmptyObject(a, "o");
             CallAsMethodOf(a, "o", "g");
         },
         {"9"}},
        {"a body inside another finds the outer this", 7,
         [](ActionAssembler& a) {
             ActionAssembler inner;
             TraceName(inner, "this");
             ActionAssembler outer;
             // The inner function is called plainly and holds no `this`, so its lookup goes on to
             // the locals of the outer body. Those hold `o`, because the outer one was called as
             // its method.
             outer.DefineFunction2("h", 0, kSuppressAll, {}, inner);
             outer.Push({Item::Int(0), Item::String("h")});
             outer.CallFunction();
             outer.Pop();
             a.DefineFunction("g", {}, outer);
             SetEmptyObject(a, "o");
             CallAsMethodOf(a, "o", "g");
         },
         {"[object Object]"}},
        {"a tellTarget clip removed under the code", 7,
         [](ActionAssembler& a) {
             // Arguments are pushed last first: depth 5, then the name "c", then the count 2. The
             // clip is made on _root so that the path /c finds it.
             a.Push({Item::Int(5), Item::String("c"), Item::Int(2), Item::String("_root")});
             a.GetVariable();
             a.Push({Item::String("createEmptyMovieClip")});
             a.CallMethod();
             a.Pop();
             a.SetTarget("/c");
             TraceName(a, "this");
             a.Push({Item::String("/c")});
             a.Action(0x25); // removeMovieClip
             // The target is still in force here but its clip is gone, and the expected answer is
             // the clip that owns the handler, not undefined.
             TraceName(a, "this");
             a.SetTarget("");
             TraceName(a, "this");
         },
         {"_level0.c", "_level0.a", "_level0.a"}},
    };
    Check(rows);
}

TEST_F(ScriptThisAndPositionTest, XOfAScaledTurnedClipIsWholeTwipsAndKeepsScaleAndRotation)
{
    // The placed matrix's scales and rotation, the same after every write of _x.
    auto Moved = [](const std::string& x) -> Lines { return {x, "152.97064781189", "78.102964162827", "11.310044506053"}; };
    auto setX = [](const Item& value, const std::string& name = "_x") {
        // The value and name are captured by copy because the returned function is kept in a row
        // and runs after this call's reference parameters have ended.
        return [value, name](ActionAssembler& a) {
            SetThisMember(a, name, value);
            TraceGeometry(a);
        };
    };
    // Written positions are floored to whole twips: 10.37 * 20 = 207.4 becomes 207, or 10.35. The
    // text 12.345 gives 246.9 and so 246, or 12.3, where rounding to nearest would give 12.35. For
    // -0.01 the product -0.2 floors to -1, or -0.05, where truncation would give 0. Unlike THIS in
    // the other test, _X names the same property in SWF 7 too.
    const std::vector<Row> rows = {
        {"as placed", 7, [](ActionAssembler& a) { TraceGeometry(a); }, Moved("7.5")},
        {"a fraction floors to a twip", 7, setX(Item::Double(10.37)), Moved("10.35")},
        {"a negative fraction floors down", 7, setX(Item::Double(-0.01)), Moved("-0.05")},
        {"a numeric text", 7, setX(Item::String("12.345")), Moved("12.3")},
        {"NaN leaves the clip", 7, setX(Item::Double(std::nan(""))), Moved("7.5")},
        {"undefined leaves the clip", 7, setX(Item::Undefined()), Moved("7.5")},
        {"infinity goes to 0", 7, setX(Item::Double(HUGE_VAL)), Moved("0")},
        {"SWF 6 writes _X as _x", 6, setX(Item::Int(4), "_X"), Moved("4")},
        {"SWF 7 writes _X as _x", 7, setX(Item::Int(4), "_X"), Moved("4")},
        {"SWF 6 reads _X as _x", 6, [](ActionAssembler& a) { TraceMember(a, "this", "_X"); }, {"7.5"}},
        {"SWF 7 reads _X as _x", 7, [](ActionAssembler& a) { TraceMember(a, "this", "_X"); }, {"7.5"}},
        {"the handler's increment", 7,
         [](ActionAssembler& a) {
             // The loop runs while assembling, so the handler holds three copies of the increment
             // in a row: 7.5 + 3 = 10.5.
             for (int i = 0; i < 3; ++i)
             {
                 a.Push({Item::String("this")});
                 a.GetVariable();
                 // The clip and "_x" stay on the stack as the target of the final SetMember, while
                 // the second `this` is used up in reading the old value.
                 a.Push({Item::String("_x"), Item::String("this")});
                 a.GetVariable();
                 a.Push({Item::String("_x")});
                 a.GetMember();
                 a.Action(0x50); // Increment
                 a.SetMember();
             }
             TraceGeometry(a);
         },
         Moved("10.5")},
    };
    Check(rows);
}

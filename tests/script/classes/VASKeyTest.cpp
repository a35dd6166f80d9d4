/*
 * Checks the script-visible Key object end to end: an assembled movie registers a listener on Key,
 * and the tests then feed the host's key trackers or call Key's methods directly. The fixture
 * writes and opens that movie for each test, so all start from the same script state, with a fresh
 * global object. Output arrives through the host: a step hands over the traces and errors gathered
 * since the previous one, so tests act first, then step and compare. Much of the checking
 * contrasts behaviour with and without the qvxExtensions global, which decides whether a keyboard
 * index counts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/movieroot/QvxMovieRoot.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/values/VASBuiltinAtoms.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/headless/HeadlessHost.h"
#include "tests/support/swf/ActionAssembler.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
using Item = ActionAssembler::Item;
using Lines = std::vector<std::string>;

// Leaves the value of object.member on the script stack: GetVariable swaps the object's name for
// the object, and GetMember consumes that together with the member name.
void Get(ActionAssembler& a, const std::string& object, const std::string& member)
{
    a.Push({Item::String(object)});
    a.GetVariable();
    a.Push({Item::String(member)});
    a.GetMember();
}

// obj.method(arg) with the argument a variable.
void CallKeyMethod(ActionAssembler& a, const std::string& method, const std::string& argVariable)
{
    // The argument goes down first because CallMethod takes the stack from the top: method name,
    // object, argument count, then the arguments. The call's result stays on the stack for the
    // caller to use or pop.
    a.Push({Item::String(argVariable)});
    a.GetVariable();
    a.Push({Item::Int(1), Item::String("Key")});
    a.GetVariable();
    a.Push({Item::String(method)});
    a.CallMethod();
}

// l = {}; l.onKeyDown = function (k) { trace("down " + k + " " + Key.getCode(k) + " " +
// Key.getAscii(k)); }; l.onKeyUp = function (k) { trace("up " + k); }; Key.addListener(l);
// Key.SPACE = 0; trace(Key.SPACE + " " + Key.DELETEKEY);
ActionAssembler ListenerScript()
{
    ActionAssembler a;
    // "l" stays beneath while InitObject consumes the count 0 and pushes an empty object, which
    // leaves the name and value pair that SetVariable needs.
    a.Push({Item::String("l"), Item::Int(0)});
    a.Action(0x43);  // InitObject
    a.SetVariable();

    // The handler body is assembled on its own and later embedded by DefineFunction. Each 0x47
    // folds the top value into the text beneath it, so the line grows from left to right and a
    // single string is left to trace.
    ActionAssembler down;
    down.Push({Item::String("down ")});
    down.Push({Item::String("k")});
    down.GetVariable();
    down.Action(0x47);
    down.Push({Item::String(" ")});
    down.Action(0x47);
    CallKeyMethod(down, "getCode", "k");
    down.Action(0x47);
    down.Push({Item::String(" ")});
    down.Action(0x47);
    CallKeyMethod(down, "getAscii", "k");
    down.Action(0x47);
    down.Trace();
    a.Push({Item::String("l")});
    a.GetVariable();
    a.Push({Item::String("onKeyDown")});
    // With an empty name the function is left on the stack as a value, above the object and
    // "onKeyDown", which is the order SetMember consumes.
    a.DefineFunction("", {"k"}, down);
    a.SetMember();

    ActionAssembler up;
    up.Push({Item::String("up ")});
    up.Push({Item::String("k")});
    up.GetVariable();
    up.Action(0x47);
    up.Trace();
    a.Push({Item::String("l")});
    a.GetVariable();
    a.Push({Item::String("onKeyUp")});
    a.DefineFunction("", {"k"}, up);
    a.SetMember();

    a.Push({Item::String("l")});
    a.GetVariable();
    a.Push({Item::Int(1), Item::String("Key")});
    a.GetVariable();
    a.Push({Item::String("addListener")});
    a.CallMethod();
    // Drops the result of addListener, which nothing uses.
    a.Pop();

    // Overwrites one constant and leaves another alone, so the traced "0 46" shows both that SPACE
    // took the new value and that DELETEKEY kept its own.
    a.Push({Item::String("Key")});
    a.GetVariable();
    a.Push({Item::String("SPACE"), Item::Int(0)});
    a.SetMember();
    Get(a, "Key", "SPACE");
    a.Push({Item::String(" ")});
    a.Action(0x47);
    Get(a, "Key", "DELETEKEY");
    a.Action(0x47);
    a.Trace();
    a.Action(0x07);  // Stop
    return a;
}

// Opens the listener movie for each test and offers shortcuts for reaching Key from C++. The frame
// script has already run once SetUp is done: a test can notify listeners without stepping first.
class VASKeyTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        SwfMovie movie;
        ActionAssembler a = ListenerScript();
        a.End();
        movie.tags.Add(12, a.Bytes());
        movie.tags.ShowFrame();
        movie.tags.End();
        ASSERT_TRUE(movie.WriteFile(dir / "key.swf"));
        ASSERT_TRUE(host.Open(dir.Path(), "key.swf")) << host.Error();
        root = host.Root();
        ctx = root->GetLevel(0)->FindParentEnvironment();
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override
    {
        // The test body's locals are destroyed by now, so values it held do not count as leaks.
        // Closing also ends the use of root and ctx, and has to come before the base fixture is
        // torn down.
        const std::string leaks = host.Close();
        EXPECT_EQ(leaks, "") << "the movie left memory or atoms behind";
        KernelTest::TearDown();
    }

    VASAtom Atom(const char* text) { return ctx->GetLookup().Intern(text); }
    VASScriptObject* KeyObject()
    {
        // The local variant is gone on return, so the pointer relies on the global object still
        // holding Key.
        VASVariant key;
        root->GetRuntime()->GetGlobal()->GetMemberRaw(ctx->GetLookup(), Atom("Key"), &key);
        return key.GetObject();
    }
    void SetExtensions(bool on)
    {
        // The flag stays set on the global object until the next call, so a test that mixes both
        // modes must set it before each check.
        root->GetRuntime()->GetGlobal()->SetMember(*ctx, Atom("qvxExtensions"), VASVariant(on), 0);
    }
    // Key[method](args...) on the level-0 movie's run context.
    VASVariant CallKey(const char* method, const std::vector<VASVariant>& args)
    {
        VASScriptObject* key = KeyObject();
        VASVariant member;
        // A failed lookup gives undefined too, so an undefined result alone does not prove that
        // the method ran.
        if (!key || !key->GetMember(*ctx, Atom(method), &member))
            return VASVariant();
        uint32_t pushed = 0;
        // Pushed last to first, which puts the first argument on top. Only successful pushes are
        // counted, so the invocation and the Pop after it agree on how many values are there.
        for (auto it = args.rbegin(); it != args.rend(); ++it)
            pushed += ctx->GetStack().Push(*it) ? 1 : 0;
        VASVariant result;
        VAS_InvokeClosure(*ctx, member.GetClosure(), key, pushed, &result);
        ctx->GetStack().Pop(pushed);
        return result;
    }
    static VASVariant Int(int32_t v) { return VASVariant(v); }

    // Declared before host so that it is destroyed after it, and the folder outlives the host that
    // opened a movie from it.
    TempDir dir;
    HeadlessHost host;
    QvxMovieRoot* root = nullptr;
    VASRunContext* ctx = nullptr;
};
}  // namespace

TEST_F(VASKeyTest, ConstantsAreWritableAndOnlyTheBroadcasterMembersAreHidden)
{
    EXPECT_EQ(host.FirstStep().traces, Lines{"0 46"});
    VASScriptObject* key = KeyObject();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetObjectType(), kVASObjectFunction);
    const struct
    {
        const char* name;
        int attributes;
    } rows[] = {
        {"BACKSPACE", 0}, {"ENTER", 0},    {"UP", 0},         {"getAscii", 0},
        {"getCode", 0},   {"isDown", 0},   {"isToggled", 0},  {"addListener", kVASAttrDontEnum},
        {"removeListener", kVASAttrDontEnum}, {"broadcastMessage", kVASAttrDontEnum},
        {"_listeners", kVASAttrDontEnum},
    };
    for (const auto& row : rows)
    {
        // Looks only at Key's own slots, so a member found through the prototype would not satisfy
        // the check.
        VASVariant* slot = key->FindOwnSlot(ctx->GetLookup(), Atom(row.name));
        ASSERT_NE(slot, nullptr) << row.name;
        EXPECT_EQ(slot->GetAttributes(), row.attributes) << row.name;
    }
    VASVariant backspace;
    key->GetMemberRaw(ctx->GetLookup(), Atom("BACKSPACE"), &backspace);
    // The type is checked besides the value, since 8 stored as a floating-point number would
    // compare equal as well.
    EXPECT_EQ(backspace.GetType(), kVASTypeInteger);
    EXPECT_EQ(backspace.GetInt(), 8);

    // The prototype under Key's id is linked to the Key object.
    VASScriptObject* prototype = root->GetRuntime()->GetPrototype(kVASBuiltinKey);
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(prototype->GetObjectType(), kVASObjectKey);
    VASVariant linked;
    key->GetMemberRaw(ctx->GetLookup(), Atom("prototype"), &linked);
    EXPECT_EQ(linked.GetObject(), prototype);
    // The methods exist on the prototype as own members too, not just on Key.
    EXPECT_NE(prototype->FindOwnSlot(ctx->GetLookup(), Atom("isDown")), nullptr);
    EXPECT_NE(root->GetKeyListener(), nullptr);
}

TEST_F(VASKeyTest, ListenersHearKeysWithTheKeyboardIndexOnlyWithExtensions)
{
    QvxKeyTracker* first = root->GetKeyTrackers().Get(0);
    QvxKeyTracker* third = root->GetKeyTrackers().Get(2);
    // Key 66 on the third tracker still traces as "65 97": k is undefined, so getCode and getAscii
    // fall back to keyboard 0, whose last key is 65.
    first->NotifyListener(nullptr, 65, 'a', 'a', QvxKeyTracker::kKeyDownEvent);
    third->NotifyListener(nullptr, 66, 'b', 'b', QvxKeyTracker::kKeyDownEvent);
    first->NotifyListener(nullptr, 65, 'a', 'a', QvxKeyTracker::kKeyUpEvent);
    // Without extensions nothing passes the index and getCode reads keyboard 0.
    EXPECT_EQ(host.Step().traces, (Lines{"down undefined 65 97", "down undefined 65 97", "up undefined"}));

    SetExtensions(true);
    // Now the index 2 reaches the handler, which reads back 66 and 98 from that keyboard. The
    // key-up of 67 traces only "up 0", but it also replaces keyboard 0's last key, as the getCode
    // call below confirms.
    third->NotifyListener(nullptr, 66, 'b', 'b', QvxKeyTracker::kKeyDownEvent);
    first->NotifyListener(nullptr, 67, 'c', 'c', QvxKeyTracker::kKeyUpEvent);
    // Keyboard 16 has no last-key entry: broadcast, nothing stored, nothing read.
    root->GetKeyListener()->OnKeyDown(nullptr, 68, 'd', 'd', 16);
    EXPECT_EQ(host.Step().traces, (Lines{"down 2 66 98", "up 0", "down 16 0 0"}));
    EXPECT_EQ(CallKey("getCode", {Int(0)}).ToNumber(*ctx), 67);
    EXPECT_EQ(CallKey("getCode", {Int(255)}).ToNumber(*ctx), 0);
    // A key handler of a character stores the last key without a broadcast.
    root->GetKeyListener()->OnKeyEventHandled(13, 13, 13, 1);
    EXPECT_EQ(CallKey("getAscii", {Int(1)}).ToNumber(*ctx), 13);
    EXPECT_TRUE(host.Step().traces.empty());
}

TEST_F(VASKeyTest, IsDownAndIsToggledReadTheKeyboardOfTheIndexWithExtensions)
{
    // Key 65 is held on keyboard 0 only, 66 on keyboard 2 only, and 20 is toggled on keyboard 0
    // only, so an answer reveals which keyboard was read.
    root->GetKeyTrackers().Get(0)->KeyDown(65, 'a', 0);
    root->GetKeyTrackers().Get(2)->KeyDown(66, 'b', 0);
    root->GetKeyTrackers().Get(0)->SetToggled(20, true);
    // For example, isDown(66, 2) is false without extensions, because keyboard 0 is asked, and
    // true with them. Out-of-range keyboards and negative key codes answer false rather than
    // undefined.
    const struct
    {
        bool extensions;
        const char* method;
        std::vector<VASVariant> args;
        bool expected;
    } rows[] = {
        {false, "isDown", {Int(65)}, true},
        {false, "isDown", {Int(65), Int(2)}, true},  // the index is not read: keyboard 0
        {false, "isDown", {Int(66), Int(2)}, false},
        {true, "isDown", {Int(65), Int(2)}, false},
        {true, "isDown", {Int(66), Int(2)}, true},
        {true, "isDown", {Int(65), Int(0)}, true},
        {true, "isDown", {Int(65), Int(4)}, false},  // only four keyboards
        {true, "isDown", {Int(65), Int(-1)}, false},
        {true, "isDown", {Int(-65), Int(0)}, false},
        {false, "isToggled", {Int(20)}, true},
        {false, "isToggled", {Int(144)}, false},
        {true, "isToggled", {Int(20), Int(3)}, false},
    };
    for (const auto& row : rows)
    {
        SetExtensions(row.extensions);
        const VASVariant result = CallKey(row.method, row.args);
        // Rules out the undefined that CallKey returns when the lookup fails, before the boolean
        // is read.
        ASSERT_EQ(result.GetType(), kVASTypeBoolean) << row.method;
        EXPECT_EQ(result.GetBool(), row.expected)
            << row.method << " extensions " << row.extensions << " args " << row.args.size();
    }
}

TEST_F(VASKeyTest, IsDownAndIsToggledWithoutArgumentsLogTheirErrorAndAnswerUndefined)
{
    // Takes away what has gathered so far, so the later step reports only the errors of the two
    // calls below, in call order.
    host.Step();
    EXPECT_TRUE(CallKey("isDown", {}).IsUndefined());
    EXPECT_TRUE(CallKey("isToggled", {}).IsUndefined());
    const HeadlessStep step = host.Step();
    EXPECT_EQ(step.errors, (Lines{"script error: Error: KeyIsDown needs one Argument (the key code)",
                                  "script error: Error: KeyIsToggled needs one Argument (the key code)"}));
}

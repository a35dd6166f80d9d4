/*
 * Runs small assembled scripts against bare movie clips and checks what the clips answer, both
 * through script and through the C++ interface. The fixture builds a movie root, a level-0 clip
 * and one child in a heap of its own. A test usually appends actions to an assembler, hands it to
 * the run helper, which executes it in level 0's context, and then compares the trace lines caught
 * by the capturing log. State that a trace can't show, such as matrices, flags and handler masks,
 * is read from the clips directly. The log keeps growing during a test, so a second script's
 * traces follow the first's.
 */
#include "player/sprite/QvxSprite.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "loader/states/QvxLogState.h"
#include "loader/stream/QvxStream.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSpriteScriptObject.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/actions/VASActionBlock.h"
#include "script/vm/actions/VASActionData.h"
#include "script/vm/values/VASBuiltinAtoms.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/swf/ActionAssembler.h"

namespace
{
using A = ActionAssembler;
using I = ActionAssembler::Item;

// A movie root without a movie: a level-0 sprite with a child sprite "kid" at depth 1,
// both made without a definition (no frames), scripts run in level 0's context.
class SpriteMembersTest : public KernelTest
{
protected:
    // The steps depend on each other: the base fixture comes up before the global heap is used,
    // and the root must exist before a clip can be made, since clips are allocated from the root's
    // heap. A failed assertion leaves the later pointers null, which TearDown allows for because
    // it still runs.
    void SetUp() override
    {
        KernelTest::SetUp();
        VHeapDesc desc;
        heap = VMemory::GlobalHeap->CreateChildHeap("SpriteMembersTest", desc);
        ASSERT_NE(heap, nullptr);
        root = QvxMovieRoot::Create(heap);
        ASSERT_NE(root, nullptr);
        log = new CapturingLog();
        root->PutState(kQvxStateLog, log);
        level0 = MakeSprite(nullptr);
        ASSERT_NE(level0, nullptr);
        level0->MakeLevelRoot(0);
        kid = MakeSprite(level0);
        ASSERT_NE(kid, nullptr);
        // The placed name is what scripts look the child up by, and it becomes the last part of
        // the traced path "_level0.kid".
        kid->AssignPlacedName(Atom("kid"));
        QvxPlaceParams placement;
        placement.depth = 1;
        ASSERT_TRUE(level0->GetChildren().AddCharacter(placement, kid, 0));
    }
    // Teardown runs from the clips outwards: the clips were allocated from the root's heap, so
    // they go before the root, and the heap goes after everything made in it. Each pointer is
    // tested because SetUp may have stopped partway.
    void TearDown() override
    {
        // Queued work holds the clips; it goes before the runtime does.
        if (root)
            root->ClearActionQueue();
        if (kid)
            kid->QvxCharacter::Release();
        if (level0)
        {
            // The child list is emptied while level 0 is still held, after the fixture has given
            // up its own reference to the kid.
            level0->GetChildren().Clear();
            level0->QvxCharacter::Release();
        }
        if (root)
            root->Release();
        if (log)
            log->Release();
        if (heap)
            heap->Release();
        KernelTest::TearDown();
    }

    // Builds a clip by placement new in the root's heap, and gives null when the allocation fails,
    // so callers assert on the result. The caller owns the new clip and must release it. Passing a
    // parent does not put the clip in that parent's child list; AddCharacter does that separately.
    QvxSprite* MakeSprite(QvxSprite* parent)
    {
        void* memory = root->GetHeap()->Alloc(sizeof(QvxSprite), &VAllocInfo::MovieClip);
        return memory ? new (memory) QvxSprite(nullptr, nullptr, root, parent, 0x10001, false) : nullptr;
    }
    VASAtom Atom(const char* text) { return VASAtom(root->GetAtomTable()->InternCStr(text)); }
    VASRunContext& Ctx() { return *level0->GetOwnRunContext(); }

    // Turns assembled actions into a block and runs it at once in level 0's context, so "this" in
    // a script is level 0 and "kid" resolves to its child.
    void Run(const A& code)
    {
        // The end action is added to a copy, so the caller's assembler stays as it was.
        A a = code;
        a.End();
        const std::vector<uint8_t> bytes = a.Bytes();
        // The bytes must outlive the stream that reads them, hence the named vector. The local
        // reference to the data is dropped as soon as the block has been built from it, and the
        // block is dropped after its single run.
        VASActionData* data = VASActionData::Create();
        QvxStream stream(bytes.data(), bytes.size(), nullptr, nullptr);
        ASSERT_TRUE(data->ReadFromStream(&stream, uint32_t(bytes.size())));
        VASActionBlock* block = new (root->GetHeap()) VASActionBlock(root->GetRuntime(), data);
        data->Release();
        block->Run(Ctx());
        block->Release();
    }
    // Gives the text of the log entries of type 34, in order and without one trailing newline, so
    // "15\n" comes back as "15". Entries of other types, such as the read-only warning, are left
    // out; Logged searches those as well.
    std::vector<std::string> Traces() const
    {
        std::vector<std::string> out;
        for (const CapturingLog::Entry& e : log->entries)
            if (e.type == 34)
                out.push_back(e.text.substr(0, e.text.size() && e.text.back() == '\n' ? e.text.size() - 1 : e.text.size()));
        return out;
    }
    bool Logged(const std::string& part) const
    {
        for (const CapturingLog::Entry& e : log->entries)
            if (e.text.find(part) != std::string::npos)
                return true;
        return false;
    }
    // trace(target.member) for a variable path `target`.
    static void TraceMember(A& a, const char* target, const char* member)
    {
        // GetVariable swaps the path on the stack for the object it names. GetMember then takes
        // that object and the member name and leaves the value, which Trace consumes, so the stack
        // ends as it began.
        a.Push({I::String(target)});
        a.GetVariable();
        a.Push({I::String(member)});
        a.GetMember();
        a.Trace();
    }
    static void SetMemberOf(A& a, const char* target, const char* member, const I& value)
    {
        // SetMember takes three values, with the object lowest, then the name, then the value on
        // top. It leaves nothing behind, so these calls can be chained freely.
        a.Push({I::String(target)});
        a.GetVariable();
        a.Push({I::String(member), value});
        a.SetMember();
    }

    VMemoryHeap* heap = nullptr;
    QvxMovieRoot* root = nullptr;
    CapturingLog* log = nullptr;
    QvxSprite* level0 = nullptr;
    QvxSprite* kid = nullptr;
};

TEST_F(SpriteMembersTest, PositionWritesMoveTheClipAndReadBackInPixels)
{
    A a;
    SetMemberOf(a, "kid", "_x", I::Int(15));
    SetMemberOf(a, "kid", "_y", I::Double(-2.5));
    TraceMember(a, "kid", "_x");
    TraceMember(a, "kid", "_y");
    Run(a);
    EXPECT_EQ(Traces(), (std::vector<std::string>{"15", "-2.5"}));
    // The matrix holds twips, twenty to a pixel: 15 pixels become 300 and -2.5 pixels become -50,
    // while script reads back the pixel values.
    EXPECT_FLOAT_EQ(kid->GetMatrix().tx, 300.0f);
    EXPECT_FLOAT_EQ(kid->GetMatrix().ty, -50.0f);
    // A built-in member is no member of the clip's object.
    EXPECT_TRUE(kid->GetSpriteScriptObject() == nullptr ||
                !kid->GetSpriteScriptObject()->FindOwnSlot(Ctx().GetLookup(), Atom("_x")));
}

TEST_F(SpriteMembersTest, AChildIsFoundAfterTheClipsOwnMembersButBeforeThePrototypes)
{
    // MovieClip.prototype.kid is shadowed by the child; level0's own "kid" shadows both.
    VASScriptObject* prototype = root->GetRuntime()->GetPrototype(kVASBuiltinMovieClip);
    ASSERT_NE(prototype, nullptr);
    prototype->SetMemberRaw(Ctx().GetLookup(), Atom("kid"), VASVariant(Atom("from prototype")), 0);
    prototype->SetMemberRaw(Ctx().GetLookup(), Atom("shared"), VASVariant(Atom("prototype member")), 0);

    // The first read finds the child although the prototype has text under the same name. "shared"
    // matches no child, so it falls through to the prototype. Writing this.kid then adds an own
    // member that hides the child by name without removing it from the child list.
    A a;
    TraceMember(a, "this", "kid");
    TraceMember(a, "this", "shared");
    SetMemberOf(a, "this", "kid", I::String("own member"));
    TraceMember(a, "this", "kid");
    Run(a);
    EXPECT_EQ(Traces(), (std::vector<std::string>{"_level0.kid", "prototype member", "own member"}));
    prototype->DeleteMember(Ctx().GetLookup(), Atom("kid"));
    prototype->DeleteMember(Ctx().GetLookup(), Atom("shared"));
}

TEST_F(SpriteMembersTest, FramePropertiesAreReadOnlyAndLockRootIsKept)
{
    A a;
    TraceMember(a, "kid", "_currentframe");
    TraceMember(a, "kid", "_totalframes");
    // The write of 5 has no effect on the frame, which still reads 1 afterwards, and it leaves a
    // warning in the log.
    SetMemberOf(a, "kid", "_currentframe", I::Int(5));
    TraceMember(a, "kid", "_currentframe");
    TraceMember(a, "kid", "_lockroot");
    SetMemberOf(a, "kid", "_lockroot", I::Bool(true));
    TraceMember(a, "kid", "_lockroot");
    Run(a);
    // The expected total is taken from the clip itself, because a clip made without a definition
    // has no authored frame count to compare with.
    const std::string total = std::to_string(kid->GetFrameCount());
    EXPECT_EQ(Traces(), (std::vector<std::string>{"1", total, "1", "false", "true"}));
    EXPECT_TRUE(Logged("Attempt to write read-only property"));
    EXPECT_NE(kid->GetSpriteFlags() & QvxSprite::kSpriteLockRoot, 0);
}

TEST_F(SpriteMembersTest, FocusSettingsAreUnsetTrueOrFalse)
{
    // Unset and false are distinct states: the first read gives undefined, and after writing false
    // it gives false. The number 1 is stored as true, and writing undefined returns the setting to
    // unset.
    A a;
    TraceMember(a, "kid", "focusEnabled");
    SetMemberOf(a, "kid", "focusEnabled", I::Bool(false));
    TraceMember(a, "kid", "focusEnabled");
    SetMemberOf(a, "kid", "tabChildren", I::Int(1));
    TraceMember(a, "kid", "tabChildren");
    SetMemberOf(a, "kid", "focusEnabled", I::Undefined());
    TraceMember(a, "kid", "focusEnabled");
    Run(a);
    EXPECT_EQ(Traces(), (std::vector<std::string>{"undefined", "false", "true", "undefined"}));
}

TEST_F(SpriteMembersTest, ButtonHandlersAssignedByScriptMarkAClipButNeverTheLevelRoot)
{
    A a;
    // The number 1 is enough as a handler, since the mask goes by the member's name and not by
    // whether its value can be called. Level 0 does get a script object from the same kind of
    // write, but its mask stays 0.
    SetMemberOf(a, "kid", "onRelease", I::Int(1));
    SetMemberOf(a, "this", "onPress", I::Int(1));
    Run(a);
    ASSERT_NE(kid->GetSpriteScriptObject(), nullptr);
    EXPECT_EQ(kid->GetSpriteScriptObject()->GetButtonHandlerMask(), QvxSpriteScriptObject::kOnRelease);
    ASSERT_NE(level0->GetSpriteScriptObject(), nullptr);
    EXPECT_EQ(level0->GetSpriteScriptObject()->GetButtonHandlerMask(), 0);
}

TEST_F(SpriteMembersTest, AFunctionCalledByNameOnItsClipIsFoundAgainAfterItIsRedefinedOrDeleted)
{
    // A plain name and one that starts with an underscore (which may be a built-in
    // member) take different ways to the clip's own members; each call finds what the
    // member holds now.
    for (const char* name : {"helper", "_helper"})
    {
        // Clears the previous name's traces, so each round compares only its own three lines.
        log->entries.clear();
        A one;
        one.Push({I::String("one")});
        one.Return();
        A two;
        two.Push({I::String("two")});
        two.Return();
        A a;
        auto callAndTrace = [&a, name] {
            // CallFunction takes the name from the top of the stack and the argument count below
            // it, so the zero is pushed first.
            a.Push({I::Int(0), I::String(name)});
            a.CallFunction();
            a.Trace();
        };
        a.DefineFunction(name, {}, one);
        callAndTrace();
        a.DefineFunction(name, {}, two);
        callAndTrace();
        a.Push({I::String(name)});
        // Delete2 leaves a success flag on the stack, which the pop discards. The call after it
        // finds no function and yields undefined, which is the third traced line.
        a.Action(0x3B);  // Delete2
        a.Pop();
        callAndTrace();
        Run(a);
        EXPECT_EQ(Traces(), (std::vector<std::string>{"one", "two", "undefined"})) << name;
    }
}

TEST_F(SpriteMembersTest, TheCallPathReadsTheClipsCurrentFlagsRootAndContext)
{
    // The call path reads these in line: a copy taken once would miss an unload.
    VASScriptTarget* target = kid;
    EXPECT_EQ(target->ReadMovieRoot(), target->GetScriptRoot());
    EXPECT_EQ(target->ReadParentEnvironment(), target->FindParentEnvironment());
    EXPECT_EQ(target->ReadCharacterFlags() & VASScriptTarget::kFlagUnloaded, 0u);
    // Only the flag is flipped here; the clip is not really unloaded. It is cleared again below,
    // so teardown meets the kid in its usual state.
    kid->SetFlags(kid->GetFlags() | kQvxCharacterUnloaded);
    EXPECT_NE(target->ReadCharacterFlags() & VASScriptTarget::kFlagUnloaded, 0u);
    EXPECT_EQ(target->ReadCharacterFlags(), target->GetCharacterFlags());
    kid->SetFlags(kid->GetFlags() & ~uint32_t(kQvxCharacterUnloaded));
    EXPECT_EQ(target->ReadCharacterFlags(), target->GetCharacterFlags());
}

TEST_F(SpriteMembersTest, TheScriptObjectIsMadeOnFirstUseWithTheClipsPrototype)
{
    // Made without a script touching it: no object yet, though the prototype is linked.
    QvxSprite* fresh = MakeSprite(level0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetSpriteScriptObject(), nullptr);
    VASScriptObject* prototype = root->GetRuntime()->GetPrototype(kVASBuiltinMovieClip);
    EXPECT_EQ(fresh->GetPrototype(), prototype);
    VASScriptObject* object = fresh->GetScriptObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetObjectType(), kVASObjectMovieClip);
    EXPECT_EQ(object->GetPrototype(), prototype);
    EXPECT_EQ(object->GetOwnerCharacter(), static_cast<VASScriptTarget*>(fresh));
    // A second request must return the same object; a new one each time would lose members that
    // scripts had set.
    EXPECT_EQ(fresh->GetScriptObject(), object);
    fresh->QvxCharacter::Release();
}

TEST_F(SpriteMembersTest, ProtoVersionAndEnumerationOfAClip)
{
    A a;
    // Builds this.__proto__ === MovieClip.prototype. Strict equality on objects compares identity,
    // so "true" means the clip links to the very same prototype object.
    a.Push({I::String("this")});
    a.GetVariable();
    a.Push({I::String("__proto__")});
    a.GetMember();
    a.Push({I::String("MovieClip")});
    a.GetVariable();
    a.Push({I::String("prototype")});
    a.GetMember();
    a.Action(0x66); // strict equality
    a.Trace();
    TraceMember(a, "this", "$version");
    // Only the level root answers $version; the nested clip reads it as undefined.
    TraceMember(a, "kid", "$version");
    SetMemberOf(a, "this", "own", I::Int(3));
    Run(a);
    EXPECT_EQ(Traces(), (std::vector<std::string>{"true", "WIN 8,0,0,0", "undefined"}));

    // for..in lists the named children and the clip's own members, never the hidden
    // members of MovieClip.prototype.
    struct Names : VASMemberVisitor
    {
        void Visit(const VASAtom& name, const VASVariant& value, uint8_t attributes) override
        {
            (void)value;
            (void)attributes;
            // Names are kept in the order visited, because the test relies on the named child
            // coming before the other members.
            seen.push_back(name.GetText());
        }
        std::vector<std::string> seen;
    } names;
    level0->VisitMembers(Ctx().GetLookup(), names,
                         kVASVisitPrototypes | kVASVisitNamedChildren | kVASVisitNoPlaceholders, nullptr);
    ASSERT_FALSE(names.seen.empty());
    EXPECT_EQ(names.seen.front(), "kid");
    const std::set<std::string> all(names.seen.begin(), names.seen.end());
    EXPECT_EQ(all.count("own"), 1u);
    for (const char* hidden : {"useHandCursor", "enabled", "tabIndex", "transform"})
        EXPECT_EQ(all.count(hidden), 0u) << hidden;
}
} // namespace

namespace
{
TEST_F(SpriteMembersTest, AClipActsAsAButtonOnlyWithButtonHandlersWhileEnabledAndNotALevelRoot)
{
    const VASLookupContext& lookup = Ctx().GetLookup();
    EXPECT_FALSE(kid->ActsAsButton());

    // A handler on the prototype makes every clip a button, with or without an object.
    VASScriptObject* prototype = root->GetRuntime()->GetPrototype(kVASBuiltinMovieClip);
    // The handler's value is a plain number, so its presence alone turns the kid into a button.
    // Level 0 inherits the same member and still does not act as one. Deleting it afterwards lets
    // the later checks start from a clip without handlers.
    prototype->SetMemberRaw(lookup, Atom("onRollOver"), VASVariant(1.0), 0);
    EXPECT_TRUE(kid->ActsAsButton());
    EXPECT_FALSE(level0->ActsAsButton());
    prototype->DeleteMember(lookup, Atom("onRollOver"));
    EXPECT_FALSE(kid->ActsAsButton());

    // A clip-event handler of a button event.
    QvxSprite* other = MakeSprite(level0);
    ASSERT_NE(other, nullptr);
    // An enterFrame handler alone does not make a button; adding the handler for event 0x800 does.
    // This separate clip keeps those handlers off the kid, whose own check follows.
    EXPECT_TRUE(other->AddEventHandler(VASEventId(VASEventId::kEnterFrame), VASVariant(1.0)));
    EXPECT_FALSE(other->ActsAsButton());
    EXPECT_TRUE(other->AddEventHandler(VASEventId(0x800), VASVariant(1.0)));
    EXPECT_TRUE(other->ActsAsButton());
    other->ClearEventHandlers();
    other->QvxCharacter::Release();

    // A handler set by script; disabling the clip turns the button off.
    A a;
    SetMemberOf(a, "kid", "onRelease", I::Int(1));
    Run(a);
    EXPECT_TRUE(kid->ActsAsButton());
    // The disabling script is a second block, so the kid can be checked between the two runs: a
    // button with onRelease set, then not one while that handler is still in place.
    A off;
    SetMemberOf(off, "kid", "enabled", I::Bool(false));
    Run(off);
    EXPECT_FALSE(kid->ActsAsButton());
}
} // namespace

namespace
{
TEST_F(SpriteMembersTest, AHitAreaIsKeptForASpriteAndAnyOtherValueClearsIt)
{
    QvxSprite* pad = MakeSprite(level0);
    ASSERT_NE(pad, nullptr);
    pad->AssignPlacedName(Atom("pad"));
    QvxPlaceParams placement;
    placement.depth = 2;
    ASSERT_TRUE(level0->GetChildren().AddCharacter(placement, pad, 0));

    A a;
    a.Push({I::String("kid")});
    a.GetVariable();
    // Both strings are pushed together, but GetVariable resolves only the top one. SetMember
    // therefore receives the kid, the name "hitArea" and the pad clip itself, not the text "pad".
    a.Push({I::String("hitArea"), I::String("pad")});
    a.GetVariable();
    a.SetMember();
    TraceMember(a, "kid", "hitArea");
    Run(a);
    EXPECT_EQ(Traces(), (std::vector<std::string>{"_level0.pad"}));
    EXPECT_EQ(kid->GetHitArea(), static_cast<QvxCharacter*>(pad));

    // Not a sprite: the hit area goes and the value is an ordinary member.
    A b;
    SetMemberOf(b, "kid", "hitArea", I::Int(5));
    TraceMember(b, "kid", "hitArea");
    Run(b);
    EXPECT_EQ(kid->GetHitArea(), nullptr);
    // The log still holds the first script's line, so only the last entry belongs to this run.
    EXPECT_EQ(Traces().back(), "5");
    pad->QvxCharacter::Release();
}
} // namespace

namespace
{
// The geometry classes make a clip's Transform; this stand-in records the clip it got.
VASScriptObject* RecordingTransform(VASRunContext& ctx, VASScriptTarget* clip)
{
    // Stores the clip's path under "of", so a script can trace which clip was passed in. Returns
    // null when the object can't be created.
    VASScriptObject* object = VASScriptObject::Create(ctx);
    if (object)
        object->SetMemberRaw(ctx.GetLookup(), ctx.GetLookup().Intern("of"), VASVariant(clip->GetTargetPath()), 0);
    return object;
}

TEST_F(SpriteMembersTest, TransformAndThreeDMembersAreMadeOnDemand)
{
    const VASClassServices saved = VAS_GetClassServices();
    VASClassServices services = saved;
    services.newTransform = RecordingTransform;
    VAS_SetClassServices(services);
    // _z is written through the script extensions; reads come from the kept parts.
    root->GetRuntime()->SetExtensionState(1);

    A a;
    a.Push({I::String("kid")});
    a.GetVariable();
    a.Push({I::String("transform")});
    a.GetMember();
    a.Push({I::String("of")});
    a.GetMember();
    a.Trace();
    SetMemberOf(a, "kid", "_z", I::Int(40));
    TraceMember(a, "kid", "_z");
    // Nothing writes _zscale, so the expected 100 is its default, whereas 40 is the value just
    // set.
    TraceMember(a, "kid", "_zscale");
    Run(a);
    root->GetRuntime()->SetExtensionState(0);
    VAS_SetClassServices(saved);
    EXPECT_EQ(Traces(), (std::vector<std::string>{"_level0.kid", "40", "100"}));
}
} // namespace

namespace
{
TEST_F(SpriteMembersTest, TransformVersionAndThreeDMembersAreFoundByNameButNoPropertyNumberAnswersThem)
{
    // GetProperty answers the clip's properties, focusEnabled among them (unset here) ...
    VASVariant out;
    // Starting from null shows that GetProperty really wrote undefined, rather than leaving the
    // output untouched.
    out.SetNull();
    EXPECT_TRUE(level0->GetProperty(kQvxMemberFocusEnabled, &out, false));
    EXPECT_TRUE(out.IsUndefined());
    // ... but not the members a clip answers by name only.
    const QvxBuiltinMember byName[] = {kQvxMemberTransform, kQvxMemberVersion, kQvxMemberZ, kQvxMemberPerspFov};
    for (QvxBuiltinMember member : byName)
        EXPECT_FALSE(level0->GetProperty(member, &out, false)) << QvxBuiltinMemberName(member);
    // The same four members must be found by name. Together the two loops pin the split: a member
    // moved to the numbered properties would fail the first, and one dropped altogether would fail
    // the second.
    for (QvxBuiltinMember member : byName)
        EXPECT_TRUE(level0->GetMember(Ctx(), Atom(QvxBuiltinMemberName(member)), &out)) << QvxBuiltinMemberName(member);
}
} // namespace

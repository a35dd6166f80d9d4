// Calls of a function by plain name on the clip that holds it, played in the headless
// host. A function's body runs from its bytes at the first call and from its decoded
// records afterwards, where a call remembers where it found its function; each row
// calls g twice (the second call remembers), changes one thing, and calls g again:
// the third call must find what a full lookup finds after that change.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/objects/VASObjectMembers.h"
#include "tests/support/headless/HeadlessHostFixture.h"
#include "tests/support/swf/ActionAssembler.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
using Item = ActionAssembler::Item;
using Lines = std::vector<std::string>;
using Build = std::function<void(ActionAssembler&)>;

// Function2 flags: no this, arguments or super kept as locals, so that a body without
// locals reads its names from its clip and _global only.
constexpr uint16_t kSuppressAll = 0x02 | 0x08 | 0x20;

// Pushes function() { return text; }.
void PushFunctionReturning(ActionAssembler& a, const std::string& text)
{
    ActionAssembler body;
    body.Push({Item::String(text)});
    body.Return();
    a.DefineFunction("", {}, body);
}

// <owner>.<name> = function() { return text; }, owner "" for the running clip.
void SetFunction(ActionAssembler& a, const std::string& owner, const std::string& name, const std::string& text)
{
    if (owner.empty())
    {
        a.Push({Item::String(name)});
        PushFunctionReturning(a, text);
        a.SetVariable();
        return;
    }
    a.Push({Item::String(owner)});
    a.GetVariable();
    a.Push({Item::String(name)});
    PushFunctionReturning(a, text);
    a.SetMember();
}

// delete <name> on the running clip.
void DeleteName(ActionAssembler& a, const std::string& name)
{
    a.Push({Item::String(name)});
    a.Action(0x3B); // Delete2
    a.Pop();
}

// <name> = this.createEmptyMovieClip(name, depth)
void MakeClip(ActionAssembler& a, const std::string& name, int depth)
{
    a.Push({Item::Int(depth), Item::String(name), Item::Int(2), Item::String("this")});
    a.GetVariable();
    a.Push({Item::String("createEmptyMovieClip")});
    a.CallMethod();
    a.Pop();
}

// return f();
void ReturnCallOfF(ActionAssembler& a)
{
    a.Push({Item::Int(0), Item::String("f")});
    a.CallFunction();
    a.Return();
}

// The body of g(x) (x in register 1) that changes its target to the clip x names first.
void CallOnClipOfArgument(ActionAssembler& a)
{
    a.Push({Item::Register(1)});
    a.Action(0x20); // SetTarget2
    ReturnCallOfF(a);
}

struct Row
{
    const char* what;
    uint8_t version;
    Build setup;   // frame code after f and _global.f are set
    Build body;    // g's body; its argument in register 1
    Build change;  // frame code between the second and the third call
    Item first;    // g's argument at the first two calls
    Item third;    // and at the third
    Lines traces;
};

class CallByNameTest : public HeadlessHostFixture
{
protected:
    // The root's first frame: _global.f and the root's own f, the row's setup, g, then
    // trace(g(first)) twice, the row's change, and trace(g(third)).
    Lines Play(const Row& row, const std::string& file)
    {
        ActionAssembler a;
        SetFunction(a, "_global", "f", "global");
        SetFunction(a, "", "f", "own");
        row.setup(a);
        ActionAssembler body;
        row.body(body);
        a.DefineFunction2("g", 2, kSuppressAll, {{1, "x"}}, body);
        for (int call = 0; call < 3; ++call)
        {
            if (call == 2)
                row.change(a);
            a.Push({call == 2 ? row.third : row.first, Item::Int(1), Item::String("g")});
            a.CallFunction();
            a.Trace();
        }
        a.End();
        SwfMovie movie;
        movie.version = row.version;
        movie.tags.Add(12, a.Bytes()); // DoAction
        movie.tags.ShowFrame();
        movie.tags.End();
        return FirstFrameTraces(movie, file);
    }

    // Opens a movie whose first frame runs `code` and keeps it open.
    bool Open(const Build& code)
    {
        ActionAssembler a;
        code(a);
        a.End();
        SwfMovie movie;
        movie.version = 7;
        movie.tags.Add(12, a.Bytes()); // DoAction
        movie.tags.ShowFrame();
        movie.tags.End();
        return OpenMovie(movie, "open.swf");
    }
};
} // namespace

TEST_F(CallByNameTest, ACallAfterAChangeFindsWhatTheFullLookupFinds)
{
    const Build nothing = [](ActionAssembler&) {};
    const std::vector<Row> rows = {
        {"the member reassigned keeps its key: its new value is called", 7, nothing, ReturnCallOfF,
         [](ActionAssembler& a) { SetFunction(a, "", "f", "other"); }, Item::Int(0), Item::Int(0),
         {"own", "own", "other"}},
        {"the member deleted: _global's answers", 7, nothing, ReturnCallOfF,
         [](ActionAssembler& a) { DeleteName(a, "f"); }, Item::Int(0), Item::Int(0), {"own", "own", "global"}},
        {"a member added beside it: the table may move its entries", 7, nothing, ReturnCallOfF,
         [](ActionAssembler& a) {
             for (const char* name : {"m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9"})
                 SetFunction(a, "", name, name);
             SetFunction(a, "", "f", "moved");
         },
         Item::Int(0), Item::Int(0), {"own", "own", "moved"}},
        {"a child clip of the name attached and the member deleted: the child answers, no function", 7,
         nothing, ReturnCallOfF,
         [](ActionAssembler& a) {
             MakeClip(a, "f", 1);
             DeleteName(a, "f");
         },
         Item::Int(0), Item::Int(0), {"own", "own", "undefined"}},
        {"a child clip of the name attached: the own member still comes first", 7, nothing, ReturnCallOfF,
         [](ActionAssembler& a) { MakeClip(a, "f", 1); }, Item::Int(0), Item::Int(0), {"own", "own", "own"}},
        {"a local of the name in the calling function", 7, nothing,
         [](ActionAssembler& a) {
             ActionAssembler::Label call = a.NewLabel();
             a.Push({Item::Register(1)});
             a.Action(0x12); // Not
             a.If(call);
             a.Push({Item::String("f")});
             PushFunctionReturning(a, "local");
             a.DefineLocal();
             a.Mark(call);
             ReturnCallOfF(a);
         },
         nothing, Item::Bool(false), Item::Bool(true), {"own", "own", "local"}},
        {"a with scope that has the name", 7,
         [](ActionAssembler& a) {
             a.Push({Item::String("o"), Item::Int(0)});
             a.Action(0x43); // InitObject
             a.SetVariable();
             SetFunction(a, "", "w", "with");
             a.Push({Item::String("p"), Item::String("f"), Item::String("w")});
             a.GetVariable();
             a.Push({Item::Int(1)});
             a.Action(0x43);
             a.SetVariable();
         },
         [](ActionAssembler& a) {
             ActionAssembler inside;
             ReturnCallOfF(inside);
             a.Push({Item::Register(1)});
             a.GetVariable();
             a.With(inside);
         },
         nothing, Item::String("o"), Item::String("p"), {"own", "own", "with"}},
        {"the member replaced by a getter", 7, nothing, ReturnCallOfF,
         [](ActionAssembler& a) {
             ActionAssembler getter;
             PushFunctionReturning(getter, "getter");
             getter.Return();
             a.Push({Item::Null()});
             a.DefineFunction("", {}, getter);
             a.Push({Item::String("f"), Item::Int(3), Item::String("this")});
             a.GetVariable();
             a.Push({Item::String("addProperty")});
             a.CallMethod();
             a.Pop();
         },
         Item::Int(0), Item::Int(0), {"own", "own", "getter"}},
        {"SWF 6: the member set in another case is the same member", 6, nothing, ReturnCallOfF,
         [](ActionAssembler& a) { SetFunction(a, "", "F", "upper"); }, Item::Int(0), Item::Int(0),
         {"own", "own", "upper"}},
        {"SWF 6: the member deleted in another case", 6, nothing, ReturnCallOfF,
         [](ActionAssembler& a) { DeleteName(a, "F"); }, Item::Int(0), Item::Int(0), {"own", "own", "global"}},
        {"the same body run on another clip that lacks the member", 7,
         [](ActionAssembler& a) {
             MakeClip(a, "a", 1);
             MakeClip(a, "b", 2);
             SetFunction(a, "a", "f", "a's");
         },
         CallOnClipOfArgument, nothing, Item::String("/a"), Item::String("/b"), {"a's", "a's", "global"}},
        {"the clip removed and a new one made in its place", 7,
         [](ActionAssembler& a) {
             MakeClip(a, "a", 1);
             SetFunction(a, "a", "f", "a's");
         },
         CallOnClipOfArgument,
         [](ActionAssembler& a) {
             a.Push({Item::String("/a")});
             a.Action(0x25); // RemoveSprite
             MakeClip(a, "a", 1);
         },
         Item::String("/a"), Item::String("/a"), {"a's", "a's", "global"}},
    };
    int n = 0;
    for (const Row& row : rows)
        EXPECT_EQ(Play(row, "m" + std::to_string(n++) + ".swf"), row.traces) << row.what;
}

// What a clip tells a call site to remember: the slot of an own member that nothing
// before it can answer (one shadowing a method of its class too), and nothing for a
// built-in member, a name starting with an underscore (which the clip may answer
// itself), a name it lacks or one only its class has. Once a slot is remembered, a
// member added to the clip starts a new epoch, a value written into one does not.
TEST_F(CallByNameTest, AClipRemembersOnlyAnOwnMemberNothingBeforeCanAnswer)
{
    ASSERT_TRUE(Open([](ActionAssembler& a) {
        SetFunction(a, "", "f", "own");
        SetFunction(a, "", "_own", "underscore");
        SetFunction(a, "", "play", "shadowed");
        SetFunction(a, "MovieClip.prototype", "inherited", "class");
    }));
    QvxSprite* clip = host.Root() ? host.Root()->GetLevel0Sprite() : nullptr;
    ASSERT_NE(clip, nullptr);
    VASRunContext& ctx = *clip->GetOwnRunContext();
    struct Row
    {
        const char* name;
        bool remembered;
    };
    const Row rows[] = {
        {"f", true}, {"_own", false}, {"_x", false}, {"play", true},
        {"nothing", false}, {"inherited", false}, {"_parent", false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const VASAtom name = ctx.GetLookup().Intern(row.name);
        const VASLookupContext* lookup = nullptr;
        const VASVariant* slot = clip->RememberCallSlot(name, &lookup);
        EXPECT_EQ(slot != nullptr, row.remembered);
        if (!slot)
            continue;
        EXPECT_EQ(lookup, &ctx.GetLookup());
        VASVariant full;
        ASSERT_TRUE(clip->GetMemberRaw(ctx.GetLookup(), name, &full));
        EXPECT_EQ(slot->GetType(), kVASTypeFunction);
        EXPECT_EQ(slot->GetClosureFunction(), full.GetClosureFunction());
        EXPECT_NE(slot->GetClosureFunction(), nullptr);
    }
    const uint64_t remembered = VAS_RememberedSlotsEpoch();
    VASVariant number;
    number.SetNumber(3);
    ASSERT_TRUE(clip->SetMember(ctx, ctx.GetLookup().Intern("f"), number, 0));
    EXPECT_EQ(VAS_RememberedSlotsEpoch(), remembered) << "a value written moved no slot";
    ASSERT_TRUE(clip->SetMember(ctx, ctx.GetLookup().Intern("added"), number, 0));
    EXPECT_NE(VAS_RememberedSlotsEpoch(), remembered) << "an added member may move every slot";
    EXPECT_EQ(host.Close(), "") << "the movie left memory or atoms behind";
}

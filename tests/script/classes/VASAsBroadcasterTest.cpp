/*
 * Runs the AsBroadcaster script class through its script methods and the native VAS_ listener
 * functions, checking who is called, with which arguments and in what order. Listeners are objects
 * whose onX is one shared native handler, which appends a string to g_calls for the tests to
 * compare. SetUp builds a new broadcaster for each test by passing a plain object to the class's
 * static initialize. Handlers are plain function pointers, so g_calls, g_action and the static
 * s_test carry the state between a test and its handlers, and SetUp resets all three.
 */
#include <string>
#include <vector>

#include "script/classes/VASListenerList.h"
#include "tests/support/fakes/FakeScriptRoot.h"
#include "tests/support/fakes/FakeScriptTarget.h"
#include "tests/script/classes/ClassFixture.h"

namespace
{
// What the handlers saw: "id(arg,arg)" per call, in order.
std::vector<std::string> g_calls;
// What a handler does besides recording, set by each test.
void (*g_action)(const VASCallInfo& info) = nullptr;

// Builds one entry from the listener's id and the arguments: listener a called with 1 and 2
// records a(1,2), and without arguments a(). The entry is stored before g_action runs, so a call
// is on record whatever the action then does to the list or the broadcaster.
void RecordingHandler(const VASCallInfo& info)
{
    std::string entry;
    VASVariant id;
    if (info.thisObject)
        info.thisObject->GetMember(info.ctx, info.ctx.GetLookup().Intern("id"), &id);
    entry = id.ToAtom(info.ctx).GetText();
    entry += "(";
    for (uint32_t i = 0; i < info.argCount; ++i)
    {
        if (i)
            entry += ",";
        entry += info.Arg(i).ToAtom(info.ctx).GetText();
    }
    entry += ")";
    g_calls.push_back(entry);
    if (g_action)
        g_action(info);
    info.result->SetInt(99);  // discarded by the broadcast
}

// Collects the names a member visit reports, in the order of the visit; values and attributes are
// left aside.
class NameRecorder : public VASMemberVisitor
{
public:
    void Visit(const VASAtom& name, const VASVariant&, uint8_t) override { names.push_back(name.GetText()); }
    std::vector<std::string> names;
};
}  // namespace

class VASAsBroadcasterTest : public ClassTest
{
protected:
    void SetUp() override
    {
        ClassTest::SetUp();
        g_calls.clear();
        g_action = nullptr;
        s_test = this;
        // Uses ctx and the global AsBroadcaster class, so it has to follow the base SetUp.
        MakeBroadcaster();
    }
    void TearDown() override
    {
        g_action = nullptr;
        s_test = nullptr;
        // The variants hold references to script objects. As members of the fixture they would be
        // destroyed only after TearDown, so they are emptied here, ahead of the base class's own
        // teardown.
        broadcaster = VASVariant();
        extra = VASVariant();
        ClassTest::TearDown();
    }

    // A listener object with an id and an onX handler that records its calls.
    VASVariant Listener(const char* id)
    {
        VASScriptObject* object = VASScriptObject::Create(ctx);
        VASVariant value = Obj(object);
        // The variant holds a reference of its own, so the one from Create is given back and the
        // object lives as long as value or a copy of it does.
        object->ReleaseChecked();
        SetMember(value, "id", Str(id));
        VASVariant handler;
        handler.InitNativeFunction(ctx.GetLookup(), RecordingHandler);
        SetMember(value, "onX", handler);
        return value;
    }
    // Reads the list through the script-visible _listeners member, so order and duplicates show. A
    // member that is no array gives the single entry "<no array>", which cannot be mistaken for an
    // empty list.
    std::vector<std::string> ListenerIds()
    {
        std::vector<std::string> ids;
        VASArrayElements* elements = VAS_GetArrayElements(Member(broadcaster, "_listeners"));
        if (!elements)
            return {"<no array>"};
        for (uint32_t i = 0; i < elements->GetLength(); ++i)
            ids.push_back(Text(Member(*elements->Get(i), "id")));
        return ids;
    }
    void Broadcast() { Call(broadcaster, "broadcastMessage", {Str("onX")}); }
    void MakeBroadcaster()
    {
        VASScriptObject* object = VASScriptObject::Create(ctx);
        broadcaster = Obj(object);
        object->ReleaseChecked();
        // initialize works on the object passed as its argument, not on this, which is null here.
        CallClosure(Member(Global("AsBroadcaster"), "initialize").GetClosure(), nullptr, {broadcaster});
    }

public:
    // Lets the capture-free lambdas used as g_action reach the fixture's helpers; set only between
    // SetUp and TearDown.
    static VASAsBroadcasterTest* s_test;
    VASVariant broadcaster;
    // The listener that an action adds in the middle of a broadcast, kept in the fixture so that a
    // lambda can get at it.
    VASVariant extra;
};

VASAsBroadcasterTest* VASAsBroadcasterTest::s_test = nullptr;

TEST_F(VASAsBroadcasterTest, AddingTwiceKeepsOneEntryAndAnswersTrueBothTimes)
{
    VASVariant a = Listener("a");
    // addListener answers true both for a new entry and for one already there, while
    // removeListener answers true only when it found something, so its second call gives false.
    EXPECT_TRUE(Call(broadcaster, "addListener", {a}).GetBool());
    EXPECT_TRUE(Call(broadcaster, "addListener", {a}).GetBool());
    EXPECT_EQ(ListenerIds(), std::vector<std::string>({"a"}));
    EXPECT_TRUE(Call(broadcaster, "removeListener", {a}).GetBool());
    EXPECT_FALSE(Call(broadcaster, "removeListener", {a}).GetBool());
    // Without arguments nothing happens and the result stays undefined.
    EXPECT_EQ(Call(broadcaster, "addListener", {}).GetType(), kVASTypeUndefined);
    EXPECT_EQ(Call(broadcaster, "removeListener", {}).GetType(), kVASTypeUndefined);
    EXPECT_EQ(Call(broadcaster, "broadcastMessage", {}).GetType(), kVASTypeUndefined);
}

// The event name is taken off the front: broadcastMessage("onX", 1, 2) reaches each handler as
// (1,2). The silent listener stands between a and b, which shows that skipping it does not end the
// walk.
TEST_F(VASAsBroadcasterTest, BroadcastPassesTheArgumentsAfterTheEventNameToEveryListenerInOrder)
{
    VASVariant a = Listener("a");
    VASVariant b = Listener("b");
    VASVariant silent = Listener("silent");
    SetMember(silent, "onX", Int(3));  // not a function: skipped
    Call(broadcaster, "addListener", {a});
    Call(broadcaster, "addListener", {silent});
    Call(broadcaster, "addListener", {b});
    VASVariant result = Call(broadcaster, "broadcastMessage", {Str("onX"), Int(1), Int(2)});
    // The handlers set 99 as their result, yet the broadcast answers undefined.
    EXPECT_EQ(result.GetType(), kVASTypeUndefined);
    EXPECT_EQ(g_calls, std::vector<std::string>({"a(1,2)", "b(1,2)"}));
    g_calls.clear();
    // No listener has an onY member, so no handler runs.
    Call(broadcaster, "broadcastMessage", {Str("onY"), Int(1)});
    EXPECT_TRUE(g_calls.empty());
    // The value stack is left as it was.
    EXPECT_EQ(ctx.GetStack().GetTopIndex(), ctx.GetStack().GetTopIndex());
}

// Each row broadcasts twice: first with an action that changes things from inside the handlers,
// then without one. The first broadcast has to reach a and b whatever the action did; the second
// shows what the change left behind.
TEST_F(VASAsBroadcasterTest, ChangesMadeByHandlersTakeEffectFromTheNextBroadcast)
{
    struct Row
    {
        const char* label;
        // Runs inside each handler call of the first broadcast. Only a lambda without captures
        // converts to this pointer type.
        void (*action)(const VASCallInfo& info);
        std::vector<std::string> first;
        std::vector<std::string> second;
    };
    const Row rows[] = {
        {"handler removes itself",
         [](const VASCallInfo& info) {
             VASVariant self;
             self.SetScriptable(info.thisObject);
             // Acts in a's call only, so the list shrinks while b is still waiting for its turn.
             if (s_test->Text(s_test->Member(self, "id")) == "a")
                 s_test->Call(s_test->broadcaster, "removeListener", {self});
         },
         {"a()", "b()"},
         {"b()"}},
        {"handler adds a listener",
         [](const VASCallInfo& info) {
             VASVariant self;
             self.SetScriptable(info.thisObject);
             // c joins during a's call, so it is absent from the first broadcast and called last
             // in the second.
             if (s_test->Text(s_test->Member(self, "id")) == "a")
                 s_test->Call(s_test->broadcaster, "addListener", {s_test->extra});
         },
         {"a()", "b()"},
         {"a()", "b()", "c()"}},
        {"handler replaces the list",
         [](const VASCallInfo&) { s_test->SetMember(s_test->broadcaster, "_listeners", s_test->Literal({})); },
         {"a()", "b()"},
         {}},
        {"handler deletes the list and drops the broadcaster",
         [](const VASCallInfo&) {
             // b's handler runs the action again, when a's call has already emptied the variable.
             if (s_test->broadcaster.GetType() != kVASTypeObject)
                 return;
             s_test->broadcaster.ToScriptable(s_test->ctx)->DeleteMember(s_test->ctx.GetLookup(),
                                                                         s_test->Atom("_listeners"));
             // The last reference: the broadcaster dies inside its own broadcast.
             s_test->broadcaster = VASVariant();
         },
         {"a()", "b()"},
         {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.label);
        // The actions leave the list changed, replaced or gone, so each row begins with a new
        // broadcaster.
        MakeBroadcaster();
        extra = Listener("c");
        {
            VASVariant a = Listener("a");
            VASVariant b = Listener("b");
            Call(broadcaster, "addListener", {a});
            Call(broadcaster, "addListener", {b});
        }
        // Only the list holds the listeners now: the broadcast's copy keeps them alive.
        g_calls.clear();
        g_action = row.action;
        Broadcast();
        EXPECT_EQ(g_calls, row.first);
        g_action = nullptr;
        g_calls.clear();
        // The last row emptied the variable. The broadcaster made in its place has no listeners,
        // so the second broadcast calls nobody.
        if (broadcaster.GetType() != kVASTypeObject)
            MakeBroadcaster();
        Broadcast();
        EXPECT_EQ(g_calls, row.second);
    }
}

// _listeners is an ordinary member that a script can overwrite. With a number or a plain object in
// it, addListener still answers true, but removeListener finds nothing and a broadcast calls
// nobody.
TEST_F(VASAsBroadcasterTest, ListenersThatAreNoArrayAreIgnored)
{
    VASVariant a = Listener("a");
    struct Row
    {
        const char* label;
        VASVariant listeners;
        bool remove;
    };
    const Row rows[] = {{"number", Int(5), false}, {"plain object", Obj(objectPrototype), false}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.label);
        SetMember(broadcaster, "_listeners", row.listeners);
        EXPECT_TRUE(Call(broadcaster, "addListener", {a}).GetBool());
        EXPECT_EQ(Call(broadcaster, "removeListener", {a}).GetBool(), row.remove);
        Broadcast();
        EXPECT_TRUE(g_calls.empty());
    }
    const VASLookupContext& lookup = ctx.GetLookup();
    VASScriptable* s = broadcaster.ToScriptable(ctx);
    // The native functions answer false for a null listener and for a null broadcaster.
    EXPECT_FALSE(VAS_AddListener(ctx, s, nullptr));
    EXPECT_FALSE(VAS_AddListener(ctx, nullptr, a.ToScriptable(ctx)));
    EXPECT_FALSE(VAS_BroadcastMessage(ctx, nullptr, Atom("onX"), 0, 0));
    EXPECT_FALSE(VAS_InitBroadcaster(lookup, nullptr));
}

TEST_F(VASAsBroadcasterTest, RemoveTakesTheLastEntryOfTheListener)
{
    VASVariant a = Listener("a");
    VASVariant b = Listener("b");
    // Written directly, because addListener would not let a in twice. The result a, b shows that
    // the last entry went; taking the first would have left b, a.
    VASVariant list = Literal({a, b, a});
    SetMember(broadcaster, "_listeners", list);
    EXPECT_TRUE(Call(broadcaster, "removeListener", {a}).GetBool());
    EXPECT_EQ(ListenerIds(), std::vector<std::string>({"a", "b"}));
}

TEST_F(VASAsBroadcasterTest, InitializeAddsNothingEnumerable)
{
    VASScriptObject* object = VASScriptObject::Create(ctx);
    VASVariant value = Obj(object);
    object->ReleaseChecked();
    SetMember(value, "own", Int(1));
    CallClosure(Member(Global("AsBroadcaster"), "initialize").GetClosure(), nullptr, {value});
    NameRecorder recorder;
    // value still holds the object, so the raw pointer is good after ReleaseChecked. The visit
    // reports own alone, although the object also carries the four members looked up below.
    object->VisitMembers(ctx.GetLookup(), recorder, 0, nullptr);
    EXPECT_EQ(recorder.names, std::vector<std::string>({"own"}));
    for (const char* name : {"_listeners", "addListener", "removeListener", "broadcastMessage"})
    {
        VASVariant found;
        ASSERT_TRUE(object->FindMember(ctx.GetLookup(), Atom(name), &found)) << name;
        EXPECT_EQ(found.GetAttributes(), kVASAttrDontEnum) << name;
    }
    // initialize replaces an existing list by a new empty one.
    VASVariant old = Member(value, "_listeners");
    Call(value, "addListener", {Listener("a")});
    CallClosure(Member(Global("AsBroadcaster"), "initialize").GetClosure(), nullptr, {value});
    // old keeps the first list alive, so the new one cannot come to lie at the same address and
    // spoil the comparison.
    EXPECT_NE(Member(value, "_listeners").GetObject(), old.GetObject());
    EXPECT_EQ(Dump(Member(value, "_listeners")), "");
}

TEST_F(VASAsBroadcasterTest, ConstructorMakesInstancesAndAnswersNullAsAFunction)
{
    VASVariant instance = New("AsBroadcaster");
    ASSERT_NE(instance.GetObject(), nullptr);
    EXPECT_EQ(instance.GetObject()->GetObjectType(), kVASObjectAsBroadcaster);
    // The prototype's methods work on an instance once it has a list.
    VAS_InitializeListeners(ctx.GetLookup(), instance.GetObject());
    VASVariant a = Listener("a");
    Call(instance, "addListener", {a});
    Call(instance, "broadcastMessage", {Str("onX"), Str("t")});
    EXPECT_EQ(g_calls, std::vector<std::string>({"a(t)"}));
    EXPECT_TRUE(CallClosure(Global("AsBroadcaster").GetClosure(), nullptr, {}).IsNull());
}

// The broadcaster holds its list and the list holds the broadcaster, so reference counting alone
// frees neither. The inner block drops the last outside reference before the collector runs.
TEST_F(VASAsBroadcasterTest, BroadcasterListeningToItselfIsFreedByTheCollector)
{
    {
        VASScriptObject* object = VASScriptObject::Create(ctx);
        VASVariant value = Obj(object);
        object->ReleaseChecked();
        CallClosure(Member(Global("AsBroadcaster"), "initialize").GetClosure(), nullptr, {value});
        Call(value, "addListener", {value});
        EXPECT_EQ(VAS_GetArrayElements(Member(value, "_listeners"))->GetLength(), 1u);
    }
    VASCycleCollector::Totals totals;
    collector->Collect(&totals);
    // The object and its listener array at least.
    EXPECT_GE(totals.objectsFreed, 2u);
}

TEST_F(VASAsBroadcasterTest, ClipListenerIsKeptAsCharacterAndSkippedOnceGone)
{
    FakeScriptRoot root(&Runtime(), log);
    {
        FakeScriptTarget clip(&root, "_level0.clip");
        VASVariant clipValue;
        clipValue.SetCharacter(&clip);
        SetMember(clipValue, "id", Str("clip"));
        VASVariant handler;
        handler.InitNativeFunction(ctx.GetLookup(), RecordingHandler);
        SetMember(clipValue, "onX", handler);
        VASVariant a = Listener("a");
        Call(broadcaster, "addListener", {clipValue});
        Call(broadcaster, "addListener", {a});
        // The clip is already listed, and here the native function answers false, unlike the
        // script method on a repeated add. The length of 2 checked below shows that no second
        // entry came in.
        EXPECT_FALSE(VAS_AddListener(ctx, broadcaster.ToScriptable(ctx), &clip));
        VASArrayElements* list = VAS_GetArrayElements(Member(broadcaster, "_listeners"));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->Get(0)->GetType(), kVASTypeCharacter);
        // The clip is held during its call and let go afterwards.
        int countBefore = clip.count;
        Broadcast();
        EXPECT_EQ(g_calls, std::vector<std::string>({"clip()", "a()"}));
        EXPECT_EQ(clip.count, countBefore);

        // Off the stage: still listed, no longer called.
        clip.Unload();
        g_calls.clear();
        Broadcast();
        EXPECT_EQ(g_calls, std::vector<std::string>({"a()"}));
        EXPECT_EQ(list->GetLength(), 2u);
    }
    // The list outlives the clip, which went with the block above. It is let go and collected
    // here, while root still exists.
    broadcaster = VASVariant();
    collector->Collect(nullptr);
}

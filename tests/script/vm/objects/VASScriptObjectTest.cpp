/*
 * Drives script objects through member reads and writes, deletion, enumeration, properties, watch
 * callbacks, prototype links, host bindings and cycle collection, mostly from tables of rows with
 * expected answers. The fixture builds the world they need: a registered Object.prototype that
 * carries native methods, a global object holding "Object", and a fake root that counts aborts.
 * Natives run as script would run them, with their arguments on the context's stack and a call
 * record pointing at them. The version in a lookup context decides whether names match exactly, so
 * many tests pass their own. Script errors are collected in a log shared within a test, so tests
 * that count errors more than once clear it first.
 */
#include "script/vm/objects/VASScriptObject.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "script/vm/values/VASBuiltinAtoms.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASObjectMethods.h"
#include "script/vm/values/VASPropertyPair.h"
#include "script/vm/objects/VASProtoObject.h"
#include "tests/support/fakes/FakeScriptRoot.h"
#include "tests/support/fakes/FakeScriptTarget.h"
#include "tests/script/vm/ScriptFixture.h"

namespace
{
// Natives used as getters, setters and callbacks.
void SetterStoresDouble(const VASCallInfo& info)
{
    // Doubling makes a run of the setter visible: an assignment of 21 leaves 42, where a plain
    // store would leave 21.
    VASVariant doubled(info.Arg(0).ToNumber(info.ctx) * 2);
    // The result goes to whatever `this` the assignment supplied, under a name other than the
    // property's, so the setter does not set itself off again.
    info.thisObject->SetMemberCStr(info.ctx.GetLookup(), "stored", doubled, 0);
    info.result->SetUndefined();
}
void GetterReadsStored(const VASCallInfo& info)
{
    // The answer is written straight into the call's result. The getter therefore depends on the
    // setter, or a test, having put "stored" within reach of `this`.
    info.thisObject->GetMemberCStr(info.ctx.GetLookup(), "stored", info.result);
}
// watch callbacks see (name, old value, new value, user data).
void CallbackDoublesNewValue(const VASCallInfo& info)
{
    // The result of a watch callback is what gets stored, so with a new value of 5 the member ends
    // up as 10.
    info.result->SetNumber(info.Arg(2).ToNumber(info.ctx) * 2);
}

class VASScriptObjectTest : public ScriptTest
{
protected:
    // Builds the runtime's objects in dependency order: the prototype first, because the global
    // object is created on it, and then the Object function, which is stored in the global object.
    void SetUp() override
    {
        ScriptTest::SetUp();
        root = new FakeScriptRoot(&Runtime(), log);
        VASLookupContext lookup = Lookup();
        objectPrototype = VASProtoObject::Create(lookup, nullptr);
        Runtime().RegisterPrototype(kVASBuiltinObject, objectPrototype);
        // DontEnum keeps these methods out of enumerations that walk up to Object.prototype;
        // without it the lists of names expected by the visiting tests would contain them.
        VASScriptObject::InstallMethods(objectPrototype, lookup, VAS_ObjectPrototypeMethods, kVASAttrDontEnum);
        VASScriptObject* global = VASScriptObject::Create(lookup, objectPrototype);
        Runtime().SetGlobal(global);
        // Kept in the fixture as well as in the global object, because the constructor test
        // compares the "constructor" of new objects with this very function.
        objectFunction = Function(VAS_ObjectConstructor);
        global->SetMemberRaw(lookup, Atom("Object"), objectFunction, 0);
        global->ReleaseChecked();
        // From here objectPrototype is a plain pointer without a reference of its own. The object
        // lives on through the references taken by those that use it, such as the global object
        // created on it.
        objectPrototype->ReleaseChecked();
    }
    void TearDown() override
    {
        // A fixture's fields are destroyed only after TearDown has run, so the function is let go
        // here, while the runtime that made it still exists.
        objectFunction.SetUndefined();
        // The root was built on the base fixture's runtime and log, so it has to go before the
        // base class tears them down.
        delete root;
        ScriptTest::TearDown();
    }

    // Read from the context at each call, so once a test has set version 6 with ctx.SetLookup,
    // every later Lookup() follows the version 6 case rule.
    VASLookupContext Lookup() const { return ctx.GetLookup(); }
    VASVariant Function(VASNativeMethod method)
    {
        // Create hands over one reference and SetObject takes another. Giving the first back
        // leaves a count of 1, owned by the returned value, and the reference counts checked in
        // the collection test rest on this.
        VASNativeFunction* function = VASNativeFunction::Create(Lookup(), method);
        VASVariant value;
        value.SetObject(function);
        function->ReleaseChecked();
        return value;
    }
    // A new plain object held by the returned value.
    VASVariant NewObject(VASScriptObject* prototype)
    {
        // The prototype may be null, which gives an object with no chain at all. As in Function,
        // the returned value ends up as the only owner, so a raw pointer taken from it is good
        // only while that value or another reference lives.
        VASScriptObject* object = VASScriptObject::Create(Lookup(), prototype);
        VASVariant value;
        value.SetObject(object);
        object->ReleaseChecked();
        return value;
    }
    // Runs a native as a script call would: arguments on the stack, a record describing them, then
    // the stack restored. A null `self` stands for a call without `this`.
    VASVariant Call(VASNativeMethod method, VASScriptable* self, std::initializer_list<VASVariant> args)
    {
        std::vector<VASVariant> list(args);
        // Pushed last to first, so that argument 0 ends on top, where the call record starts
        // counting. For three arguments the indices run 2, 1, 0; for an empty list the test fails
        // at once and nothing is pushed.
        for (size_t i = list.size(); i-- > 0;)
            ctx.GetStack().Push(list[i]);
        VASVariant result;
        // The top index has to be taken after the pushes, since it tells the record where argument
        // 0 lies.
        VASCallInfo info(&result, self, ctx, uint32_t(list.size()), ctx.GetStack().GetTopIndex());
        method(info);
        // Only the pushed arguments are removed, so the native must leave the stack at the height
        // it found.
        ctx.GetStack().Pop(uint32_t(list.size()));
        return result;
    }
    VASVariant Str(const char* text) { return VASVariant(Atom(text)); }
    VASVariant Num(double d) { return VASVariant(d); }

    // Owned by the fixture: made in SetUp and deleted in TearDown.
    FakeScriptRoot* root = nullptr;
    VASScriptObject* objectPrototype = nullptr;
    VASVariant objectFunction;
};

TEST_F(VASScriptObjectTest, MembersResolveByVersionThroughTheChain)
{
    // The member is stored once, as "Foo" on the base, and read both there and one link down.
    // Version 6 accepts any case, so "FOO" is found through the derived object; version 7 wants
    // the exact spelling, so "fOO" is not.
    VASVariant base = NewObject(objectPrototype);
    VASVariant derived = NewObject(base.GetObject());
    VASScriptObject* b = base.GetObject();
    VASScriptObject* d = derived.GetObject();
    // This also governs the last check of the test. Under version 6 "foo" would match "Foo", so
    // that check can fail to find it only because the prototype is left out.
    ctx.SetLookup(&Runtime(), 6);
    ASSERT_TRUE(b->SetMember(ctx, Atom("Foo"), Num(1), 0));

    struct Row
    {
        uint8_t version;
        VASScriptObject* object;
        const char* name;
        bool found;
    };
    const Row rows[] = {
        {6, b, "foo", true},  {7, b, "foo", false}, {7, b, "Foo", true},
        {6, d, "FOO", true},  {7, d, "Foo", true},  {7, d, "fOO", false},
        {6, d, "missing", false},
    };
    for (const Row& row : rows)
    {
        // A fresh value for each row, so that an answer left by an earlier row cannot pass for
        // this one.
        VASVariant out;
        VASLookupContext lookup{&Runtime(), row.version};
        EXPECT_EQ(row.object->GetMemberRaw(lookup, Atom(row.name), &out), row.found)
            << row.name << " SWF " << int(row.version);
        if (row.found)
        {
            EXPECT_EQ(out.ToNumber(ctx), 1) << row.name;
        }
        // The yes-or-no query has to agree with the read for every version and spelling.
        EXPECT_EQ(row.object->HasMember(lookup, Atom(row.name), true), row.found) << row.name;
    }
    // Own members only without prototypes.
    EXPECT_FALSE(d->HasMember(Lookup(), Atom("foo"), false));
}

// A read answers from the object's own table before its chain, special names from the
// object itself, all by the case rule of the version, and sees every change made to the
// own table between two reads.
TEST_F(VASScriptObjectTest, OwnMembersAnswerBeforeTheChainAndSpecialNamesByTheCaseRule)
{
    // Without a prototype of its own, this object ends the chain, so an answer can come only from
    // the two objects set up here.
    VASVariant p = NewObject(nullptr);
    VASVariant o = NewObject(p.GetObject());
    VASScriptObject* proto = p.GetObject();
    VASScriptObject* object = o.GetObject();
    proto->SetMemberRaw(Lookup(), Atom("shared"), Str("P"), 0);
    proto->SetMemberRaw(Lookup(), Atom("onlyp"), Str("P"), 0);
    object->SetMemberRaw(Lookup(), Atom("shared"), Str("O"), 0);
    object->SetMemberRaw(Lookup(), Atom("Mixed"), Str("O"), 0);
    VASVariant placeholder;
    // Unset is also the type that special names are stored with. Under the ordinary name "hole" it
    // must be read back as it is, as a found member, and not be taken for a special name or a gap.
    placeholder.SetUnset();
    object->SetMemberRaw(Lookup(), Atom("hole"), placeholder, 0);

    struct Row
    {
        uint8_t version;
        const char* name;
        bool found;
        const char* answer;  // the text read, "<P>" for the prototype object, "<unset>"
    };
    auto read = [&](const Row& row) {
        VASVariant out;
        VASLookupContext lookup{&Runtime(), row.version};
        const bool found = object->GetMemberRaw(lookup, Atom(row.name), &out);
        // The unset type is tested first and the prototype is recognised by its address;
        // everything else is compared as text, which tells an own "O" from an inherited "P".
        std::string answer = out.GetType() == kVASTypeUnset ? "<unset>"
                             : out.GetObject() == proto    ? "<P>"
                                                           : out.ToDebugAtom(ctx).GetText();
        EXPECT_EQ(found, row.found) << row.name << " SWF " << int(row.version);
        // For a name that is not found the answer column is not looked at.
        if (row.found)
            EXPECT_EQ(answer, row.answer) << row.name << " SWF " << int(row.version);
    };
    // Special names follow the same case rule as the others: "__PROTO__" gives the prototype under
    // version 6 but is an ordinary missing name under version 7. "__resolve" counts as found even
    // with no handler set, and reads as undefined.
    const Row before[] = {
        {7, "shared", true, "O"},       {6, "SHARED", true, "O"},       {7, "onlyp", true, "P"},
        {6, "OnlyP", true, "P"},        {7, "Mixed", true, "O"},        {7, "mixed", false, ""},
        {6, "MIXED", true, "O"},        {7, "hole", true, "<unset>"},   {7, "__proto__", true, "<P>"},
        {6, "__PROTO__", true, "<P>"},  {7, "__PROTO__", false, ""},    {6, "__Resolve", true, "undefined"},
        {7, "__Resolve", false, ""},    {7, "__resolve", true, "undefined"},
    };
    // Twice: a name's first read before SWF 7 makes its lower-case twin, and the second
    // read finds it made (the special names are then told apart through it).
    for (int pass = 0; pass < 2; ++pass)
        for (const Row& row : before)
            read(row);

    // Replaced, deleted and added between reads.
    object->SetMemberRaw(Lookup(), Atom("Mixed"), Str("O2"), 0);
    // Deleting the own member uncovers the inherited one, so "shared" goes from "O" to "P". The
    // added "onlyp" does the reverse and hides "P" behind "O3".
    EXPECT_TRUE(object->DeleteMember(Lookup(), Atom("shared")));
    object->SetMemberRaw(Lookup(), Atom("onlyp"), Str("O3"), 0);
    const Row after[] = {
        {7, "Mixed", true, "O2"}, {6, "mixed", true, "O2"}, {7, "shared", true, "P"},
        {6, "Shared", true, "P"}, {7, "onlyp", true, "O3"},
    };
    for (const Row& row : after)
        read(row);
    // Every read, found or not, has to undo the nesting it counted; a leftover would bring later
    // reads closer to the limit.
    EXPECT_EQ(Runtime().LookupDepth(), 0u);
}

// A read made while lookups are already nested to the limit fails with the loop error,
// even when the object holds the member itself.
TEST_F(VASScriptObjectTest, ReadAtTheNestingLimitFailsEvenForAnOwnMember)
{
    VASVariant o = NewObject(nullptr);
    VASScriptObject* object = o.GetObject();
    object->SetMemberRaw(Lookup(), Atom("own"), Num(1), 0);
    const uint32_t limit = uint32_t(VASScriptable::kMaxPrototypeChain);
    // The two sides of the boundary: with limit - 1 lookups open one more is allowed, with limit
    // open it is refused.
    for (uint32_t depth : {limit - 1, limit})
    {
        SCOPED_TRACE(depth);
        // The log and the abort count are checked for exact numbers below, so what the previous
        // depth left has to go.
        log->entries.clear();
        root->aborts = 0;
        // LookupDepth() returns a reference, so nesting can be set directly instead of being built
        // up by real nested lookups.
        Runtime().LookupDepth() = depth;
        VASVariant out;
        const bool found = object->GetMemberRaw(Lookup(), Atom("own"), &out);
        // The depth must come back unchanged from the refused read as well as from the successful
        // one.
        EXPECT_EQ(Runtime().LookupDepth(), depth);
        // Put back before anything else runs, because a lookup made at the faked depth would fail
        // too.
        Runtime().LookupDepth() = 0;
        EXPECT_EQ(found, depth < limit);
        EXPECT_EQ(log->Count(kQvxLogScriptError), depth < limit ? 0u : 1u);
        EXPECT_EQ(root->aborts, depth < limit ? 0 : 1);
    }
}

TEST_F(VASScriptObjectTest, ProtoAndResolveAreKeptAsPlaceholders)
{
    VASVariant p = NewObject(objectPrototype);
    VASVariant o = NewObject(nullptr);
    VASScriptObject* object = o.GetObject();
    // Writing this name changes the object's link. What lands in the table is only a placeholder
    // that keeps the name's place.
    ASSERT_TRUE(object->SetMember(ctx, Atom("__proto__"), p, 0));
    EXPECT_EQ(object->GetPrototype(), p.GetObject());
    VASVariant read;
    ASSERT_TRUE(object->GetMemberRaw(Lookup(), Atom("__proto__"), &read));
    EXPECT_EQ(read.GetObject(), p.GetObject());
    VASVariant slot;
    // FindMember shows the stored slot itself, while GetMemberRaw above computes the answer. That
    // is why the same name gives unset here and the prototype there.
    ASSERT_TRUE(object->FindMember(Lookup(), Atom("__proto__"), &slot));
    EXPECT_EQ(slot.GetType(), kVASTypeUnset);
    EXPECT_TRUE(root->flags & VASScriptRoot::kFlagEnterFrameHandlersChanged);

    // A handler on the prototype answers for a missing name of the derived object.
    VASVariant handler = Function(VAS_ReturnUndefined);
    ASSERT_TRUE(p.GetObject()->SetMember(ctx, Atom("__resolve"), handler, 0));
    VASVariant out;
    // A failed read can still carry something: it returns false but fills in the handler. A caller
    // has to look at the type of the value before treating the name as simply missing.
    EXPECT_FALSE(object->GetMemberRaw(Lookup(), Atom("nothing"), &out));
    EXPECT_EQ(out.GetType(), kVASTypeResolveHandler);
    EXPECT_EQ(out.GetResolveHandler().GetFunction(), handler.GetClosure().GetFunction());
    ASSERT_TRUE(p.GetObject()->FindMember(Lookup(), Atom("__resolve"), &slot));
    EXPECT_EQ(slot.GetType(), kVASTypeUnset);
    // Without a handler anywhere the lookup just fails.
    VASVariant plain = NewObject(nullptr);
    // The contrast to the case above: false together with an undefined value means that no handler
    // was found either.
    VASVariant none;
    EXPECT_FALSE(plain.GetObject()->GetMemberRaw(Lookup(), Atom("nothing"), &none));
    EXPECT_EQ(none.GetType(), kVASTypeUndefined);
}

TEST_F(VASScriptObjectTest, InheritedSetterRunsForDerivedAssignmentAndAttributesRefuse)
{
    VASVariant base = NewObject(objectPrototype);
    VASVariant derived = NewObject(base.GetObject());
    VASVariant getter = Function(GetterReadsStored);
    VASVariant setter = Function(SetterStoresDouble);
    // The property sits on the base only, so the assignments and reads made through the derived
    // object below have to find it along the chain.
    EXPECT_TRUE(Call(VAS_ObjectAddProperty, base.GetObject(), {Str("p"), getter, setter}).GetBool());
    EXPECT_TRUE(base.GetObject()->HasProperties());

    VASScriptObject* d = derived.GetObject();
    // Walking up from the derived object finds the setter, which runs with the derived object as
    // `this` in place of a plain store: 21 goes in and "stored" reads 42.
    ASSERT_TRUE(d->SetMember(ctx, Atom("p"), Num(21), 0));
    EXPECT_FALSE(d->HasMember(Lookup(), Atom("p"), false));  // no own member was made
    VASVariant stored;
    ASSERT_TRUE(d->GetMemberRaw(Lookup(), Atom("stored"), &stored));
    EXPECT_EQ(stored.ToNumber(ctx), 42);
    VASVariant read;
    // A raw read hands out the property itself without running its getter. GetPropertyValue then
    // runs it, and needs the object to use as `this`.
    ASSERT_TRUE(d->GetMemberRaw(Lookup(), Atom("p"), &read));
    ASSERT_EQ(read.GetType(), kVASTypeProperty);
    VASVariant value;
    ASSERT_TRUE(read.GetPropertyValue(ctx, d, &value));
    EXPECT_EQ(value.ToNumber(ctx), 42);

    d->SetMemberRaw(Lookup(), Atom("fixed"), Num(1), kVASAttrReadOnly | kVASAttrDontDelete);
    // ReadOnly refuses the write and DontDelete the removal. Both report false, and the value read
    // afterwards is still 1.
    EXPECT_FALSE(d->SetMember(ctx, Atom("fixed"), Num(2), 0));
    EXPECT_FALSE(d->DeleteMember(Lookup(), Atom("fixed")));
    ASSERT_TRUE(d->GetMemberRaw(Lookup(), Atom("fixed"), &read));
    EXPECT_EQ(read.ToNumber(ctx), 1);
    // Setting the flags to 0 lifts both restrictions, so the same deletion now succeeds. Repeated
    // once more it reports false, as the member is gone.
    EXPECT_TRUE(d->SetMemberFlags(Lookup(), Atom("fixed"), 0));
    EXPECT_TRUE(d->DeleteMember(Lookup(), Atom("fixed")));
    EXPECT_FALSE(d->DeleteMember(Lookup(), Atom("fixed")));
}

TEST_F(VASScriptObjectTest, WatchCallbackReplacesTheValueAndUnwatchFreesTheTable)
{
    VASVariant o = NewObject(objectPrototype);
    VASScriptObject* object = o.GetObject();
    VASVariant callback = Function(CallbackDoublesNewValue);
    EXPECT_TRUE(Call(VAS_ObjectWatch, object, {Str("w"), callback}).GetBool());
    EXPECT_TRUE(object->HasWatchpoints());
    // The callback runs within the write, and its result is what is stored: 5 is assigned and 10
    // is read back.
    ASSERT_TRUE(object->SetMember(ctx, Atom("w"), Num(5), 0));
    VASVariant read;
    ASSERT_TRUE(object->GetMemberRaw(Lookup(), Atom("w"), &read));
    EXPECT_EQ(read.ToNumber(ctx), 10);
    EXPECT_EQ(ctx.GetStack().GetTopIndex(), 0u);  // the callback's arguments are gone

    // Unwatching a name that has no watch reports false and leaves the watch on "w" in place, as
    // the next line shows by removing it.
    EXPECT_FALSE(Call(VAS_ObjectUnwatch, object, {Str("other")}).GetBool());
    EXPECT_TRUE(Call(VAS_ObjectUnwatch, object, {Str("w")}).GetBool());
    EXPECT_FALSE(object->HasWatchpoints());
    // With the watch gone the same assignment stores 5 as given.
    ASSERT_TRUE(object->SetMember(ctx, Atom("w"), Num(5), 0));
    ASSERT_TRUE(object->GetMemberRaw(Lookup(), Atom("w"), &read));
    EXPECT_EQ(read.ToNumber(ctx), 5);
    // Argument rules: no callback, or one that is no function.
    EXPECT_FALSE(Call(VAS_ObjectWatch, object, {Str("w")}).GetBool());
    EXPECT_FALSE(Call(VAS_ObjectWatch, object, {Str("w"), Num(1)}).GetBool());
    EXPECT_FALSE(Call(VAS_ObjectUnwatch, object, {}).GetBool());
}

// Watch callbacks that write their own member, or unwatch it, while they run.
int g_watchCalls = 0;
// Natives are plain functions and cannot capture a test's variables, so what the callbacks see is
// passed out through these globals. Each row resets them before its write.
std::string g_seenInside;
void CallbackWritesItsOwnMember(const VASCallInfo& info)
{
    ++g_watchCalls;
    VASLookupContext lookup = info.ctx.GetLookup();
    // Writes the watched member from inside its own callback. The write must be stored directly,
    // without a second call.
    info.thisObject->SetMember(info.ctx, info.Arg(0).GetAtom(), VASVariant(lookup.Intern("inner")), 0);
    VASVariant inside;
    // Read back before returning, because the callback's result then replaces "inner" with "outer"
    // and the inner value can no longer be seen.
    info.thisObject->GetMemberRaw(lookup, info.Arg(0).GetAtom(), &inside);
    g_seenInside = inside.ToAtom(info.ctx).GetText();
    info.result->SetAtom(lookup.Intern("outer"));
}
void CallbackUnwatchesItself(const VASCallInfo& info)
{
    ++g_watchCalls;
    // Removes the watch whose callback is running at this moment, so the write in progress must
    // get by without the entry. The new value is returned unchanged, and "v" is stored.
    info.thisObject->Unwatch(info.ctx.GetLookup(), info.Arg(0).GetAtom());
    *info.result = info.Arg(2);
}

// A callback that assigned its own member called itself again for every assignment,
// until the nesting limit stopped it 255 levels down.
TEST_F(VASScriptObjectTest, WatchCallbackWritingItsOwnMemberIsNotCalledAgainInside)
{
    struct Row
    {
        const char* name;
        VASNativeMethod callback;
        const char* stored;
        int calls;
        bool stillWatched;
    };
    const Row rows[] = {
        {"writes its own member", CallbackWritesItsOwnMember, "outer", 1, true},
        {"unwatches itself", CallbackUnwatchesItself, "v", 1, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        VASVariant o = NewObject(objectPrototype);
        VASScriptObject* object = o.GetObject();
        VASVariant callback = Function(row.callback);
        ASSERT_TRUE(Call(VAS_ObjectWatch, object, {Str("w"), callback}).GetBool());
        g_watchCalls = 0;
        g_seenInside.clear();
        ASSERT_TRUE(object->SetMember(ctx, Atom("w"), Str("v"), 0));
        VASVariant read;
        ASSERT_TRUE(object->GetMemberRaw(Lookup(), Atom("w"), &read));
        EXPECT_EQ(std::string(read.ToAtom(ctx).GetText()), row.stored);
        EXPECT_EQ(g_watchCalls, row.calls);
        EXPECT_EQ(object->HasWatchpoints(), row.stillWatched);
        // A callback that kept calling itself would run into the nesting limit and log an error
        // there.
        EXPECT_EQ(log->Count(kQvxLogScriptError), 0u);
        if (row.stillWatched)
        {
            // The inner write stored its value as given; the next write outside the
            // callback calls it again.
            EXPECT_EQ(g_seenInside, "inner");
            // The suppression lasts only while the callback runs. This write calls it once more
            // and brings the count from 1 to 2.
            ASSERT_TRUE(object->SetMember(ctx, Atom("w"), Str("v"), 0));
            EXPECT_EQ(g_watchCalls, 2);
        }
    }
}

// Records each visit as name=type, with the type as its number, so a plain number under "own"
// becomes "own=3". Being a set, it ignores the order of visits and would not show a name visited
// twice.
class NameCollector : public VASMemberVisitor
{
public:
    void Visit(const VASAtom& name, const VASVariant& value, uint8_t) override
    {
        names.insert(std::string(name.GetText()) + "=" + std::to_string(int(value.GetType())));
    }
    std::set<std::string> names;
};

TEST_F(VASScriptObjectTest, VisitMembersHonoursPrototypeDontEnumAndPlaceholderFlags)
{
    // The base is a class prototype whose "constructor" is a placeholder it computes.
    VASProtoObject* base = VASProtoObject::Create(Lookup(), nullptr);
    VASVariant baseValue;
    baseValue.SetObject(base);
    base->ReleaseChecked();
    VASVariant constructor = Function(VAS_ReturnUndefined);
    // Gives the base a computed "constructor" and the function its "prototype"; both directions
    // are read back at the end of the test.
    VASProtoObject::LinkConstructor(Lookup(), base, constructor.GetClosure());
    base->SetMemberRaw(Lookup(), Atom("inherited"), Num(1), 0);
    VASVariant derived = NewObject(base);
    VASScriptObject* d = derived.GetObject();
    d->SetMemberRaw(Lookup(), Atom("own"), Num(2), 0);
    d->SetMemberRaw(Lookup(), Atom("hidden"), Num(3), kVASAttrDontEnum);
    struct Row
    {
        uint32_t flags;
        std::set<std::string> names;
    };
    // Each flag widens the walk by itself: one adds the chain, the other the DontEnum members.
    // NoPlaceholders does not drop "constructor" from the list; it only changes the type the
    // visitor is given, from 8 to 0.
    const Row rows[] = {
        {0, {"own=3"}},
        {kVASVisitPrototypes, {"own=3", "inherited=3"}},
        {kVASVisitDontEnum, {"own=3", "hidden=3"}},
        {kVASVisitPrototypes | kVASVisitDontEnum, {"own=3", "hidden=3", "inherited=3", "constructor=8"}},
        {kVASVisitPrototypes | kVASVisitDontEnum | kVASVisitNoPlaceholders,
         {"own=3", "hidden=3", "inherited=3", "constructor=0"}},
    };
    for (const Row& row : rows)
    {
        NameCollector visitor;
        d->VisitMembers(Lookup(), visitor, row.flags, nullptr);
        EXPECT_EQ(visitor.names, row.names) << "flags " << row.flags;
    }
    // ASSetPropFlags' visitor: hide every own member, then show "own" again.
    VASMemberFlagsVisitor hide(d, Lookup(), kVASAttrDontEnum, 0);
    // The walk asks for DontEnum members so that "hidden" is visited as well. The visitor's third
    // argument gives the flags to set and its fourth the flags to clear.
    d->VisitMembers(Lookup(), hide, kVASVisitDontEnum, nullptr);
    NameCollector visible;
    d->VisitMembers(Lookup(), visible, 0, nullptr);
    EXPECT_TRUE(visible.names.empty());
    VASMemberFlagsVisitor show(d, Lookup(), 0, kVASAttrDontEnum);
    // By now every own member is DontEnum, so without this flag the walk would visit nothing and
    // no flag would be cleared.
    d->VisitMembers(Lookup(), show, kVASVisitDontEnum, nullptr);
    d->VisitMembers(Lookup(), visible, 0, nullptr);
    // "hidden" is listed too, since the visitor cleared DontEnum on each member it met, including
    // the one that had it from the start.
    EXPECT_EQ(visible.names, (std::set<std::string>{"own=3", "hidden=3"}));

    // The constructor reads back through the derived object, and names the prototype.
    VASVariant read;
    ASSERT_TRUE(d->GetMemberRaw(Lookup(), Atom("constructor"), &read));
    EXPECT_EQ(read.GetObject(), constructor.GetObject());
    ASSERT_TRUE(constructor.GetObject()->GetMemberRaw(Lookup(), Atom("prototype"), &read));
    EXPECT_EQ(read.GetObject(), base);
}

// An object literal's "__proto__" pair writes the link of an object that already has one,
// with attributes 0: its placeholder was listed by for..in beside the real members.
TEST_F(VASScriptObjectTest, ProtoWrittenOnAnObjectWithALinkStaysHiddenFromEnumeration)
{
    VASVariant p = NewObject(objectPrototype);
    p.GetObject()->SetMemberRaw(Lookup(), Atom("inherited"), Num(1), 0);
    // Both ways of writing a member have to keep the placeholder hidden, although each is given
    // attributes 0.
    const struct
    {
        const char* path;
        std::function<bool(VASScriptObject*)> write;
    } rows[] = {
        {"SetMember", [&](VASScriptObject* o) { return o->SetMember(ctx, Atom("__proto__"), p, 0); }},
        {"SetMemberRaw", [&](VASScriptObject* o) { return o->SetMemberRaw(Lookup(), Atom("__proto__"), p, 0); }},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.path);
        // Created with a prototype, so the write below replaces a link instead of making the first
        // one.
        VASVariant o = NewObject(objectPrototype);
        VASScriptObject* object = o.GetObject();
        object->SetMemberRaw(Lookup(), Atom("own"), Num(2), 0);
        ASSERT_TRUE(row.write(object));
        EXPECT_EQ(object->GetPrototype(), p.GetObject());
        NameCollector listed;
        // A placeholder without DontEnum would turn up in this list as "__proto__=0".
        object->VisitMembers(Lookup(), listed, kVASVisitPrototypes | kVASVisitNoPlaceholders, nullptr);
        EXPECT_EQ(listed.names, (std::set<std::string>{"own=3", "inherited=3"}));
        // Still a member: found when DontEnum members are asked for.
        NameCollector all;
        object->VisitMembers(Lookup(), all, kVASVisitDontEnum | kVASVisitNoPlaceholders, nullptr);
        EXPECT_EQ(all.names.count("__proto__=0"), 1u);
    }
}

TEST_F(VASScriptObjectTest, ObjectPrototypeMethodsFollowTheirArgumentRules)
{
    VASVariant o = NewObject(objectPrototype);
    VASScriptObject* object = o.GetObject();
    VASVariant getter = Function(GetterReadsStored);
    object->SetMemberRaw(Lookup(), Atom("a"), Num(1), 0);
    object->SetMemberRaw(Lookup(), Atom("h"), Num(1), kVASAttrDontEnum);

    struct Row
    {
        const char* what;
        VASNativeMethod method;
        std::vector<VASVariant> args;
        bool result;
    };
    // The rows run in order on one object, and what they add stays: the "r" made with a number as
    // its setter is examined after the loop.
    const Row rows[] = {
        {"addProperty without getter", VAS_ObjectAddProperty, {Str("q")}, false},
        {"addProperty with a number getter", VAS_ObjectAddProperty, {Str("q"), Num(1)}, false},
        {"addProperty with getter only", VAS_ObjectAddProperty, {Str("q"), getter}, true},
        {"addProperty with a number setter", VAS_ObjectAddProperty, {Str("r"), getter, Num(3)}, true},
        {"hasOwnProperty without name", VAS_ObjectHasOwnProperty, {}, false},
        {"hasOwnProperty own", VAS_ObjectHasOwnProperty, {Str("a")}, true},
        {"hasOwnProperty inherited", VAS_ObjectHasOwnProperty, {Str("watch")}, false},
        {"isPropertyEnumerable own", VAS_ObjectIsPropertyEnumerable, {Str("a")}, true},
        {"isPropertyEnumerable DontEnum", VAS_ObjectIsPropertyEnumerable, {Str("h")}, false},
        {"isPropertyEnumerable missing", VAS_ObjectIsPropertyEnumerable, {Str("zz")}, false},
        {"isPrototypeOf itself", VAS_ObjectIsPrototypeOf, {o}, true},
        {"isPrototypeOf nothing", VAS_ObjectIsPrototypeOf, {}, false},
    };
    for (const Row& row : rows)
    {
        // The row's arguments are in a vector, which cannot be turned into the initializer list
        // that Call takes, so the same push, call and pop steps are written out here.
        std::vector<VASVariant> args = row.args;
        for (size_t i = args.size(); i-- > 0;)
            ctx.GetStack().Push(args[i]);
        VASVariant result;
        VASCallInfo info(&result, object, ctx, uint32_t(args.size()), ctx.GetStack().GetTopIndex());
        row.method(info);
        ctx.GetStack().Pop(uint32_t(args.size()));
        // A refused call answers false and not undefined, so the type is checked apart from the
        // value.
        EXPECT_EQ(result.GetType(), kVASTypeBoolean) << row.what;
        EXPECT_EQ(result.GetBool(), row.result) << row.what;
    }
    // A setter given as a number is dropped: the property has a getter only.
    VASVariant r;
    ASSERT_TRUE(object->FindMember(Lookup(), Atom("r"), &r));
    EXPECT_TRUE(r.GetPropertyPair()->setter.IsEmpty());
    // With no setter in the pair the assignment is refused and leaves a script error in the log.
    EXPECT_FALSE(r.CallSetter(ctx, object, Num(1)));
    EXPECT_TRUE(log->Has(kQvxLogScriptError, "Error: setter method is null."));

    // Object.prototype is a prototype of o, not the reverse.
    EXPECT_TRUE(Call(VAS_ObjectIsPrototypeOf, objectPrototype, {o}).GetBool());
    EXPECT_FALSE(Call(VAS_ObjectIsPrototypeOf, object, {VASVariant(int32_t(1))}).GetBool());
    EXPECT_STREQ(Call(VAS_ObjectToString, object, {}).ToAtom(ctx).GetText(), "[object Object]");
    EXPECT_EQ(Call(VAS_ObjectValueOf, object, {}).GetObject(), object);
}

TEST_F(VASScriptObjectTest, RegisterClassLogsItsErrorsWithoutAFinalNewlineForTooFewArguments)
{
    VASVariant constructor = Function(VAS_ReturnUndefined);
    EXPECT_FALSE(Call(VAS_ObjectRegisterClass, nullptr, {Str("Sym")}).GetBool());
    // A single argument is too few, and the message ends with the number given.
    EXPECT_EQ(log->Text(kQvxLogScriptError), "Error: Too few parameters for Object.registerClass (1)");
    EXPECT_FALSE(Call(VAS_ObjectRegisterClass, nullptr, {Str("Sym"), Num(3)}).GetBool());
    EXPECT_TRUE(log->Has(kQvxLogScriptError,
                         "Error: Second parameter of Object.registerClass(Sym, 3) should be function or null\n"));
    EXPECT_TRUE(Call(VAS_ObjectRegisterClass, nullptr, {Str("Sym"), constructor}).GetBool());
    ASSERT_NE(Runtime().FindRegisteredClass(Atom("Sym")), nullptr);
    VASVariant null;
    null.SetNull();
    // Null as the second argument takes the class away again and counts as success, unlike the
    // number 3 above.
    EXPECT_TRUE(Call(VAS_ObjectRegisterClass, nullptr, {Str("Sym"), null}).GetBool());
    EXPECT_EQ(Runtime().FindRegisteredClass(Atom("Sym")), nullptr);
}

TEST_F(VASScriptObjectTest, ObjectConstructorKeepsPrimitivesAndMakesObjectsOtherwise)
{
    // The separate flag tells an undefined argument from no argument at all; both have to give a
    // new object.
    struct Row
    {
        VASVariant arg;
        bool hasArg;
        VASVariantType type;
    };
    VASVariant undefinedValue;
    const Row rows[] = {
        {VASVariant(true), true, kVASTypeBoolean},
        {VASVariant(int32_t(4)), true, kVASTypeNumber},  // integers come back as numbers
        {VASVariant(2.5), true, kVASTypeNumber},
        {Str("s"), true, kVASTypeString},
        {undefinedValue, true, kVASTypeObject},
        {undefinedValue, false, kVASTypeObject},
    };
    for (const Row& row : rows)
    {
        VASVariant result = row.hasArg ? Call(VAS_ObjectConstructor, nullptr, {row.arg})
                                       : Call(VAS_ObjectConstructor, nullptr, {});
        EXPECT_EQ(result.GetType(), row.type);
        if (row.type == kVASTypeObject)
        {
            VASScriptObject* made = result.GetObject();
            ASSERT_NE(made, nullptr);
            // The new object gets its prototype from the one registered with the runtime, and
            // "constructor" is found on the object itself, pointing to the Object function.
            EXPECT_EQ(made->GetPrototype(), objectPrototype);
            VASVariant constructor;
            ASSERT_TRUE(made->FindMember(Lookup(), Atom("constructor"), &constructor));
            EXPECT_EQ(constructor.GetObject(), objectFunction.GetObject());
            EXPECT_EQ(constructor.GetAttributes(), kVASAttrDontEnum | kVASAttrDontDelete);
        }
    }
    // With a this, new Object() answers it.
    VASVariant self = NewObject(objectPrototype);
    EXPECT_EQ(Call(VAS_ObjectConstructor, self.GetObject(), {}).GetObject(), self.GetObject());
    VASVariant object = NewObject(nullptr);
    // An object passed as the argument is returned itself, not wrapped or copied.
    EXPECT_EQ(Call(VAS_ObjectConstructor, nullptr, {object}).GetObject(), object.GetObject());
}

TEST_F(VASScriptObjectTest, PrototypeLoopEndsEveryWalkWithOneErrorAndAnAbort)
{
    VASVariant a = NewObject(nullptr);
    VASScriptObject* object = a.GetObject();
    // The object becomes its own prototype, the shortest loop possible, so a walk that does not
    // stop at a limit would never end.
    ASSERT_TRUE(object->SetMember(ctx, Atom("__proto__"), a, 0));
    ASSERT_EQ(object->GetPrototype(), object);

    struct Walk
    {
        const char* what;
        std::function<void()> run;
    };
    VASVariant out;
    NameCollector visitor;
    // The searches give up and report that nothing was found, while SetMember still returns true
    // for the new member after its walk has failed. Each of them has to log and abort exactly
    // once.
    const Walk walks[] = {
        {"GetMemberRaw", [&] { EXPECT_FALSE(object->GetMemberRaw(Lookup(), Atom("missing"), &out)); }},
        {"HasMember", [&] { EXPECT_FALSE(object->HasMember(Lookup(), Atom("missing"), true)); }},
        {"VisitMembers", [&] { object->VisitMembers(Lookup(), visitor, kVASVisitPrototypes, nullptr); }},
        {"InstanceOf", [&] { EXPECT_FALSE(object->InstanceOf(Lookup(), objectPrototype, false)); }},
        {"SetMember", [&] { EXPECT_TRUE(object->SetMember(ctx, Atom("fresh"), Num(1), 0)); }},
        {"isPrototypeOf", [&] { EXPECT_FALSE(Call(VAS_ObjectIsPrototypeOf, objectPrototype, {a}).GetBool()); }},
    };
    for (const Walk& walk : walks)
    {
        // Cleared before each walk, since otherwise the second one would be judged with the first
        // one's error and abort included.
        log->entries.clear();
        root->aborts = 0;
        walk.run();
        EXPECT_EQ(log->Text(kQvxLogScriptError), "Error: Prototype chain longer than 256 objects; scripts stopped.\n")
            << walk.what;
        EXPECT_EQ(root->aborts, 1) << walk.what;
    }
    // Break the loop so that the fixture can free the object.
    object->SetMember(ctx, Atom("__proto__"), VASVariant(), 0);

    // A class prototype in a loop computes "constructor" by asking its own prototype:
    // the nested lookups end at the limit too.
    VASProtoObject* proto = VASProtoObject::Create(Lookup(), nullptr);
    VASVariant protoValue;
    protoValue.SetObject(proto);
    proto->ReleaseChecked();
    // With an empty closure there is no constructor to answer with, so the question passes to the
    // object's prototype, which the next line makes the object itself.
    VASProtoObject::LinkConstructor(Lookup(), proto, VASClosureRef());
    proto->SetMemberRaw(Lookup(), Atom("__proto__"), protoValue, 0);
    VASVariant derived = NewObject(proto);
    log->entries.clear();
    root->aborts = 0;
    EXPECT_FALSE(derived.GetObject()->GetMemberRaw(Lookup(), Atom("constructor"), &out));
    // However many nested lookups are unwound, the failure is reported once, and the depth must be
    // back at 0 afterwards.
    EXPECT_EQ(log->Count(kQvxLogScriptError), 1u);
    EXPECT_EQ(root->aborts, 1);
    EXPECT_EQ(Runtime().LookupDepth(), 0u);
    // An object that refers to itself is not freed by counting alone, so this loop is broken as
    // well.
    proto->SetMemberRaw(Lookup(), Atom("__proto__"), VASVariant(), 0);
}

TEST_F(VASScriptObjectTest, CollectedObjectsDropTheirPropertyPairsReferencesOnce)
{
    // o refers to itself and holds a property whose getter lives on outside: collecting
    // o and its pair must leave the getter with exactly the outside reference.
    VASVariant getter = Function(GetterReadsStored);
    VASScriptObject* function = getter.GetObject();
    VASVariant o = NewObject(nullptr);
    VASScriptObject* object = o.GetObject();
    EXPECT_TRUE(Call(VAS_ObjectAddProperty, object, {Str("p"), getter}).GetBool());
    object->SetMemberRaw(Lookup(), Atom("self"), o, 0);
    // One reference is held by `getter` and one by the property pair.
    EXPECT_EQ(function->GetCount(), 2u);
    // Drops the last outside reference. Only the object's own "self" member keeps it alive now,
    // which makes it garbage that just the collector can free.
    o.SetUndefined();
    VASCycleCollector::Totals totals;
    ASSERT_TRUE(collector->Collect(&totals));
    EXPECT_GE(totals.objectsFreed, 1u);
    // A count of 2 would mean that the pair never gave its reference back, and 0 that it gave it
    // back twice.
    EXPECT_EQ(function->GetCount(), 1u);
}

TEST_F(VASScriptObjectTest, CallRecordArgumentsPastTheCountAreUndefinedNotTheCallersValues)
{
    // The caller's own values lie below the call's arguments on the stack.
    ctx.GetStack().Push(Str("caller's"));
    // Pushed in reverse, so 1 is on top as argument 0 and 2 lies below it as argument 1.
    ctx.GetStack().Push(Num(2));
    ctx.GetStack().Push(Num(1));
    VASVariant result;
    VASVariant function = Function(VAS_ReturnUndefined);
    // Three values are on the stack but the record is told of two, so index 2 would reach the
    // caller's text if the count were not checked.
    VASCallInfo info(&result, function, ctx, 2, ctx.GetStack().GetTopIndex());
    EXPECT_EQ(info.Arg(0).ToNumber(ctx), 1);
    EXPECT_EQ(info.Arg(1).ToNumber(ctx), 2);
    EXPECT_TRUE(info.Arg(2).IsUndefined());
    EXPECT_TRUE(info.Arg(1000).IsUndefined());
    // `this` given as a function value: its object, kept alive by the record.
    EXPECT_EQ(info.thisObject, function.GetObject());
    EXPECT_EQ(info.thisClosure.GetFunction(), function.GetClosure().GetFunction());
    EXPECT_TRUE(info.CheckThisType(kVASObjectFunction));
    EXPECT_FALSE(info.CheckThisType(kVASObjectPlain));
    info.ThisTypeError("Number");
    EXPECT_EQ(log->Text(kQvxLogScriptError), "Error: Null or invalid 'this' is used for a method of Number class.\n");
    // Two arguments and the caller's own value.
    ctx.GetStack().Pop(3);
}

TEST_F(VASScriptObjectTest, InstanceOfFindsImplementedInterfacesOnlyWhenAsked)
{
    // interface I { }  class C implements I { }  o = new C()
    VASProtoObject* interfacePrototype = VASProtoObject::Create(Lookup(), objectPrototype);
    VASVariant interfaceFunction = Function(VAS_ReturnUndefined);
    VASProtoObject::LinkConstructor(Lookup(), interfacePrototype, interfaceFunction.GetClosure());
    interfacePrototype->ReleaseChecked();
    VASProtoObject* classPrototype = VASProtoObject::Create(Lookup(), objectPrototype);
    VASVariant classValue;
    classValue.SetObject(classPrototype);
    classPrototype->ReleaseChecked();
    // The first call, with a count and no interface, makes room for one entry; the second fills
    // entry 0.
    classPrototype->AddInterface(Lookup(), 1, nullptr);
    classPrototype->AddInterface(Lookup(), 0, interfaceFunction.GetObject());
    VASVariant o = NewObject(classPrototype);
    VASScriptObject* object = o.GetObject();

    EXPECT_TRUE(object->InstanceOf(Lookup(), classPrototype, false));
    EXPECT_TRUE(object->InstanceOf(Lookup(), objectPrototype, false));
    EXPECT_FALSE(object->InstanceOf(Lookup(), interfacePrototype, false));
    // The interface is not on the prototype chain, so the plain query above misses it. Only with
    // the last argument true are the implemented interfaces searched.
    EXPECT_TRUE(object->InstanceOf(Lookup(), interfacePrototype, true));
    VASVariant plain = NewObject(objectPrototype);
    EXPECT_FALSE(plain.GetObject()->InstanceOf(Lookup(), interfacePrototype, true));
    // An index outside the list is ignored.
    classPrototype->AddInterface(Lookup(), 5, interfaceFunction.GetObject());
    EXPECT_TRUE(classPrototype->IsPrototypeObject());
}
}

namespace
{
// Host data that records when the object it is bound to goes.
struct RecordingBinding : QvxValue::Binding
{
    void OnObjectDestroyed(void* key, void* object) override
    {
        told.push_back({key, object});
        // Notes whether the binding's fields were already emptied when the call came. This can be
        // seen only if a test filled them beforehand.
        wordsAtCall = words[0] == nullptr && words[1] == nullptr && flags == 0;
    }
    std::vector<std::pair<void*, void*>> told;
    bool wordsAtCall = false;
};

TEST_F(VASScriptObjectTest, HostBindingIsToldOnceWhenItsObjectGoesAndWhenReplaced)
{
    // The keys serve only by their addresses; what they contain is never read.
    int key1 = 0, key2 = 0;
    RecordingBinding first, second;
    first.words[0] = &first;
    first.flags = 3;
    VASScriptObject* object = VASScriptObject::Create(Lookup(), nullptr);
    ASSERT_TRUE(object->SetHostBinding(&key1, &first));
    ASSERT_NE(object->GetHostBinding(), nullptr);
    EXPECT_EQ(object->GetHostBinding()->key, &key1);

    // Replacing a binding counts as its end: the earlier one is told at once, with the key it was
    // bound under, while the object lives on.
    ASSERT_TRUE(object->SetHostBinding(&key2, &second));
    ASSERT_EQ(first.told.size(), 1u) << "binding again tells the earlier host data";
    EXPECT_EQ(first.told[0].first, &key1);
    // The pointer passed on is that of the VASScriptable base. The casts make the comparison use
    // the same one, since a base may lie at another address than the whole object.
    EXPECT_EQ(first.told[0].second, static_cast<void*>(static_cast<VASScriptable*>(object)));
    EXPECT_TRUE(first.wordsAtCall) << "the binding's words and flags are cleared before it is told";

    // Taken while the object exists; after the release only the address is compared.
    VASScriptable* face = object;
    object->ReleaseChecked();
    ASSERT_EQ(second.told.size(), 1u);
    EXPECT_EQ(second.told[0].first, &key2);
    EXPECT_EQ(second.told[0].second, static_cast<void*>(face));
    // The replaced binding must not hear of the object a second time when it is destroyed.
    EXPECT_EQ(first.told.size(), 1u);
}

TEST_F(VASScriptObjectTest, HostBindingOfACollectedCycleIsTold)
{
    RecordingBinding binding;
    VASScriptObject* a = VASScriptObject::Create(Lookup(), nullptr);
    VASScriptObject* b = VASScriptObject::Create(Lookup(), nullptr);
    VASVariant va, vb;
    va.SetObject(a);
    vb.SetObject(b);
    a->SetMemberRaw(Lookup(), Atom("b"), vb, 0);
    b->SetMemberRaw(Lookup(), Atom("a"), va, 0);
    // The values served only to store the members. Once these and the two references from Create
    // are gone, each object is held just by the other.
    va.SetUndefined();
    vb.SetUndefined();
    // A null key is accepted. The binding lives on the test's stack and is only told of the end,
    // so it has to outlast the object.
    ASSERT_TRUE(a->SetHostBinding(nullptr, &binding));
    a->ReleaseChecked();
    b->ReleaseChecked();
    EXPECT_TRUE(binding.told.empty()) << "the cycle keeps both alive";
    VASCycleCollector::Totals totals;
    ASSERT_TRUE(collector->Collect(&totals));
    EXPECT_EQ(binding.told.size(), 1u);
}
}  // namespace
// SWF 6 names are found through their lower-case twins within the name's home chain, but
// the stored hash folded only A-Z: a non-ASCII name and its twin landed in different
// chains, so o["\u04E4"] = 1 could not be read back as o["\u04E5"] once the table grew.
TEST_F(VASScriptObjectTest, NonAsciiNamesMatchTheirLowerCaseFormInSwf6AtAnyTableSize)
{
    const struct
    {
        const char* stored;
        const char* read;
        bool found;
    } rows[] = {
        {"\xC3\x84", "\xC3\xA4", true},            // U+00C4 and U+00E4
        {"\xD3\xA4", "\xD3\xA5", true},            // U+04E4 and U+04E5
        {"\xD0\x96x", "\xD0\xB6X", true},          // U+0416 and U+0436 beside ASCII
        {"\xC8\xBA", "\xE2\xB1\xA5", false},      // U+023A does not fold to U+2C65
    };
    // Applies to every write and read made with the context's lookup below; the version 7 check
    // builds its own.
    ctx.SetLookup(&Runtime(), 6);
    // The numbers of other members take the object from a nearly empty table to a large one, since
    // the match must not depend on the table's size.
    for (int fillers : {0, 7, 100})
        for (const auto& row : rows)
        {
            SCOPED_TRACE(std::string(row.stored) + " with " + std::to_string(fillers) + " other members");
            VASVariant o = NewObject(objectPrototype);
            VASScriptObject* object = o.GetObject();
            // The fillers go in first, so the tested name is added to a table that already has its
            // size.
            for (int i = 0; i < fillers; ++i)
                object->SetMemberRaw(ctx.GetLookup(), Atom(("m" + std::to_string(i)).c_str()), Num(i), 0);
            ASSERT_TRUE(object->SetMember(ctx, Atom(row.stored), Num(1), 0));
            VASVariant out;
            EXPECT_EQ(object->GetMemberRaw(ctx.GetLookup(), Atom(row.read), &out), row.found);
            EXPECT_EQ(object->HasMember(ctx.GetLookup(), Atom(row.read), false), row.found);
            // SWF 7 compares exactly.
            VASLookupContext exact{&Runtime(), 7};
            // No row spells the two names alike, so an exact comparison finds none of them, not
            // even those that match under version 6.
            EXPECT_FALSE(object->GetMemberRaw(exact, Atom(row.read), &out));
        }
}

// A collected object gives back each of its names and texts exactly once, whether its
// members sit inside it, in the block beside it or in a full table: afterwards every
// name and text is held only by the test's own handle.
TEST_F(VASScriptObjectTest, CollectedObjectReleasesEachNameAndTextOnceAtEveryTableSize)
{
    // The "self" member added later counts as well, so each object ends up with one member more
    // than the number given here.
    for (int members : {1, 2, 3, 7, 8, 12})
    {
        SCOPED_TRACE(testing::Message() << members << " members");
        std::vector<VASAtom> names;
        std::vector<VASVariant> texts;
        VASVariant o = NewObject(nullptr);
        VASScriptObject* object = o.GetObject();
        for (int i = 0; i < members; ++i)
        {
            // The member count is part of each name and text, so rounds never share an atom and
            // the counts below are not disturbed by another round.
            const std::string n = "name" + std::to_string(members) + "_" + std::to_string(i);
            const std::string t = "text" + std::to_string(members) + "_" + std::to_string(i);
            names.push_back(Atom(n.c_str()));
            texts.push_back(Str(t.c_str()));
            ASSERT_TRUE(object->SetMemberRaw(Lookup(), names.back(), texts.back(), 0));
        }
        // The cycle that only the collector frees.
        ASSERT_TRUE(object->SetMemberRaw(Lookup(), Atom("self"), o, 0));
        for (size_t i = 0; i < names.size(); ++i)
        {
            // One reference from the test's handle and one from the object. Checking this first
            // shows that the object really held something to give back.
            ASSERT_EQ(names[i].GetNode()->count, 2u);
            ASSERT_EQ(texts[i].GetAtomNode()->count, 2u);
        }
        o.SetUndefined();
        VASCycleCollector::Totals totals;
        ASSERT_TRUE(collector->Collect(&totals));
        EXPECT_EQ(totals.objectsFreed, 1u);
        for (size_t i = 0; i < names.size(); ++i)
        {
            // A release left out would leave 2 here, and a doubled one would take away the
            // handle's own reference.
            EXPECT_EQ(names[i].GetNode()->count, 1u) << "name " << i;
            EXPECT_EQ(texts[i].GetAtomNode()->count, 1u) << "text " << i;
        }
    }
}

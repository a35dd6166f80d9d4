#include "script/vm/objects/VASSuperProxy.h"

#include <gtest/gtest.h>

#include <string>

#include "script/vm/objects/VASCallable.h"
#include "script/vm/VASNativeCalls.h"
#include "script/vm/objects/VASProtoObject.h"
#include "tests/support/fakes/FakeScriptRoot.h"
#include "tests/script/vm/ScriptFixture.h"

namespace
{
std::string g_calls;
VASScriptable* g_this = nullptr;

void TopM(const VASCallInfo& info)
{
    g_calls += "Top ";
    g_this = info.thisObject;
}
void MiddleM(const VASCallInfo& info)
{
    g_calls += "Middle ";
    g_this = info.thisObject;
}
void LowerM(const VASCallInfo& info)
{
    g_calls += "Lower ";
    g_this = info.thisObject;
}

// Top <- Middle <- Lower prototypes, each with a native "m"; Top also has "t".
class VASSuperProxyTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        root = new FakeScriptRoot(&Runtime(), log);
        const VASLookupContext& lookup = ctx.GetLookup();
        top = VASProtoObject::Create(lookup, nullptr);
        middle = VASProtoObject::Create(lookup, top);
        lower = VASProtoObject::Create(lookup, middle);
        const VASMethodEntry topMethods[] = {{"m", TopM}, {"t", TopM}, {nullptr, nullptr}};
        const VASMethodEntry middleMethods[] = {{"m", MiddleM}, {nullptr, nullptr}};
        const VASMethodEntry lowerMethods[] = {{"m", LowerM}, {nullptr, nullptr}};
        VASScriptObject::InstallMethods(top, lookup, topMethods, 0);
        VASScriptObject::InstallMethods(middle, lookup, middleMethods, 0);
        VASScriptObject::InstallMethods(lower, lookup, lowerMethods, 0);
        instance = VASScriptObject::Create(lookup, lower);
        g_calls.clear();
        g_this = nullptr;
    }
    void TearDown() override
    {
        instance->ReleaseChecked();
        lower->ReleaseChecked();
        middle->ReleaseChecked();
        top->ReleaseChecked();
        collector->Collect(nullptr);
        delete root;
        ScriptTest::TearDown();
    }
    // super.name(): found through the proxy, the proxy moved to the holder, called with
    // the proxy as this (what the interpreter does).
    void CallThroughSuper(VASSuperProxy* proxy, const char* name, VASScriptObject* holder)
    {
        VASVariant method;
        ASSERT_TRUE(proxy->GetMember(ctx, Atom(name), &method));
        proxy->RedirectPrototype(holder);
        VASVariant result;
        EXPECT_TRUE(VAS_Invoke(method, &result, proxy, ctx, 0, ctx.GetStack().GetTopIndex(), name));
    }
    VASProtoObject* top = nullptr;
    VASProtoObject* middle = nullptr;
    VASProtoObject* lower = nullptr;
    VASScriptObject* instance = nullptr;
    FakeScriptRoot* root = nullptr;
};

TEST_F(VASSuperProxyTest, CallsThroughSuperSeeTheRealThisAndTheProxyReturnsToItsLevel)
{
    // The proxy of a method of Lower stands at Middle.
    VASSuperProxy* proxy = VASSuperProxy::Create(ctx.GetLookup(), middle, instance, VASClosureRef());
    ASSERT_NE(proxy, nullptr);
    EXPECT_TRUE(proxy->IsSuper());
    EXPECT_EQ(proxy->GetObjectType(), kVASObjectPlain);

    struct Row
    {
        const char* name;
        VASScriptObject* holder;
        const char* calls;
    };
    const Row rows[] = {
        {"m", middle, "Middle "},
        {"t", top, "Top "},
    };
    for (const Row& row : rows)
    {
        g_calls.clear();
        g_this = nullptr;
        CallThroughSuper(proxy, row.name, row.holder);
        EXPECT_EQ(g_calls, row.calls);
        EXPECT_EQ(g_this, instance) << row.name;
        EXPECT_EQ(proxy->GetSuperPrototype(), middle) << row.name;
        EXPECT_EQ(proxy->GetPrototype(), middle) << row.name;
        EXPECT_EQ(proxy->GetSavedPrototype(), nullptr) << row.name;
    }

    // Moved up twice before a restore: only the last save counts, one restore goes back
    // to the level before the last move.
    proxy->RedirectPrototype(top);
    proxy->RedirectPrototype(top);
    EXPECT_EQ(proxy->GetSavedPrototype(), middle);
    proxy->RestorePrototype();
    EXPECT_EQ(proxy->GetSuperPrototype(), middle);
    proxy->RestorePrototype();
    EXPECT_EQ(proxy->GetSuperPrototype(), middle);

    // super.x = 1 writes the super-prototype, not this.
    VASVariant one(int32_t(1));
    EXPECT_TRUE(proxy->SetMember(ctx, Atom("x"), one, 0));
    VASVariant x;
    EXPECT_TRUE(middle->FindMember(ctx.GetLookup(), Atom("x"), &x));
    EXPECT_FALSE(instance->FindMember(ctx.GetLookup(), Atom("x"), &x));
    EXPECT_TRUE(proxy->HasMember(ctx.GetLookup(), Atom("t"), true));
    EXPECT_TRUE(proxy->DeleteMember(ctx.GetLookup(), Atom("x")));
    EXPECT_FALSE(middle->FindMember(ctx.GetLookup(), Atom("x"), &x));
    proxy->ReleaseChecked();
}

TEST_F(VASSuperProxyTest, StoredProxyOutlivesItsCallAndIsCollectedWithItsCycle)
{
    VASClosureRef constructor;
    {
        VASVariant function;
        ASSERT_TRUE(function.InitNativeFunction(ctx.GetLookup(), TopM));
        constructor = function.GetClosure();
    }
    uint32_t lowerCount = lower->GetCount();
    // A real this that only the proxy and its own member hold.
    VASScriptObject* self = VASScriptObject::Create(ctx.GetLookup(), lower);
    VASSuperProxy* proxy = VASSuperProxy::Create(ctx.GetLookup(), middle, self, constructor);
    ASSERT_NE(proxy, nullptr);
    VASVariant stored;
    stored.SetObject(proxy);
    proxy->ReleaseChecked();
    self->SetMemberRaw(ctx.GetLookup(), Atom("kept"), stored, 0);  // self -> proxy -> self
    self->ReleaseChecked();  // the call that made the proxy is over

    // Used after the call: the real this is still there.
    VASSuperProxy* used = static_cast<VASSuperProxy*>(stored.GetObject());
    CallThroughSuper(used, "m", middle);
    EXPECT_EQ(g_calls, "Middle ");
    EXPECT_EQ(g_this, self);
    VASVariant kept;
    EXPECT_TRUE(g_this->FindMember(ctx.GetLookup(), Atom("kept"), &kept));
    VASClosureRef got;
    used->GetConstructorMember(&got, ctx.GetLookup());
    EXPECT_EQ(got.GetFunction(), constructor.GetFunction());

    // Dropping the last outside holder leaves a cycle the collector frees (the leak
    // check of the sanitizer build sees anything left).
    kept.SetUndefined();
    stored.SetUndefined();
    collector->Collect(nullptr);
    EXPECT_EQ(lower->GetCount(), lowerCount);  // self is gone
}
}

namespace
{
TEST_F(VASSuperProxyTest, CallingSuperRunsTheConstructorOnTheRealThis)
{
    VASVariant constructor;
    ASSERT_TRUE(constructor.InitNativeFunction(ctx.GetLookup(), TopM));
    VASSuperProxy* proxy = VASSuperProxy::Create(ctx.GetLookup(), middle, instance, constructor.GetClosure());
    ASSERT_NE(proxy, nullptr);
    VASVariant value;
    value.SetObject(proxy);
    proxy->ReleaseChecked();
    VASVariant result;
    EXPECT_TRUE(VAS_Invoke(value, &result, nullptr, ctx, 0, ctx.GetStack().GetTopIndex(), "super"));
    EXPECT_EQ(g_calls, "Top ");
    EXPECT_EQ(g_this, instance);
    // Without a constructor it is not a function.
    VASSuperProxy* bare = VASSuperProxy::Create(ctx.GetLookup(), middle, instance, VASClosureRef());
    value.SetObject(bare);
    bare->ReleaseChecked();
    EXPECT_FALSE(VAS_Invoke(value, &result, nullptr, ctx, 0, ctx.GetStack().GetTopIndex(), "super"));
    EXPECT_TRUE(log->Has(kQvxLogScriptError, "Error: Invoked method super is not a function\n"));
}
}

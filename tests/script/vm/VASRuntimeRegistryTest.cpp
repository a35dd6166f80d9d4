/*
 * Checks that a class declared as lazy on _global costs nothing until something asks for it, is
 * then built a single time, and answers null when its factory gives nothing. A declaration leaves
 * a lazy value under the class name; a prototype lookup, a resolution by name or a conversion of
 * that value runs the factory, which files the prototype with the runtime and overwrites the lazy
 * value with the constructor. The factory works with file-level variables that the fixture resets
 * before a test runs, and the fixture supplies a bare global object of its own.
 */
#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASProtoObject.h"
#include "tests/script/vm/ScriptFixture.h"

namespace
{
// A factory that counts its runs and builds a class the way the built-in classes do:
// constructor, prototype filed under Array's id, constructor published on _global.
int g_factoryRuns = 0;
// Makes the factory return an empty closure after it has counted the run, to play a class that
// cannot be built.
bool g_factoryBuildsNothing = false;

void NoMethod(const VASCallInfo&) {}

VASClosureRef CountingArrayFactory(VASRuntime* runtime)
{
    ++g_factoryRuns;
    if (g_factoryBuildsNothing)
        return VASClosureRef();
    VASLookupContext lookup{runtime, 8};
    VASNativeFunction* constructor = VASNativeFunction::Create(lookup, NoMethod);
    VASProtoObject* prototype = VASProtoObject::Create(lookup, runtime->GetPrototype(kVASBuiltinObject));
    VASClosureRef closure(constructor, nullptr);
    VASProtoObject::LinkConstructor(lookup, prototype, closure);
    runtime->RegisterPrototype(kVASBuiltinArray, prototype);
    VASVariant value;
    value.SetClosure(closure);
    // Overwrites the lazy value that the declaration left under the same name, so later reads of
    // the member give the function itself.
    runtime->GetGlobal()->SetMemberRaw(lookup, runtime->GetBuiltin(kVASBuiltinArray), value, 0);
    // The references from Create are dropped only after both objects are linked and stored; an
    // earlier release could destroy them while they are still needed.
    prototype->ReleaseChecked();
    constructor->ReleaseChecked();
    return closure;
}
}  // namespace

class VASRuntimeRegistryTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        g_factoryRuns = 0;
        g_factoryBuildsNothing = false;
        global = VASScriptObject::Create(ctx.GetLookup(), nullptr);
        Runtime().SetGlobal(global);
    }
    void TearDown() override
    {
        if (global)
            global->ReleaseChecked();
        ScriptTest::TearDown();
    }
    // The raw read does not resolve a lazy class, so a test can look at the member without running
    // the factory.
    VASVariant GlobalMember(const char* name)
    {
        VASVariant out;
        global->GetMemberRaw(ctx.GetLookup(), Atom(name), &out);
        return out;
    }

    VASScriptObject* global = nullptr;
};

TEST_F(VASRuntimeRegistryTest, DeclaredClassStaysLazyUntilUsedAndBuildsOnce)
{
    EXPECT_TRUE(Runtime().DeclareLazyClass(ctx.GetLookup(), global, kVASBuiltinArray, CountingArrayFactory));
    // Declaring again keeps the first declaration.
    EXPECT_FALSE(Runtime().DeclareLazyClass(ctx.GetLookup(), global, kVASBuiltinArray, CountingArrayFactory));
    EXPECT_EQ(GlobalMember("Array").GetType(), kVASTypeLazyClass);
    EXPECT_EQ(g_factoryRuns, 0);

    VASScriptObject* prototype = Runtime().GetPrototype(kVASBuiltinArray);
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(g_factoryRuns, 1);
    EXPECT_EQ(GlobalMember("Array").GetType(), kVASTypeFunction);

    // Later lookups and resolutions answer the same objects without another build.
    VASCallable* constructor = Runtime().ResolveLazyClass(Runtime().GetBuiltin(kVASBuiltinArray));
    EXPECT_EQ(Runtime().GetPrototype(kVASBuiltinArray), prototype);
    EXPECT_EQ(Runtime().ResolveLazyClass(Runtime().GetBuiltin(kVASBuiltinArray)), constructor);
    EXPECT_EQ(GlobalMember("Array").GetObject(), constructor);
    EXPECT_EQ(g_factoryRuns, 1);
}

TEST_F(VASRuntimeRegistryTest, LazyValueConvertsToTheConstructor)
{
    Runtime().DeclareLazyClass(ctx.GetLookup(), global, kVASBuiltinArray, CountingArrayFactory);
    // Read before the build, so both conversions start from the lazy value; a count of one shows
    // that the second found the class already built.
    VASVariant placeholder = GlobalMember("Array");
    VASScriptObject* object = placeholder.ToObject(ctx);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object, Runtime().ResolveLazyClass(Runtime().GetBuiltin(kVASBuiltinArray)));
    EXPECT_FALSE(placeholder.ToClosure(ctx).IsEmpty());
    EXPECT_EQ(g_factoryRuns, 1);
}

TEST_F(VASRuntimeRegistryTest, UnknownAndFailedClassesResolveToNothing)
{
    EXPECT_EQ(Runtime().GetPrototype(kVASBuiltinArray), nullptr);
    // The count is one past the last id, so the lookup has to answer null instead of reading
    // beyond its table.
    EXPECT_EQ(Runtime().GetPrototype(kVASBuiltinCount), nullptr);
    EXPECT_EQ(Runtime().ResolveLazyClass(Atom("Array")), nullptr);

    g_factoryBuildsNothing = true;
    Runtime().DeclareLazyClass(ctx.GetLookup(), global, kVASBuiltinArray, CountingArrayFactory);
    EXPECT_EQ(Runtime().ResolveLazyClass(Runtime().GetBuiltin(kVASBuiltinArray)), nullptr);
    VASVariant placeholder = GlobalMember("Array");
    EXPECT_EQ(placeholder.ToObject(ctx), nullptr);
    EXPECT_TRUE(placeholder.ToClosure(ctx).IsEmpty());
}

TEST_F(VASRuntimeRegistryTest, PrototypesOfEveryBuiltinIdAreFiled)
{
    // Ids past the first classes (Kly is 155) have their own slot.
    VASScriptObject* prototype = VASScriptObject::Create(ctx.GetLookup(), nullptr);
    Runtime().RegisterPrototype(kVASBuiltinKly, prototype);
    EXPECT_EQ(Runtime().GetPrototype(kVASBuiltinKly), prototype);
    // The slot is emptied before the test drops its own reference, so the runtime is not left with
    // a pointer to a released object.
    Runtime().RegisterPrototype(kVASBuiltinKly, nullptr);
    EXPECT_EQ(Runtime().GetPrototype(kVASBuiltinKly), nullptr);
    prototype->ReleaseChecked();
}

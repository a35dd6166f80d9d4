/*
 * Checks how built-in classes are declared lazily and built on first use, with Array and
 * AsBroadcaster as the examples. DeclareLazyClass leaves a placeholder under the class name in the
 * global object. Asking the runtime for the prototype, or resolving the placeholder, runs the
 * factory, and from then on the global holds the class function. The tests declare the classes
 * themselves, some through wrapper factories that count their runs in globals reset by SetUp.
 */
#include "script/classes/VASArrayConstructor.h"
#include "script/classes/VASAsBroadcasterConstructor.h"
#include "script/classes/VASClassFrame.h"
#include "tests/script/classes/ClassFixture.h"

namespace
{
int g_arrayFactoryRuns = 0;
int g_otherFactoryRuns = 0;

// Counts the run and then hands over to the real Array factory, so the resulting class is fully
// usable.
VASClosureRef CountingArrayFactory(VASRuntime* runtime)
{
    ++g_arrayFactoryRuns;
    return VAS_ArrayClassFactory(runtime);
}

// Builds a different class on purpose: if it ran for the Array id, the prototype's object type
// would give it away as well as the counter.
VASClosureRef OtherArrayFactory(VASRuntime* runtime)
{
    ++g_otherFactoryRuns;
    return VAS_AsBroadcasterClassFactory(runtime);
}

const char kThisError[] = "Error: Null or invalid 'this' is used for a method of Array class.\n";
}  // namespace

class VASClassFrameTest : public ClassTest
{
protected:
    void SetUp() override
    {
        // Set ahead of the base SetUp so that the tests find the names undeclared; a second
        // declaration of a class is refused and would keep the counting factories from running.
        declareClasses = false;
        ClassTest::SetUp();
        g_arrayFactoryRuns = 0;
        g_otherFactoryRuns = 0;
    }
};

TEST_F(VASClassFrameTest, ClassNeverNamedKeepsItsPlaceholderAndOthersDoNotBuildIt)
{
    const VASLookupContext& lookup = ctx.GetLookup();
    Runtime().DeclareLazyClass(lookup, global, kVASBuiltinArray, CountingArrayFactory);
    Runtime().DeclareLazyClass(lookup, global, kVASBuiltinAsBroadcaster,
                               VAS_GetBuiltinClassFactory(kVASBuiltinAsBroadcaster));
    // Using another class leaves Array unbuilt.
    ASSERT_NE(Runtime().GetPrototype(kVASBuiltinAsBroadcaster), nullptr);
    EXPECT_EQ(Global("AsBroadcaster").GetType(), kVASTypeFunction);
    // Reading the global does not build the class, so the placeholder's own type can be seen here.
    EXPECT_EQ(Global("Array").GetType(), kVASTypeLazyClass);
    EXPECT_EQ(Global("Array").GetAttributes(), 0);
    EXPECT_EQ(g_arrayFactoryRuns, 0);
}

// The first resolution goes through the placeholder's value, the second through the runtime by
// name, and GetPrototype asks once more. All of them must lead to the one class object that the
// global then holds, with the factory count staying at 1.
TEST_F(VASClassFrameTest, TwoResolutionsRunTheFactoryOnceAndGiveOneObject)
{
    Runtime().DeclareLazyClass(ctx.GetLookup(), global, kVASBuiltinArray, CountingArrayFactory);
    VASScriptObject* first = Global("Array").ToObject(ctx);
    VASCallable* second = Runtime().ResolveLazyClass(Atom("Array"));
    VASScriptObject* prototype = Runtime().GetPrototype(kVASBuiltinArray);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(Global("Array").GetObject(), first);
    EXPECT_EQ(Member(Global("Array"), "prototype").GetObject(), prototype);
    EXPECT_EQ(g_arrayFactoryRuns, 1);
}

TEST_F(VASClassFrameTest, DeclaringTwiceKeepsTheFirstFactory)
{
    EXPECT_TRUE(Runtime().DeclareLazyClass(ctx.GetLookup(), global, kVASBuiltinArray, CountingArrayFactory));
    EXPECT_FALSE(Runtime().DeclareLazyClass(ctx.GetLookup(), global, kVASBuiltinArray, OtherArrayFactory));
    // Declaring runs no factory; this request for the prototype does, and it uses the one declared
    // first.
    ASSERT_NE(Runtime().GetPrototype(kVASBuiltinArray), nullptr);
    EXPECT_EQ(g_arrayFactoryRuns, 1);
    EXPECT_EQ(g_otherFactoryRuns, 0);
    EXPECT_EQ(Runtime().GetPrototype(kVASBuiltinArray)->GetObjectType(), kVASObjectArray);
}

TEST_F(VASClassFrameTest, BuiltClassesHaveTheFrameShape)
{
    struct Row
    {
        uint32_t id;
        const char* name;
        int prototypeType;
        const char* instanceMethod;
        const char* staticMethod;  // null: none
    };
    const Row rows[] = {
        {kVASBuiltinArray, "Array", kVASObjectArray, "join", nullptr},
        {kVASBuiltinAsBroadcaster, "AsBroadcaster", kVASObjectAsBroadcaster, "addListener", "initialize"},
    };
    const VASLookupContext& lookup = ctx.GetLookup();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Runtime().DeclareLazyClass(lookup, global, row.id, VAS_GetBuiltinClassFactory(row.id));
        // Builds the class, so that the global read below gives the function and not the
        // placeholder.
        VASScriptObject* prototype = Runtime().GetPrototype(row.id);
        ASSERT_NE(prototype, nullptr);
        VASVariant classValue = Global(row.name);
        VASScriptObject* classObject = classValue.GetObject();
        ASSERT_NE(classObject, nullptr);
        EXPECT_EQ(classValue.GetType(), kVASTypeFunction);
        EXPECT_EQ(classObject->GetObjectType(), kVASObjectFunction);
        EXPECT_EQ(classObject->GetPrototype(), functionPrototype);
        EXPECT_EQ(prototype->GetObjectType(), row.prototypeType);
        EXPECT_TRUE(prototype->IsPrototypeObject());
        EXPECT_EQ(prototype->GetPrototype(), objectPrototype);

        VASVariant found;
        ASSERT_TRUE(classObject->FindMember(lookup, Atom("prototype"), &found));
        EXPECT_EQ(found.GetObject(), prototype);
        // The link to the prototype is hidden from enumeration and protected from deletion, while
        // the class name in the global object carries no attributes at all.
        EXPECT_EQ(found.GetAttributes(), kVASAttrDontEnum | kVASAttrDontDelete);
        ASSERT_TRUE(global->FindMember(lookup, Atom(row.name), &found));
        EXPECT_EQ(found.GetAttributes(), 0);
        ASSERT_TRUE(prototype->FindMember(lookup, Atom(row.instanceMethod), &found));
        EXPECT_EQ(found.GetAttributes(), kVASAttrDontEnum);
        if (row.staticMethod)
        {
            ASSERT_TRUE(classObject->FindMember(lookup, Atom(row.staticMethod), &found));
            // Static methods are also read-only and undeletable, whereas instance methods are
            // merely hidden from enumeration.
            EXPECT_EQ(found.GetAttributes(), kVASAttrDontEnum | kVASAttrDontDelete | kVASAttrReadOnly);
        }
        VASVariant constructor;
        prototype->GetMemberRaw(lookup, Atom("constructor"), &constructor);
        // The prototype's constructor member points back to the class, which closes the circle
        // between the two.
        EXPECT_EQ(constructor.GetObject(), classObject);

        // An instance made by new links to the registered prototype.
        VASVariant instance = New(row.name);
        ASSERT_NE(instance.GetObject(), nullptr);
        EXPECT_EQ(instance.GetObject()->GetObjectType(), row.prototypeType);
        EXPECT_FALSE(instance.GetObject()->IsPrototypeObject());
        EXPECT_EQ(instance.GetObject()->GetPrototype(), prototype);
    }
}

// Runs each listed method on a plain object and on no object at all. Every call must log exactly
// one error, naming the Array class, and answer undefined.
TEST_F(VASClassFrameTest, ArrayMethodOnWrongThisLogsTheClassAndAnswersUndefined)
{
    Runtime().DeclareLazyClass(ctx.GetLookup(), global, kVASBuiltinArray, CountingArrayFactory);
    VASScriptObject* prototype = Runtime().GetPrototype(kVASBuiltinArray);
    ASSERT_NE(prototype, nullptr);
    VASScriptObject* plain = VASScriptObject::Create(ctx);
    VASVariant plainValue = Obj(plain);
    plain->ReleaseChecked();
    const char* methods[] = {"join", "push", "pop", "concat", "slice", "splice", "toString", "reverse"};
    struct This
    {
        const char* label;
        VASScriptable* object;
    };
    const This targets[] = {{"plain object", plainValue.GetObject()}, {"no this", nullptr}};
    for (const This& target : targets)
    {
        for (const char* method : methods)
        {
            SCOPED_TRACE(std::string(target.label) + " " + method);
            // Without this the entries of earlier calls would add up and the size check below
            // would fail from the second call on.
            log->entries.clear();
            VASVariant member;
            prototype->GetMember(ctx, Atom(method), &member);
            // The method comes from the Array prototype but runs on the target. The argument gives
            // push something to store, so the member count of 0 at the end shows that it really
            // stopped early.
            VASVariant result = CallClosure(member.GetClosure(), target.object, {Int(1)});
            EXPECT_EQ(result.GetType(), kVASTypeUndefined);
            ASSERT_EQ(log->entries.size(), 1u);
            EXPECT_EQ(log->entries[0].type, uint32_t(kQvxLogScriptError));
            EXPECT_EQ(log->entries[0].text, kThisError);
        }
    }
    // The plain object was left alone.
    EXPECT_EQ(plain->GetMemberCount(), 0u);
}

// The prototype is itself an array object, so the methods accept it as this and log nothing. It
// starts out empty; push answers the new length, 2 after adding 4 and x.
TEST_F(VASClassFrameTest, PrototypeIsAnEmptyArrayThatMethodsWorkOn)
{
    Runtime().DeclareLazyClass(ctx.GetLookup(), global, kVASBuiltinArray, CountingArrayFactory);
    VASScriptObject* prototype = Runtime().GetPrototype(kVASBuiltinArray);
    ASSERT_NE(prototype, nullptr);
    VASVariant value = Obj(prototype);
    EXPECT_EQ(Dump(value), "");
    EXPECT_EQ(Call(prototype, "push", {Int(4), Str("x")}).GetInt(), 2);
    EXPECT_EQ(Dump(value), "4|x");
    // join puts the given separator between the elements, hence 4+x, where Dump shows the same two
    // as 4|x.
    EXPECT_EQ(Text(Call(prototype, "join", {Str("+")})), "4+x");
    EXPECT_TRUE(log->entries.empty());
}

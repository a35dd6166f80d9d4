/*
 * Builds script classes from two hand-written traits types and checks what the template leaves
 * behind in the runtime. One traits type overrides the constants and hooks; the other keeps the
 * defaults and names no prototype type. Each test calls Factory directly, then looks at the
 * constructor, the prototype filed under the builtin id and the object that received the class
 * name. The fixture is told not to declare classes itself, so what is found comes from that call.
 * The holder object reaches the traits through a global that must be set before Factory runs.
 */
#include "script/classes/VASClassTemplate.h"
#include "tests/script/classes/ClassFixture.h"

namespace
{
// The 7 serves as a marker: the constructor made by NewConstructor uses this body, so calling the
// closure shows which maker was used.
void AnswerSeven(const VASCallInfo& info)
{
    info.result->SetInt(7);
}

// The traits pass this table on as a bare pointer without a length, so the pair of nulls marks its
// end.
const VASMethodEntry kStatics[] = {
    {"classMethod", AnswerSeven},
    {nullptr, nullptr},
};

const VASMethodEntry kMethods[] = {
    {"prototypeMethod", AnswerSeven},
    {nullptr, nullptr},
};

// Holder is static and receives just the runtime, so the test hands its object over here. The
// pointer owns nothing.
VASScriptObject* g_holder = nullptr;

// Every field and hook differs from the defaults.
struct EveryHookClass : VASClassTraits<VASNativeFunction, VASProtoObject>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinBoolean;
    static constexpr const VASMethodEntry* kClassMethods = kStatics;
    static constexpr uint8_t kClassMethodAttributes = kVASAttrDontDelete;
    static constexpr const VASMethodEntry* kPrototypeMethods = kMethods;
    // Zero differs from the class methods' DontDelete, so mixing up the two attribute constants
    // would show in the test.
    static constexpr uint8_t kPrototypeMethodAttributes = 0;
    static constexpr uint32_t kParentId = kVASBuiltinFunction;

    static VASNativeFunction* NewConstructor(const VASLookupContext& lookup)
    {
        return VASNativeFunction::Create(lookup, AnswerSeven);
    }

    static void InitConstructor(const VASLookupContext& lookup, VASNativeFunction* constructor)
    {
        constructor->SetMemberRaw(lookup, lookup.Intern("CONSTANT"), VASVariant(int32_t(3)), kVASAttrReadOnly);
    }

    static void InitPrototype(const VASLookupContext& lookup, VASProtoObject* prototype)
    {
        prototype->SetMemberRaw(lookup, lookup.Intern("placeholder"), VASVariant(int32_t(0)), kVASAttrDontDelete);
    }

    static VASScriptable* Holder(VASRuntime*) { return g_holder; }
};

// A static class: no prototype.
struct NoPrototypeClass : VASClassTraits<VASNativeFunction>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinMath;

    static VASNativeFunction* NewConstructor(const VASLookupContext& lookup)
    {
        return VASNativeFunction::Create(lookup, AnswerSeven);
    }
};
}  // namespace

class VASClassTemplateTest : public ClassTest
{
protected:
    void SetUp() override
    {
        // Set ahead of the base SetUp so that the choice is in place when the fixture prepares
        // itself.
        declareClasses = false;
        ClassTest::SetUp();
    }

    // The member's attributes; -1 when the object has no such member.
    int Attributes(VASScriptObject* object, const char* name)
    {
        // Zero is a valid attribute value, as for prototypeMethod, so a missing member needs -1 to
        // stay distinct.
        VASVariant found;
        return object->FindMember(ctx.GetLookup(), Atom(name), &found) ? found.GetAttributes() : -1;
    }
};

TEST_F(VASClassTemplateTest, TraitsReachTheBuiltClassInPlaceOfTheDefaults)
{
    VASScriptObject* holder = VASScriptObject::Create(ctx);
    ASSERT_NE(holder, nullptr);
    g_holder = holder;
    VASClosureRef closure = VASClassTemplate<EveryHookClass>::Factory(&Runtime());
    // Cleared as soon as Factory returns, so no later call can publish on this test's object.
    g_holder = nullptr;
    VASScriptObject* classObject = static_cast<VASCallable*>(closure.GetFunction());
    VASScriptObject* prototype = Runtime().GetPrototype(kVASBuiltinBoolean);
    ASSERT_NE(classObject, nullptr);
    ASSERT_NE(prototype, nullptr);

    // Published on the holder, not on _global.
    VASVariant published;
    ASSERT_TRUE(holder->GetMemberRaw(ctx.GetLookup(), Atom("Boolean"), &published));
    EXPECT_EQ(published.GetObject(), classObject);
    EXPECT_EQ(Global("Boolean").GetType(), kVASTypeUndefined);

    EXPECT_EQ(Attributes(classObject, "CONSTANT"), kVASAttrReadOnly);
    EXPECT_EQ(Attributes(classObject, "classMethod"), kVASAttrDontDelete);
    EXPECT_EQ(Attributes(prototype, "placeholder"), kVASAttrDontDelete);
    EXPECT_EQ(Attributes(prototype, "prototypeMethod"), 0);
    // kParentId names Function, hence the new prototype inherits from Function's prototype.
    EXPECT_EQ(prototype->GetPrototype(), functionPrototype);
    // The constructor came from the traits' own maker.
    EXPECT_EQ(CallClosure(closure, nullptr, {}).GetInt(), 7);
    holder->ReleaseChecked();
}

TEST_F(VASClassTemplateTest, ClassWithoutPrototypeFilesNone)
{
    VASClosureRef closure = VASClassTemplate<NoPrototypeClass>::Factory(&Runtime());
    ASSERT_FALSE(closure.IsEmpty());
    EXPECT_EQ(Global("Math").GetObject(), closure.GetFunction());
    // The class name is published as usual, but the prototype slot for this id stays null.
    EXPECT_EQ(Runtime().GetPrototype(kVASBuiltinMath), nullptr);
}

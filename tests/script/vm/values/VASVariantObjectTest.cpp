/*
 * Checks how object and character values convert, compare and name their type when a script method
 * or a path lookup decides the answer. ObjectWith builds objects whose members are the natives
 * defined first, so a conversion leaves the value, runs a native and goes on with what that native
 * put in its result. The fixture adds a FakeScriptRoot to the base set-up, and the fake targets
 * hang on that root. A test that sets a target in the context clears it again before the fake goes
 * out of scope, because the context outlives it.
 */
#include "script/vm/values/VASVariant.h"

#include <gtest/gtest.h>

#include <cmath>

#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/values/VASHeldValue.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASScriptObject.h"
#include "tests/support/fakes/FakeScriptRoot.h"
#include "tests/support/fakes/FakeScriptTarget.h"
#include "tests/script/vm/ScriptFixture.h"

namespace
{
int g_toStringCalls = 0;

// Answers the receiver itself, so a conversion that calls this gets an object back instead of a
// primitive. The count is global and runs on across tests, so a test that checks it has to reset
// it first.
void ReturnThis(const VASCallInfo& info)
{
    ++g_toStringCalls;
    info.result->SetScriptable(info.thisObject);
}
void ReturnFive(const VASCallInfo& info)
{
    info.result->SetInt(5);
}
void ReturnText(const VASCallInfo& info)
{
    info.result->SetAtom(info.ctx.GetLookup().Intern("from toString"));
}

class VASVariantObjectTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because the root is built from Runtime() and log.
        ScriptTest::SetUp();
        root = new FakeScriptRoot(&Runtime(), log);
    }
    void TearDown() override
    {
        // The root goes before the base tears down, the reverse of the order in SetUp.
        delete root;
        ScriptTest::TearDown();
    }
    // A plain object without prototype, with the given natives as members.
    VASVariant ObjectWith(const char* name, VASNativeMethod method, const char* name2 = nullptr,
                          VASNativeMethod method2 = nullptr)
    {
        VASLookupContext lookup = ctx.GetLookup();
        VASScriptObject* object = VASScriptObject::Create(lookup, nullptr);
        // With a single method the second row is null in both fields, just like the end row.
        const VASMethodEntry table[] = {{name, method}, {name2, method2}, {nullptr, nullptr}};
        if (name)
            VASScriptObject::InstallMethods(object, lookup, table, 0);
        VASVariant value;
        value.SetObject(object);
        // The value holds its own reference by now. Giving back the one from Create leaves the
        // value as the only owner, so the object dies with the last copy of it.
        object->ReleaseChecked();
        return value;
    }
    FakeScriptRoot* root = nullptr;
};

// Each toString call yields the same object, which is converted again one level deeper. After 255
// calls the conversion gives up with the fallback text, and the call depth must have unwound to 0
// with a single error for the whole chain.
TEST_F(VASVariantObjectTest, ToStringReturningItselfStopsAtTheNestingLimitWithOneError)
{
    VASVariant object = ObjectWith("toString", ReturnThis);
    g_toStringCalls = 0;
    EXPECT_STREQ(object.ToAtom(ctx).GetText(), "[type Object]");
    EXPECT_EQ(g_toStringCalls, 255);
    EXPECT_EQ(ctx.GetCallDepth(), 0);
    EXPECT_EQ(log->Count(kQvxLogScriptError), 1u);
    EXPECT_TRUE(log->Has(kQvxLogScriptError,
                         "Error: Stack overflow, max level of 255 nested calls of toString is reached.\n"));
    // Without toString calls the debug text is the plain one.
    EXPECT_STREQ(object.ToDebugAtom(ctx).GetText(), "[object Object]");
    // Errors switched off: the limit still holds, nothing is logged.
    root->SetFlags(VASScriptRoot::kFlagScriptErrorsOff);
    FakeScriptTarget target(root, "_level0");
    ctx.SetTarget(&target);
    EXPECT_STREQ(object.ToAtom(ctx).GetText(), "[type Object]");
    // The log is not emptied in between, so the 1 is still the error of the first conversion.
    EXPECT_EQ(log->Count(kQvxLogScriptError), 1u);
    ctx.SetTarget(nullptr);
}

TEST_F(VASVariantObjectTest, ObjectsConvertThroughValueOfAndToString)
{
    VASVariant five = ObjectWith("valueOf", ReturnFive, "toString", ReturnText);
    VASVariant native;
    ASSERT_TRUE(native.InitNativeFunction(ctx.GetLookup(), ReturnFive));
    EXPECT_EQ(native.GetType(), kVASTypeFunction);
    EXPECT_STREQ(native.ToAtom(ctx).GetText(), "[type Function]");
    EXPECT_STREQ(native.TypeOf(ctx).GetText(), "function");
    VASVariant self = ObjectWith("valueOf", ReturnThis);
    VASVariant bare = ObjectWith(nullptr, nullptr);
    struct Row
    {
        const char* what;
        const VASVariant* value;
        double number;
        const char* text;
        VASVariantType primitiveType;
    };
    // A valueOf that answers the object itself leaves ToPrimitive with an object and ToNumber with
    // NaN. The bare object has a string as its primitive but still converts to the number 0.
    const Row rows[] = {
        {"valueOf 5", &five, 5, "from toString", kVASTypeInteger},
        {"valueOf this", &self, NAN, "[object Object]", kVASTypeObject},
        {"no members", &bare, 0, "[object Object]", kVASTypeString},
    };
    for (const Row& row : rows)
    {
        double n = row.value->ToNumber(ctx);
        // NaN is unequal to itself, so EXPECT_EQ could not match it.
        if (std::isnan(row.number))
        {
            EXPECT_TRUE(std::isnan(n)) << row.what;
        }
        else
        {
            EXPECT_EQ(n, row.number) << row.what;
        }
        EXPECT_STREQ(row.value->ToAtom(ctx).GetText(), row.text) << row.what;
        VASVariant primitive;
        row.value->ToPrimitive(&primitive, ctx);
        EXPECT_EQ(primitive.GetType(), row.primitiveType) << row.what;
        EXPECT_TRUE(row.value->ToBoolean(ctx)) << row.what;
        EXPECT_STREQ(row.value->TypeOf(ctx).GetText(), "object") << row.what;
    }
    // Add changes its left side in place, so it works on a copy and five stays usable below. The
    // object counts as 5 through valueOf, not as its toString text, and 5 + 1 gives 6.
    VASVariant sum = five;
    sum.Add(VASVariant(int32_t(1)), ctx);
    EXPECT_EQ(sum.GetNumber(), 6);
    EXPECT_TRUE(five.LooseEquals(VASVariant(int32_t(5)), ctx));
    EXPECT_TRUE(VASVariant(5.0).LooseEquals(five, ctx));
    EXPECT_FALSE(five.LooseEquals(self, ctx));
    EXPECT_TRUE(five.LooseEquals(five, ctx));
    VASVariant joined(Atom("x"));
    // With a text on the left the object joins in as its text.
    joined.Add(bare, ctx);
    EXPECT_STREQ(joined.ToAtom(ctx).GetText(), "x[object Object]");
    EXPECT_EQ(ctx.GetCallDepth(), 0);
}

TEST_F(VASVariantObjectTest, CharacterValuesFollowTheirCharacterByPath)
{
    FakeScriptTarget level0(root, "_level0");
    // This one is on the heap because the test deletes it halfway, while values still refer to its
    // path.
    FakeScriptTarget* clip = new FakeScriptTarget(root, "_level0.clip");
    FakeScriptTarget button(root, "_level0.button", kVASObjectButton);
    ctx.SetTarget(&level0);

    VASVariant a, b, c;
    a.SetCharacter(clip);
    b.SetScriptable(clip);
    c.SetCharacter(&button);
    EXPECT_EQ(a.GetType(), kVASTypeCharacter);
    // Both setters lead to the same handle, so a and b share one path reference.
    EXPECT_EQ(a.GetCharacterHandle(), b.GetCharacterHandle());
    EXPECT_EQ(a.ToCharacter(ctx), clip);
    EXPECT_STREQ(a.ToAtom(ctx).GetText(), "_level0.clip");
    EXPECT_STREQ(a.TypeOf(ctx).GetText(), "movieclip");
    EXPECT_STREQ(c.TypeOf(ctx).GetText(), "object");
    EXPECT_TRUE(a.ToBoolean(ctx));
    EXPECT_TRUE(std::isnan(a.ToNumber(ctx)));
    EXPECT_TRUE(a.LooseEquals(b, ctx));
    EXPECT_FALSE(a.LooseEquals(c, ctx));
    // Equality depends on which side stands left: a character does not equal the text of its path,
    // yet that text on the left equals the character, as checked below.
    EXPECT_FALSE(a.LooseEquals(VASVariant(Atom("_level0.clip")), ctx));
    EXPECT_TRUE(VASVariant(int32_t(0)).LooseEquals(a, ctx));  // ToInt32 of NaN
    EXPECT_TRUE(VASVariant(NAN).LooseEquals(a, ctx));
    EXPECT_TRUE(VASVariant(Atom("_level0.clip")).LooseEquals(a, ctx));
    VASVariant primitive;
    a.ToPrimitive(&primitive, ctx);
    EXPECT_STREQ(primitive.GetAtom().GetText(), "_level0.clip");

    // A held value pins the character it resolved.
    {
        VASHeldValue held(ctx, a);
        EXPECT_EQ(held.GetCharacter(), clip);
        // One reference comes from the creation of the clip and one from held, which gives it back
        // at the end of the block.
        EXPECT_EQ(clip->count, 2);
        VASHeldValue plain(ctx, VASVariant(int32_t(1)));
        EXPECT_EQ(plain.GetCharacter(), nullptr);
        EXPECT_EQ(plain.GetValue().GetInt(), 1);
    }
    EXPECT_EQ(clip->count, 1);

    // Gone: the value stays, but finds nothing at its path.
    QvxCharacterPathRef* ref = a.GetCharacterHandle();
    // This extra reference keeps the handle valid across the deletion, whatever the values do with
    // theirs. The Release further down pairs with it.
    ref->AddRef();
    delete clip;
    EXPECT_EQ(a.ToCharacter(ctx), nullptr);
    EXPECT_FALSE(a.ToBoolean(ctx));
    EXPECT_STREQ(a.ToAtom(ctx).GetText(), "");
    // The type name still comes out as a movie clip although the path leads nowhere, while the
    // text and the boolean depend on finding the character.
    EXPECT_STREQ(a.TypeOf(ctx).GetText(), "movieclip");
    // A new character at the same path is found again.
    FakeScriptTarget replacement(root, "_level0.clip");
    EXPECT_EQ(a.ToCharacter(ctx), &replacement);
    ref->Release();

    // Two values without references are equal; one without is not equal to one with.
    VASVariant none1, none2;
    none1.SetCharacter(nullptr);
    none2.SetCharacter(nullptr);
    EXPECT_TRUE(none1.LooseEquals(none2, ctx));
    EXPECT_FALSE(none1.LooseEquals(c, ctx));
    EXPECT_FALSE(none1.ToBoolean(ctx));
    // The fakes on the stack die when the test returns, so the context must let go of level0
    // first.
    ctx.SetTarget(nullptr);
}
}

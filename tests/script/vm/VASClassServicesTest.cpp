/*
 * Checks the table of functions through which the script machine reaches the class library, once
 * with no entry filled and once with two. The table is set without naming a runtime, so the
 * fixture saves it, installs an empty one and restores it afterwards; otherwise entries would leak
 * into later tests.
 */
#include "script/vm/VASCallInfo.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/objects/VASScriptObject.h"
#include "tests/script/vm/ScriptFixture.h"

// Until the classes library fills the table, every call answers the neutral result and
// touches nothing.
class VASClassServicesTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        saved = VAS_GetClassServices();
        VAS_SetClassServices(VASClassServices());
    }
    void TearDown() override
    {
        VAS_SetClassServices(saved);
        ScriptTest::TearDown();
    }
    VASClassServices saved;
};

TEST_F(VASClassServicesTest, EmptyEntriesAnswerTheNeutralResult)
{
    VASScriptObject* object = VASScriptObject::Create(ctx.GetLookup(), nullptr);
    VASVariant value(int32_t(3));
    EXPECT_EQ(VAS_NewArray(ctx), nullptr);
    VAS_ArrayResize(object, 5);
    VAS_ArraySetElement(object, 0, value);
    VAS_ArraySetElementGrow(object, 4, value);
    // A count of zero shows that neither the resize nor the two element writes touched the object.
    EXPECT_EQ(object->GetMemberCount(), 0u);
    EXPECT_EQ(VAS_MakeKeyObject(&Runtime()), nullptr);
    EXPECT_EQ(VAS_GenerateRandom(nullptr), 0u);
    EXPECT_EQ(VAS_NewRectangle(ctx), nullptr);
    EXPECT_EQ(VAS_NewTransform(ctx, nullptr), nullptr);
    EXPECT_EQ(VAS_NewTextSnapshot(ctx, nullptr), nullptr);
    double rect[4] = {1, 2, 3, 4};
    EXPECT_FALSE(VAS_GetRect(object, ctx, rect));
    EXPECT_EQ(rect[0], 1.0);
    EXPECT_FALSE(VAS_GetMatrix(object, ctx, nullptr));
    VASAtom text = ctx.GetLookup().Intern("abc");
    // Starts as a non-null text, so the null seen afterwards must have been written by the call.
    VASAtom out = text;
    VAS_StringSubstring(text, 0, 1, &out);
    EXPECT_TRUE(out.IsNull());
    // The preset 7 would change if either call below wrote a result.
    VASVariant result(int32_t(7));
    VASCallInfo info(&result, nullptr, ctx, 0, ctx.GetStack().GetTopIndex());
    VAS_NewArrayFromArgs(info);
    VAS_StringSplit(info, &result, text, text, -1);
    EXPECT_EQ(result.GetInt(), 7);
    object->ReleaseChecked();
}

TEST_F(VASClassServicesTest, FilledEntriesAreCalled)
{
    // Static because lambdas stored as plain function pointers cannot capture a local; reset next
    // for repeated runs in one process.
    static int calls = 0;
    calls = 0;
    VASClassServices services;
    services.generateRandom = [](VASScriptRoot*) -> uint32_t {
        ++calls;
        return 42u;
    };
    services.arrayResize = [](VASScriptObject*, int32_t length) { calls += length; };
    VAS_SetClassServices(services);
    VASScriptObject* object = VASScriptObject::Create(ctx.GetLookup(), nullptr);
    EXPECT_EQ(VAS_GenerateRandom(nullptr), 42u);
    VAS_ArrayResize(object, 10);
    // A null array is never handed on.
    VAS_ArrayResize(nullptr, 100);
    // 1 from the random call plus the length 10; the null array's 100 would have made it 111.
    EXPECT_EQ(calls, 11);
    object->ReleaseChecked();
}

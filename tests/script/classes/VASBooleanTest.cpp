/*
 * Checks the Boolean script class: how new Boolean and a plain Boolean() call turn an argument
 * into a truth value under SWF 6 and 7, and what its methods do with a this of another kind. The
 * first test walks a table of arguments and reads each object back through valueOf, toString and
 * its text value. The second takes the methods off the prototype, runs them on other targets and
 * compares the log with kThisError.
 */
#include "tests/script/classes/NumericClassFixture.h"

namespace
{
const char kThisError[] = "Error: Null or invalid 'this' is used for a method of Boolean class.\n";
}  // namespace

class VASBooleanTest : public NumericClassTest
{
};

TEST_F(VASBooleanTest, NewAndCallTakeTheVersionsTruthValueOfTheArgument)
{
    struct Row
    {
        uint8_t version;
        // Keeps a call without arguments apart from one that passes an undefined value; when
        // false, argument is null and must not be called.
        bool hasArgument;
        VASVariant (*argument)(NumericClassTest& test);
        bool value;
    };
    const Row rows[] = {
        {7, false, nullptr, false},
        {7, true, [](NumericClassTest& t) { return t.Str(""); }, false},
        {7, true, [](NumericClassTest& t) { return t.Str("abc"); }, true},
        {6, true, [](NumericClassTest& t) { return t.Str("abc"); }, false},  // a string's number before SWF 7
        {6, true, [](NumericClassTest& t) { return t.Str("1"); }, true},
        {7, true, [](NumericClassTest&) { return VASVariant(0.0); }, false},
        {7, true, [](NumericClassTest&) { return VASVariant(-3.0); }, true},
        {7, true, [](NumericClassTest&) { return VASVariant(); }, false},
    };
    for (const Row& row : rows)
    {
        // Has to come before the conversions below, which depend on the version in ctx: "abc"
        // gives true for 7 and false for 6.
        ctx.SetLookup(&Runtime(), row.version);
        VASVariant argument = row.hasArgument ? row.argument(*this) : VASVariant();
        VASVariant object = row.hasArgument ? New("Boolean", {argument}) : New("Boolean");
        ASSERT_EQ(object.GetType(), kVASTypeObject);
        ASSERT_EQ(object.GetObject()->GetObjectType(), kVASObjectBoolean);
        VASVariant value = Call(object, "valueOf");
        ASSERT_EQ(value.GetType(), kVASTypeBoolean);
        EXPECT_EQ(value.GetBool(), row.value) << "version " << int(row.version);
        VASVariant text = Call(object, "toString");
        ASSERT_TRUE(text.IsString());
        EXPECT_EQ(Text(text), row.value ? "true" : "false");
        EXPECT_STREQ(object.GetObject()->GetTextValue(ctx), row.value ? "true" : "false");

        VASVariant called = row.hasArgument ? CallClass("Boolean", {argument}) : CallClass("Boolean", {});
        ASSERT_EQ(called.GetType(), kVASTypeBoolean) << "Boolean() must answer a primitive";
        EXPECT_EQ(called.GetBool(), row.value);
    }
}

TEST_F(VASBooleanTest, PrototypeHoldsFalseAndOtherThisLogsTheErrorNamingBoolean)
{
    VASVariant prototype = Member(Global("Boolean"), "prototype");
    ASSERT_EQ(prototype.GetObject()->GetObjectType(), kVASObjectBoolean);
    VASVariant value = Call(prototype, "valueOf");
    ASSERT_EQ(value.GetType(), kVASTypeBoolean);
    EXPECT_FALSE(value.GetBool());
    EXPECT_EQ(Attributes(prototype, "toString"), kVASAttrDontEnum);
    EXPECT_EQ(log->Count(kQvxLogScriptError), 0u);

    VASVariant number = New("Number", {Num(1)});
    for (const char* method : {"toString", "valueOf"})
    {
        for (VASScriptable* self : {number.ToScriptable(ctx), static_cast<VASScriptable*>(nullptr)})
        {
            // Emptied before each call, so that the count of 1 belongs to this call alone.
            log->entries.clear();
            // The closure comes from Boolean's prototype but runs with self as this; a normal call
            // on number would find Number's own methods instead.
            VASVariant result = CallClosure(Member(prototype, method).GetClosure(), self, {});
            EXPECT_TRUE(result.IsUndefined()) << method;
            ASSERT_EQ(log->Count(kQvxLogScriptError), 1u) << method;
            EXPECT_EQ(log->Text(kQvxLogScriptError), kThisError);
        }
    }
}

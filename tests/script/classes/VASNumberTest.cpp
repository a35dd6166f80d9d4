/*
 * Runs the script class Number through constructor calls, plain calls and method calls, and
 * compares the results with tables of expected values. Values that may be NaN go through
 * SameNumber, because NaN does not compare equal to itself. Two pieces of fixture state matter:
 * ctx carries the movie version that decides what new Number() gives, and log collects script
 * errors, so a test that counts errors clears it before each call.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include "script/classes/VASNumberInstance.h"
#include "script/vm/values/VASNumberText.h"
#include "tests/script/classes/NumericClassFixture.h"

namespace
{
// Compared as a whole, final newline included, for both toString and valueOf.
const char kThisError[] = "Error: Null or invalid 'this' is used for a method of Number class.\n";
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
}  // namespace

class VASNumberTest : public NumericClassTest
{
};

TEST_F(VASNumberTest, ToStringPrintsTheRadixOfTheTruncatedValueAndDecimalOtherwise)
{
    struct Row
    {
        double value;
        bool hasRadix;
        // Read only when hasRadix is true; otherwise toString is called with no argument at all.
        double radix;
        const char* text;
    };
    // Radix 2, 8 and 16 print the value as 32 unsigned bits, so -1 becomes 32 ones, or eight f
    // digits. In octal the same bits take eleven digits, the first holding only two bits and so
    // being 3. NaN and the infinities print their names whatever the radix. In decimal, 1e15
    // already takes the exponent form, with at least three exponent digits.
    const Row rows[] = {
        {255, true, 16, "ff"},
        {-1, true, 16, "ffffffff"},
        {-1, true, 2, "11111111111111111111111111111111"},
        {-1, true, 8, "37777777777"},
        {5, true, 2, "101"},
        {5.75, true, 16, "5"},            // other radixes work on the truncated value
        {10, true, 3, "10"},              // radixes other than 2, 8, 16 print decimal
        {255, true, 16.9, "ff"},          // the radix is truncated too
        {255, true, 0, "255"},            // radix 0 names no format: decimal
        {3.5, true, kNaN, "3.5"},         // NaN radix: decimal, not an out-of-table read
        {0.1, false, 0, "0.1"},
        {1e21, false, 0, "1e+021"},
        {1e15, false, 0, "1e+015"},
        {2147483647, false, 0, "2147483647"},
        {4294967296, false, 0, "4294967296"},
        {-2147483648.0, false, 0, "-2147483648"},
        {-0.0, false, 0, "0"},
        {kNaN, true, 16, "NaN"},
        {kInf, true, 2, "Infinity"},
        {-kInf, true, 8, "-Infinity"},
        {kInf, false, 0, "Infinity"},
        {2.2250738585072014e-308, false, 0, "2.2250738585072e-308"},
    };
    for (const Row& row : rows)
    {
        VASVariant number = New("Number", {Num(row.value)});
        VASVariant text = row.hasRadix ? Call(number, "toString", {Num(row.radix)}) : Call(number, "toString");
        // Text would also turn a number into digits, so the type is checked first.
        ASSERT_TRUE(text.IsString()) << row.text;
        EXPECT_EQ(Text(text), row.text) << row.value << " radix " << row.radix;
        // The object's own text value is the decimal text.
        char buffer[32];
        // Radix 10 is used here whatever the row says: for 255 with radix 16, toString answers ff
        // but this text stays 255.
        EXPECT_STREQ(number.GetObject()->GetTextValue(ctx), VAS_NumberToString(row.value, buffer, sizeof(buffer), 10));
    }
}

TEST_F(VASNumberTest, NewAndCallConvertTheArgumentAndNewWithoutOneFollowsTheVersion)
{
    struct Row
    {
        uint8_t version;
        bool construct;
        int argCount;
        const char* argument;  // a string argument, when argCount is 1
        double value;
    };
    const Row rows[] = {
        {7, true, 0, nullptr, kNaN},  // new Number() is NaN from SWF 7 on
        {6, true, 0, nullptr, 0},     // and 0 before
        {7, false, 0, nullptr, 0},    // Number() is 0 in every version
        {6, false, 0, nullptr, 0},
        {7, true, 1, "12.5", 12.5},
        {7, false, 1, "12.5", 12.5},
        {7, true, 1, "0x10", 16},
        {7, false, 1, "abc", kNaN},
    };
    for (const Row& row : rows)
    {
        // Set again for each row, since the context would otherwise keep the version of the row
        // before.
        ctx.SetLookup(&Runtime(), row.version);
        VASVariant argument = row.argument ? Str(row.argument) : VASVariant();
        double got;
        if (row.construct)
        {
            VASVariant object = row.argCount ? New("Number", {argument}) : New("Number");
            ASSERT_EQ(object.GetType(), kVASTypeObject);
            ASSERT_EQ(object.GetObject()->GetObjectType(), kVASObjectNumber);
            // Construction gives an object, so the number inside it is read through valueOf; the
            // plain call below answers the number directly.
            VASVariant value = Call(object, "valueOf");
            ASSERT_TRUE(value.IsNumber());
            got = value.ToNumber(ctx);
        }
        else
        {
            VASVariant value = row.argCount ? CallClass("Number", {argument}) : CallClass("Number", {});
            ASSERT_TRUE(value.IsNumber()) << "Number() must answer a primitive";
            got = value.ToNumber(ctx);
        }
        // Two rows expect NaN, new Number() in version 7 and the text abc, and an ordinary
        // comparison would fail for both.
        EXPECT_TRUE(SameNumber(got, row.value))
            << "version " << int(row.version) << (row.construct ? " new" : " call") << " got " << got;
    }
}

TEST_F(VASNumberTest, ConstantsAreReadOnlyHiddenAndPermanentWithTheirValues)
{
    VASVariant number = Global("Number");
    struct Row
    {
        const char* name;
        double value;
    };
    const Row rows[] = {
        {"MAX_VALUE", 1.7976931348623157e308},
        {"MIN_VALUE", 2.2250738585072014e-308},  // the smallest normal, not the denormal
        {"NaN", kNaN},
        {"NEGATIVE_INFINITY", -kInf},
        {"POSITIVE_INFINITY", kInf},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(Attributes(number, row.name), kVASAttrDontEnum | kVASAttrDontDelete | kVASAttrReadOnly) << row.name;
        // The write must have no effect: the value read back on the next line is still the
        // constant, not 1.
        SetMember(number, row.name, Num(1));
        EXPECT_TRUE(SameNumber(Member(number, row.name).ToNumber(ctx), row.value)) << row.name;
    }
    // Number comparison cannot tell one NaN from another, so the bits are copied out and compared
    // exactly.
    double nan = Member(number, "NaN").ToNumber(ctx);
    uint64_t bits;
    std::memcpy(&bits, &nan, sizeof(bits));
    EXPECT_EQ(bits, 0xFFF8000000000000ull);
}

TEST_F(VASNumberTest, MethodsOnAnotherObjectLogTheThisErrorAndLeaveUndefined)
{
    VASVariant prototype = Member(Global("Number"), "prototype");
    ASSERT_EQ(prototype.GetObject()->GetObjectType(), kVASObjectNumber);
    // The prototype is itself a Number holding 0.
    EXPECT_EQ(Call(prototype, "valueOf").ToNumber(ctx), 0.0);
    EXPECT_EQ(Text(Call(prototype, "toString")), "0");
    // Calls on the prototype are valid Number calls and must log nothing.
    EXPECT_EQ(log->Count(kQvxLogScriptError), 0u);

    VASScriptObject* plain = VASScriptObject::Create(ctx);
    ASSERT_NE(plain, nullptr);
    for (const char* method : {"toString", "valueOf"})
    {
        // An object of another kind and no object at all must end the same way: undefined and one
        // logged error.
        for (VASScriptable* self : {static_cast<VASScriptable*>(plain), static_cast<VASScriptable*>(nullptr)})
        {
            // Makes the count of one below belong to this call alone.
            log->entries.clear();
            VASVariant result = CallClosure(Member(prototype, method).GetClosure(), self, {Num(16)});
            EXPECT_TRUE(result.IsUndefined()) << method;
            ASSERT_EQ(log->Count(kQvxLogScriptError), 1u) << method;
            EXPECT_EQ(log->Text(kQvxLogScriptError), kThisError);
        }
    }
    // Gives back the test's own reference once the last call that used the object as `this` is
    // done.
    plain->ReleaseChecked();
}

/*
 * Checks the global Math object in three ways: results of its functions against the C++ library,
 * attributes of its members, and the link between its random function and the process generator.
 * Calls go through MathCall, which fetches the function from Math by name and runs it with no
 * `this`. The random test reads and steps VRandom::Global without seeding it, so it compares with
 * a copy taken just before each draw and not with fixed numbers.
 */
#include <cmath>
#include <limits>

#include "kernel/math/VRandom.h"
#include "script/classes/VASMathRandom.h"
#include "script/vm/VASClassServices.h"
#include "tests/script/classes/NumericClassFixture.h"

namespace
{
const double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

class VASMathTest : public NumericClassTest
{
protected:
    // The function is looked up afresh on each call, so a test sees whatever the Math object holds
    // at that moment.
    VASVariant MathCall(const char* name, std::initializer_list<VASVariant> args)
    {
        return CallClosure(Member(Global("Math"), name).GetClosure(), nullptr, args);
    }
};

TEST_F(VASMathTest, FunctionsFollowTheLibraryWithTwoArgumentMaxMinAndHalfUpRound)
{
    struct Row
    {
        const char* name;
        // This says how many of a, b and c are really passed. The values beyond it are fillers,
        // which matters for "max" with 0, where the zeros must not be taken for arguments.
        int argCount;
        double a, b, c;
        double expected;
    };
    // The round rows fit floor(x + 0.5): -2.5 gives floor(-2) = -2, 2.5 gives 3, and -2.6 gives
    // floor(-2.1) = -3. Rounding halves away from zero would fail the first of them.
    const Row rows[] = {
        {"max", 3, 1, 5, 9, 5},        // only two arguments count
        {"min", 3, 9, 5, 1, 5},
        {"max", 2, kNaN, 1, 0, 1},     // a NaN first argument yields the second
        {"max", 2, 1, kNaN, 0, kNaN},  // a NaN second argument yields NaN
        {"min", 2, kNaN, 1, 0, 1},
        {"min", 2, 1, kNaN, 0, kNaN},
        {"max", 0, 0, 0, 0, kNaN},     // undefined arguments are NaN in SWF 7
        {"round", 1, -2.5, 0, 0, -2},
        {"round", 1, 2.5, 0, 0, 3},
        {"round", 1, -2.6, 0, 0, -3},
        {"abs", 1, -3.25, 0, 0, 3.25},
        {"ceil", 1, -1.5, 0, 0, -1},
        {"floor", 1, -1.5, 0, 0, -2},
        {"atan2", 2, 1, 0, 0, std::atan2(1.0, 0.0)},  // first argument is y
        {"atan2", 2, 0, 1, 0, 0},
        {"pow", 2, 2, 10, 0, 1024},
        {"sqrt", 1, -1, 0, 0, kNaN},
        {"exp", 1, 1, 0, 0, std::exp(1.0)},
        {"log", 1, 0, 0, 0, -std::numeric_limits<double>::infinity()},
        {"sin", 1, 1, 0, 0, std::sin(1.0)},
        {"cos", 1, 1, 0, 0, std::cos(1.0)},
        {"tan", 1, 1, 0, 0, std::tan(1.0)},
        {"asin", 1, 0.5, 0, 0, std::asin(0.5)},
        {"acos", 1, 0.5, 0, 0, std::acos(0.5)},
        {"atan", 1, 2, 0, 0, std::atan(2.0)},
    };
    for (const Row& row : rows)
    {
        VASVariant result;
        if (row.argCount == 0)
            result = MathCall(row.name, {});
        else if (row.argCount == 1)
            result = MathCall(row.name, {Num(row.a)});
        else if (row.argCount == 2)
            result = MathCall(row.name, {Num(row.a), Num(row.b)});
        else
            result = MathCall(row.name, {Num(row.a), Num(row.b), Num(row.c)});
        // The type is asserted first because an undefined result would convert to NaN and so pass
        // the rows that expect NaN.
        ASSERT_TRUE(result.IsNumber()) << row.name;
        // SameNumber is used in place of == because NaN is not equal to itself.
        EXPECT_TRUE(SameNumber(result.ToNumber(ctx), row.expected))
            << row.name << "(" << row.a << ", " << row.b << ") gave " << result.ToNumber(ctx);
    }
}

TEST_F(VASMathTest, ConstantsAreWritableAndFunctionsReadOnly)
{
    VASVariant math = Global("Math");
    struct Constant
    {
        const char* name;
        double value;
    };
    // The expected values are computed, not typed in, so they may differ from the stored constants
    // in the last digit; hence the tolerance of 1e-15.
    const Constant constants[] = {
        {"E", std::exp(1.0)},        {"LN2", std::log(2.0)},      {"LOG2E", 1.0 / std::log(2.0)},
        {"LN10", std::log(10.0)},    {"LOG10E", 1.0 / std::log(10.0)}, {"PI", std::acos(-1.0)},
        {"SQRT1_2", std::sqrt(0.5)}, {"SQRT2", std::sqrt(2.0)},
    };
    for (const Constant& constant : constants)
    {
        // The value has to be read before the write below replaces it with 3.
        EXPECT_NEAR(Member(math, constant.name).ToNumber(ctx), constant.value, 1e-15) << constant.name;
        EXPECT_EQ(Attributes(math, constant.name), 0) << constant.name;
        SetMember(math, constant.name, Num(3));
        EXPECT_EQ(Member(math, constant.name).ToNumber(ctx), 3.0) << constant.name;
    }
    // Attributes of 0 also allow deletion, and the -1 that follows is the answer for a member that
    // no longer exists.
    EXPECT_TRUE(math.ToScriptable(ctx)->DeleteMember(ctx.GetLookup(), Atom("E")));
    EXPECT_EQ(Attributes(math, "E"), -1);

    const char* functions[] = {"abs", "acos", "asin", "atan", "atan2", "ceil", "cos",    "exp",  "floor",
                               "log", "max",  "min",  "pow",  "random", "round", "sin", "sqrt", "tan"};
    for (const char* name : functions)
    {
        EXPECT_EQ(Attributes(math, name), kVASAttrDontEnum | kVASAttrDontDelete | kVASAttrReadOnly) << name;
        VASVariant null;
        null.SetNull();
        // Writing null to a read-only member is silently ignored. The member must still be a
        // function afterwards.
        SetMember(math, name, null);
        EXPECT_EQ(Member(math, name).GetType(), kVASTypeFunction) << name;
    }
    // Called as a function the class answers null; its prototype carries no methods.
    EXPECT_TRUE(CallClass("Math", {Num(1)}).IsNull());
    VASVariant prototype = Member(math, "prototype");
    ASSERT_EQ(prototype.GetType(), kVASTypeObject);
    // The functions belong to Math itself, so the prototype does not know "abs".
    EXPECT_EQ(Member(prototype, "abs").GetType(), kVASTypeUndefined);
}

TEST_F(VASMathTest, RandomDividesTheNextProcessDrawByTheLargest32BitNumber)
{
    for (int i = 0; i < 8; ++i)
    {
        // The copy is stepped in place of the original, giving the number the script call should
        // draw next. Taking it after the call would predict the following draw.
        VRandom expected = VRandom::Global;
        uint32_t draw = expected.NextRandom();
        VASVariant result = MathCall("random", {});
        ASSERT_TRUE(result.IsNumber());
        EXPECT_EQ(result.ToNumber(ctx), double(draw) / 4294967295.0);
        // The process generator stepped exactly once.
        for (unsigned k = 0; k < 8; ++k)
            EXPECT_EQ(VRandom::Global.GetStateWord(k), expected.GetStateWord(k));
        EXPECT_EQ(VRandom::Global.GetCarry(), expected.GetCarry());
    }
    // The machine's random service steps the same generator.
    VRandom expected = VRandom::Global;
    // One copy predicts both calls in turn, so the second service must continue where the first
    // stopped. With a null root there is no playback state to ask.
    EXPECT_EQ(VAS_GenerateRandom(nullptr), expected.NextRandom());
    EXPECT_EQ(VAS_DrawRandom(nullptr), expected.NextRandom());
}

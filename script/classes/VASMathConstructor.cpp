/*
 * Builds the Math class: script functions that convert their arguments to double, call the C++
 * maths library and store a number in the result. One-argument functions all go through the Unary
 * template, while those with two arguments and the random draw have natives of their own.
 * MathClass hands the function table and the constants to VASClassTemplate, whose factory produces
 * the class object.
 */
#include "script/classes/VASMathConstructor.h"

#include <cmath>

#include "script/classes/VASClassTemplate.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
double Arg(const VASCallInfo& info, uint32_t i)
{
    return info.Arg(i).ToNumber(info.ctx);
}

void MathNull(const VASCallInfo& info)
{
    info.result->SetNull();
}

// The function is a template argument, so each instantiation, such as Unary<Abs>, is a separate
// native with the plain signature the method table needs, and no lookup by name happens at call
// time.
template <double (*F)(double)>
void Unary(const VASCallInfo& info)
{
    info.result->SetNumber(F(Arg(info, 0)));
}

// The std functions are overloaded; these wrappers pick the double version and give Unary a single
// function to name. Inputs are not range-checked: sqrt(-1) gives NaN and log(0) gives negative
// infinity.
double Abs(double x) { return std::fabs(x); }
double Acos(double x) { return std::acos(x); }
double Asin(double x) { return std::asin(x); }
double Atan(double x) { return std::atan(x); }
double Ceil(double x) { return std::ceil(x); }
double Cos(double x) { return std::cos(x); }
double Exp(double x) { return std::exp(x); }
double Floor(double x) { return std::floor(x); }
double Log(double x) { return std::log(x); }
double Sin(double x) { return std::sin(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Tan(double x) { return std::tan(x); }
// Halves go up: round(-2.5) is -2.
double Round(double x) { return std::floor(x + 0.5); }

// The first argument is the y coordinate and the second is x, as in the C++ function: atan2(1, 0)
// is about 1.5708, a quarter turn.
void Atan2(const VASCallInfo& info)
{
    info.result->SetNumber(std::atan2(Arg(info, 0), Arg(info, 1)));
}

void Pow(const VASCallInfo& info)
{
    info.result->SetNumber(std::pow(Arg(info, 0), Arg(info, 1)));
}

// Only two arguments count; the comparison is false with a NaN, so a NaN first argument
// yields the second and a NaN second argument yields NaN.
void Max(const VASCallInfo& info)
{
    double a = Arg(info, 0);
    double b = Arg(info, 1);
    info.result->SetNumber(b < a ? a : b);
}

// Mirrors Max, including its treatment of NaN: the comparison is then false and the second
// argument is returned. For 3 and 5, 5 > 3 holds and the result is 3.
void Min(const VASCallInfo& info)
{
    double a = Arg(info, 0);
    double b = Arg(info, 1);
    info.result->SetNumber(b > a ? a : b);
}

// 0 to 1 inclusive: the 32-bit draw over its largest value.
void Random(const VASCallInfo& info)
{
    info.result->SetNumber(double(VAS_GenerateRandom(info.ctx.GetMovieRoot())) / 4294967295.0);
}

struct MathClass : VASClassTraits<VASNativeFunction, VASProtoObject>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinMath;
    static constexpr const VASMethodEntry* kClassMethods = kVASMathMethods;

    // The class object is a plain VASNativeFunction with no subclass to supply its native, so
    // MathNull is passed in here.
    static VASNativeFunction* NewConstructor(const VASLookupContext& lookup)
    {
        return VASNativeFunction::Create(lookup, MathNull);
    }

    static void InitConstructor(const VASLookupContext& lookup, VASNativeFunction* constructor)
    {
        // Some entries depend on each other: LOG2E is 1 / LN2 and LOG10E is 1 / LN10, so 1 /
        // 0.693147 gives 1.442695, and SQRT1_2 is half of SQRT2.
        const struct
        {
            const char* name;
            double value;
        } constants[] = {
            {"E", 2.718281828459045},      {"LN2", 0.6931471805599453},    {"LOG2E", 1.4426950408889634},
            {"LN10", 2.302585092994046},   {"LOG10E", 0.4342944819032518}, {"PI", 3.141592653589793},
            {"SQRT1_2", 0.7071067811865476}, {"SQRT2", 1.4142135623730951},
        };
        // Attributes of 0 leave the constants writable, deletable and enumerable.
        for (const auto& constant : constants)
            constructor->SetMemberRaw(lookup, lookup.Intern(constant.name), VASVariant(constant.value), 0);
    }
};
}  // namespace

const VASMethodEntry kVASMathMethods[] = {
    {"abs", Unary<Abs>},
    {"acos", Unary<Acos>},
    {"asin", Unary<Asin>},
    {"atan", Unary<Atan>},
    {"atan2", Atan2},
    {"ceil", Unary<Ceil>},
    {"cos", Unary<Cos>},
    {"exp", Unary<Exp>},
    {"floor", Unary<Floor>},
    {"log", Unary<Log>},
    {"max", Max},
    {"min", Min},
    {"pow", Pow},
    {"random", Random},
    {"round", Unary<Round>},
    {"sin", Unary<Sin>},
    {"sqrt", Unary<Sqrt>},
    {"tan", Unary<Tan>},
    {nullptr, nullptr},
};

VASClosureRef VAS_MathClassFactory(VASRuntime* runtime)
{
    return VASClassTemplate<MathClass>::Factory(runtime);
}

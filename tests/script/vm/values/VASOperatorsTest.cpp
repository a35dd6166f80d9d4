/*
 * Runs the script machine's operators on operands written as plain table rows and checks both the
 * type and the value of what they leave behind. A row's operands are built into variants, one
 * dispatcher applies the operator, and the result is read from the left operand, which it
 * replaces. Objects with a logging valueOf show in which order an operator converts its two sides.
 * The movie version is part of the input, because undefined and null convert differently in SWF 6
 * and SWF 7, so it has to be set on the context before a row runs.
 */
#include "script/vm/values/VASOperators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASScriptObject.h"
#include "tests/script/vm/ScriptFixture.h"
#include "tests/support/fakes/FakeScriptRoot.h"

namespace
{
// Collects one letter for each valueOf call. The native methods are plain functions with no test
// object at hand, so the log is global and must be cleared before each operator.
std::string g_order;

void ValueOfA(const VASCallInfo& info)
{
    g_order += "a";
    info.result->SetInt(10);
}
void ValueOfB(const VASCallInfo& info)
{
    g_order += "b";
    info.result->SetInt(3);
}

enum Kind
{
    kUndef,
    kNull,
    kBool,
    kNum,
    kInt,
    kStr,
};

// One operand as the table writes it.
struct Operand
{
    // The kind decides which of the other fields counts: text is read for strings, number for
    // booleans (0 or 1), numbers and integers, and neither for undefined and null.
    Kind kind;
    double number;
    const char* text;
};
Operand U() { return {kUndef, 0, nullptr}; }
Operand Nl() { return {kNull, 0, nullptr}; }
Operand B(bool v) { return {kBool, v ? 1.0 : 0.0, nullptr}; }
Operand N(double v) { return {kNum, v, nullptr}; }
// A double holds every 32-bit integer exactly, so the cast back in Make loses nothing.
Operand I(int32_t v) { return {kInt, double(v), nullptr}; }
Operand S(const char* t) { return {kStr, 0, t}; }

enum Op
{
    kAdd,
    kSub,
    kMul,
    kDiv,
    kSubInt,
    kAnd,
    kOr,
    kXor,
    kShl,
    kShr,
    kUshr,
    kLess,
    kGreater,
    kEquals,
    kStrict,
};

class VASOperatorsTest : public ScriptTest
{
protected:
    // The base fixture is set up first, because the fake root is built from its runtime and log;
    // TearDown goes the other way and deletes the root while they still exist.
    void SetUp() override
    {
        ScriptTest::SetUp();
        root = new FakeScriptRoot(&Runtime(), log);
    }
    void TearDown() override
    {
        delete root;
        ScriptTest::TearDown();
    }
    VASVariant Make(const Operand& o)
    {
        // A new variant is undefined, so that kind needs no setter.
        VASVariant v;
        switch (o.kind)
        {
        case kUndef: break;
        case kNull: v.SetNull(); break;
        case kBool: v.SetBool(o.number != 0); break;
        case kNum: v.SetNumber(o.number); break;
        case kInt: v.SetInt(int32_t(o.number)); break;
        case kStr: v.SetAtom(Atom(o.text)); break;
        }
        return v;
    }
    // Applies one operator in place: a is the left operand on entry and the result on return. Some
    // operators are variant methods and others free functions, and this switch hides the
    // difference from the tables.
    void Apply(Op op, VASVariant& a, const VASVariant& b)
    {
        switch (op)
        {
        case kAdd: a.Add(b, ctx); break;
        case kSub: a.Subtract(b, ctx); break;
        case kMul: a.Multiply(b, ctx); break;
        case kDiv: a.Divide(b, ctx); break;
        // This operator takes a plain integer, read from b without conversion, so a row using it
        // must give b as an integer operand.
        case kSubInt: a.SubtractInteger(b.GetInt(), ctx); break;
        case kAnd: a.BitAnd(b, ctx); break;
        case kOr: a.BitOr(b, ctx); break;
        case kXor: a.BitXor(b, ctx); break;
        case kShl: a.ShiftLeft(b, ctx); break;
        case kShr: a.ShiftRight(b, ctx); break;
        case kUshr: a.ShiftRightUnsigned(b, ctx); break;
        case kLess: VAS_OpLess(a, b, ctx); break;
        case kGreater: VAS_OpGreater(a, b, ctx); break;
        case kEquals: VAS_OpEquals(a, b, ctx); break;
        case kStrict: VAS_OpStrictEquals(a, b, ctx); break;
        }
    }
    // An object whose valueOf logs its letter.
    VASVariant Logged(VASNativeMethod valueOf)
    {
        VASLookupContext lookup = ctx.GetLookup();
        VASScriptObject* object = VASScriptObject::Create(lookup, nullptr);
        // The entry with null fields marks the end of the table, which carries no count.
        const VASMethodEntry table[] = {{"valueOf", valueOf}, {nullptr, nullptr}};
        VASScriptObject::InstallMethods(object, lookup, table, 0);
        VASVariant value;
        value.SetObject(object);
        // The creator's reference is given up after the variant has taken hold of the object; in
        // the other order the object could be gone before SetObject.
        object->ReleaseChecked();
        return value;
    }
    FakeScriptRoot* root = nullptr;
};

// The result's type and value: numbers compare by value (NaN by being NaN), texts and
// booleans by their text.
void ExpectResult(const VASVariant& got, const Operand& want, const char* what)
{
    // The type is checked first with ASSERT where a value follows, so a getter is not called on a
    // variant of another type. ASSERT leaves just this function, and the caller's loop goes on
    // with its next row. Number and integer are kept apart here: 1 + 2 must give the number 3, and
    // an integer 3 would fail.
    VASVariantType type = got.GetType();
    switch (want.kind)
    {
    case kUndef: EXPECT_EQ(type, kVASTypeUndefined) << what; break;
    case kNull: EXPECT_EQ(type, kVASTypeNull) << what; break;
    case kBool:
        ASSERT_EQ(type, kVASTypeBoolean) << what;
        EXPECT_EQ(got.GetBool(), want.number != 0) << what;
        break;
    case kNum:
        ASSERT_EQ(type, kVASTypeNumber) << what;
        // A NaN is unequal to itself, so EXPECT_EQ could not confirm one.
        if (std::isnan(want.number))
        {
            EXPECT_TRUE(std::isnan(got.GetNumber())) << what << " gave " << got.GetNumber();
        }
        else
        {
            EXPECT_EQ(got.GetNumber(), want.number) << what;
        }
        break;
    case kInt:
        ASSERT_EQ(type, kVASTypeInteger) << what;
        EXPECT_EQ(got.GetInt(), int32_t(want.number)) << what;
        break;
    case kStr:
        ASSERT_EQ(type, kVASTypeString) << what;
        EXPECT_STREQ(got.GetAtom().GetText(), want.text) << what;
        break;
    }
}

TEST_F(VASOperatorsTest, OperatorsGiveTheirTypedResultByMovieVersion)
{
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    struct Row
    {
        const char* what;
        uint8_t version;
        Op op;
        Operand a, b, result;
    };
    // Bit operators wrap at 32 bits, so 4294967297 & 3 is 1, and they take NaN and Infinity as 0,
    // unlike VAS_TruncateToInt32. Shift counts use their low five bits: 33 shifts by 1, and -1 by
    // 31, which turns 3 into INT32_MIN. An unsigned shift still gives a signed integer, so -1 >>>
    // 0 stays -1. In SWF 6 undefined counts as 0 in sums and as an empty text in joins; in SWF 7
    // it is NaN and the word undefined.
    const Row rows[] = {
        // Add: a string on either side joins texts, else numbers add.
        {"1 + 2", 7, kAdd, I(1), I(2), N(3)},
        {"\"a\" + 1", 7, kAdd, S("a"), I(1), S("a1")},
        {"1 + \"2\"", 7, kAdd, I(1), S("2"), S("12")},
        {"0.5 + \"\"", 7, kAdd, N(0.5), S(""), S("0.5")},
        {"true + 1", 7, kAdd, B(true), I(1), N(2)},
        {"undefined + \"x\" SWF 6", 6, kAdd, U(), S("x"), S("x")},
        {"undefined + \"x\" SWF 7", 7, kAdd, U(), S("x"), S("undefinedx")},
        {"undefined + 1 SWF 6", 6, kAdd, U(), I(1), N(1)},
        {"undefined + 1 SWF 7", 7, kAdd, U(), I(1), N(nan)},
        {"null + 1 SWF 7", 7, kAdd, Nl(), I(1), N(nan)},
        // Subtract and multiply always give numbers.
        {"7 - \"2\"", 7, kSub, I(7), S("2"), N(5)},
        {"\"a\" - 1", 7, kSub, S("a"), I(1), N(nan)},
        {"\"0x10\" - 1", 7, kSub, S("0x10"), I(1), N(15)},
        {"2.5 - 0.5", 7, kSub, N(2.5), N(0.5), N(2)},
        {"null - 1 SWF 6", 6, kSub, Nl(), I(1), N(-1)},
        {"\"3\" * \"4\"", 7, kMul, S("3"), S("4"), N(12)},
        {"1e308 * 10", 7, kMul, N(1e308), I(10), N(inf)},
        {"undefined * 2 SWF 6", 6, kMul, U(), I(2), N(0)},
        {"1 / 0", 7, kDiv, I(1), I(0), N(inf)},
        {"0 / 0", 7, kDiv, I(0), I(0), N(nan)},
        {"\"5\" - 1 (decrement)", 7, kSubInt, S("5"), I(1), N(4)},
        {"\"x\" - 1 (decrement)", 7, kSubInt, S("x"), I(1), N(nan)},
        // Bit operators truncate both sides to 32-bit integers.
        {"5.9 & 3", 7, kAnd, N(5.9), I(3), I(1)},
        {"-1 & 0xFF", 7, kAnd, I(-1), I(0xFF), I(0xFF)},
        {"4294967297 & 3", 7, kAnd, N(4294967297.0), I(3), I(1)},
        {"NaN | 6", 7, kOr, N(nan), I(6), I(6)},
        {"\"12\" | 1", 7, kOr, S("12"), I(1), I(13)},
        {"Infinity ^ 5", 7, kXor, N(inf), I(5), I(5)},
        {"-1 ^ 1", 7, kXor, I(-1), I(1), I(-2)},
        {"1 << 33", 7, kShl, I(1), I(33), I(2)},
        {"1 << 31", 7, kShl, I(1), I(31), I(INT32_MIN)},
        {"3 << -1", 7, kShl, I(3), I(-1), I(INT32_MIN)},
        {"-16 >> 2", 7, kShr, I(-16), I(2), I(-4)},
        {"-1 >> 31", 7, kShr, I(-1), I(31), I(-1)},
        {"0x40000000 >> 32", 7, kShr, I(0x40000000), I(32), I(0x40000000)},
        {"-1 >>> 0", 7, kUshr, I(-1), I(0), I(-1)},
        {"-1 >>> 28", 7, kUshr, I(-1), I(28), I(15)},
        {"-16 >>> 1", 7, kUshr, I(-16), I(1), I(0x7FFFFFF8)},
        {"4294967295 >>> 0", 7, kUshr, N(4294967295.0), I(0), I(-1)},
        // Comparisons: texts by bytes, otherwise numbers; no answer is undefined.
        {"1 < 2", 7, kLess, I(1), N(2.5), B(true)},
        {"2 < 1", 7, kLess, I(2), I(1), B(false)},
        {"\"10\" < \"9\"", 7, kLess, S("10"), S("9"), B(true)},
        {"\"10\" < 9", 7, kLess, S("10"), I(9), B(false)},
        {"\"B\" < \"a\"", 7, kLess, S("B"), S("a"), B(true)},
        {"NaN < 1", 7, kLess, N(nan), I(1), U()},
        {"\"x\" < 1", 7, kLess, S("x"), I(1), U()},
        {"undefined < 1 SWF 7", 7, kLess, U(), I(1), U()},
        {"undefined < 1 SWF 6", 6, kLess, U(), I(1), B(true)},
        {"2 > 1", 7, kGreater, I(2), I(1), B(true)},
        {"\"b\" > \"a\"", 7, kGreater, S("b"), S("a"), B(true)},
        {"1 > NaN", 7, kGreater, I(1), N(nan), U()},
        {"-Infinity > -1e308", 7, kGreater, N(-inf), N(-1e308), B(false)},
        // Loose equality converts; strict equality needs one type first.
        {"1 == \"1\"", 7, kEquals, I(1), S("1"), B(true)},
        {"true == 1", 7, kEquals, B(true), I(1), B(true)},
        {"null == undefined", 7, kEquals, Nl(), U(), B(true)},
        {"null == 0", 7, kEquals, Nl(), I(0), B(false)},
        // Two NaN numbers are equal to the machine, strictly too (unlike ECMA-262).
        {"NaN == NaN", 7, kEquals, N(nan), N(nan), B(true)},
        {"NaN == 1", 7, kEquals, N(nan), I(1), B(false)},
        {"\"a\" == \"A\"", 7, kEquals, S("a"), S("A"), B(false)},
        {"1 === 1.0", 7, kStrict, I(1), N(1.0), B(true)},
        {"1 === \"1\"", 7, kStrict, I(1), S("1"), B(false)},
        {"true === 1", 7, kStrict, B(true), I(1), B(false)},
        {"null === undefined", 7, kStrict, Nl(), U(), B(false)},
        {"undefined === undefined", 7, kStrict, U(), U(), B(true)},
        {"\"ab\" === \"ab\"", 7, kStrict, S("ab"), S("ab"), B(true)},
        {"NaN === NaN", 7, kStrict, N(nan), N(nan), B(true)},
        {"NaN === \"NaN\"", 7, kStrict, N(nan), S("NaN"), B(false)},
        {"2 === 2.5", 7, kStrict, I(2), N(2.5), B(false)},
    };
    for (const Row& row : rows)
    {
        // The version goes in before the operator runs, since the conversions inside it read the
        // context. Each row sets its own, so the rows do not depend on their order.
        ctx.SetLookup(&Runtime(), row.version);
        VASVariant a = Make(row.a);
        VASVariant b = Make(row.b);
        // From here on a holds the result and no longer the left operand.
        Apply(row.op, a, b);
        ExpectResult(a, row.result, row.what);
    }
}

// Subtract, Add and Divide ask the left object first; Multiply, the bit operators and the shifts
// ask the right one first. Scripts can see this order when valueOf has side effects. With 10 and 3
// a swapped pair would show as well: 10 - 3 is 7 and 10 << 3 is 80.
TEST_F(VASOperatorsTest, ValueOfRunsInEachOperatorsOwnOrder)
{
    VASVariant a = Logged(ValueOfA); // valueOf 10
    VASVariant b = Logged(ValueOfB); // valueOf 3
    const struct
    {
        Op op;
        const char* order;
        Operand result;
    } rows[] = {
        {kSub, "ab", N(7)},   {kMul, "ba", N(30)},  {kAnd, "ba", I(2)},   {kOr, "ba", I(11)},
        {kXor, "ba", I(9)},   {kShl, "ba", I(80)},  {kShr, "ba", I(1)},   {kUshr, "ba", I(1)},
        {kAdd, "ab", N(13)},  {kDiv, "ab", N(10.0 / 3)},
    };
    for (const auto& row : rows)
    {
        g_order.clear();
        // The operator overwrites its left side, so it works on a copy and the object in a is
        // still there for the next row.
        VASVariant left = a;
        Apply(row.op, left, b);
        EXPECT_EQ(g_order, row.order) << "operator " << int(row.op);
        ExpectResult(left, row.result, "object operands");
    }
    // Each native valueOf call must have left the call stack again.
    EXPECT_EQ(ctx.GetCallDepth(), 0);
}

TEST_F(VASOperatorsTest, ResultReplacesAnOperandThatIsAlsoTheRightOne)
{
    // The left slot's own text must be read before it is released.
    VASVariant text(Atom("6"));
    // Both parameters name one variant here, so writing the result also overwrites the right
    // operand. Both sides must be converted before that: 6 - 6 gives 0.
    text.Subtract(text, ctx);
    ExpectResult(text, N(0), "\"6\" - itself");
    VASVariant again(Atom("3"));
    again.Multiply(again, ctx);
    ExpectResult(again, N(9), "\"3\" * itself");
    VASVariant bits(Atom("5"));
    // The same holds for the integer path, where 5 ^ 5 is 0, and for strict equality below, which
    // replaces a string with a boolean.
    bits.BitXor(bits, ctx);
    ExpectResult(bits, I(0), "\"5\" ^ itself");
    VASVariant same(Atom("q"));
    VAS_OpStrictEquals(same, same, ctx);
    ExpectResult(same, B(true), "\"q\" === itself");
}

// Compares types and not values: the number 1 and the integer 7 match, as do two different
// strings, while null and undefined stay apart although loose equality joins them.
TEST_F(VASOperatorsTest, SameStrictTypeJoinsNumberAndIntegerOnly)
{
    const struct
    {
        Operand a, b;
        bool same;
    } rows[] = {
        {I(1), N(1), true},   {N(1), I(7), true},   {S("1"), S("x"), true}, {U(), U(), true},
        {Nl(), U(), false},   {B(true), I(1), false}, {S("1"), I(1), false}, {Nl(), Nl(), true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(VASVariant::SameStrictType(Make(row.a), Make(row.b)), row.same) << row.a.kind << "/" << row.b.kind;
}

TEST_F(VASOperatorsTest, UpperAsciiChangesOnlyLatinLowerCase)
{
    // The backquote and the opening brace are the direct neighbours of a and z in ASCII, so they
    // catch a range that is one too wide. U+00E9 has an upper case form but lies outside ASCII and
    // must come back unchanged.
    const struct
    {
        uint32_t code, upper;
    } rows[] = {{'a', 'A'}, {'z', 'Z'}, {'m', 'M'}, {'A', 'A'}, {'`', '`'}, {'{', '{'}, {0xE9, 0xE9}, {'1', '1'}, {0, 0}};
    for (const auto& row : rows)
        EXPECT_EQ(VAS_ToUpperAscii(row.code), row.upper) << row.code;
}

TEST_F(VASOperatorsTest, IgnoreCaseEqualityGoesThroughLowerCaseTwins)
{
    EXPECT_TRUE(VASAtom::EqualsIgnoreCase(Atom("onPress"), Atom("ONPRESS")));
    EXPECT_TRUE(VASAtom::EqualsIgnoreCase(Atom("abc"), Atom("abc")));
    // The unequal pairs differ in the last letter, and then in length alone, so a match on the
    // common prefix is not enough.
    EXPECT_FALSE(VASAtom::EqualsIgnoreCase(Atom("abc"), Atom("abd")));
    EXPECT_FALSE(VASAtom::EqualsIgnoreCase(Atom("abc"), Atom("abcd")));
}

} // namespace

/*
 * Runs short scripts against flash.geom.ColorTransform and compares the text they produce. Each
 * row pairs a script with its expected output: traced values and then the value of a closing
 * expression, separated by bars. Tests that need attributes, logged errors or enumeration order
 * look at the runtime objects directly. A second fixture repeats selected checks in a movie of
 * version 6, where missing members and letter case behave differently.
 */
#include "tests/script/classes/GeomScriptFixture.h"

namespace
{
// Formats a float with the runtime's own number conversion. 0.1f widened to double is slightly
// more than 0.1, so a literal "0.1" would be the wrong expectation. The returned string is built
// before the local buffer goes away.
std::string F(float value)
{
    char buffer[32];
    return VAS_NumberToString(double(value), buffer, sizeof buffer, 10);
}

// The text of a transform that changes nothing: multipliers 1, offsets 0.
const char kIdentity[] =
    "(redMultiplier=1, greenMultiplier=1, blueMultiplier=1, alphaMultiplier=1, redOffset=0, greenOffset=0, "
    "blueOffset=0, alphaOffset=0)";

// The eight values traced in constructor order.
const char kTraceEight[] =
    "; trace(ct.redMultiplier); trace(ct.greenMultiplier); trace(ct.blueMultiplier); trace(ct.alphaMultiplier); "
    "trace(ct.redOffset); trace(ct.greenOffset); trace(ct.blueOffset); trace(ct.alphaOffset)";
}  // namespace

class VASColorTransformTest : public GeomScriptTest
{
};

TEST_F(VASColorTransformTest, ConstructionNeedsNewAndAllEightArguments)
{
    // Three arguments are too few, so the 0.5 values are dropped and the identity remains. Without
    // `new` the call yields undefined. One third comes back with float precision, not double.
    RunRows({
        {"ct = new flash.geom.ColorTransform(); ct", kIdentity},
        {"ct = new flash.geom.ColorTransform(0.5, 0.5, 0.5); ct", kIdentity},
        {"ct = new flash.geom.ColorTransform(2, 3, 4, 5, 6, 7, 8, 9); ct",
         "(redMultiplier=2, greenMultiplier=3, blueMultiplier=4, alphaMultiplier=5, redOffset=6, greenOffset=7, "
         "blueOffset=8, alphaOffset=9)"},
        {"flash.geom.ColorTransform(1, 1, 1, 1, 0, 0, 0, 0)", "undefined"},
        {"ct = new flash.geom.ColorTransform(1/3, 1, 1, 1, 0, 0, 0, 0); ct.redMultiplier", F(1.0f / 3.0f)},
    });
}

TEST_F(VASColorTransformTest, MembersStoreFloatsAndKeepNaN)
{
    // The string 'x' converts to NaN and is stored as such. -255.5 has an exact float form and is
    // neither clamped nor rounded. RedOffset differs in case from the computed name, so it becomes
    // a separate member and redOffset stays 0.
    RunRows({
        {"ct = new flash.geom.ColorTransform(); ct.redMultiplier = 0.1; ct.redMultiplier", F(0.1f)},
        {"ct = new flash.geom.ColorTransform(); ct.alphaOffset = 'x'; ct.alphaOffset", "NaN"},
        {"ct = new flash.geom.ColorTransform(); ct.blueOffset = -255.5; ct.blueOffset", "-255.5"},
        // Other names are plain members; the computed ones never become own members.
        {"ct = new flash.geom.ColorTransform(); ct.note = 5; trace(ct.note); ct.redOffset = 3; delete ct.redOffset",
         "5|false"},
        {"ct = new flash.geom.ColorTransform(); ct.RedOffset = 3; trace(ct.redOffset); ct.RedOffset", "0|3"},
    });
}

TEST_F(VASColorTransformTest, RgbPacksTheLowBytesOfTheTruncatedOffsets)
{
    // Reading truncates toward zero and keeps the low byte: 300 gives 44, -1 gives 255, 1.9 gives
    // 1 and -0.9 gives 0. Writing sets the colour multipliers to 0 and leaves alpha alone, so
    // 'abc' still keeps alpha's 2 and 9. For 1e20 a conversion modulo 2^32 would leave 0x100000 in
    // the colour bits; the expected 0 tells the two rules apart.
    RunRows({
        {"ct = new flash.geom.ColorTransform(); ct.rgb = 0xFF8000" + std::string(kTraceEight) + "; ct.rgb",
         "0|0|0|1|255|128|0|0|" + std::to_string(0xFF8000)},
        {"ct = new flash.geom.ColorTransform(); ct.redOffset = 300; ct.rgb", std::to_string((300 & 255) << 16)},
        {"ct = new flash.geom.ColorTransform(); ct.redOffset = -1; ct.greenOffset = 1.9; ct.blueOffset = -0.9; ct.rgb",
         std::to_string(255 << 16 | 1 << 8 | 0)},
        {"ct = new flash.geom.ColorTransform(2, 2, 2, 2, 9, 9, 9, 9); ct.rgb = 'abc'" + std::string(kTraceEight),
         "0|0|0|2|0|0|0|9"},
        {"ct = new flash.geom.ColorTransform(); ct.rgb = -1; ct.rgb", std::to_string(0xFFFFFF)},
        {"ct = new flash.geom.ColorTransform(); ct.redOffset = 0/0; ct.rgb", "0"},
        // Numbers past 32 bits truncate as the machine's one number-to-integer rule says.
        {"ct = new flash.geom.ColorTransform(); ct.rgb = 1e20; ct.rgb", "0"},
    });
}

// Also fixes what happens with other arguments: a plain object is read member by member, while a
// number or no argument leaves the transform as it was.
TEST_F(VASColorTransformTest, ConcatAppliesTheArgumentFirst)
{
    // this = (2, 1, 1, 1, 10, 0, 0, 0); argument = (3, 1, 1, 1, 5, 0, 0, 0):
    // red multiplier 3 * 2, red offset 5 * 2 + 10.
    RunRows({
        {"ct = new flash.geom.ColorTransform(2, 1, 1, 1, 10, 0, 0, 0); "
         "ct.concat(new flash.geom.ColorTransform(3, 1, 1, 1, 5, 0, 0, 0)); trace(ct.redMultiplier); ct.redOffset",
         "6|20"},
        // Any object: its missing members are NaN in this version.
        {"ct = new flash.geom.ColorTransform(); ct.concat({redMultiplier: 2})" + std::string(kTraceEight),
         "2|NaN|NaN|NaN|NaN|NaN|NaN|NaN"},
        {"ct = new flash.geom.ColorTransform(); ct.concat(5); ct.concat(); ct", kIdentity},
    });
    // Without an object argument `this` is not looked at; with one it must be a ColorTransform.
    EXPECT_EQ(Run("o = {f: flash.geom.ColorTransform.prototype.concat}; o.f(5)"), "undefined");
    // o.f runs concat with the plain object o as `this`, yet logs nothing while the argument is a
    // number.
    EXPECT_TRUE(ScriptErrors().empty());
    Run("o = {f: flash.geom.ColorTransform.prototype.concat}; o.f({})");
    ASSERT_EQ(ScriptErrors().size(), 1u);
    EXPECT_EQ(ScriptErrors()[0], "Error: Null or invalid 'this' is used for a method of ColorTransform class.\n");
}

TEST_F(VASColorTransformTest, PrototypeCarriesTheNamesAndTakesWritesIntoItsOwnTransform)
{
    RunRows({
        {"pr = flash.geom.ColorTransform.prototype; trace(pr.rgb); pr.redOffset = 7; trace(pr.redOffset); "
         "pr.toString()",
         "0|0|(redMultiplier=1, greenMultiplier=1, blueMultiplier=1, alphaMultiplier=1, redOffset=7, greenOffset=0, "
         "blueOffset=0, alphaOffset=0)"},
    });
    // The same names are checked as slots on the prototype itself, where their attributes are
    // kept.
    VASScriptObject* prototype = Runtime().GetPrototype(kVASBuiltinColorTransform);
    ASSERT_NE(prototype, nullptr);
    for (const char* name : {"redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier", "redOffset",
                             "greenOffset", "blueOffset", "alphaOffset", "rgb"})
    {
        VASVariant* slot = prototype->FindOwnSlot(ctx.GetLookup(), Atom(name));
        ASSERT_NE(slot, nullptr) << name;
        // The computed names lack ReadOnly, since scripts assign to them; the two methods below
        // carry it in addition.
        EXPECT_EQ(slot->GetAttributes(), kVASAttrDontDelete) << name;
    }
    for (const char* name : {"concat", "toString"})
    {
        VASVariant* slot = prototype->FindOwnSlot(ctx.GetLookup(), Atom(name));
        ASSERT_NE(slot, nullptr) << name;
        EXPECT_EQ(slot->GetAttributes(), kVASAttrDontDelete | kVASAttrReadOnly) << name;
    }
}

// A movie of SWF version 6: missing members convert to 0, plain names compare without
// regard to case, but the computed names still compare exactly.
class VASColorTransformVersion6Test : public GeomScriptTest
{
protected:
    // Replaces the usual setup, so the movie is version 6 from the start.
    void SetUp() override { SetUpVersion(6); }
};

TEST_F(VASColorTransformVersion6Test, MissingMembersAreZeroAndComputedNamesStayCaseSensitive)
{
    // REDOFFSET does not match the computed name exactly, so 9 goes into a plain member. Reading
    // redoffset finds that member without regard to case, while redOffset still reports the
    // transform's 0.
    RunRows({
        {"ct = new flash.geom.ColorTransform(); ct.concat({redMultiplier: 2})" + std::string(kTraceEight),
         "2|0|0|0|0|0|0|0"},
        {"ct = new flash.geom.ColorTransform(); ct.REDOFFSET = 9; trace(ct.redOffset); ct.redoffset", "0|9"},
    });
}

TEST_F(VASColorTransformTest, ComputedNamesEnumerateOnInstances)
{
    Run("ct = new flash.geom.ColorTransform()");
    VASVariant ct;
    // The script's variable lives on the level 0 timeline, from where it is fetched for
    // enumeration.
    level0->GetMemberRaw(ctx.GetLookup(), Atom("ct"), &ct);
    // concat and toString are in the list too, so the enumeration reaches the names that the
    // prototype carries.
    EXPECT_EQ(EnumeratedNames(ctx, ct.ToScriptable(ctx)),
              "alphaMultiplier,alphaOffset,blueMultiplier,blueOffset,concat,greenMultiplier,greenOffset,"
              "redMultiplier,redOffset,rgb,toString");
}

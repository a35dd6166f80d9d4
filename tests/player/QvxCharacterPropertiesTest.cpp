/*
 * Writes script properties by number on test characters and checks what reads back, what the
 * matrix becomes and what is logged. The large table drives most of it: a row's Val becomes a
 * script value through Make, goes into SetProperty, comes back through GetProperty and is compared
 * by kind, with Describe supplying the failure text. Smaller tests then look past the script value
 * at the matrix, the kept transform parts, the flags and the exact log text. The clips hang under
 * the fixture's level0, and messages collect in its shared log, so a check that counts them
 * depends on what ran before it in the same test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "player/QvxScriptCharacter.h"
#include "player/QvxTransformParts.h"
#include "script/vm/values/VASNumberText.h"
#include "tests/player/ScriptCharacterFixture.h"

namespace
{
constexpr double kInf = std::numeric_limits<double>::infinity();
const VRectF kBox{0, 0, 200, 100};  // 10 x 5 pixels

// A script value of a table row.
struct Val
{
    // The kind decides which field below counts: number for kNumber and kBool (1 or 0), text for
    // kString, and neither for the others.
    enum Kind
    {
        kNone,  // the read is not handled
        kUndefined,
        kNull,
        kNumber,
        kString,
        kBool,
        kCharacter,
    } kind = kNone;
    double number = 0;
    const char* text = "";
};
Val Num(double v) { return {Val::kNumber, v, ""}; }
Val Str(const char* s) { return {Val::kString, 0, s}; }
Val Bool(bool b) { return {Val::kBool, b ? 1.0 : 0.0, ""}; }
Val Undef() { return {Val::kUndefined, 0, ""}; }
Val Null() { return {Val::kNull, 0, ""}; }
Val NotRead() { return {Val::kNone, 0, ""}; }
// Holds no handle of its own; the table test takes it to mean level0, the parent of each clip it
// makes.
Val Character() { return {Val::kCharacter, 0, ""}; }

// Adds value conversion, a standard clip and failure text to the shared character fixture.
class PropertiesTest : public ScriptCharacterTest
{
protected:
    // This overload hides the fixture's own Make, which is why characters are created below
    // through the qualified name ScriptCharacterTest::Make. kUndefined has no case: it takes the
    // default branch and is written as a default-constructed VASVariant. kNone and kCharacter
    // would end up the same way, so they serve only as expected reads.
    VASVariant Make(const Val& v)
    {
        VASVariant out;
        switch (v.kind)
        {
        case Val::kNumber:
            out.SetNumber(v.number);
            break;
        case Val::kString:
            out.SetAtom(Atom(v.text));
            break;
        case Val::kBool:
            out.SetBool(v.number != 0);
            break;
        case Val::kNull:
            out.SetNull();
            break;
        default:
            break;
        }
        return out;
    }
    // A clip named "clip" at (2, 3) pixels under the level.
    TestScriptCharacter* Clip(const VRectF& bounds = kBox)
    {
        TestScriptCharacter* c = ScriptCharacterTest::Make(level0, bounds, kVASObjectSprite, "clip");
        VMatrix2D m;
        // Matrix offsets are in twips, 20 to a pixel: 40 / 20 = 2 and 60 / 20 = 3. Rows whose
        // write leaves _x alone expect to read that 2 again.
        m.tx = 40;
        m.ty = 60;
        c->SetMatrix(m);
        return c;
    }
    // Used for failure text only. std::to_string prints six decimals, so two numbers that differ
    // further down look the same in a message although the comparison told them apart.
    static std::string Describe(const VASVariant& v)
    {
        switch (v.GetType())
        {
        case kVASTypeUndefined:
            return "undefined";
        case kVASTypeNull:
            return "null";
        case kVASTypeBoolean:
            return v.GetBool() ? "true" : "false";
        case kVASTypeNumber:
            return "number " + std::to_string(v.GetNumber());
        case kVASTypeString:
            return std::string("string ") + v.GetAtom().GetText();
        case kVASTypeCharacter:
            return "character";
        default:
            return "type " + std::to_string(int(v.GetType()));
        }
    }
    static std::string Describe(const Val& v)
    {
        switch (v.kind)
        {
        case Val::kUndefined:
            return "undefined";
        case Val::kNull:
            return "null";
        case Val::kBool:
            return v.number != 0 ? "true" : "false";
        case Val::kNumber:
            return "number " + std::to_string(v.number);
        case Val::kString:
            return std::string("string ") + v.text;
        case Val::kCharacter:
            return "character";
        default:
            return "none";
        }
    }
};
}

// Each row writes one value to a fresh clip at (2, 3) and reads the same property back.
TEST_F(PropertiesTest, EveryPropertyNumberWritesAndReadsAsItsRuleSays)
{
    // The mouse is at (100, 200) twips, or (5, 10) pixels. Seen from a clip at (2, 3) that is (3,
    // 7), the values the rows for 20 and 21 read.
    root->SetMousePosition(0, VPointF{100, 200});
    struct Row
    {
        // The property number, which is also the built-in member id: 0 is _x and 22 is _parent.
        int number;
        Val write;
        // True means the number was taken, not that the value was stored. Writing _currentframe is
        // handled yet only warns, and 16, 18 and 19 take a write without a warning and read back
        // something else.
        bool writeHandled;
        // Shows how the value was converted. For _y, -3.51 pixels are -70.2 twips and read back as
        // -71, or -3.55, so rounding goes down and not toward zero. A rotation of 190 wraps to
        // -170. A tabIndex of 70000 keeps its low 16 bits: 70000 - 65536 = 4464. Blend mode 7.9
        // drops its fraction to 7, 20 is held to 14, and "Multiply" with a capital matches no
        // mode.
        Val read;
        int blendMode;         // -1: not checked
        const char* warning;  // part of the expected script warning, or null for none
    } rows[] = {
        {0, Num(10.26), true, Num(10.25), -1, nullptr},
        {0, Num(kInf), true, Num(0), -1, nullptr},
        {0, Num(-kInf), true, Num(0), -1, nullptr},
        {0, Num(std::nan("")), true, Num(2), -1, nullptr},
        {0, Undef(), true, Num(2), -1, nullptr},
        {0, Str("7"), true, Num(7), -1, nullptr},
        {1, Num(-3.51), true, Num(-3.55), -1, nullptr},
        {2, Num(250), true, Num(250), -1, nullptr},
        {2, Num(kInf), true, Num(100), -1, nullptr},
        {2, Num(std::nan("")), true, Num(100), -1, nullptr},
        {3, Num(-50), true, Num(-50), -1, nullptr},
        {4, Num(3), true, NotRead(), -1, "Attempt to write read-only property clip._currentframe, ignored\n"},
        {5, Num(3), true, NotRead(), -1, "_totalframes"},
        {6, Num(150), true, Num(150), -1, nullptr},
        {6, Num(std::nan("")), true, Num(100), -1, nullptr},
        {6, Num(-25), true, Num(-25), -1, nullptr},
        {7, Bool(false), true, Bool(false), -1, nullptr},
        {7, Num(1), true, Bool(true), -1, nullptr},
        {8, Num(30), true, Num(30), -1, nullptr},
        {8, Num(-kInf), true, Num(10), -1, nullptr},
        {8, Num(kInf), true, Num(0), -1, nullptr},
        {9, Num(20), true, Num(20), -1, nullptr},
        {10, Num(190), true, Num(-170), -1, nullptr},
        {10, Num(-540), true, Num(-180), -1, nullptr},
        {10, Num(90), true, Num(90), -1, nullptr},
        {10, Undef(), true, Num(0), -1, nullptr},
        {11, Str("x"), true, Str("/clip"), -1, "_target"},
        {12, Num(1), true, NotRead(), -1, "_framesloaded"},
        {13, Str("renamed"), true, Str("renamed"), -1, nullptr},
        {14, Str("x"), true, Str(""), -1, "_droptarget"},
        {15, Str("x"), true, Str(""), -1, "Attempt to write read-only property clip._url, ignored\n"},
        {16, Bool(false), true, Bool(true), -1, nullptr},
        {17, Bool(true), true, Bool(true), -1, nullptr},
        {17, Bool(false), true, Bool(false), -1, nullptr},
        {17, Undef(), true, Null(), -1, nullptr},
        {18, Num(9), true, Num(0), -1, nullptr},
        {19, Str("LOW"), true, Str("HIGH"), -1, nullptr},
        {20, Num(1), true, Num(3), -1, "_xmouse"},
        {21, Num(1), true, Num(7), -1, "_ymouse"},
        {22, Num(1), true, Character(), -1, "_parent"},
        {23, Str("Multiply"), true, Str("normal"), 0, nullptr},
        {23, Str("multiply"), true, Str("multiply"), 3, nullptr},
        {23, Num(20), true, Str("hardlight"), 14, nullptr},
        {23, Num(0), true, Str("normal"), 1, nullptr},
        {23, Num(std::nan("")), true, Str("normal"), 1, nullptr},
        {23, Num(7.9), true, Str("difference"), 7, nullptr},
        {24, Bool(true), false, NotRead(), -1, nullptr},
        {26, Bool(false), true, Bool(false), -1, nullptr},
        {27, Bool(true), true, Bool(true), -1, nullptr},
        {28, Bool(true), false, NotRead(), -1, nullptr},
        {29, Bool(true), true, Bool(true), -1, nullptr},
        {29, Bool(false), true, Bool(false), -1, nullptr},
        {29, Undef(), true, Undef(), -1, nullptr},
        {30, Num(70000), true, Num(4464), -1, nullptr},
        {30, Num(-1.5), true, Num(-1), -1, nullptr},
        {31, Bool(true), true, Bool(true), -1, nullptr},
        {31, Bool(false), true, Bool(false), -1, nullptr},
        {31, Undef(), true, NotRead(), -1, nullptr},
    };
    for (const Row& row : rows)
    {
        // A new clip for each row keeps one write from showing in the next read, and clearing the
        // log makes the warning checks count this row's messages only.
        TestScriptCharacter* c = Clip();
        log->entries.clear();
        const std::string where = "property " + std::to_string(row.number) + " <- " + Describe(row.write);
        EXPECT_EQ(c->SetProperty(row.number, Make(row.write), false), row.writeHandled) << where;
        VASVariant read;
        const bool readHandled = c->GetProperty(row.number, &read, false);
        // A property that isn't handled differs from one that answers undefined: kNone expects
        // false here, while kUndefined expects true and an undefined value.
        EXPECT_EQ(readHandled, row.read.kind != Val::kNone) << where;
        if (readHandled && row.read.kind != Val::kNone)
        {
            bool same = false;
            switch (row.read.kind)
            {
            case Val::kNumber:
                // Exact equality, with no tolerance: 10.26 must come back as precisely 205 / 20 =
                // 10.25.
                same = read.GetType() == kVASTypeNumber && read.GetNumber() == row.read.number;
                break;
            case Val::kString:
                same = read.IsString() && read.GetAtom() == row.read.text;
                break;
            case Val::kBool:
                same = read.GetType() == kVASTypeBoolean && read.GetBool() == (row.read.number != 0);
                break;
            case Val::kCharacter:
                // The kind alone isn't enough for _parent; the handle must also be the level's own
                // path reference.
                same = read.GetType() == kVASTypeCharacter && read.GetCharacterHandle() == level0->GetPathRef();
                break;
            case Val::kUndefined:
                same = read.GetType() == kVASTypeUndefined;
                break;
            case Val::kNull:
                same = read.IsNull();
                break;
            default:
                break;
            }
            EXPECT_TRUE(same) << where << ": read " << Describe(read) << ", expected " << Describe(row.read);
        }
        if (row.blendMode >= 0)
        {
            EXPECT_EQ(c->GetBlendMode(), uint32_t(row.blendMode)) << where;
        }
        if (row.warning)
            EXPECT_TRUE(log->Has(kQvxLogScriptWarning, row.warning)) << where << ": " << log->Text();
        else
            EXPECT_EQ(log->Count(kQvxLogScriptWarning), 0u) << where << ": " << log->Text();
    }
}

TEST_F(PropertiesTest, XStoresWholeTwipsAndMovesTheMatrix)
{
    TestScriptCharacter* c = Clip();
    EXPECT_TRUE(c->SetProperty(kQvxMemberX, VASVariant(10.26), false));
    // 10.26 * 20 = 205.2, and the matrix and the kept part both hold the whole 205.
    EXPECT_EQ(c->GetMatrix().tx, 205.0f);
    EXPECT_EQ(c->GetKeptTransformParts()->x, 205);
    // A script write to the position takes the clip off its timeline.
    EXPECT_FALSE(c->FollowsTimeline());
    EXPECT_TRUE(c->SetProperty(kQvxMemberX, VASVariant(1e300), false));
    EXPECT_EQ(c->GetKeptTransformParts()->x, VAS_TruncateToInt32(1e300)) << "out of range: the most negative integer";
}

TEST_F(PropertiesTest, WidthOfAnEmptyCharacterSetsScaleZero)
{
    TestScriptCharacter* c = Clip(VRectF());
    EXPECT_TRUE(c->SetProperty(kQvxMemberWidth, VASVariant(50.0), false));
    // An empty rectangle has no width to form a ratio with 50 pixels, so the scale becomes exactly
    // 0 instead of an infinity or NaN.
    EXPECT_EQ(c->GetKeptTransformParts()->xScale, 0.0);
    EXPECT_EQ(c->GetMatrix().sx, 0.0f);
    VASVariant read;
    ASSERT_TRUE(c->GetProperty(kQvxMemberXScale, &read, false));
    EXPECT_EQ(read.GetNumber(), 0.0);
}

TEST_F(PropertiesTest, AlphaIsAPercentOfTheMultiplierWithoutClamping)
{
    TestScriptCharacter* c = Clip();
    EXPECT_TRUE(c->SetProperty(kQvxMemberAlpha, VASVariant(150.0), false));
    // 150 percent is stored as 1.5, above full strength, and isn't cut back to 1.
    EXPECT_EQ(c->GetColorTransform().alphaMultiply, 1.5f);
    EXPECT_TRUE(c->SetProperty(kQvxMemberAlpha, VASVariant(0.04), false));
    // 0.04 percent is a multiplier of 0.0004. It isn't zero, yet the clip already counts as
    // invisible.
    EXPECT_TRUE(c->GetScriptFlags() & kQvxScriptInvisibleByAlpha) << "the colour change is noticed";
}

TEST_F(PropertiesTest, InvalidNumbersAreLoggedOnlyWhenAsked)
{
    TestScriptCharacter* c = Clip();
    VASVariant value(1.0);
    VASVariant out;
    EXPECT_FALSE(c->SetProperty(40, value, false));
    EXPECT_FALSE(c->GetProperty(-1, &out, false));
    // The last argument turns on logging and also narrows the range: the table above writes 22
    // with it off and is handled, while here the same number is refused.
    EXPECT_FALSE(c->SetProperty(22, value, true)) << "with logging only 0 to 21 are numbers";
    EXPECT_FALSE(c->GetProperty(-1, &out, true));
    EXPECT_FALSE(c->SetProperty(32, value, false)) << "no property above 31";
    // The whole text is compared, so this also proves that the refused calls made without logging,
    // for 40, -1 and 32, left no message.
    EXPECT_EQ(log->Text(kQvxLogScriptError),
              "Invalid SetProperty request, property number 22\nInvalid GetProperty query, property number -1\n");
    root->SetFlags(VASScriptRoot::kFlagScriptErrorsOff);
    EXPECT_FALSE(c->SetProperty(50, value, true));
    // The count is still the two from before: with script errors switched off on the root, the
    // write to 50 is refused silently.
    EXPECT_EQ(log->Count(kQvxLogScriptError), 2u) << "suppressed script messages";
}

TEST_F(PropertiesTest, CharactersWithoutTheMaskBitAnswerNothing)
{
    // The base script character answers no property: member access goes to the object.
    class Bare : public QvxScriptCharacter
    {
    public:
        explicit Bare(QvxCharacter* parent) : QvxScriptCharacter(nullptr, parent, 1) {}
        ~Bare() override = default;
    };
    Bare* bare = new Bare(level0);
    VASVariant out;
    EXPECT_FALSE(bare->SetProperty(kQvxMemberX, VASVariant(5.0), false));
    EXPECT_FALSE(bare->GetProperty(kQvxMemberX, &out, false));
    // The refused write must not have reached the matrix either.
    EXPECT_EQ(bare->GetMatrix().tx, 0.0f);
    // The test created this object with new and gives up its reference here, so bare must not be
    // used afterwards. The qualified name calls QvxCharacter's Release directly, without virtual
    // dispatch.
    bare->QvxCharacter::Release();
}

// The closed formulas: from M (the matrix the parts came from) and the parts, d = the
// parts' rotation less M's angle, fx and fy the scale ratios, and
// [c sx - s shy, c shx - s sy; s sx + c shy, s shx + c sy] with the columns times fx, fy.
namespace
{
// For an identity m, 90 degrees, fx 2 and fy 1, this gives sx 0, shx -1, shy 2 and sy 0, apart
// from rounding. The offsets are copied, since scaling and turning don't move the character. The
// sums stay in double and narrow to float once at the end; a different order of operations could
// change the last bit.
VMatrix2D Expected(const VMatrix2D& m, double rotationDeg, double fx, double fy)
{
    const double d = rotationDeg * 3.14159265358979323846 / 180.0 - double(m.RotationAngle());
    const double c = std::cos(d);
    const double s = std::sin(d);
    VMatrix2D r;
    r.sx = float((c * m.sx - s * m.shy) * fx);
    r.shx = float((c * m.shx - s * m.sy) * fy);
    r.shy = float((s * m.sx + c * m.shy) * fx);
    r.sy = float((s * m.shx + c * m.sy) * fy);
    r.tx = m.tx;
    r.ty = m.ty;
    return r;
}
// Floats are compared exactly, so the character's own arithmetic has to agree with Expected to the
// last bit.
void ExpectMatrix(const VMatrix2D& actual, const VMatrix2D& expected, const char* what)
{
    EXPECT_EQ(actual.sx, expected.sx) << what;
    EXPECT_EQ(actual.shx, expected.shx) << what;
    EXPECT_EQ(actual.shy, expected.shy) << what;
    EXPECT_EQ(actual.sy, expected.sy) << what;
    EXPECT_EQ(actual.tx, expected.tx) << what;
    EXPECT_EQ(actual.ty, expected.ty) << what;
}
}

TEST_F(PropertiesTest, ScaleRotationAndWidthOfASkewedMatrixFollowTheClosedFormulas)
{
    VMatrix2D m0;
    m0.sx = 1.2f;
    m0.shx = 0.3f;
    m0.shy = -0.2f;
    m0.sy = 0.9f;
    m0.tx = 100;
    m0.ty = 50;
    // The matrix's own angle in degrees. Passed to Expected, it makes d practically zero, leaving
    // a pure change of scale.
    const double angle = double(m0.RotationAngle()) * 180.0 / 3.14159265358979323846;
    const double sx = double(m0.ScaleX());
    const double sy = double(m0.ScaleY());

    TestScriptCharacter* c = Clip();
    c->SetMatrix(m0);
    ASSERT_TRUE(c->SetProperty(kQvxMemberXScale, VASVariant(150.0), false));
    // The x ratio is the new percentage over the one the matrix started with. The y ratio is a
    // value divided by itself, so 1: writing _xscale must leave the y column's scale alone.
    const VMatrix2D afterScale = Expected(m0, angle, 150.0 / (sx * 100.0), (sy * 100.0) / (sy * 100.0));
    ExpectMatrix(c->GetMatrix(), afterScale, "_xscale 150");

    // Writing again starts from the same kept matrix: nothing drifts.
    for (int i = 0; i < 5; ++i)
    {
        // If each write scaled the current matrix instead, ten roundings to float could add up and
        // break the exact comparison below.
        c->SetProperty(kQvxMemberXScale, VASVariant(80.0), false);
        c->SetProperty(kQvxMemberXScale, VASVariant(150.0), false);
    }
    ExpectMatrix(c->GetMatrix(), afterScale, "_xscale 80 and 150 five times");

    ASSERT_TRUE(c->SetProperty(kQvxMemberRotation, VASVariant(30.0), false));
    // The x ratio from the earlier _xscale is still here: setting the rotation replaces only the
    // angle and keeps the stored scale.
    const VMatrix2D afterRotation = Expected(m0, 30.0, 150.0 / (sx * 100.0), 1.0);
    ExpectMatrix(c->GetMatrix(), afterRotation, "_rotation 30");

    // _width: measured under M turned by d, so the stored rotation shows.
    ASSERT_TRUE(c->SetProperty(kQvxMemberWidth, VASVariant(40.0), false));
    const double d = 30.0 * 3.14159265358979323846 / 180.0 - double(m0.RotationAngle());
    VMatrix2D turn;
    turn.sx = float(std::cos(d));
    turn.shx = -float(std::sin(d));
    turn.shy = float(std::sin(d));
    turn.sy = float(std::cos(d));
    // Starts from m0 and not from the clip's current matrix, so the 150 percent set earlier plays
    // no part in the measured width.
    VMatrix2D r = m0;
    r.MultiplyLeft(turn);
    VRectF bounds;
    r.TransformRectBounds(bounds, kBox);
    // 40 pixels are 800 twips, divided by the width of the turned box in twips. The result is
    // relative to m0, so it replaces the earlier x scale instead of multiplying it.
    const double k = 40.0 * 20.0 / (double(bounds.right) - double(bounds.left));
    ExpectMatrix(c->GetMatrix(), Expected(m0, 30.0, std::fabs(k), 1.0), "_width 40");
    EXPECT_EQ(c->GetKeptTransformParts()->xScale, std::fabs(sx * k * 100.0));
    VASVariant read;
    ASSERT_TRUE(c->GetProperty(kQvxMemberRotation, &read, false));
    // Exactly 30 comes back because the kept part is read; an angle worked out again from the
    // float matrix could be slightly off.
    EXPECT_EQ(read.GetNumber(), 30.0);
}

TEST_F(PropertiesTest, TargetOfTheRootMovieIsEmptyAndOfItsGrandchildTheSlashPath)
{
    TestScriptCharacter* a = ScriptCharacterTest::Make(level0, kBox, kVASObjectSprite, "a");
    TestScriptCharacter* b = ScriptCharacterTest::Make(a, kBox, kVASObjectSprite, "b");
    VASVariant read;
    ASSERT_TRUE(level0->GetProperty(kQvxMemberTarget, &read, false));
    EXPECT_TRUE(read.GetAtom() == "");
    ASSERT_TRUE(b->GetProperty(kQvxMemberTarget, &read, false));
    // The level adds nothing to the path: its own target is empty, so its child is "/a" and the
    // grandchild "/a/b".
    EXPECT_TRUE(read.GetAtom() == "/a/b");
    // The read is handled even though there is no parent, and the answer is the value undefined.
    ASSERT_TRUE(level0->GetProperty(kQvxMemberParent, &read, false));
    EXPECT_TRUE(read.IsUndefined()) << "a level has no parent";
}

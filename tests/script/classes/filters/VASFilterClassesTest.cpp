// The script filter classes of flash.filters: property conversions, defaults, the colour
// matrix, clone, the filter objects made for the display list, and constructors that a
// script replaced.

#include <cmath>
#include <string>
#include <vector>

#include "player/QvxScriptCharacter.h"
#include "render/QvxFilterDesc.h"
#include "script/classes/filters/VASBitmapFilterConstructor.h"
#include "script/classes/filters/VASBitmapFilterInstance.h"
#include "script/vm/VASClassServices.h"
#include "tests/script/classes/GeomScriptFixture.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/headless/HeadlessHost.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
// Runs small scripts against the flash.filters classes and compares what they print with the
// native filter description behind each object. The first fixture declares the classes on a
// package; its tests write properties, call constructors and clone, then read the description
// through DescOf. Others go the opposite way, building a description natively and turning it into
// a script object with VAS_CreateFilterObject. The last part writes a whole movie with filter
// records on placed clips, plays its first step in a headless host and compares the traces.
// Expected texts for floats come from the same number formatter the scripts use.
constexpr double kPi = 3.14159265358979323846;

// The text a script prints for a float widened to a number.
std::string FloatText(float value)
{
    char buffer[32];
    // 0.1f widened to double is not the double 0.1, so a literal "0.1" would be the wrong
    // expectation; formatting the widened float gives the text a script sees.
    return VAS_NumberToString(double(value), buffer, sizeof buffer, 10);
}

// The same for the float of an alpha byte (byte / 255 in single precision).
std::string AlphaText(uint32_t byte)
{
    // The division must stay in single precision to give the same digits: byte 127 is 127.0f /
    // 255.0f, about 0.498, and not the 0.5 a script wrote.
    return FloatText(float(byte) / 255.0f);
}
}  // namespace

// The geometry fixture with the filter classes declared on flash.filters.
class VASFilterClassesTest : public GeomScriptTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the package below is made with its context,
        // global object and object prototype.
        GeomScriptTest::SetUp();
        const VASLookupContext& lookup = ctx.GetLookup();
        VASScriptObject* package = Runtime().MakePackage(global, lookup, objectPrototype, "flash.filters");
        ASSERT_NE(package, nullptr);
        // BitmapFilter is declared along with the concrete classes because their prototypes chain
        // to its prototype.
        for (uint32_t id : {kVASBuiltinBitmapFilter, kVASBuiltinDropShadowFilter, kVASBuiltinGlowFilter,
                            kVASBuiltinBlurFilter, kVASBuiltinBevelFilter, kVASBuiltinColorMatrixFilter})
            Runtime().DeclareLazyClass(lookup, package, id, VAS_GetBuiltinClassFactory(id));
    }

    // A variable of level 0 (where the scripts' names live) as an object, or null.
    VASScriptObject* Var(const char* name)
    {
        // Callers do not release the pointer they get: the level 0 variable still refers to the
        // object. A pointer kept across a script that reassigns the variable must be fetched
        // again.
        VASVariant value;
        if (!level0->GetMember(ctx, Atom(name), &value) || value.GetType() != kVASTypeObject)
            return nullptr;
        return value.GetObject();
    }

    // The description the player reads from a filter object.
    bool DescOf(const char* name, QvxFilterDesc* out)
    {
        VASScriptObject* object = Var(name);
        // A missing variable, a value that is not an object and an object without a description
        // all answer false.
        return object && QvxScriptCharacter::ReadFilterDesc(object, out);
    }
};

TEST_F(VASFilterClassesTest, PropertyWritesReadBackInTheDescriptionsOwnForm)
{
    struct Row
    {
        const char* filterClass;
        const char* property;
        const char* written;
        std::string readBack;
    };
    // Angles are kept as 16-bit tenths of a degree and distances as 16-bit twentieths of a pixel.
    // So 3277 becomes 32770, wraps to -32766 and reads as -3276; distance 1639 becomes 32780,
    // wraps to -32756 and reads as -1637. Alpha -0.5 gives -127, whose low byte is 129. Blur
    // quality 70000 keeps its low 16 bits, 4464, while 98304 leaves 32768 and reads as -32768. The
    // type name is case-sensitive, so 'INNER' leaves the bevel outer.
    const Row rows[] = {
        {"DropShadowFilter", "alpha", "0.5", AlphaText(127)},        // 127.5 truncated
        {"DropShadowFilter", "alpha", "1.5", AlphaText(382 & 255)},  // low 8 bits of 382
        {"DropShadowFilter", "alpha", "-0.5", AlphaText(uint32_t(-127) & 255)},
        {"DropShadowFilter", "angle", "45.9", "45"},
        {"DropShadowFilter", "angle", "-45.9", "-45"},
        {"DropShadowFilter", "angle", "3277", std::to_string(int16_t(32770) / 10)},  // 16-bit wrap
        {"DropShadowFilter", "distance", "2.5", "2"},
        {"DropShadowFilter", "distance", "1639", std::to_string(int16_t(32780) / 20)},
        {"DropShadowFilter", "color", "305419896", std::to_string(0x345678)},  // 0x12345678
        {"DropShadowFilter", "blurX", "-3", "-3"},
        {"DropShadowFilter", "blurY", "0.1", FloatText(0.1f)},
        {"DropShadowFilter", "strength", "1000", "1000"},
        {"DropShadowFilter", "quality", "3.9", "3"},
        {"DropShadowFilter", "knockout", "1", "true"},
        {"DropShadowFilter", "hideObject", "'x'", "true"},
        {"DropShadowFilter", "inner", "0", "false"},
        {"GlowFilter", "quality", "70000", "70000"},
        {"GlowFilter", "inner", "true", "true"},
        {"BlurFilter", "quality", "70000", std::to_string(70000 & 0xFFFF)},
        {"BlurFilter", "quality", "98304", std::to_string(int16_t(98304 & 0xFFFF))},  // sign-extended
        {"BevelFilter", "type", "'INNER'", "outer"},
        {"BevelFilter", "type", "'inner'", "inner"},
        {"BevelFilter", "shadowAlpha", "0.25", AlphaText(63)},
        {"BevelFilter", "highlightColor", "-1", std::to_string(0xFFFFFF)},
        {"BevelFilter", "distance", "7", "7"},
        {"ColorMatrixFilter", "blurX", "9", "5"},  // read from the description, written plainly
    };
    for (const Row& row : rows)
    {
        // Write and read happen in one script, whose last expression is the value Run returns. A
        // new filter for each row keeps earlier writes out of the result.
        const std::string f = std::string("f = new flash.filters.") + row.filterClass + "(); f." + row.property;
        EXPECT_EQ(Run(f + " = " + row.written + "; f." + row.property), row.readBack)
            << row.filterClass << "." << row.property << " = " << row.written;
    }
}

TEST_F(VASFilterClassesTest, ColourWriteKeepsThePreviousAlpha)
{
    // 4278190335 is 0xFF0000FF. Its top byte is ignored, so the colour reads 255 and the alpha
    // byte stays at the 127 that 0.5 gave, making 0x7F0000FF in the description.
    EXPECT_EQ(Run("f = new flash.filters.GlowFilter(); f.alpha = 0.5; f.color = 4278190335; trace(f.color); f.alpha"),
              "255|" + AlphaText(127));
    QvxFilterDesc desc;
    ASSERT_TRUE(DescOf("f", &desc));
    EXPECT_EQ(desc.color, 0x7F0000FFu);
}

TEST_F(VASFilterClassesTest, AngleAndDistanceWritesMoveTheShadowOffset)
{
    // Distance is written last, so the offset it produces has to use the angle stored just before:
    // 10 pixels at 90 degrees is (0, 10).
    Run("f = new flash.filters.DropShadowFilter(); f.angle = 90; f.distance = 10");
    QvxFilterDesc desc;
    ASSERT_TRUE(DescOf("f", &desc));
    EXPECT_EQ(desc.angle, 900);
    EXPECT_EQ(desc.distance, 200);
    // A tolerance is needed because the cosine of a rounded 90 degrees is not exactly zero.
    EXPECT_NEAR(desc.offsetX, 0.0f, 1e-5f);
    EXPECT_NEAR(desc.offsetY, 10.0f, 1e-5f);
}

TEST_F(VASFilterClassesTest, ConstructorsStartFromTheClassDefaults)
{
    // 255 / 255 is exactly 1, so this is the text of a fully opaque alpha.
    const std::string one = AlphaText(255);
    RunRows({
        {"f = new flash.filters.DropShadowFilter(); trace(f.distance); trace(f.angle); trace(f.color); "
         "trace(f.alpha); trace(f.blurX); trace(f.blurY); trace(f.strength); trace(f.quality); trace(f.inner); "
         "trace(f.knockout); f.hideObject",
         "4|45|0|" + one + "|4|4|1|1|false|false|false"},
        {"f = new flash.filters.GlowFilter(); trace(f.color); trace(f.alpha); trace(f.blurX); trace(f.blurY); "
         "trace(f.strength); trace(f.quality); trace(f.inner); f.knockout",
         std::to_string(0xFF0000) + "|" + one + "|6|6|2|1|false|false"},
        {"f = new flash.filters.BlurFilter(); trace(f.blurX); trace(f.blurY); f.quality", "4|4|1"},
        // The bevel's "inner" is a placeholder only: it reads through the plain object.
        {"f = new flash.filters.BevelFilter(); trace(f.distance); trace(f.angle); trace(f.highlightColor); "
         "trace(f.highlightAlpha); trace(f.shadowColor); trace(f.shadowAlpha); trace(f.blurX); trace(f.strength); "
         "trace(f.quality); trace(f.type); trace(f.knockout); f.inner",
         "4|45|0|" + one + "|" + std::to_string(0xFFFFFF) + "|" + one + "|4|1|1|outer|false|undefined"},
        {"f = new flash.filters.ColorMatrixFilter(); trace(f.blurX); trace(f.blurY); trace(f.strength); "
         "trace(f.quality); trace(f.color); trace(f.inner); trace(f.knockout); f.matrix",
         "5|5|1|1|0|false|false|1,0,0,0,0,0,1,0,0,0,0,0,1,0,0,0,0,0,1,0"},
    });

    // Four pixels at 45 degrees.
    Run("f = new flash.filters.DropShadowFilter()");
    QvxFilterDesc desc;
    ASSERT_TRUE(DescOf("f", &desc));
    // 4 * cos(45 degrees) is about 2.828, and the sine is the same, so one value serves both axes.
    const float offset = float(4.0 * std::cos(kPi / 4));
    EXPECT_NEAR(desc.offsetX, offset, 1e-5f);
    EXPECT_NEAR(desc.offsetY, offset, 1e-5f);
    EXPECT_EQ(desc.Kind(), kQvxFilterDropShadow);
    // Comparing the whole word also shows that the inner and knockout flags start clear.
    EXPECT_EQ(desc.renderFlags, uint32_t(kQvxFilterRenderColored));
    // What no constructor sets has defined values: zero and the identity matrix.
    Run("f = new flash.filters.BlurFilter()");
    // desc still holds the shadow's nonzero angle and distance here, so the zeros below can only
    // come from this read.
    ASSERT_TRUE(DescOf("f", &desc));
    EXPECT_EQ(desc.angle, 0);
    EXPECT_EQ(desc.distance, 0);
    EXPECT_EQ(desc.highlightColor, 0u);
    // The default colour is opaque black: alpha FF over a zero colour.
    EXPECT_EQ(desc.color, 0xFF000000u);
    EXPECT_EQ(desc.renderFlags, uint32_t(kQvxFilterRenderBlur));
    EXPECT_EQ(desc.colorMatrix[0], 1.0f);
    EXPECT_EQ(desc.colorMatrix[16], 0.0f);
}

TEST_F(VASFilterClassesTest, ConstructorArgumentsApplyInOrderUntilTheFirstMissingOne)
{
    // Arguments are positional, and a property whose argument is missing keeps its class default:
    // GlowFilter(65280, 1, 3) sets blurX to 3 and leaves blurY at 6. The same rule resets a filter
    // when the constructor is called on it with one argument: distance becomes 10 while blurX and
    // strength fall back to 4 and 1.
    RunRows({
        {"f = new flash.filters.DropShadowFilter(10, 90, 255, 0.5); trace(f.distance); trace(f.angle); "
         "trace(f.color); trace(f.alpha); f.blurX",
         "10|90|255|" + AlphaText(127) + "|4"},
        {"f = new flash.filters.DropShadowFilter(1, 2, 3, 1, 5, 6, 7, 8, true, true, true); trace(f.blurY); "
         "trace(f.strength); trace(f.quality); trace(f.inner); trace(f.knockout); f.hideObject",
         "6|7|8|true|true|true"},
        {"f = new flash.filters.GlowFilter(65280, 1, 3); trace(f.color); trace(f.blurX); f.blurY", "65280|3|6"},
        // The constructor keeps the whole 32-bit quality; only the property cuts it.
        {"new flash.filters.BlurFilter(2, 2, 70000).quality", "70000"},
        {"f = new flash.filters.BevelFilter(5, 30, 1118481, 1, 2236962, 0.5, 1, 2, 3, 2, 'inner', true); "
         "trace(f.distance); trace(f.angle); trace(f.highlightColor); trace(f.shadowColor); trace(f.shadowAlpha); "
         "trace(f.blurY); trace(f.strength); trace(f.quality); trace(f.type); f.knockout",
         "5|30|1118481|2236962|" + AlphaText(127) + "|2|3|2|inner|true"},
        // Called on an existing filter, the constructor resets it to the defaults.
        {"f = new flash.filters.DropShadowFilter(); f.blurX = 9; f.strength = 3; "
         "flash.filters.DropShadowFilter.call(f, 10); trace(f.blurX); trace(f.strength); f.distance",
         "4|1|10"},
    });
}

TEST_F(VASFilterClassesTest, PropertyNamesEnumerateAsPlaceholdersWithClone)
{
    struct Row
    {
        const char* filterClass;
        const char* names;
    };
    // The names are listed alphabetically. A property can work without being listed: the bevel's
    // angle and distance read normally but do not enumerate, and the colour matrix lists none of
    // the blur properties it answers.
    const Row rows[] = {
        {"DropShadowFilter", "alpha,angle,blurX,blurY,clone,color,distance,hideObject,inner,knockout,quality,strength"},
        {"GlowFilter", "alpha,blurX,blurY,clone,color,inner,knockout,quality,strength"},
        {"BlurFilter", "blurX,blurY,clone,quality"},
        {"BevelFilter", "blurX,blurY,clone,highlightAlpha,highlightColor,inner,knockout,quality,shadowAlpha,"
                        "shadowColor,strength,type"},
        {"ColorMatrixFilter", "clone,matrix"},
    };
    for (const Row& row : rows)
    {
        Run(std::string("f = new flash.filters.") + row.filterClass + "()");
        // Fetched again in every pass, because the script has just put a new object in "f".
        VASScriptObject* f = Var("f");
        ASSERT_NE(f, nullptr) << row.filterClass;
        EXPECT_EQ(EnumeratedNames(ctx, f), row.names) << row.filterClass;
    }
}

TEST_F(VASFilterClassesTest, ColorMatrixIsTwentyNumbersInScriptOrder)
{
    // Four rows of five numbers: four multipliers and then the offset. The spaces only separate
    // the rows for the reader.
    const char* identity = "[1,0,0,0,0, 0,1,0,0,0, 0,0,1,0,0, 0,0,0,1,0]";
    // Assigning a matrix overwrites as many entries as the array has, up to twenty, and leaves the
    // rest: a single [7] changes entry 0 only. Values that are not real arrays are ignored, even
    // when they have a length or inherit from Array.prototype.
    RunRows({
        {std::string("c = new flash.filters.ColorMatrixFilter(") + identity + "); c.matrix",
         "1,0,0,0,0,0,1,0,0,0,0,0,1,0,0,0,0,0,1,0"},
        // Five entries change the first row only.
        {std::string("c = new flash.filters.ColorMatrixFilter(") + identity + "); c.matrix = [2,3,4,5,6]; c.matrix",
         "2,3,4,5,6,0,1,0,0,0,0,0,1,0,0,0,0,0,1,0"},
        // Twenty-five entries: the last five are ignored.
        {"c = new flash.filters.ColorMatrixFilter(); c.matrix = [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,"
         "19,20,21,22,23,24,25]; c.matrix",
         "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20"},
        // Entries are floats.
        {"c = new flash.filters.ColorMatrixFilter([0.1]); c.matrix[0]", FloatText(0.1f)},
        // A string, a plain object or an object that only inherits from Array changes nothing.
        {"c = new flash.filters.ColorMatrixFilter([7]); c.matrix = '1,2,3'; c.matrix = {length: 20}; "
         "o = {}; o.__proto__ = Array.prototype; c.matrix = o; c.matrix[0]",
         "7"},
        // The array read is a copy.
        {"c = new flash.filters.ColorMatrixFilter([7]); m = c.matrix; m[0] = 2; trace(m[0]); c.matrix[0]", "2|7"},
        // A hole converts as undefined does: NaN from SWF 7 on.
        {"c = new flash.filters.ColorMatrixFilter(); a = new Array(); a[2] = 9; c.matrix = a; trace(c.matrix[0]); "
         "c.matrix[2]",
         "NaN|9"},
        {"c = new flash.filters.ColorMatrixFilter(); c.blurX = 9; trace(c.blurX); c.strength = 4; c.strength", "5|1"},
    });

    // Script entry 4 (the red offset) is description entry 16, stored as given.
    Run("c = new flash.filters.ColorMatrixFilter([1,0,0,0,255]); trace(c.matrix[4])");
    // A script row ends with its offset, but the description holds the red offset at index 16, so
    // the entries are reordered on the way in and back again when read. A straight copy would
    // leave 255 at index 4.
    QvxFilterDesc desc;
    ASSERT_TRUE(DescOf("c", &desc));
    // The property does not scale offsets. A filter record in a movie differs: there 255 is read
    // as 1.
    EXPECT_EQ(desc.colorMatrix[16], 255.0f);
    EXPECT_EQ(desc.colorMatrix[3], 0.0f);
    EXPECT_EQ(desc.Kind(), kQvxFilterColorMatrix);
}

TEST_F(VASFilterClassesTest, CloneCopiesTheDescriptionIntoAnIndependentObject)
{
    // Each row changes one of the two objects after cloning and reads the other, so a shared
    // description would show up as a changed value.
    RunRows({
        {"f = new flash.filters.BevelFilter(3, 60); f.type = 'inner'; c = f.clone(); trace(c.distance); "
         "trace(c.angle); trace(c.type); c.distance = 9; trace(f.distance); c === f",
         "3|60|inner|3|false"},
        {"f = new flash.filters.ColorMatrixFilter([5]); c = f.clone(); c.matrix = [6]; trace(f.matrix[0]); "
         "c.matrix[0]",
         "5|6"},
        // A prototype carries a description too: writes change it, clone copies it.
        {"p = flash.filters.GlowFilter.prototype; p.blurX = 7; trace(p.blurX); p.clone().blurX", "undefined|7"},
    });
    Run("f = new flash.filters.BlurFilter(2, 3); c = f.clone()");
    // Blur sizes 2 and 3 differ from the default 4, so equal values prove a copy and not a second
    // default object.
    QvxFilterDesc original, clone;
    ASSERT_TRUE(DescOf("f", &original));
    ASSERT_TRUE(DescOf("c", &clone));
    // The filter classes have consecutive type numbers after the base type 37; blur is the third,
    // so 40.
    EXPECT_EQ(Var("c")->GetObjectType(), int(kVASObjectBitmapFilter + 3));
    EXPECT_EQ(clone.blurY, original.blurY);
    EXPECT_EQ(clone.kindFlags, original.kindFlags);
    EXPECT_EQ(clone.renderFlags, original.renderFlags);
}

TEST_F(VASFilterClassesTest, CloneOnAnotherClassLogsTheThisErrorAndAnswersUndefined)
{
    // Being a filter is not enough: clone accepts only objects of its own class, and a glow filter
    // is refused by the drop shadow's clone.
    EXPECT_EQ(Run("flash.filters.DropShadowFilter.prototype.clone.call(new flash.filters.GlowFilter())"),
              "undefined");
    const std::vector<std::string> errors = ScriptErrors();
    // Stops the test when the list is empty, as the next check indexes its first entry.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Error: Null or invalid 'this' is used for a method of DropShadowFilter class.\n");
}

TEST_F(VASFilterClassesTest, CloneAttributesLetItEnumerateOnThePrototype)
{
    Run("p = flash.filters.DropShadowFilter.prototype");
    VASScriptObject* prototype = Var("p");
    ASSERT_NE(prototype, nullptr);
    VASVariant clone;
    ASSERT_TRUE(prototype->FindMember(ctx.GetLookup(), Atom("clone"), &clone));
    // Zero attributes mean the DontEnum bit is clear, which is why "clone" appears among the
    // enumerated names.
    EXPECT_EQ(clone.GetAttributes(), 0u);
    // The prototype is itself a filter object with its class's type, so it carries a description
    // of its own.
    EXPECT_EQ(prototype->GetObjectType(), int(kVASBuiltinDropShadowFilter));
    // Its prototype is BitmapFilter's, a filter object of type 37.
    EXPECT_EQ(prototype->GetPrototype(), Runtime().GetPrototype(kVASBuiltinBitmapFilter));
    EXPECT_EQ(Runtime().GetPrototype(kVASBuiltinBitmapFilter)->GetObjectType(), int(kVASObjectBitmapFilter));
}

// A script can put anything in place of a published filter constructor. The copy of a
// description then must never land in an object of another kind: each case makes a real
// filter of the class (the sanitizers report any write past a smaller object).
TEST_F(VASFilterClassesTest, ReplacedConstructorsStillGiveFiltersOfTheClass)
{
    // Covers constructors that make other kinds of object, a sibling filter class, the base class,
    // which makes no instance, and a value that cannot be called.
    const char* replacements[] = {"Object", "Array", "flash.filters.DropShadowFilter", "flash.filters.BitmapFilter",
                                  "5"};
    for (const char* replacement : replacements)
    {
        // The real constructor is saved in "keep" and put back within the same script, so only
        // clone runs with the replacement in place. "keep" stays set for the second half of the
        // loop.
        Run("g = new flash.filters.GlowFilter(); g.blurX = 3; keep = flash.filters.GlowFilter; "
            "flash.filters.GlowFilter = " +
            std::string(replacement) + "; c = g.clone(); flash.filters.GlowFilter = keep");
        VASScriptObject* c = Var("c");
        ASSERT_NE(c, nullptr) << replacement;
        EXPECT_EQ(c->GetObjectType(), int(kVASBuiltinGlowFilter)) << replacement;
        // 3 is the value set on the original; a clone that missed the copy would read the glow
        // default of 6.
        EXPECT_EQ(Run("c.blurX"), "3") << replacement;

        // The same for the display list's filter objects.
        Run("flash.filters.GlowFilter = " + std::string(replacement));
        // The kind must be set by hand, since it decides which class the object gets. A blur of 12
        // again differs from the default 6.
        QvxFilterDesc glow;
        glow.kindFlags = kQvxFilterGlow;
        glow.blurX = 12.0f;
        VASScriptObject* made = VAS_CreateFilterObject(ctx, glow);
        ASSERT_NE(made, nullptr) << replacement;
        EXPECT_EQ(made->GetObjectType(), int(kVASBuiltinGlowFilter)) << replacement;
        QvxFilterDesc read;
        ASSERT_TRUE(QvxScriptCharacter::ReadFilterDesc(made, &read));
        EXPECT_EQ(read.blurX, 12.0f);
        // The object was made for the test and no script variable refers to it, so its reference
        // is given up here.
        made->ReleaseChecked();
        // Without this the next pass would build its first filter from the replacement and save
        // that in "keep" as if it were the real constructor.
        Run("flash.filters.GlowFilter = keep");
    }
}

TEST_F(VASFilterClassesTest, CreateFilterObjectMakesOneObjectPerKindWithClasses)
{
    struct Row
    {
        uint8_t kind;
        int objectType;  // 0: none
    };
    // The gradient and convolution kinds have no script class, so the answer for them is null and
    // not an object of some similar class.
    const Row rows[] = {
        {kQvxFilterDropShadow, kVASBuiltinDropShadowFilter}, {kQvxFilterBlur, kVASBuiltinBlurFilter},
        {kQvxFilterGlow, kVASBuiltinGlowFilter},             {kQvxFilterBevel, kVASBuiltinBevelFilter},
        {kQvxFilterGradientGlow, 0},                         {kQvxFilterConvolution, 0},
        {kQvxFilterColorMatrix, kVASBuiltinColorMatrixFilter}, {kQvxFilterGradientBevel, 0},
    };
    for (const Row& row : rows)
    {
        QvxFilterDesc desc;
        // The kind shares its byte with flag bits such as knockout. The cast is needed because the
        // OR of the two is an int.
        desc.kindFlags = uint8_t(row.kind | kQvxFilterKnockout);
        desc.renderFlags = kQvxFilterRenderKnockout | kQvxFilterRenderInner;
        // These are stored units: 123 is 12.3 degrees and 45 is 2.25 pixels. The values differ
        // from the class defaults, so a field left out of the copy fails its comparison below.
        desc.angle = 123;
        desc.distance = 45;
        desc.blurX = 2.5f;
        desc.blurY = 7.0f;
        desc.passes = 3;
        desc.color = 0x80102030u;
        desc.highlightColor = 0x40506070u;
        desc.strength = 1.5f;
        // Does not match the angle and distance above, which would give about 2.2. Reading 1.25
        // back shows the offset is copied and not recomputed.
        desc.offsetX = 1.25f;
        desc.colorMatrix[16] = 0.5f;
        // Both ways in: on a run context, and with the runtime alone.
        VASScriptObject* objects[2] = {VAS_CreateFilterObject(ctx, desc), VAS_CreateFilterObject(&Runtime(), desc)};
        for (VASScriptObject* object : objects)
        {
            // A kind without a class must give null by both ways in, so the check sits inside the
            // loop over the two results.
            if (!row.objectType)
            {
                EXPECT_EQ(object, nullptr) << int(row.kind);
                continue;
            }
            ASSERT_NE(object, nullptr) << int(row.kind);
            EXPECT_EQ(object->GetObjectType(), row.objectType);
            // The whole description replaces the constructor's defaults.
            QvxFilterDesc read;
            ASSERT_TRUE(QvxScriptCharacter::ReadFilterDesc(object, &read));
            EXPECT_EQ(read.kindFlags, desc.kindFlags);
            EXPECT_EQ(read.renderFlags, desc.renderFlags);
            EXPECT_EQ(read.angle, desc.angle);
            EXPECT_EQ(read.distance, desc.distance);
            EXPECT_EQ(read.blurX, desc.blurX);
            EXPECT_EQ(read.blurY, desc.blurY);
            EXPECT_EQ(read.passes, desc.passes);
            EXPECT_EQ(read.color, desc.color);
            EXPECT_EQ(read.highlightColor, desc.highlightColor);
            EXPECT_EQ(read.strength, desc.strength);
            EXPECT_EQ(read.offsetX, desc.offsetX);
            EXPECT_EQ(read.colorMatrix[16], desc.colorMatrix[16]);
            // Reads the value once more as a script would, through the property. All five classes
            // answer blurY, and 7 is exact as a float, so a plain comparison works.
            VASVariant blurY;
            object->GetMember(ctx, Atom("blurY"), &blurY);
            EXPECT_EQ(blurY.ToNumber(ctx), 7.0) << int(row.kind);
            object->ReleaseChecked();
        }
    }
}

TEST_F(VASFilterClassesTest, OnlyFilterObjectsCarryADescription)
{
    // The base prototype "b" counts as a filter object although it belongs to no concrete class;
    // the plain object and the array do not.
    Run("o = {}; a = [1]; b = flash.filters.BitmapFilter.prototype; f = new flash.filters.BlurFilter()");
    QvxFilterDesc desc;
    EXPECT_FALSE(DescOf("o", &desc));
    EXPECT_FALSE(DescOf("a", &desc));
    EXPECT_TRUE(DescOf("b", &desc));
    EXPECT_TRUE(DescOf("f", &desc));
    // BitmapFilter makes no instance of its own.
    EXPECT_EQ(Run("flash.filters.BitmapFilter()"), "undefined");
}

// --- Filters of placed clips -----------------------------------------------------------

namespace
{
// Writers of SWF filter records.
void Fixed(SwfWriter& w, double value)
{
    // Signed 16.16 fixed point, rounded to nearest: 3.5 is written as 229376 (0x00038000). Going
    // through int32_t gives negative values their two's complement bits.
    w.U32(uint32_t(int32_t(std::lround(value * 65536.0))));
}

// Writes the channels in record order, red first and alpha last, one byte each.
void Rgba(SwfWriter& w, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    for (uint8_t byte : {r, g, b, a})
        w.U8(byte);
}

// PlaceObject3 of character `id` at `depth` named `name`, with the filter list's bytes.
std::vector<uint8_t> PlaceWithFilters(uint16_t id, uint16_t depth, const std::string& name,
                                      const std::vector<uint8_t>& filterList)
{
    SwfWriter w;
    // Two flag bytes announce which fields follow. Only the fields flagged here may be written, in
    // this order: depth, character, name, filters. Setting another bit without its data would
    // shift everything after it.
    w.U8(0x02 | 0x20);  // character, name
    w.U8(0x01);         // filter list
    w.U16(depth);
    w.U16(id);
    w.String(name);
    // The bytes go in as they are, so they must already begin with the number of filters.
    w.Bytes(filterList);
    return w.Take();
}

// Compiles script source to the bytes of an action tag. A compile error is reported as a test
// failure but does not stop the caller.
std::vector<uint8_t> Script(const std::string& source)
{
    std::string error;
    GeomScript::A code = GeomScript::Compile(source, &error);
    EXPECT_EQ(error, "");
    return code.Bytes();
}
}  // namespace

class VASFilterMovieTest : public KernelTest
{
protected:
    void TearDown() override
    {
        // Closing here, ahead of the base tear-down, turns anything the movie left behind into a
        // failure of the test that ran it; an empty text means nothing was left.
        EXPECT_EQ(host.Close(), "") << "the movie left memory or atoms behind";
        KernelTest::TearDown();
    }

    // Members are destroyed in reverse order, so the host goes before the directory that holds its
    // movie.
    TempDir dir;
    HeadlessHost host;
};

// Each filter kind a placement carries reads back through "filters" with the tag's
// values; script filters assigned to "filters" are what the clip then carries.
TEST_F(VASFilterMovieTest, PlacedFiltersReadBackThroughTheFiltersProperty)
{
    SwfWriter list;
    // The count has to equal the number of records below: they carry no lengths, so a reader finds
    // each one only by parsing the one before it.
    list.U8(4);
    list.U8(kQvxFilterDropShadow);
    Rgba(list, 0x11, 0x22, 0x33, 0x80);
    Fixed(list, 3.5);       // blur x
    Fixed(list, 2.0);       // blur y
    // Records hold angles in radians while scripts see degrees, so this one is expected back as
    // 90.
    Fixed(list, kPi / 2);   // angle
    Fixed(list, 5.0);       // distance
    // Strength is 8.8 fixed point: 0x0200 is 2, and the glow's 0x0180 further down is 1.5.
    list.U16(0x0200);       // strength 2
    list.U8(0x40 | 0x20 | 3);  // knockout, composite source, 3 passes
    list.U8(kQvxFilterBlur);
    Fixed(list, 4.0);
    Fixed(list, 6.0);
    // The blur record keeps its passes in the upper five bits, so 2 is written as 16; in the other
    // records here they are the low bits of the flag byte.
    list.U8(2 << 3);  // 2 passes
    list.U8(kQvxFilterGlow);
    Rgba(list, 0x00, 0xFF, 0x00, 0x40);
    Fixed(list, 8.0);
    Fixed(list, 8.0);
    list.U16(0x0180);          // strength 1.5
    list.U8(0x80 | 0x20 | 1);  // inner, composite source, 1 pass
    list.U8(kQvxFilterBevel);
    Rgba(list, 0x01, 0x02, 0x03, 0xFF);  // shadow
    Rgba(list, 0xF0, 0xF1, 0xF2, 0x80);  // highlight
    Fixed(list, 2.0);
    Fixed(list, 2.0);
    Fixed(list, 0.0);
    Fixed(list, 1.0);
    list.U16(0x0100);
    // The inner bit 0x80 is what the script reads as type "inner".
    list.U8(0x80 | 0x20 | 1);

    SwfWriter matrix;
    matrix.U8(1);
    matrix.U8(kQvxFilterColorMatrix);
    // Row by row as in a script. The fifth entry, the red offset of 255, is expected back as 1
    // after the reader divides it by 255.
    const float entries[20] = {0.5f, 0, 0, 0, 255, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    for (float entry : entries)
        matrix.Float(entry);

    SwfMovie movie;
    movie.version = 8;
    // An empty one-frame sprite is enough, since only the filters of its placements matter. Both
    // clips show character 1 and differ by depth and name.
    SwfTags empty;
    empty.ShowFrame();
    movie.tags.AddSprite(1, 1, empty);
    // Tag 70 is PlaceObject3, the placement tag that can carry filters, and tag 12 is DoAction.
    // Both come before ShowFrame, so the clips exist when the script of that frame runs.
    movie.tags.Add(70, PlaceWithFilters(1, 1, "a", list.Data()));
    movie.tags.Add(70, PlaceWithFilters(1, 2, "b", matrix.Data()));
    // The list ends with a bare expression whose value arrives as the last trace. Changing "u"
    // leaves the clip's blur at 4. In the assigned array the plain object is dropped, so the
    // length is 1 and blurY is the new filter's 3.
    movie.tags.Add(12, Script("f = a.filters; trace(f.length); d = f[0]; trace(d.distance); trace(d.angle); "
                              "trace(d.color); trace(d.alpha); trace(d.blurX); trace(d.blurY); trace(d.strength); "
                              "trace(d.quality); trace(d.knockout); trace(d.hideObject); trace(d.inner); "
                              "u = f[1]; trace(u.blurX); trace(u.blurY); trace(u.quality); "
                              "g = f[2]; trace(g.color); trace(g.alpha); trace(g.strength); trace(g.inner); "
                              "v = f[3]; trace(v.highlightColor); trace(v.highlightAlpha); trace(v.shadowColor); "
                              "trace(v.shadowAlpha); trace(v.distance); trace(v.type); "
                              "trace(b.filters.length); trace(b.filters[0].matrix); "
                              // A filter object is a copy: the clip changes when filters are assigned.
                              "u.blurX = 99; trace(a.filters[1].blurX); "
                              "a.filters = [new flash.filters.BlurFilter(2, 3, 1), {}]; trace(a.filters.length); "
                              "a.filters[0].blurY"));
    movie.tags.ShowFrame();
    movie.tags.End();
    ASSERT_TRUE(movie.WriteFile(dir / "filters.swf"));
    ASSERT_TRUE(host.Open(dir.Path(), "filters.swf")) << host.Error();

    // One entry per trace, in script order. The knockout flag gives the first "true"; the glow's
    // 0x40 alpha byte is 64 / 255.
    const std::vector<std::string> expected = {
        "4",
        // Drop shadow: distance and angle in pixels and degrees; 0x20 set: the object shows.
        "5", "90", std::to_string(0x112233), AlphaText(0x80), "3.5", "2", "2", "3", "true", "false", "false",
        // Blur.
        "4", "6", "2",
        // Glow.
        std::to_string(0x00FF00), AlphaText(0x40), "1.5", "true",
        // Bevel: the script's highlight is the record's shadow colour.
        std::to_string(0x010203), AlphaText(0xFF), std::to_string(0xF0F1F2), AlphaText(0x80), "1", "inner",
        // The colour matrix; the reader keeps offsets as fractions of 255.
        "1", "0.5,0,0,0,1,0,1,0,0,0,0,0,1,0,0,0,0,0,1,0",
        "4", "1", "3"};
    EXPECT_EQ(host.FirstStep().traces, expected);
    // The message is built only when the check fails, so front() is never called on an empty list.
    EXPECT_TRUE(host.FirstStep().errors.empty()) << host.FirstStep().errors.front();
}

// TextFormat: property assignment with presence bits and clamps, the constructor's
// arguments, the member sets of each SWF version, the formats copied in by text fields,
// and getTextExtent laid out in a movie with a font whose advances the test knows.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "script/classes/VASTextFormatInstance.h"
#include "script/classes/VASTextFormatPrototype.h"
#include "tests/player/MovieClipScript.h"
#include "tests/script/classes/ClassFixture.h"
#include "tests/support/swf/SwfFontWriter.h"

namespace
{
// Checks a TextFormat object from two sides: the member values a script reads back, and the
// character and paragraph formats the native code keeps behind them. The tests build a format,
// assign members or copy native formats in, then compare both sides, since a member can show the
// value as assigned while the format holds a clamped one. The SWF version and the extension state
// belong to the runtime context and must be set before a format is constructed, because the member
// set depends on them. The extent tests first call the metric arithmetic directly, then run a
// small movie whose script traces what getTextExtent returns.
class TextFormatTest : public ClassTest
{
protected:
    // The base set-up has to run first, because the class declaration below uses the inherited
    // context and global object.
    void SetUp() override
    {
        ClassTest::SetUp();
        Runtime().DeclareLazyClass(ctx.GetLookup(), global, kVASBuiltinTextFormat,
                                   VAS_GetBuiltinClassFactory(kVASBuiltinTextFormat));
    }

    // Switches the version that later lookups and constructions see. Call it before New, as a
    // format made under version 7 lacks the kerning and letterSpacing members that version 8 gives
    // it.
    void UseVersion(uint8_t version) { ctx.SetLookup(&Runtime(), version); }

    // The result refers to the object's own formats rather than to a snapshot. Tests may therefore
    // fetch it once, assign more members and still see the changes through it.
    VASTextFormats Formats(const VASVariant& object)
    {
        VASTextFormats formats;
        EXPECT_TRUE(VAS_GetTextFormats(object.ToScriptable(ctx), &formats));
        return formats;
    }

    // The own member names in sorted order.
    std::vector<std::string> OwnNames(const VASVariant& object)
    {
        // A local visitor that collects names and ignores values and attributes, so members
        // holding null are listed too.
        struct Names : VASMemberVisitor
        {
            std::vector<std::string> names;
            void Visit(const VASAtom& name, const VASVariant&, uint8_t) override { names.push_back(name.GetText()); }
        } names;
        object.ToScriptable(ctx)->VisitMembers(ctx.GetLookup(), names, kVASVisitNoPlaceholders, nullptr);
        // Sorting makes the comparison independent of visiting order, which means the expected
        // lists must be sorted as well.
        std::sort(names.names.begin(), names.names.end());
        return names.names;
    }
};

using Check = std::function<void(const QvxCharFormat&, const QvxParaFormat&)>;

// One assignment case. The earlier pairs are applied in order to a fresh format, then value is
// assigned to the named member. The member's text and the native formats are checked separately,
// since clamping shows in the formats but not in the member.
struct AssignRow
{
    // Names both the member assigned and the member read back.
    const char* name;
    std::vector<std::pair<const char*, VASVariant>> earlier;  // assigned first
    VASVariant value;
    const char* member;  // the member's text read back
    // Receives the character format and the paragraph format after the last assignment; a row
    // leaves unnamed the one it does not inspect.
    Check check;
};
}  // namespace

TEST_F(TextFormatTest, AssignmentsConvertClampAndWithdrawAttributes)
{
    UseVersion(8);
    // A default-constructed variant is undefined, while null has to be set explicitly. The rows
    // use both, as either one withdraws an attribute.
    VASVariant undefinedValue;
    VASVariant nullValue;
    nullValue.SetNull();
    // Rows with an empty earlier list start from an untouched format. The others first set the
    // attribute, so that a withdrawal has something to remove or a rejected value something to
    // leave alone.
    const std::vector<AssignRow> rows = {
        {"size", {}, Int(200), "200",
         [](const QvxCharFormat& c, const QvxParaFormat&) {
             EXPECT_TRUE(c.Has(QvxCharFormat::kHasSize));
             // Sizes are kept in twips, 20 to the point, so the cut size is 2540 while the member
             // still reads 200.
             EXPECT_EQ(c.GetFontSize(), 127 * 20) << "sizes above 127 points are cut to 127";
         }},
        {"size", {{"size", Int(12)}}, Int(-3), "-3",
         [](const QvxCharFormat& c, const QvxParaFormat&) {
             // The 240 comes from the earlier assignment of 12 points: 12 * 20. The member
             // nevertheless takes the new -3, so the two sides differ from here on.
             EXPECT_EQ(c.GetFontSize(), 240) << "a negative size leaves the format's size";
         }},
        {"leftMargin", {}, Int(-10), "-10",
         [](const QvxCharFormat&, const QvxParaFormat& p) {
             // A clamped value still counts as stated: the presence bit is set although the margin
             // ends up at 0.
             EXPECT_TRUE(p.Has(QvxParaFormat::kHasLeftMargin));
             EXPECT_EQ(p.GetLeftMargin(), 0);
         }},
        {"rightMargin", {}, Int(5000), "5000",
         [](const QvxCharFormat&, const QvxParaFormat& p) { EXPECT_EQ(p.GetRightMargin(), 720); }},
        {"indent", {}, Int(-1000), "-1000",
         [](const QvxCharFormat&, const QvxParaFormat& p) { EXPECT_EQ(p.GetIndent(), -720); }},
        {"leading", {}, Num(900.7), "900",
         [](const QvxCharFormat&, const QvxParaFormat& p) { EXPECT_EQ(p.GetLeading(), 720); }},
        {"blockIndent", {}, Int(-4), "-4",
         [](const QvxCharFormat&, const QvxParaFormat& p) {
             // As with the margins, a negative block indent becomes 0 and is present, which is
             // different from an indent that was never set.
             EXPECT_TRUE(p.Has(QvxParaFormat::kHasBlockIndent));
             EXPECT_EQ(p.GetBlockIndent(), 0);
         }},
        {"align", {{"align", Str("center")}}, Str("Center"), "null",
         [](const QvxCharFormat&, const QvxParaFormat& p) {
             // An unknown name withdraws the earlier "center" and turns the member to null, unlike
             // a negative size, which leaves the stored size in place.
             EXPECT_FALSE(p.Has(QvxParaFormat::kHasAlignment)) << "alignment names compare exactly";
         }},
        {"align", {}, Str("justify"), "justify",
         [](const QvxCharFormat&, const QvxParaFormat& p) {
             EXPECT_TRUE(p.Has(QvxParaFormat::kHasAlignment));
             EXPECT_EQ(p.GetAlignment(), QvxParaFormat::kJustify);
         }},
        {"color", {}, Int(-1), "4294967295",
         [](const QvxCharFormat& c, const QvxParaFormat&) {
             EXPECT_TRUE(c.Has(QvxCharFormat::kHasColor));
             // The member reads -1 as an unsigned 32-bit number, 4294967295. The format takes the
             // low 24 bits and keeps its initial alpha byte of FF.
             EXPECT_EQ(c.GetColor(), 0xFFFFFFFFu) << "RGB FFFFFF, the alpha byte as it was";
         }},
        {"color", {{"color", Int(0x123456)}}, undefinedValue, "null",
         [](const QvxCharFormat& c, const QvxParaFormat&) {
             EXPECT_FALSE(c.Has(QvxCharFormat::kHasColor));
             // Withdrawing the color also restores the initial opaque black, so nothing of
             // 0x123456 stays behind the cleared bit.
             EXPECT_EQ(c.GetColor(), 0xFF000000u);
         }},
        {"bold", {{"bold", VASVariant(true)}}, undefinedValue, "null",
         [](const QvxCharFormat& c, const QvxParaFormat&) {
             EXPECT_FALSE(c.Has(QvxCharFormat::kHasBold));
             // The value is reset along with the presence bit; code that reads IsBold without
             // asking Has must not see the earlier true.
             EXPECT_FALSE(c.IsBold());
         }},
        {"italic", {}, Str("yes"), "true",
         [](const QvxCharFormat& c, const QvxParaFormat&) { EXPECT_TRUE(c.IsItalic()); }},
        {"bullet", {{"bullet", VASVariant(true)}}, nullValue, "null",
         [](const QvxCharFormat&, const QvxParaFormat& p) {
             EXPECT_FALSE(p.Has(QvxParaFormat::kHasBullet));
             EXPECT_FALSE(p.IsBullet());
         }},
        {"font", {{"font", Str("Arial")}}, nullValue, "null",
         [](const QvxCharFormat& c, const QvxParaFormat&) {
             EXPECT_FALSE(c.Has(QvxCharFormat::kHasFontName));
             // A font name sets two bits, and both have to go when the name is withdrawn.
             EXPECT_FALSE(c.Has(QvxCharFormat::kSingleFontName));
         }},
        {"font", {}, Str("Verdana"), "Verdana",
         [](const QvxCharFormat& c, const QvxParaFormat&) {
             EXPECT_STREQ(c.GetFontName().ToCStr(), "Verdana");
         }},
        {"url", {{"url", Str("http://a")}}, nullValue, "null",
         [](const QvxCharFormat& c, const QvxParaFormat&) { EXPECT_FALSE(c.HasUrl()); }},
        {"letterSpacing", {}, Int(-800), "-800",
         [](const QvxCharFormat& c, const QvxParaFormat&) {
             // In twips the bound is -14400, while the member keeps the unclamped -800.
             EXPECT_EQ(c.GetLetterSpacing(), -720 * 20) << "clamped to -720 points, kept in twips";
         }},
        {"kerning", {}, Int(1), "true",
         [](const QvxCharFormat& c, const QvxParaFormat&) { EXPECT_TRUE(c.IsKerning()); }},
        {"target", {}, Str("_blank"), "_blank",
         [](const QvxCharFormat& c, const QvxParaFormat& p) {
             EXPECT_EQ(c.Presence(), 0) << "target changes no format";
             EXPECT_EQ(p.Flags(), 0);
         }},
    };
    for (const AssignRow& row : rows)
    {
        SCOPED_TRACE(std::string(row.name) + " = " + Text(row.value));
        // A new format for each row keeps the attributes of one case from reaching the next.
        VASVariant format = New("TextFormat");
        for (const auto& earlier : row.earlier)
            SetMember(format, earlier.first, earlier.second);
        SetMember(format, row.name, row.value);
        // Reads the converted value, for example "900" for 900.7 assigned to leading, where the
        // paragraph format holds 720.
        EXPECT_EQ(Text(Member(format, row.name)), row.member);
        const VASTextFormats formats = Formats(format);
        row.check(*formats.charFormat, *formats.paraFormat);
    }
}

TEST_F(TextFormatTest, TabStopsArrayIsRewrittenToTruncatedNumbers)
{
    VASVariant format = New("TextFormat");
    // The three elements cover an integer, a fraction to be truncated and a string to be
    // converted.
    VASVariant stops = Literal({Int(10), Num(20.7), Str("30")});
    SetMember(format, "tabStops", stops);
    // The script's own array is changed by the assignment: 20.7 has become 20 in place.
    EXPECT_EQ(Dump(stops), "10|20|30");
    VASArrayElements* elements = VAS_GetArrayElements(stops);
    ASSERT_NE(elements, nullptr);
    // The dump above prints the string "30" and the number 30 alike, so the element's type is
    // checked separately.
    EXPECT_TRUE(elements->Get(2)->IsNumber()) << "the string element becomes a number";
    EXPECT_EQ(Member(format, "tabStops").GetObject(), stops.GetObject()) << "the member is the array itself";
    uint32_t count = 0;
    const int32_t* got = Formats(format).paraFormat->GetTabStops(&count);
    // The count must be right before the next line uses it as the end of the range to copy.
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(std::vector<int32_t>(got, got + count), (std::vector<int32_t>{10, 20, 30}));

    // Anything but an Array is a plain member and changes no stops; null frees them.
    SetMember(format, "tabStops", Str("1,2"));
    EXPECT_TRUE(Formats(format).paraFormat->Has(QvxParaFormat::kHasTabStops));
    VASVariant nullValue;
    nullValue.SetNull();
    SetMember(format, "tabStops", nullValue);
    EXPECT_FALSE(Formats(format).paraFormat->Has(QvxParaFormat::kHasTabStops));
    // Clearing the presence bit is not enough; the stop array itself must be gone too.
    EXPECT_EQ(Formats(format).paraFormat->TabStopArray(), nullptr);
}

TEST_F(TextFormatTest, ConstructorAssignsItsArgumentsInOrderAndLeavesTheRestNull)
{
    // The arguments are font, size, color and bold, in that order.
    VASVariant format = New("TextFormat", {Str("Arial"), Int(12), Num(double(0xFF0000)), VASVariant(true)});
    const VASTextFormats formats = Formats(format);
    EXPECT_STREQ(formats.charFormat->GetFontName().ToCStr(), "Arial");
    EXPECT_EQ(formats.charFormat->GetFontSize(), 240);
    // The mask leaves the alpha byte out, since the argument supplies just the RGB part.
    EXPECT_EQ(formats.charFormat->GetColor() & 0xFFFFFFu, 0xFF0000u);
    EXPECT_TRUE(formats.charFormat->IsBold());
    // Comparing the whole mask also proves that the omitted arguments set no bits. The font name
    // accounts for two of the five.
    EXPECT_EQ(formats.charFormat->Presence(), QvxCharFormat::kHasFontName | QvxCharFormat::kSingleFontName |
                                                  QvxCharFormat::kHasSize | QvxCharFormat::kHasColor |
                                                  QvxCharFormat::kHasBold);
    // Omitted arguments leave members that exist and hold null, rather than undefined ones.
    for (const char* name : {"italic", "underline", "url", "target", "align", "leftMargin", "leading"})
        EXPECT_EQ(Member(format, name).GetType(), kVASTypeNull) << name;
    EXPECT_EQ(Text(Member(format, "size")), "12");

    // Called as a function it makes a new instance all the same.
    VASVariant called = CallClosure(Global("TextFormat").ToClosure(ctx), nullptr, {Str("Courier")});
    ASSERT_EQ(called.GetType(), kVASTypeObject);
    EXPECT_EQ(called.GetObject()->GetObjectType(), kVASObjectTextFormat);
    EXPECT_STREQ(Formats(called).charFormat->GetFontName().ToCStr(), "Courier");
}

TEST_F(TextFormatTest, MemberSetsFollowTheVersionAndTheExtensions)
{
    // Written in sorted order, because it is compared directly with the sorted result of OwnNames.
    const std::vector<std::string> swf7 = {"align",     "blockIndent", "bold",    "bullet",   "color",
                                           "font",      "indent",      "italic",  "leading",  "leftMargin",
                                           "rightMargin", "size",      "tabStops", "target",  "underline",
                                           "url"};
    std::vector<std::string> swf8 = swf7;
    swf8.push_back("kerning");
    swf8.push_back("letterSpacing");
    std::sort(swf8.begin(), swf8.end());
    std::vector<std::string> extended = swf8;
    extended.push_back("alpha");
    std::sort(extended.begin(), extended.end());
    struct Row
    {
        uint8_t version;
        bool extensions;
        // A reference to one of the vectors above, which must outlive the rows.
        const std::vector<std::string>& names;
    };
    const Row rows[] = {{7, false, swf7}, {8, false, swf8}, {8, true, extended}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.version) + (row.extensions ? " with extensions" : ""));
        UseVersion(row.version);
        // Set in each round before the construction, so that neither the version nor the extension
        // state of the previous row decides which members the new format gets.
        Runtime().SetExtensionState(row.extensions ? 1 : 0);
        VASVariant format = New("TextFormat");
        EXPECT_EQ(OwnNames(format), row.names);
        // Fetched before the assignments below and read again after them, which works because it
        // refers to the live formats.
        const VASTextFormats formats = Formats(format);
        EXPECT_EQ(formats.charFormat->Presence(), 0);
        EXPECT_EQ(formats.charFormat->GetColor(), 0xFF000000u);
        EXPECT_EQ(formats.paraFormat->Flags(), 0);
        // Below SWF 8 letterSpacing and kerning are plain members; alpha without the
        // extensions too.
        SetMember(format, "letterSpacing", Int(3));
        SetMember(format, "kerning", VASVariant(true));
        SetMember(format, "alpha", Int(50));
        // The same assignment sets a presence bit under version 8 and none under version 7, where
        // the name has no link to the format.
        EXPECT_EQ(formats.charFormat->Has(QvxCharFormat::kHasLetterSpacing), row.version >= 8);
        EXPECT_EQ(formats.charFormat->Has(QvxCharFormat::kHasKerning), row.version >= 8);
        EXPECT_EQ(formats.charFormat->Has(QvxCharFormat::kHasAlpha), row.extensions);
        if (row.extensions)
            EXPECT_EQ(formats.charFormat->GetAlpha(), 127) << "50 percent of 255, truncated";
    }
}

TEST_F(TextFormatTest, PrototypeAssignmentUpdatesThePrototypesOwnFormats)
{
    // The prototype is itself an object with formats, so Formats accepts it just like an instance.
    VASVariant prototype;
    ASSERT_TRUE(Global("TextFormat").ToObject(ctx)->GetMember(ctx, Atom("prototype"), &prototype));
    SetMember(prototype, "bold", VASVariant(true));
    EXPECT_TRUE(Formats(prototype).charFormat->IsBold());
    VASVariant format = New("TextFormat");
    EXPECT_FALSE(Formats(format).charFormat->Has(QvxCharFormat::kHasBold)) << "instances keep formats of their own";
}

TEST_F(TextFormatTest, FormatsCopiedInSetTheMembersTheyState)
{
    // Version 8 and the extensions are both needed here: the first for letterSpacing and kerning,
    // the second for alpha.
    UseVersion(8);
    Runtime().SetExtensionState(1);
    VASVariant format = New("TextFormat");
    // Borrowed from the variant, which has to stay alive while the pointer is used.
    VASTextFormatInstance* instance = static_cast<VASTextFormatInstance*>(format.GetObject());

    QvxCharFormat c(heap);
    // An explicit false is a stated attribute: bold must read "false" below, while the unstated
    // italic reads null.
    c.SetBold(false);
    c.SetFontSizeTwips(300);
    c.SetFontName("Verdana");
    // One native color feeds two members: the low 24 bits become color and the top byte becomes
    // alpha.
    c.SetColor(0x80123456u);
    c.SetLetterSpacingTwips(-40);
    c.SetUrl("");
    instance->SetCharFormat(ctx, c);
    QvxParaFormat p;
    p.SetAlignment(QvxParaFormat::kCenter);
    p.SetLeftMargin(7);
    // The count comes first, so that the indexes 0 and 1 set next lie within the array.
    p.SetTabStopsCount(2);
    p.SetTabStop(0, 5);
    p.SetTabStop(1, 60);
    instance->SetParaFormat(ctx, p);

    // Native units are turned back into script units: 300 twips are 15 points and -40 twips are
    // -2. The color 0x123456 is 1193046, and the alpha byte 0x80 is 128 * 100 / 255 = 50.2,
    // truncated to 50.
    const struct
    {
        const char* member;
        const char* text;
    } expected[] = {
        {"bold", "false"},     {"size", "15"},    {"font", "Verdana"}, {"color", "1193046"},
        {"letterSpacing", "-2"}, {"url", "null"}, {"italic", "null"},  {"kerning", "null"},
        {"alpha", "50"},       {"align", "center"}, {"leftMargin", "7"}, {"indent", "null"},
        {"tabStops", "5,60"},
    };
    for (const auto& row : expected)
        EXPECT_EQ(Text(Member(format, row.member)), row.text) << row.member;
    // Filling the color and alpha members must not write back into the format; a round trip
    // through 50 percent would give 127 instead of 128.
    EXPECT_EQ(Formats(format).charFormat->GetColor(), 0x80123456u);

    // A second copy without the attributes sets the members back to null.
    instance->SetCharFormat(ctx, QvxCharFormat(heap));
    instance->SetParaFormat(ctx, QvxParaFormat());
    // Each of these was filled by the first copy, so null shows that copying replaces the former
    // state instead of merging with it.
    for (const char* member : {"bold", "size", "font", "color", "alpha", "align", "tabStops"})
        EXPECT_EQ(Member(format, member).GetType(), kVASTypeNull) << member;
}

TEST_F(TextFormatTest, ExtentMetricsFallBackToTheStandardAscentWithoutAFont)
{
    struct Row
    {
        float ascent, descent;
        uint32_t size;
        int32_t expectedAscent, expectedDescent;
    };
    // Results are whole pixels, truncated. In the second row 768 * 400 / 1024 is 300 twips, or 15
    // pixels, and 256 gives 100 twips, or 5. In the last row the missing ascent counts as 960,
    // giving 93.75, while the stated descent of 100 is kept and gives 9.77.
    const Row rows[] = {
        {0, 0, 240, 11, 0},       // 960 * 240 / 1024 / 20 = 11.25, 64 * 240 / 1024 / 20 = 0.75
        {768, 256, 400, 15, 5},
        {800, 0, 400, 15, 4},     // a descent of 0 is 1024 - ascent: 224 * 400 / 1024 / 20
        {0, 100, 2000, 93, 9},
    };
    for (const Row& row : rows)
    {
        // Starting at -1 exposes an output that was never written, as no row expects a negative
        // number.
        int32_t ascent = -1;
        int32_t descent = -1;
        VAS_TextExtentMetrics(row.ascent, row.descent, row.size, &ascent, &descent);
        EXPECT_EQ(ascent, row.expectedAscent) << row.ascent << " at " << row.size;
        EXPECT_EQ(descent, row.expectedDescent) << row.descent << " at " << row.size;
    }
}

TEST_F(TextFormatTest, TextExtentNeedsAnArgumentAMovieAndATextFormat)
{
    VASVariant format = New("TextFormat");
    EXPECT_TRUE(Call(format, "getTextExtent").IsUndefined());
    EXPECT_TRUE(Call(format, "getTextExtent", {Str("abc")}).IsUndefined()) << "no movie root here";
    VASVariant plain = Obj(VASScriptObject::Create(ctx));
    plain.GetObject()->ReleaseChecked();
    // The method is taken from a real format and then called on a plain object, which reaches the
    // check of its 'this'.
    VASVariant method = Member(format, "getTextExtent");
    // Emptied just before the call, so the single entry expected below must come from it.
    log->entries.clear();
    EXPECT_TRUE(CallClosure(method.GetClosure(), plain.ToScriptable(ctx), {Str("abc")}).IsUndefined());
    ASSERT_EQ(log->entries.size(), 1u);
    EXPECT_EQ(log->entries[0].text, "Error: Null or invalid 'this' is used for a method of TextFormat class.\n");
}

// getTextExtent in a movie: a font of 512-unit advances at 20 points is 200 twips a
// glyph; its ascent 768 and descent 256 make a 400-twip line.
namespace
{
using namespace clipscript;

// Builds a font with two glyphs of equal advance, so that a line's width depends on its number of
// characters alone. The space has an advance but no outline.
SwfTestFont ExtentFont()
{
    SwfTestFont font;
    font.id = 1;
    font.name = "Extent";
    font.ascent = 768;
    font.descent = 256;
    font.leading = 0;
    font.wideCodes = true;
    for (uint16_t code : {uint16_t('A'), uint16_t(' ')})
    {
        SwfTestGlyph glyph;
        glyph.code = code;
        glyph.advance = 512;
        if (code != ' ')
            glyph.contours.push_back(SwfTestGlyph::Polygon({{50, -700}, {450, -700}, {450, 0}, {50, 0}}));
        font.glyphs.push_back(glyph);
    }
    return font;
}

// Adds nothing to its base; it gives the movie tests a suite of their own, as TextFormatTest runs
// without a movie root.
class TextExtentMovieTest : public MovieClipFixture
{
};
}  // namespace

TEST_F(TextExtentMovieTest, ExtentIsTheLaidOutTextWithAndWithoutWidth)
{
    const SwfTestFont font = ExtentFont();
    const uint32_t sizeTwips = 400;
    // With these numbers a glyph advances 512 * 400 / 1024 = 200 twips and a line is 400 twips
    // high.
    const double advanceTwips = 512.0 * sizeTwips / 1024.0;
    const double lineTwips = (768.0 + 256.0) * sizeTwips / 1024.0;
    // Ten words of four letters, 50 characters in all.
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += "AAAA ";
    // Guards the factor 50 used for the expected unwrapped width.
    ASSERT_EQ(text.size(), 50u);

    SwfMovie movie;
    movie.version = 8;
    movie.tags.Add(48, font.DefineFont2(48));
    ActionAssembler a;
    // The variable name goes on the stack first and stays beneath the constructor's operands.
    // NewObject leaves the object above it, which is the order SetVariable needs.
    a.Push({Item::String("f"), Item::Int(0), Item::String("TextFormat")});
    a.Action(0x40);  // NewObject
    a.SetVariable();
    Assign(a, "f.font", Value(Item::String("Extent")));
    Assign(a, "f.size", Value(Item::Int(20)));
    // The same pattern: the name waits under the call's result until SetVariable stores both.
    a.Push({Item::String("e")});
    Call(a, "f", "getTextExtent", {Item::String(text)});
    a.SetVariable();
    for (const char* member : {"width", "height", "textFieldWidth", "textFieldHeight", "ascent", "descent"})
        TracePath(a, std::string("e.") + member);
    // 100 pixels wide: the text rectangle is 2000 - 80 twips, two words to a line.
    a.Push({Item::String("w")});
    // A word with its space takes 1000 twips. Two words without the last space need 1800 and fit
    // into 1920; a third would need 2800, so ten words make five lines.
    Call(a, "f", "getTextExtent", {Item::String(text), Item::Int(100)});
    a.SetVariable();
    for (const char* member : {"width", "height", "textFieldWidth", "textFieldHeight"})
        TracePath(a, std::string("w.") + member);
    // No such font: the standard ascent and descent at the default 12 points.
    Assign(a, "f.font", Value(Item::String("NoSuchFontAnywhere")));
    // At 12 points the fallback gives 11 and 0, the same numbers as the first row of the metrics
    // test.
    Assign(a, "f.size", Value(Item::Int(12)));
    a.Push({Item::String("n")});
    Call(a, "f", "getTextExtent", {Item::String("A")});
    a.SetVariable();
    TracePath(a, "n.ascent");
    TracePath(a, "n.descent");
    // The actions must be added before ShowFrame to belong to the first frame, whose traces are
    // compared below.
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));

    // Uses the runtime's own number formatting, so the expected texts are spelled as a trace
    // spells them. The string copies the buffer before it goes out of scope.
    auto number = [](double value) {
        char buffer[32];
        return std::string(VAS_NumberToString(value, buffer, sizeof buffer, 10));
    };
    // 50 * 200 is 10000 twips, so the traced width is 500 pixels and the field width, with 80
    // twips more, is 504.
    const double w = 50 * advanceTwips;
    const double h = lineTwips;
    // Each line holds two words and the space after each; the layout counts a line's
    // trailing space in its width, as it does the text's last one unwrapped.
    const double wrappedW = 10 * advanceTwips;
    // Five lines of 400 twips are 2000 twips, or 100 pixels. The wrapped width is also 2000 twips,
    // more than the 1920 available, because the trailing space is counted.
    const double wrappedH = 5 * lineTwips;
    // The order must follow the traces: six values of e, four of w and two of n.
    const Lines expected = {
        number(w / 20), number(h / 20), number((w + 80) / 20), number((h + 80) / 20),
        "15", "5",
        number(wrappedW / 20), number(wrappedH / 20), number((wrappedW + 80) / 20), number((wrappedH + 80) / 20),
        "11", "0",
    };
    EXPECT_EQ(host.FirstStep().traces, expected) << ::testing::PrintToString(host.FirstStep().errors);
}

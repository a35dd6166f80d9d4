// TextSnapshot on movies with static text written by the SWF writer: the scripts call
// every method of a clip's snapshot and trace the answers, and the glyph records are
// compared with the snapshot text's own walk.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fonts/QvxTypeface.h"
#include "player/sprite/QvxSpriteScriptObject.h"
#include "script/classes/VASTextSnapshotInstance.h"
#include "script/vm/values/VASBuiltinAtoms.h"
#include "script/vm/values/VASNumberText.h"
#include "tests/player/MovieClipScript.h"
#include "tests/support/swf/SwfFontWriter.h"
#include "tests/support/swf/SwfTextWriter.h"
#include "tests/text/StaticTextFixture.h"

namespace
{
using namespace clipscript;

// Glyphs of statictext::TestFont: 0 'A', 1 'V', 2 'b', 3 'é', 4 ' '; 100 twips each.
TextRecordSpec Line(std::optional<uint16_t> font, int16_t x, int16_t y, std::vector<uint32_t> glyphs)
{
    // The height and the advances are in twips, 20 to a pixel: 240 is a 12 pixel font, and an
    // advance of 100 moves the pen 5 pixels. An empty `font` writes a record without a font of its
    // own.
    TextRecordSpec r;
    r.fontId = font;
    r.textHeight = 240;
    r.xOffset = x;
    r.yOffset = y;
    r.color = 0x112233FFu;
    for (uint32_t g : glyphs)
        r.glyphs.push_back(TextGlyph{g, 100});
    return r;
}

// name = target.method(args...).
void Keep(ActionAssembler& a, const std::string& name, const std::string& target, const std::string& method,
          const std::vector<Value>& args)
{
    // The variable's name goes on the stack before the call, so that the call's result lands above
    // it and SetVariable finds value and name in the order it pops them.
    a.Push({Item::String(name)});
    Call(a, target, method, args);
    a.SetVariable();
}

// A test first assembles its whole script, then hands it to OpenWithScript, which builds the movie
// around it and opens it. The traces and errors of the first frame are then read from
// `host.FirstStep()`, and Kept reaches the native snapshot behind a script variable.
class TextSnapshotTest : public MovieClipFixture
{
protected:
    // The root holds a static text at depth 1 reading "bAV", then "AV" on a second line,
    // and an empty clip "e" at depth 2; the frame's script follows.
    bool OpenWithScript(const ActionAssembler& script)
    {
        SwfMovie movie;
        movie.tags.Add(48, statictext::TestFont(1, true).DefineFont2(48));
        StaticTextSpec text;
        text.id = 2;
        text.xMax = 2000;
        text.yMax = 1000;
        // The glyph indices spell the text: 2, 0, 1 is "bAV" and 0, 1 is "AV". The second record
        // names no font and goes on with font 1 of the first. Snapshot indices run on across the
        // lines, so the first line holds 0 to 2 and the second 3 and 4.
        text.records = {Line(1, 0, 300, {2, 0, 1}), Line({}, 0, 600, {0, 1})};
        movie.tags.Add(11, StaticTextBody(text));
        EmptySprite(movie.tags, 3, 1);
        SwfWriter place;
        // The flags announce a character and nothing else, so no matrix follows and the text keeps
        // its own coordinates on the root. The hit test positions below count on that.
        place.U8(0x02);  // PlaceObject2 with a character
        place.U16(1);
        place.U16(2);
        movie.tags.Add(26, place.Take());
        Place(movie.tags, 2, 3, "e");
        DoAction(movie.tags, script);
        movie.tags.ShowFrame();
        return Open(movie);
    }

    // The snapshot a script kept in a _level0 variable.
    QvxSnapshotText* Kept(const char* name)
    {
        // The name is looked up as a member of the level's script object. A missing variable gives
        // null, and so does a value that is no snapshot. The returned pointer is used after
        // `value` is gone, so it relies on the script variable still holding the snapshot.
        VASScriptObject* level0 = host.Root()->GetLevel0Sprite()->GetScriptObject();
        VASRunContext& ctx = *host.Root()->GetLevel0Sprite()->GetOwnRunContext();
        VASVariant value;
        if (!level0 || !level0->GetMember(ctx, ctx.GetLookup().Intern(name), &value))
            return nullptr;
        return VAS_GetSnapshotText(value.ToScriptable(ctx));
    }
};
}  // namespace

TEST_F(TextSnapshotTest, TextSearchAndSelectionAnswerThroughTheScriptFace)
{
    ActionAssembler a;
    Keep(a, "s", "this", "getTextSnapshot", {});
    TraceCall(a, "s", "getCount", {});
    struct TextRow
    {
        int32_t start, end;
        int lineBreaks;  // -1: not passed
        const char* expected;
    };
    // Ranges are half open over the five characters "bAVAV". An end below the start is treated
    // like an end at the start, so 4, 1 gives the single character 4. A start beyond the last
    // character gives an empty string.
    const TextRow texts[] = {
        {0, 3, -1, "bAV"},
        {0, 5, 1, "bAV\nAV"},
        {0, 5, 0, "bAVAV"},
        {2, 2, -1, "V"},     // an end at the start covers one character
        {4, 1, -1, "V"},
        {10, 20, -1, ""},
    };
    for (const TextRow& row : texts)
    {
        std::vector<Value> args = {Item::Int(row.start), Item::Int(row.end)};
        if (row.lineBreaks >= 0)
            args.push_back(Item::Bool(row.lineBreaks == 1));
        TraceCall(a, "s", "getText", args);
    }
    struct FindRow
    {
        int32_t start;
        const char* text;
        bool caseSensitive;
        const char* expected;
    };
    // A search returns the index of the first match at or after the start: "AV" stands at 1 and 3,
    // so a start of 2 finds 3. An empty search text finds nothing and answers -1.
    const FindRow finds[] = {
        {0, "av", false, "1"}, {0, "av", true, "-1"}, {0, "AV", true, "1"}, {2, "AV", true, "3"}, {0, "", true, "-1"},
    };
    for (const FindRow& row : finds)
        TraceCall(a, "s", "findText", {Item::Int(row.start), Item::String(row.text), Item::Bool(row.caseSensitive)});
    // Leaving out the case argument gives undefined, not a search with a default.
    TraceCall(a, "s", "findText", {Item::Int(0), Item::String("A")});
    // Selects characters 1 and 2; the end, 3, is outside the selection.
    Do(a, "s", "setSelected", {Item::Int(1), Item::Int(3), Item::Bool(true)});
    struct SelectedRow
    {
        int32_t start, end;  // end -1: not passed
        const char* expected;
    };
    // The answer is true as soon as one character of the range is selected. The range 2, 2 widens
    // to character 2, which is selected, and 3, 3 to character 3, which is not. Without an end the
    // range reaches to the end of the text, so a start of 0 meets the selection and a start of 4
    // does not.
    const SelectedRow selected[] = {
        {0, 1, "false"}, {1, 2, "true"}, {2, 2, "true"}, {3, 3, "false"}, {0, -1, "true"}, {4, -1, "false"},
    };
    for (const SelectedRow& row : selected)
    {
        std::vector<Value> args = {Item::Int(row.start)};
        if (row.end >= 0)
            args.push_back(Item::Int(row.end));
        TraceCall(a, "s", "getSelected", args);
    }
    TraceCall(a, "s", "getSelectedText", {});
    TraceCall(a, "s", "getSelected", {});
    Do(a, "s", "setSelectColor", {Item::Int(0x00FF0000)});
    // Pixels: the second glyph of the first line spans 5 to 10 pixels, the line 3 to 17.
    TraceCall(a, "s", "hitTestTextNearPos", {Item::Double(7.5), Item::Int(5)});
    // This point lies left of the text. Without a distance nothing is near enough and the answer
    // is -1; the next call allows 20 pixels and gets the first glyph, 0.
    TraceCall(a, "s", "hitTestTextNearPos", {Item::Int(-10), Item::Int(5)});
    TraceCall(a, "s", "hitTestTextNearPos", {Item::Int(-10), Item::Int(5), Item::Int(20)});
    TraceCall(a, "s", "hitTestTextNearPos", {Item::Int(1)});
    // A clip without static text.
    Keep(a, "t", "e", "getTextSnapshot", {});
    TraceCall(a, "t", "getCount", {});
    TraceCall(a, "t", "getText", {Item::Int(0), Item::Int(1)});
    ASSERT_TRUE(OpenWithScript(a));

    // The host splits a traced text at its line break.
    const Lines expected = {
        "5",
        "bAV", "bAV", "AV", "bAVAV", "V", "V", "",
        "1", "-1", "1", "3", "-1", "undefined",
        "false", "true", "true", "false", "true", "false",
        "AV", "undefined",
        "1", "-1", "0", "undefined",
        "0", "",
    };
    // The rows of `expected` follow the blocks of calls above. The second text row accounts for
    // two entries, "bAV" and "AV". The script errors are printed on a mismatch, since a failing
    // call may trace nothing but undefined.
    EXPECT_EQ(host.FirstStep().traces, expected) << ::testing::PrintToString(host.FirstStep().errors);
    QvxSnapshotText* snapshot = Kept("s");
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->GetSelectColor(), 0xFFFF0000u) << "the alpha byte is forced opaque";
    EXPECT_TRUE(snapshot->IsSelected(2, 3));
}

namespace
{
// Copies the records during the walk, so that they can be compared after it has ended.
class Collector : public QvxSnapshotRunInfoVisitor
{
public:
    void Visit(const QvxSnapshotRunInfo& info) override { seen.push_back(info); }
    std::vector<QvxSnapshotRunInfo> seen;
};

// Uses the engine's own number formatting in base 10, so that expected strings agree with traced
// ones to the last digit.
std::string Number(double value)
{
    char buffer[32];
    return VAS_NumberToString(value, buffer, sizeof buffer, 10);
}
}  // namespace

// The same five glyphs are read twice, by the script through getTextRunInfo and natively through
// VisitTextRunInfo, and the two must agree member by member.
TEST_F(TextSnapshotTest, RunInfoObjectsCarryEachGlyphsRecordInPixels)
{
    // The order must match that of `values` below, because the traces are compared by position: 19
    // members for each of 5 glyphs.
    static const char* const kMembers[] = {
        "indexInRun", "font",      "color",     "height",    "selected",  "matrix_a",  "matrix_b",
        "matrix_c",   "matrix_d",  "matrix_tx", "matrix_ty", "corner0x",  "corner0y",  "corner1x",
        "corner1y",   "corner2x",  "corner2y",  "corner3x",  "corner3y",
    };
    ActionAssembler a;
    Keep(a, "s", "this", "getTextSnapshot", {});
    // Selects the last glyph only, so that `selected` differs between the records.
    Do(a, "s", "setSelected", {Item::Int(4), Item::Int(5), Item::Bool(true)});
    Keep(a, "r", "s", "getTextRunInfo", {Item::Int(0), Item::Int(5)});
    TracePath(a, "r.length");
    for (int i = 0; i < 5; ++i)
        for (const char* member : kMembers)
            TracePath(a, "r." + std::to_string(i) + "." + member);
    // An empty range gives an empty array here, unlike getText and getSelected, which widen it to
    // one character.
    Keep(a, "z", "s", "getTextRunInfo", {Item::Int(0), Item::Int(0)});
    TracePath(a, "z.length");
    TraceCall(a, "s", "getTextRunInfo", {Item::Int(0)});
    ASSERT_TRUE(OpenWithScript(a));

    QvxSnapshotText* snapshot = Kept("s");
    ASSERT_NE(snapshot, nullptr);
    Collector all;
    snapshot->VisitTextRunInfo(&all, 0, 5);
    ASSERT_EQ(all.seen.size(), 5u);
    Lines expected = {"5"};
    for (const QvxSnapshotRunInfo& info : all.seen)
    {
        const float* c = info.corners;
        const VMatrix2D& m = info.matrix;
        // All six matrix values are divided by 20, the scales and shears as well as the
        // translation, while the height is already in pixels. The box in `c` has its x values at 0
        // and 2 and its y values at 1 and 3; the corners go round it from (c[0], c[3]) by way of
        // (c[2], c[3]) and (c[2], c[1]) to (c[0], c[1]).
        const std::vector<std::string> values = {
            Number(info.indexInRun), info.font ? info.font->Name() : "", Number(double(info.color)),
            Number(double(info.height)), info.selected ? "true" : "false",
            Number(double(m.sx) / 20), Number(double(m.shy) / 20), Number(double(m.shx) / 20),
            Number(double(m.sy) / 20), Number(double(m.tx) / 20), Number(double(m.ty) / 20),
            Number(double(c[0]) / 20), Number(double(c[3]) / 20), Number(double(c[2]) / 20),
            Number(double(c[3]) / 20), Number(double(c[2]) / 20), Number(double(c[1]) / 20),
            Number(double(c[0]) / 20), Number(double(c[1]) / 20),
        };
        expected.insert(expected.end(), values.begin(), values.end());
    }
    expected.push_back("0");
    expected.push_back("undefined");
    EXPECT_EQ(host.FirstStep().traces, expected) << ::testing::PrintToString(host.FirstStep().errors);
    // What the records must show in any case: the typeface, the colour word, the size.
    EXPECT_STREQ(all.seen[0].font ? all.seen[0].font->Name() : "", "Boxes");
    // The movie stores the colour as red, green, blue, alpha (0x112233FF); the record has the
    // alpha byte first.
    EXPECT_EQ(all.seen[0].color, 0xFF112233u);
    EXPECT_EQ(all.seen[0].height, 12.0f);
    EXPECT_TRUE(all.seen[4].selected);
    EXPECT_LT(all.seen[1].corners[0], all.seen[1].corners[2]);
}

TEST_F(TextSnapshotTest, TheClassMakesNoSnapshotAndItsMethodsAreFixed)
{
    ActionAssembler a;
    // NewObject takes the class name from the top, then the argument count 0, and leaves its
    // result above "t" for SetVariable.
    a.Push({Item::String("t"), Item::Int(0), Item::String("TextSnapshot")});
    a.Action(0x40);  // NewObject
    a.SetVariable();
    TraceCall(a, "t", "getCount", {});
    a.Push({Item::Int(0), Item::String("TextSnapshot")});
    a.CallFunction();
    a.Trace();
    // A method borrowed by a plain object reports the wrong `this`.
    Assign(a, "o", Value::Object({}));
    Assign(a, "o.f", Value::Path("TextSnapshot.prototype.getCount"));
    TraceCall(a, "o", "f", {});
    ASSERT_TRUE(OpenWithScript(a));

    // Traces and errors do not pair up: the failed `new` reports an error without a trace, and the
    // plain call of TextSnapshot traces undefined without an error.
    EXPECT_EQ(host.FirstStep().traces, (Lines{"undefined", "undefined", "undefined"}));
    const Lines errors = {
        "script error: Error: TextSnapshot::CreateNewObject returned NULL during creation of TextSnapshot class "
        "instance.",
        "script error: Error: CallMethod - 'getCount' on invalid object.",
        "script error: Error: Null or invalid 'this' is used for a method of TextSnapshot class.",
    };
    EXPECT_EQ(host.FirstStep().errors, errors);
    EXPECT_EQ(Kept("t"), nullptr) << "new made no snapshot";

    VASRunContext& ctx = *host.Root()->GetLevel0Sprite()->GetOwnRunContext();
    VASScriptObject* prototype = ctx.GetRuntime()->GetPrototype(kVASBuiltinTextSnapshot);
    ASSERT_NE(prototype, nullptr);
    for (const char* method : {"findText", "getCount", "getSelected", "getSelectedText", "getText", "getTextRunInfo",
                               "hitTestTextNearPos", "setSelectColor", "setSelected"})
    {
        VASVariant* slot = prototype->FindOwnSlot(ctx.GetLookup(), ctx.GetLookup().Intern(method));
        ASSERT_NE(slot, nullptr) << method;
        // The attributes are compared as a whole, so an additional flag on a method fails the test
        // as well as a missing one.
        EXPECT_EQ(slot->GetAttributes(), kVASAttrDontDelete | kVASAttrReadOnly) << method;
    }
}

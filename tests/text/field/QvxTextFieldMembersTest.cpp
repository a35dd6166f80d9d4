/*
 * Checks how script writes to a text field's properties are converted, stored and read back, and
 * what they change in the field, its view and its editor. Most checks build a one-frame SWF movie
 * in memory that places a field named "field" and runs a short script; the script's traces are
 * compared first, then C++ looks at the live field for state a read can't show. The movie must be
 * opened before the field, the runtime or the log can be queried, since the fixture's host owns
 * them. One table-driven test carries most of the property cases, while the others cover the
 * member table, the prototype's names, watch, ordinary member lookup, and restrict with style
 * sheets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "loader/states/QvxLogState.h"
#include "player/QvxBuiltinMember.h"
#include "render/QvxTextFilterParams.h"
#include "script/vm/VASRuntime.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/text/TextFieldMovieFixture.h"
#include "text/QvxCharFormat.h"
#include "text/edit/QvxTextEditor.h"
#include "text/QvxTextShadowStyle.h"
#include "text/QvxTextView.h"
#include "text/document/QvxViewDocument.h"
#include "script/classes/VASStyleSheetInstance.h"
#include "text/field/VASTextFieldInstance.h"

using namespace fieldtest;

namespace
{
class TextFieldMembersTest : public TextFieldMovieTest
{
protected:
    // Plays one frame of the given SWF version: the field, then the script.
    bool PlayVersion(uint8_t version, const EditTextSpec& fieldDef, ActionAssembler script)
    {
        // The tags are added in playing order: the field's definition, its placement at depth 1
        // under the name "field", the script, then the frame. The scripts address the field as
        // "field.x", so that instance name must stay in step with them.
        SwfMovie movie;
        movie.version = version;
        movie.tags.Add(37, EditTextBody(fieldDef));
        clipscript::Place(movie.tags, 1, fieldDef.id, "field");
        // `script` is taken by value, so adding this closing action leaves the caller's assembler
        // as it was.
        script.Action(0x07);
        clipscript::DoAction(movie.tags, script);
        movie.tags.ShowFrame();
        return Open(movie);
    }

public:
    // Public because the row effects are lambdas inside a class gtest derives from this fixture,
    // and they call through a TextFieldMembersTest&. Protected access through a reference to the
    // base type would not compile.
    CapturingLog* Log() const { return host.Log(); }

    // The value `name` holds on the field's own object, as text ("" when none).
    std::string OwnMember(QvxTextFieldInstance* field, const char* name)
    {
        // Tells a built-in property from an ordinary member: a value the field handled itself
        // leaves no slot here, while an unrecognised name does. The result "" also stands for a
        // slot that holds an empty text, so rows compare against non-empty values or expect no
        // slot.
        VASTextFieldInstance* object = field->GetOwnObject();
        VASRuntime* runtime = host.Root()->GetRuntime();
        if (!object || !runtime)
            return "";
        // The context is built with 8 whatever version the movie was played as, so the name passed
        // in must have the exact case the script wrote.
        const VASLookupContext lookup{runtime, 8};
        const VASAtom atom(runtime->GetAtomTable()->InternCStr(name));
        // Looking for the slot first keeps a missing name apart from one that holds undefined,
        // which would come back as text.
        if (!object->FindOwnSlot(lookup, atom))
            return "";
        VASVariant value;
        object->GetMemberRaw(lookup, atom, &value);
        // Turning a value into text needs a script environment, and level 0's serves for it.
        QvxSprite* level0 = host.Root()->GetLevel0Sprite();
        return value.ToAtom(*level0->GetEnvironment()).GetText();
    }

    static uint32_t CharColorAt(QvxTextFieldInstance* field, uint32_t position)
    {
        // Both pointers start null because the lookup's outcome is judged by them: without a
        // character format the result is 0, which can't be mistaken for the opaque colours the
        // rows expect here.
        QvxCharFormat* format = nullptr;
        QvxParaFormat* paraFormat = nullptr;
        field->GetTextView()->GetDocument()->GetFormatsAt(position, &format, &paraFormat);
        return format ? format->GetColor() : 0u;
    }
    static uint32_t DefaultColor(QvxTextFieldInstance* field)
    {
        const QvxCharFormat* format = field->GetTextView()->GetDocument()->GetDefaultCharFormat();
        return format ? format->GetColor() : 0u;
    }
};

using Effect = std::function<bool(TextFieldMembersTest&, QvxTextFieldInstance*, const HeadlessStep&)>;

// A value a row writes, made into a pushed item when the row runs (the table stays
// plain data).
struct V
{
    // Selects which of the two value fields counts. `number` also carries booleans, as 1.0 or 0.0,
    // and `text` is a borrowed pointer that is null except for kind 's', so it must outlive the
    // row; the rows pass string literals.
    char kind;  // 'n' number, 's' text, 'b' boolean
    double number;
    const char* text;

    static V Int(int32_t v) { return {'n', double(v), nullptr}; }
    static V Number(double v) { return {'n', v, nullptr}; }
    static V Text(const char* v) { return {'s', 0.0, v}; }
    static V Bool(bool v) { return {'b', v ? 1.0 : 0.0, nullptr}; }
    Item ToItem() const
    {
        if (kind == 's')
            return Item::String(text);
        if (kind == 'b')
            return Item::Bool(number != 0.0);
        // A number that survives the trip through int32_t is pushed as an integer, any other as a
        // double: 5 gives an Int, while 2.5 becomes 2, differs, and gives a Double. The cast needs
        // a value within int32_t's range, so a row with a larger number writes it as text.
        if (number == double(int32_t(number)))
            return Item::Int(int32_t(number));
        return Item::Double(number);
    }
};

struct Write
{
    // The bare property name; the loop puts "field." before it.
    const char* name;
    V value;
};

// One property row: the movie's version and extension switch, the writes made before,
// the write itself, what reading (`readName`, the written name when null) traces, and
// what the field must show afterwards.
struct PropertyRow
{
    // Goes to SCOPED_TRACE, so it is what identifies the row in a failure message. It states the
    // behaviour that is broken when the row fails.
    const char* fault;
    uint8_t version;
    bool extensions;
    // Run in the same script, ahead of `write`. Rows use it to move the property off its default,
    // so that "keeps the old value" can be told from "was never set".
    std::vector<Write> before;
    Write write;
    const char* readName;
    // The exact text of the single trace the movie must produce, so numbers appear in decimal:
    // 0xFF0000 is "16711680".
    const char* read;
    Effect effect;
    // Comes last with a default so that rows for an ordinary editable field can leave it out.
    bool readOnlyField = false;
};

// For rows where the traced value is the whole check.
const Effect kNoEffect = [](TextFieldMembersTest&, QvxTextFieldInstance*, const HeadlessStep&) { return true; };

// The loop below plays a separate movie for each row, so rows don't depend on one another and can
// be added or moved freely. Reads and effects are checked apart because they can disagree on
// purpose: writing textWidth 5 leaves "5" on the field's own object, yet the read still gives the
// measured 0.
TEST_F(TextFieldMembersTest, PropertyRowsConvertStoreAndReadBackAsTheFieldKeepsThem)
{
    const std::vector<PropertyRow> rows = {
        {"scroll 0 must show the first line, not line -1", 8, false, {}, {"scroll", V::Int(0)}, nullptr, "1",
         [](auto&, QvxTextFieldInstance* f, auto&) { return f->GetTextView()->GetScroll() == 0; }},
        {"scroll 1 is the first line", 8, false, {}, {"scroll", V::Int(1)}, nullptr, "1",
         [](auto&, QvxTextFieldInstance* f, auto&) { return f->GetTextView()->GetScroll() == 0; }},
        {"autoSize true means left and sizes the width", 8, false, {}, {"autoSize", V::Bool(true)}, nullptr, "left",
         [](auto&, QvxTextFieldInstance* f, auto&) {
             // The field's own flag and the view's two sizing options must agree; the flag answers
             // for the property, while the view does the layout.
             return (f->GetFieldFlags() & QvxTextFieldInstance::kAutoSize) &&
                    (f->GetTextView()->GetOptions() & QvxTextView::kAutoSize) &&
                    (f->GetTextView()->GetOptions() & QvxTextView::kVerticalAutoSize);
         }},
        {"autoSize none turns sizing off", 8, false, {{"autoSize", V::Text("right")}},
         {"autoSize", V::Text("none")}, nullptr, "none",
         [](auto&, QvxTextFieldInstance* f, auto&) {
             // Starting from "right" gives the write something to undo: the flags must clear and
             // the anchor must return to left. The anchor sits in the low two bits of the sizing
             // modes; the two bits above hold the vertical alignment, where the verticalAlign row
             // expects 3 for "center".
             return !(f->GetFieldFlags() & QvxTextFieldInstance::kAutoSize) &&
                    !(f->GetTextView()->GetOptions() & (QvxTextView::kAutoSize | QvxTextView::kVerticalAutoSize)) &&
                    (f->GetTextView()->GetSizingModes() & 3) == QvxTextView::kAnchorLeft;
         }},
        {"an unknown autoSize text keeps the alignment", 8, false, {{"autoSize", V::Text("right")}},
         {"autoSize", V::Text("middle")}, nullptr, "right",
         [](auto&, QvxTextFieldInstance* f, auto&) { return (f->GetFieldFlags() & QvxTextFieldInstance::kAutoSize) != 0; }},
        {"autoSize compares exactly", 6, false, {}, {"autoSize", V::Text("NONE")}, nullptr, "left", kNoEffect},
        {"word wrap under auto-size stops sizing the width only", 8, false, {{"autoSize", V::Bool(true)}},
         {"wordWrap", V::Bool(true)}, nullptr, "true",
         [](auto&, QvxTextFieldInstance* f, auto&) {
             // Wrapping needs a fixed width to break lines at, so the horizontal option has to go,
             // while the height still follows the number of lines.
             const uint8_t o = f->GetTextView()->GetOptions();
             return !(o & QvxTextView::kAutoSize) && (o & QvxTextView::kVerticalAutoSize) && (o & QvxTextView::kWordWrap);
         }},
        {"maxChars 0 reads null", 8, false, {{"maxChars", V::Int(5)}}, {"maxChars", V::Int(0)}, nullptr, "null",
         [](auto&, QvxTextFieldInstance* f, auto&) { return f->GetTextView()->GetMaxChars() == 0; }},
        {"maxChars NaN keeps the limit", 8, false, {{"maxChars", V::Int(7)}}, {"maxChars", V::Text("x")},
         nullptr, "7", kNoEffect},
        {"blurX -1 saturates to 255", 8, true, {}, {"blurX", V::Int(-1)}, nullptr, "15.9375",
         [](auto&, QvxTextFieldInstance* f, auto&) { return f->GetTextView()->GetFilterParams().blurX == 255; }},
        {"blurX is kept in sixteenths", 8, true, {}, {"blurX", V::Int(2)}, nullptr, "2",
         [](auto&, QvxTextFieldInstance* f, auto&) { return f->GetTextView()->GetFilterParams().blurX == 32; }},
        {"shadowAngle wraps and moves the shadow", 8, true, {{"shadowAngle", V::Int(90)}},
         {"shadowAngle", V::Int(405)}, nullptr, "45",
         [](auto&, QvxTextFieldInstance* f, auto&) {
             // 405 - 360 = 45 degrees, kept in tenths as 450. At 45 degrees sine and cosine are
             // equal, so equal positive offsets prove that they were recomputed from the new angle
             // and are not left over from 90.
             const QvxTextFilterParams& p = f->GetTextView()->GetFilterParams();
             return p.angle == 450 && p.shadowOffsetX == p.shadowOffsetY && p.shadowOffsetX > 0;
         }},
        {"shadowDistance is kept in twips", 8, true, {}, {"shadowDistance", V::Int(5)}, nullptr, "5",
         [](auto&, QvxTextFieldInstance* f, auto&) { return f->GetTextView()->GetFilterParams().distance == 100; }},
        {"shadowAlpha without the extensions is an ordinary member", 8, false, {}, {"shadowAlpha", V::Number(0.5)},
         nullptr, "0.5",
         [](auto& t, QvxTextFieldInstance* f, auto&) {
             // The two halves belong together: the filter's alpha stays at 255, and the number is
             // found on the field's own object instead.
             return f->GetTextView()->GetFilterParams().shadowAlpha == 255 && t.OwnMember(f, "shadowAlpha") == "0.5";
         }},
        {"shadowAlpha with the extensions sets the alpha and the colour's", 8, true, {},
         {"shadowAlpha", V::Int(0)}, nullptr, "0",
         [](auto&, QvxTextFieldInstance* f, auto&) {
             // The alpha is held twice, as its own byte and as the top byte of the shadow colour,
             // and a write has to update both.
             const QvxTextFilterParams& p = f->GetTextView()->GetFilterParams();
             return p.shadowAlpha == 0 && (p.shadowColor >> 24) == 0;
         }},
        {"disableIME without the extensions is an ordinary member", 8, false, {}, {"disableIME", V::Bool(true)},
         nullptr, "true",
         [](auto& t, QvxTextFieldInstance* f, auto&) {
             // The read gives "true" here as well as with the extensions on, so it takes the flag
             // and the own slot to tell the two cases apart.
             return !(f->GetFieldFlags() & QvxTextFieldInstance::kDisableIme) && t.OwnMember(f, "disableIME") == "true";
         }},
        {"disableIME with the extensions sets the flag", 8, true, {}, {"disableIME", V::Bool(true)}, nullptr, "true",
         [](auto& t, QvxTextFieldInstance* f, auto&) {
             // With the extensions on, the value lives in the flag alone; a slot on the own object
             // would be a second copy that could go stale.
             return (f->GetFieldFlags() & QvxTextFieldInstance::kDisableIme) && t.OwnMember(f, "disableIME").empty();
         }},
        {"textWidth written stays the measured width", 8, false, {}, {"textWidth", V::Int(5)}, nullptr, "0",
         [](auto& t, QvxTextFieldInstance* f, auto&) { return t.OwnMember(f, "textWidth") == "5"; }},
        {"names fold case below SWF 7", 6, false, {}, {"TEXTCOLOR", V::Int(0xFF0000)}, "textcolor", "16711680",
         [](auto&, QvxTextFieldInstance* f, auto&) { return (DefaultColor(f) & 0xFFFFFFu) == 0xFF0000u; }},
        {"names are exact from SWF 7", 7, false, {}, {"TEXTCOLOR", V::Int(0xFF0000)}, "textColor", "0",
         [](auto& t, QvxTextFieldInstance* f, auto&) {
             // From SWF 7 "TEXTCOLOR" is a different name from "textColor", so the default colour
             // stays 0 and the number becomes an ordinary member under the name as written.
             return (DefaultColor(f) & 0xFFFFFFu) == 0 && t.OwnMember(f, "TEXTCOLOR") == "16711680";
         }},
        {"filters read logs that it is not offered", 8, false, {}, {"filters", V::Int(1)}, nullptr, "undefined",
         [](auto& t, QvxTextFieldInstance*, auto&) {
             // The trace alone proves little, since a missing member reads undefined too. The log
             // entry shows that the field recognised the name.
             for (const CapturingLog::Entry& e : t.Log()->entries)
                 if (e.text == "Error: Retrieval of the TextField.filters property is not implemented.")
                     return true;
             return false;
         }},
        {"textColor colours the text and the default", 8, false, {{"text", V::Text("ab")}},
         {"textColor", V::Int(0x00FF00)}, nullptr, "65280",
         [](auto&, QvxTextFieldInstance* f, auto&) {
             // The write 0x00FF00 gains an opaque alpha and becomes 0xFF00FF00. Position 1 is the
             // "b" of "ab", so text already present is recoloured, and the default covers text
             // added later.
             return DefaultColor(f) == 0xFF00FF00u && CharColorAt(f, 1) == 0xFF00FF00u;
         }},
        {"textColor NaN keeps the colour", 8, false, {{"textColor", V::Int(255)}}, {"textColor", V::Text("x")},
         nullptr, "255", kNoEffect},
        {"borderColor keeps the border's alpha", 8, false, {}, {"borderColor", V::Int(0x123456)}, nullptr,
         "1193046", [](auto&, QvxTextFieldInstance* f, auto&) { return f->GetBorderColor() == 0x00123456u; }},
        {"backgroundColor NaN keeps the colour", 8, false, {{"backgroundColor", V::Int(0x112233)}},
         {"backgroundColor", V::Text("x")}, nullptr, "1122867",
         [](auto&, QvxTextFieldInstance* f, auto&) { return (f->GetBackgroundColor() & 0xFFFFFFu) == 0x112233u; }},
        {"border on makes the border opaque", 8, false, {}, {"border", V::Bool(true)}, nullptr, "true",
         [](auto&, QvxTextFieldInstance* f, auto&) { return (f->GetBorderColor() >> 24) == 0xFF; }},
        {"selection colour without editor falls through to the ordinary members", 8, true, {},
         {"selectionBkgColor", V::Int(0xFF00)}, nullptr, "undefined",
         [](auto&, QvxTextFieldInstance* f, auto&) { return f->GetEditor() == nullptr; }, true},
        {"selection colour goes to the editor", 8, true, {}, {"selectionBkgColor", V::Int(0xFF00)}, nullptr, "65280",
         [](auto&, QvxTextFieldInstance* f, auto&) {
             // An editable field has an editor to take this colour. The row before it uses a
             // read-only, unselectable field, which has none, and the same write then reads back
             // undefined.
             return f->GetEditor() && f->GetEditor()->GetFocusedBackground() == 0xFF00u;
         }},
        {"type input makes the field editable", 8, false, {}, {"type", V::Text("input")}, nullptr, "input",
         [](auto&, QvxTextFieldInstance* f, auto&) { return f->GetEditor() && !f->GetEditor()->IsReadOnly(); }, true},
        {"type folds case below SWF 7", 6, false, {}, {"type", V::Text("INPUT")}, nullptr, "input", kNoEffect,
         true},
        {"type is exact from SWF 7", 7, false, {}, {"type", V::Text("INPUT")}, nullptr, "dynamic", kNoEffect,
         true},
        {"antiAliasType is exact from SWF 7", 8, false, {}, {"antiAliasType", V::Text("NORMAL")}, nullptr,
         "advanced", kNoEffect},
        {"antiAliasType folds case below SWF 7", 6, false, {}, {"antiAliasType", V::Text("NORMAL")}, nullptr,
         "normal", [](auto&, QvxTextFieldInstance* f, auto&) {
             // Case is folded below SWF 7, so "NORMAL" is accepted and turns the advanced option
             // off. In the SWF 8 row above, the same text matches nothing and "advanced" stays.
             return !(f->GetTextView()->GetOptions() & QvxTextView::kAdvancedAntiAliasing);
         }},
        {"verticalAlign compares exactly", 6, true, {}, {"verticalAlign", V::Text("Center")}, nullptr, "none",
         kNoEffect},
        {"verticalAlign center", 8, true, {}, {"verticalAlign", V::Text("center")}, nullptr, "center",
         [](auto&, QvxTextFieldInstance* f, auto&) { return ((f->GetTextView()->GetSizingModes() >> 2) & 3) == 3; }},
        {"hscroll below 0 is 0", 8, false, {}, {"hscroll", V::Int(-3)}, nullptr, "0", kNoEffect},
        {"variable emptied reads null", 8, false, {{"variable", V::Text("v")}}, {"variable", V::Text("")},
         nullptr, "null", [](auto&, QvxTextFieldInstance* f, auto&) { return f->GetVariableName().IsEmpty(); }},
        {"fontScaleFactor refuses 1000", 8, true, {{"fontScaleFactor", V::Number(2.5)}},
         {"fontScaleFactor", V::Int(1000)}, nullptr, "2.5", kNoEffect},
        {"outline keeps the low byte", 8, true, {}, {"outline", V::Int(258)}, nullptr, "2", kNoEffect},
        {"shadowQuality 1 clears high quality", 8, true, {}, {"shadowQuality", V::Int(1)}, nullptr, "1",
         [](auto&, QvxTextFieldInstance* f, auto&) { return !(f->GetTextView()->GetFilterParams().flags & 0x80); }},
        {"password switches the view", 8, false, {}, {"password", V::Bool(true)}, nullptr, "true",
         [](auto&, QvxTextFieldInstance* f, auto&) {
             // Masking is done by the view, so the option must be set there for the characters to
             // be hidden.
             return (f->GetTextView()->GetOptions() & QvxTextView::kPassword) != 0;
         }},
        {"shadowStyle is parsed into both offset lists and reads back its text", 8, true, {},
         {"shadowStyle", V::Text("s{1,2}{3,4}t{0,-1}")}, nullptr, "s{1,2}{3,4}t{0,-1}",
         [](auto&, QvxTextFieldInstance* f, auto&) {
             // The list after "s" holds the shadow offsets and the one after "t" the text offsets,
             // hence two and one. The sizes are checked before the indexing below.
             const QvxTextShadowStyle* style = f->GetShadowStyle();
             if (!style || style->ShadowOffsets().Size() != 2 || style->TextOffsets().Size() != 1)
                 return false;
             // Offsets are written in pixels and kept in twips: {3,4} becomes 60 and 80, and
             // {0,-1} becomes 0 and -20.
             const QvxTextShadowStyle::Offset& second = style->ShadowOffsets()[1];
             const QvxTextShadowStyle::Offset& text = style->TextOffsets()[0];
             // The flag tells the view that its shadow comes from the style, so parsing the lists
             // without setting it would not be enough.
             return second.x == 60.0f && second.y == 80.0f && text.x == 0.0f && text.y == -20.0f &&
                    (f->GetTextView()->GetFilterParams().flags & QvxTextFilterParams::kShadowFromStyle);
         }},
        {"a refused shadowStyle keeps the last accepted one", 8, true, {{"shadowStyle", V::Text("s{1,1}")}},
         {"shadowStyle", V::Text("s {2,2}")}, nullptr, "s{1,1}",
         [](auto&, QvxTextFieldInstance* f, auto&) {
             // The space after "s" makes the second text invalid. Refusing it must leave both the
             // stored text and the parsed offsets alone, so the offset is still 1 pixel, 20 twips,
             // and not 40.
             const QvxTextShadowStyle* style = f->GetShadowStyle();
             return style && style->ShadowOffsets().Size() == 1 && style->ShadowOffsets()[0].x == 20.0f;
         }},
        {"shadowStyle reads empty before the first write", 8, true, {}, {"shadowColor", V::Int(0x112233)},
         "shadowStyle", "",
         [](auto&, QvxTextFieldInstance* f, auto&) { return f->GetShadowStyle() == nullptr; }},
        {"shadowStyle without the extensions is an ordinary member", 8, false, {},
         {"shadowStyle", V::Text("s{1,1}")}, nullptr, "s{1,1}",
         [](auto& t, QvxTextFieldInstance* f, auto&) {
             // Without the extensions nothing is parsed, although the read gives the same text as
             // with them.
             return f->GetShadowStyle() == nullptr && t.OwnMember(f, "shadowStyle") == "s{1,1}";
         }},
        {"shadowColor takes the RGB and keeps the shadow alpha", 8, true, {{"shadowAlpha", V::Number(0.5)}},
         {"shadowColor", V::Int(0x112233)}, nullptr, "1122867",
         [](auto&, QvxTextFieldInstance* f, auto&) {
             // An alpha of 0.5 is 127.5 of 255, cut to 127 or 0x7F. The colour write replaces the
             // lower three bytes and leaves that one.
             const QvxTextFilterParams& p = f->GetTextView()->GetFilterParams();
             return p.shadowColor == 0x7F112233u;
         }},
        {"shadowColor's top byte must not replace the shadow alpha", 8, true, {{"shadowAlpha", V::Int(0)}},
         {"shadowColor", V::Text("4278190335")}, nullptr, "255",
         [](auto&, QvxTextFieldInstance* f, auto&) {
             // 4278190335 is 0xFF0000FF, too large for int32_t and so written as text. Its top
             // byte 0xFF must be dropped: the alpha stays at the 0 set before, and the read gives
             // 255.
             return f->GetTextView()->GetFilterParams().shadowColor == 0x000000FFu;
         }},
        {"shadowColor recolours an existing shadow style", 8, true, {{"shadowStyle", V::Text("s{1,1}")}},
         {"shadowColor", V::Int(0xFF0000)}, nullptr, "16711680",
         [](auto&, QvxTextFieldInstance* f, auto&) {
             // The style keeps a colour of its own. A colour written after the style must reach it
             // too, alpha included, or the two would draw differently.
             const QvxTextShadowStyle* style = f->GetShadowStyle();
             return style && (style->GetColor() & 0xFFFFFFu) == 0xFF0000u &&
                    style->GetColor() == f->GetTextView()->GetFilterParams().shadowColor;
         }},
        {"shadowColor without the extensions is an ordinary member", 8, false, {},
         {"shadowColor", V::Int(0x112233)}, nullptr, "1122867",
         [](auto& t, QvxTextFieldInstance* f, auto&) {
             // The mask leaves the alpha out, so the comparison concerns just the RGB that the
             // write must not have touched.
             return (f->GetTextView()->GetFilterParams().shadowColor & 0xFFFFFFu) != 0x112233u &&
                    t.OwnMember(f, "shadowColor") == "1122867";
         }},
        {"tabEnabled must read back what was set, with no invalid-query message", 8, false, {},
         {"tabEnabled", V::Bool(true)}, nullptr, "true",
         [](auto& t, QvxTextFieldInstance* f, auto&) {
             // The right value could still come with a complaint in the log, so the log is
             // searched for the message as well.
             for (const CapturingLog::Entry& e : t.Log()->entries)
                 if (e.text.find("Invalid GetProperty") != std::string::npos)
                     return false;
             // One bit holds the value and the other records that a script set it; without the
             // second, a written value could not be told from the default.
             return (f->GetScriptFlags() & (kQvxScriptTabEnabled | kQvxScriptTabEnabledSet)) ==
                    (kQvxScriptTabEnabled | kQvxScriptTabEnabledSet);
         }},
        {"tabIndex reads the index kept in 16 bits", 8, false, {}, {"tabIndex", V::Int(65539)}, nullptr, "3",
         [](auto&, QvxTextFieldInstance* f, auto&) { return f->GetTabIndex() == 3; }},
        {"html sets only the flag", 8, false, {{"text", V::Text("<b>x</b>")}}, {"html", V::Bool(true)},
         "text", "<b>x</b>",
         [](auto&, QvxTextFieldInstance* f, auto&) { return (f->GetFieldFlags() & QvxTextFieldInstance::kHtml) != 0; }},
    };

    for (const PropertyRow& row : rows)
    {
        SCOPED_TRACE(row.fault);
        ActionAssembler script;
        // Must come before the writes: with the switch still off, names such as shadowAlpha would
        // be stored as ordinary members.
        if (row.extensions)
            clipscript::Assign(script, "_global.qvxExtensions", Item::Bool(true));
        for (const Write& w : row.before)
            clipscript::Assign(script, std::string("field.") + w.name, w.value.ToItem());
        clipscript::Assign(script, std::string("field.") + row.write.name, row.write.value.ToItem());
        clipscript::TracePath(script, std::string("field.") + (row.readName ? row.readName : row.write.name));
        EditTextSpec fieldDef;
        // One row switch sets both, as a field has to be read-only and unselectable for the rows
        // that expect no editor.
        fieldDef.readOnly = row.readOnlyField;
        fieldDef.noSelect = row.readOnlyField;
        // A failure here ends the whole test, since there would be no field to inspect. The EXPECT
        // checks below let the remaining rows run.
        ASSERT_TRUE(PlayVersion(row.version, fieldDef, script));
        QvxTextFieldInstance* field = Field();
        ASSERT_NE(field, nullptr);
        const HeadlessStep& step = host.FirstStep();
        // Compares the full list, so an extra trace fails the row as well as a wrong one.
        EXPECT_EQ(step.traces, std::vector<std::string>{row.read});
        EXPECT_TRUE(row.effect(*this, field, step));
        // Closed before the next row opens its own movie through the same host. The field pointer
        // must not be used after this.
        EXPECT_EQ(host.Close(), "");
    }
}

// Ties three things together by position: the field's table, the ids the character lookup gives,
// and the names scripts use. A row added to the field's table needs its name at the same place in
// the list below.
TEST_F(TextFieldMembersTest, FieldMemberTableKeysItsRowsByTheCharactersMemberIds)
{
    // The field's own members, in its table's order, as scripts write them: each row's id
    // must be the one the character's lookup gives the name.
    static const char* const kFieldNames[] = {
        "filters", "text", "textWidth", "textHeight", "textColor", "length", "html", "htmlText", "styleSheet",
        "autoSize", "wordWrap", "multiline", "border", "variable", "selectable", "embedFonts", "antiAliasType",
        "hscroll", "scroll", "maxscroll", "maxhscroll", "background", "backgroundColor", "borderColor",
        "bottomScroll", "type", "maxChars", "condenseWhite", "mouseWheelEnabled", "password", "restrict",
        "shadowStyle", "shadowColor", "hitTestDisable", "noTranslate", "caretIndex", "numLines",
        "verticalAutoSize", "fontScaleFactor", "verticalAlign", "textAutoSize", "useRichTextClipboard",
        "alwaysShowSelection", "selectionBeginIndex", "selectionEndIndex", "selectionBkgColor",
        "selectionTextColor", "inactiveSelectionBkgColor", "inactiveSelectionTextColor", "noAutoSelection",
        "disableIME", "autoFit", "outline", "fauxBold", "fauxItalic", "blurX", "blurY", "blurStrength",
        "shadowAlpha", "shadowAngle", "shadowBlurX", "shadowBlurY", "shadowDistance", "shadowHideObject",
        "shadowKnockOut", "shadowQuality", "shadowStrength",
    };
    // An empty movie is enough; it is played to get a runtime, whose atom table the lookup needs.
    ASSERT_TRUE(PlayVersion(8, EditTextSpec{}, ActionAssembler()));
    VASRuntime* runtime = host.Root()->GetRuntime();
    ASSERT_NE(runtime, nullptr);
    QvxBuiltinMember ids[kQvxMemberCount];
    const uint32_t count = QvxTextFieldInstance::GetFieldMembers(ids, kQvxMemberCount);
    // An ASSERT because the loop uses this count to index both arrays, and a longer table would
    // run past the names.
    ASSERT_EQ(count, std::size(kFieldNames));
    for (uint32_t i = 0; i < count; ++i)
    {
        const VASAtom name(runtime->GetAtomTable()->InternCStr(kFieldNames[i]));
        // Checks both directions, name to id and id to name, so a row that is wrong in one of them
        // can't pass.
        EXPECT_EQ(QvxScriptCharacter::LookupBuiltinMemberId(runtime, name), uint32_t(ids[i])) << kFieldNames[i];
        EXPECT_STREQ(QvxBuiltinMemberName(ids[i]), kFieldNames[i]);
    }
}

// Needs no movie, as the member table is read through a static call.
TEST_F(TextFieldMembersTest, PrototypePlaceholdersAreMembersTheFieldAnswers)
{
    // The TextField prototype lists names a field answers from its properties: each is a
    // row of the field's own table, but tabIndex, which every character answers.
    QvxBuiltinMember ids[kQvxMemberCount];
    const uint32_t count = QvxTextFieldInstance::GetFieldMembers(ids, kQvxMemberCount);
    for (QvxBuiltinMember member : kQvxTextFieldPrototypeMembers)
    {
        const bool fieldRow = std::find(ids, ids + count, member) != ids + count;
        // The two booleans must differ. For "text" the table has a row and the id is not tabIndex;
        // for tabIndex there must be no row. A prototype name absent from the table gives false
        // twice and fails.
        EXPECT_NE(fieldRow, member == kQvxMemberTabIndex) << QvxBuiltinMemberName(member);
    }
}

TEST_F(TextFieldMembersTest, WatchOnAFieldPropertyReplacesTheValueOnce)
{
    // field.watch = Object.prototype.watch (the field has no class here);
    // field.watch("text", function (n, o, v) { trace(n); return "watched"; });
    // field.text = "typed"; trace(field.text);
    ActionAssembler script;
    clipscript::Assign(script, "field.watch", clipscript::Value::Path("Object.prototype.watch"));
    ActionAssembler body;
    // The callback's body: it traces the name it was given and returns the replacement value.
    body.Push({Item::String("n")});
    body.GetVariable();
    body.Trace();
    body.Push({Item::String("watched")});
    body.Return();
    // With an empty name the function stays on the stack, where it serves as watch's second
    // argument.
    script.DefineFunction("", {"n", "o", "v"}, body);
    // Arguments are pushed last to first, then their count, the object and the method name,
    // because the call pops them in the opposite order. "text" therefore goes on after the
    // function.
    script.Push({Item::String("text"), Item::Int(2)});
    clipscript::PushValue(script, clipscript::Value::Path("field"));
    script.Push({Item::String("watch")});
    script.CallMethod();
    script.Trace();
    clipscript::Assign(script, "field.text", Item::String("typed"));
    clipscript::TracePath(script, "field.text");
    ASSERT_TRUE(PlayVersion(8, EditTextSpec{}, script));
    ASSERT_NE(Field(), nullptr);
    // "true" is the result of watch, "text" comes from the callback, and "watched" is the read. A
    // second "text" would mean that storing the replacement had set off the watch again.
    EXPECT_EQ(host.FirstStep().traces, (std::vector<std::string>{"true", "text", "watched"}));
    // The replacement must also reach the displayed text, not just the value a script reads.
    EXPECT_EQ(Text(Field()), "watched");
}

TEST_F(TextFieldMembersTest, OrdinaryMemberReadFindsTheOwnObjectThenThePrototypeAndGlobal)
{
    ActionAssembler script;
    clipscript::Assign(script, "_global.marker", Item::String("global"));
    clipscript::TracePath(script, "field._global.marker");
    clipscript::TracePath(script, "field.missing");
    // The same name is read before and after this write, which shows that an unknown name is
    // undefined until assigned and then found on the field's own object.
    clipscript::Assign(script, "field.missing", Item::Int(3));
    clipscript::TracePath(script, "field.missing");
    ASSERT_TRUE(PlayVersion(8, EditTextSpec{}, script));
    EXPECT_EQ(host.FirstStep().traces, (std::vector<std::string>{"global", "undefined", "3"}));
}
} // namespace

namespace
{
TEST_F(TextFieldMembersTest, RestrictAndStyleSheetReachTheFieldsInputStateAndReadAsTheyShould)
{
    // restrict is no stored member: its read finds the prototype's value.
    ActionAssembler script;
    // The prototype's null makes the read telling: "null" can have come from there, whereas a
    // stored member would give "a-c" and an empty chain "undefined".
    clipscript::Assign(script, "field.__proto__", clipscript::Value::Object({{"restrict", Item::Null()}}));
    clipscript::Assign(script, "field.restrict", Item::String("a-c"));
    clipscript::TracePath(script, "field.restrict");
    ASSERT_TRUE(PlayVersion(8, EditTextSpec{}, script));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(host.FirstStep().traces, std::vector<std::string>{"null"});
    // The write did reach the field, even though reading the name doesn't show it.
    EXPECT_NE(field->GetRestrict(), nullptr);

    // From here the members are set and read by direct calls on the live field, since the movie's
    // script has already run.
    VASRunContext& ctx = *host.Root()->GetLevel0Sprite()->GetEnvironment();
    auto name = [&](const char* text) { return ctx.GetLookup().Intern(text); };
    VASStyleSheetInstance* sheet = VASStyleSheetInstance::Create(ctx);
    ASSERT_NE(sheet, nullptr);
    VASVariant sheetValue;
    sheetValue.SetObject(sheet);
    // The variant takes the object before the local reference is released; in the other order the
    // sheet could be gone before anything held it. Later lines go through sheetValue.
    sheet->ReleaseChecked();
    ASSERT_NE(field->GetEditor(), nullptr);
    // Makes sure the field starts out editable, so that the read-only state below can be put down
    // to the sheet.
    ASSERT_FALSE(field->GetEditor()->IsReadOnly());

    EXPECT_TRUE(field->SetMember(ctx, name("styleSheet"), sheetValue, 0));
    EXPECT_EQ(field->GetStyleSheet(), sheetValue.GetObject());
    EXPECT_TRUE(field->GetEditor()->IsReadOnly()) << "styled text is not edited";
    VASVariant read;
    ASSERT_TRUE(field->GetMember(ctx, name("styleSheet"), &read));
    EXPECT_EQ(read.GetObject(), sheetValue.GetObject());
    // While a sheet is set, type "input" is refused.
    field->SetMember(ctx, name("type"), VASVariant(name("input")), 0);
    EXPECT_TRUE(field->GetEditor()->IsReadOnly());

    // Any other value drops the sheet.
    field->SetMember(ctx, name("styleSheet"), VASVariant(1.0), 0);
    EXPECT_EQ(field->GetStyleSheet(), nullptr);
    ASSERT_TRUE(field->GetMember(ctx, name("styleSheet"), &read));
    // With the sheet dropped, the property reads undefined, not the 1.0 that was written.
    EXPECT_TRUE(read.IsUndefined());
    field->SetMember(ctx, name("type"), VASVariant(name("input")), 0);
    // The same write that was refused above now works, so the refusal depended on the sheet and
    // left nothing behind.
    EXPECT_FALSE(field->GetEditor()->IsReadOnly());

    // Null lifts the restriction set by "a-c", leaving the field with no restrict text at all.
    VASVariant null;
    null.SetNull();
    field->SetMember(ctx, name("restrict"), null, 0);
    EXPECT_EQ(field->GetRestrict(), nullptr);
}
} // namespace

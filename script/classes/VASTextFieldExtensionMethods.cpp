// The SDK's own TextField methods: appending, the clipboard, character and line queries
// and the styles of IME composition segments. Installed on the prototype whether or not
// the script extensions are on.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "script/classes/VASRectangleInstance.h"
#include "script/classes/VASTextFieldPrototype.h"
#include "script/vm/VASRunContext.h"
#include "text/QvxTextView.h"
#include "text/document/QvxViewDocument.h"
#include "text/edit/QvxImeStyleSet.h"
#include "text/edit/QvxTextEditor.h"
#include "text/field/QvxScriptTextWork.h"
#include "text/field/QvxTextFieldInstance.h"
#include "text/field/VASTextFieldInstance.h"
#include "text/html/QvxHtmlImport.h"

namespace
{
// The view measures in twips and scripts in pixels: a left edge of 150 twips is reported as 7.5,
// and a script's 7.5 is looked up at 150.
constexpr double kTwipsPerPixel = 20.0;

// IME style flag bits.
constexpr uint8_t kUnderlineMask = 0x07;
// These bits each say that one colour of the style is in force. The bits under kUnderlineMask are
// no separate flags but one number, an index into kUnderlineNames.
constexpr uint8_t kBackgroundSet = 0x08;
constexpr uint8_t kTextColorSet = 0x10;
constexpr uint8_t kUnderlineColorSet = 0x20;

// The position of a name is the number stored in a style's underline bits, so the order must not
// change. Entry 0 stands for no underline and has no name. "ditheredSingle" is 4, so a style with
// that underline and a text colour has the flags 0x14.
const char* const kUnderlineNames[] = {nullptr, "single", "thick", "dotted", "ditheredSingle", "ditheredThick"};
constexpr uint8_t kUnderlineNameCount = sizeof(kUnderlineNames) / sizeof(kUnderlineNames[0]);

// The text field `this` names and its view (null for any other object); while the call
// lives, the text work it does counts toward the script time.
class FieldCall
{
public:
    explicit FieldCall(const VASCallInfo& info) : m_field(VAS_TextFieldThis(info)), m_work(info.ctx, m_field) {}
    FieldCall(const FieldCall&) = delete;
    FieldCall& operator=(const FieldCall&) = delete;
    QvxTextFieldInstance* Field() const { return m_field; }
    QvxTextView* View() const { return m_field ? m_field->GetTextView() : nullptr; }

private:
    // Must stay declared before m_work: members are initialised in declaration order, and m_work
    // is constructed from m_field.
    QvxTextFieldInstance* m_field;
    QvxScriptTextWork m_work;
};

void SetNumber(const VASCallInfo& info, VASScriptObject* object, const char* name, double value)
{
    object->SetMemberRaw(info.ctx.GetLookup(), info.ctx.GetLookup().Intern(name), VASVariant(value), 0);
}

// --- Appending ---------------------------------------------------------------------------

void AppendText(const VASCallInfo& info)
{
    FieldCall call(info);
    QvxTextFieldInstance* field = call.Field();
    QvxTextView* view = call.View();
    // The text of a styled field is only ever the sheet-formatted assignment.
    if (!view || field->GetStyleSheet() || info.argCount == 0)
        return;
    const VASAtom text = info.Arg(0).ToAtom(info.ctx);
    view->AppendText(text.GetText(), ptrdiff_t(text.GetSize()));
    field->InvalidateRoot();
}

void AppendHtml(const VASCallInfo& info)
{
    FieldCall call(info);
    QvxTextFieldInstance* field = call.Field();
    QvxTextView* view = call.View();
    if (!view || field->GetStyleSheet() || info.argCount == 0)
        return;
    const VASAtom html = info.Arg(0).ToAtom(info.ctx);
    const bool condense = (field->GetFieldFlags() & QvxTextFieldInstance::kCondenseWhite) != 0;
    // The view only gathers the images the markup refers to. The field deals with them afterwards,
    // once the text has been appended.
    VArray<QvxHtmlImageRef> images;
    view->AppendHtml(html.GetText(), ptrdiff_t(html.GetSize()), condense, &images);
    if (!images.IsEmpty())
        field->ProcessImageTags(images);
    field->InvalidateRoot();
}

// --- Clipboard ---------------------------------------------------------------------------

struct ClipboardCall
{
    explicit ClipboardCall(const VASCallInfo& info) : of(info), field(of.Field()) {}
    // Declared ahead of `field`, whose initialiser reads it.
    FieldCall of;
    QvxTextFieldInstance* field;
    QvxTextEditor* editor = nullptr;
    bool rich = false;
    uint32_t begin = 0;
    uint32_t end = 0;
};

// The editor and the arguments ([rich[, begin[, end]]]); false without editor.
bool ReadClipboardCall(const VASCallInfo& info, ClipboardCall* call)
{
    QvxTextView* view = call->of.View();
    call->editor = call->field ? call->field->GetEditor() : nullptr;
    if (!view || !call->editor)
        return false;
    call->rich = (call->editor->GetFlags() & QvxTextEditor::kStyledClipboard) != 0;
    // The default range is the selection with its ends put in order and negative ends taken as 0:
    // a selection from 7 back to 3 gives 3 to 7.
    const int32_t a = view->GetSelectionStart() < 0 ? 0 : view->GetSelectionStart();
    const int32_t b = view->GetSelectionEnd() < 0 ? 0 : view->GetSelectionEnd();
    call->begin = uint32_t(a < b ? a : b);
    call->end = uint32_t(a < b ? b : a);
    // Each argument present overrides one default, so a call with `rich` alone still works on the
    // selection.
    if (info.argCount >= 1)
        call->rich = info.Arg(0).ToBoolean(info.ctx);
    if (info.argCount >= 2)
        call->begin = info.Arg(1).ToUInt32(info.ctx);
    if (info.argCount >= 3)
        call->end = info.Arg(2).ToUInt32(info.ctx);
    return true;
}

void CopyToClipboard(const VASCallInfo& info)
{
    ClipboardCall call(info);
    if (ReadClipboardCall(info, &call))
        call.editor->Copy(call.begin, call.end, call.rich);
}

void CutToClipboard(const VASCallInfo& info)
{
    ClipboardCall call(info);
    if (!ReadClipboardCall(info, &call))
        return;
    call.editor->Cut(call.begin, call.end, call.rich);
    // Cutting and pasting change the text and so invalidate the field; copying has no need to.
    call.field->InvalidateRoot();
}

void PasteFromClipboard(const VASCallInfo& info)
{
    ClipboardCall call(info);
    if (!ReadClipboardCall(info, &call))
        return;
    call.editor->Paste(call.begin, call.end, call.rich);
    call.field->InvalidateRoot();
}

// --- Character and line queries ------------------------------------------------------------

void ReturnBox(const VASCallInfo& info, bool found, const VRectF& box)
{
    // Null is the answer for a position without a box. When the rectangle can't be created the
    // result stays undefined instead.
    if (!found)
    {
        info.result->SetNull();
        return;
    }
    VASRectangleInstance* rectangle = VASRectangleInstance::Create(info.ctx);
    if (!rectangle)
        return;
    VASRectangleInstance::SetRect(rectangle, info.ctx,
                                  VASRectEdges{double(box.left) / kTwipsPerPixel, double(box.top) / kTwipsPerPixel,
                                               double(box.right) / kTwipsPerPixel,
                                               double(box.bottom) / kTwipsPerPixel});
    info.result->SetObject(rectangle);
    // The reference from Create is given up only after the result has been set; releasing it
    // earlier could destroy the rectangle before it is handed over.
    rectangle->ReleaseChecked();
}

void GetCharBoundaries(const VASCallInfo& info)
{
    FieldCall call(info);
    QvxTextView* view = call.View();
    if (!view || info.argCount == 0)
        return;
    // The index stays a double until its range is known, because converting an out-of-range double
    // to uint32_t is undefined behaviour. NaN fails the comparisons and ends as null, as does -1,
    // while -0.5 truncates to negative zero, passes, and asks for character 0.
    const double index = std::trunc(info.Arg(0).ToNumber(info.ctx));
    VRectF box;
    const bool found = index >= 0.0 && index <= 2147483647.0 && view->GetCharBoundaries(uint32_t(index), &box);
    ReturnBox(info, found, box);
}

void GetExactCharBoundaries(const VASCallInfo& info)
{
    FieldCall call(info);
    QvxTextView* view = call.View();
    if (!view || info.argCount == 0)
        return;
    VRectF box;
    // Unlike GetCharBoundaries this makes no range test of its own: the argument goes through
    // ToUInt32, and the view alone decides whether there is a box.
    const bool found = view->GetExactCharBoundaries(info.Arg(0).ToUInt32(info.ctx), &box);
    ReturnBox(info, found, box);
}

// Both arguments in pixels; false (result undefined) when one is missing.
bool ReadPoint(const VASCallInfo& info, float* x, float* y)
{
    if (info.argCount < 2)
        return false;
    *x = float(info.Arg(0).ToNumber(info.ctx) * kTwipsPerPixel);
    *y = float(info.Arg(1).ToNumber(info.ctx) * kTwipsPerPixel);
    return true;
}

void GetCharIndexAtPoint(const VASCallInfo& info)
{
    FieldCall call(info);
    QvxTextView* view = call.View();
    float x = 0.0f;
    float y = 0.0f;
    if (view && ReadPoint(info, &x, &y))
        info.result->SetInt(view->GetCharIndexAtPoint(x, y));
}

void GetLineIndexAtPoint(const VASCallInfo& info)
{
    FieldCall call(info);
    QvxTextView* view = call.View();
    float x = 0.0f;
    float y = 0.0f;
    if (view && ReadPoint(info, &x, &y))
        info.result->SetInt(view->GetLineIndexAtPoint(x, y));
}

// The argument as an integer; false (result undefined) without view or argument.
bool ReadIndex(const VASCallInfo& info, const FieldCall& call, QvxTextView** view, int32_t* index)
{
    *view = call.View();
    if (!*view || info.argCount == 0)
        return false;
    *index = info.Arg(0).ToInt32(info.ctx);
    return true;
}

// A query of the view by line or character index: -1 for a negative index, the view's
// answer otherwise (which is -1 itself when the index lies past the text).
template <typename Query>
void AnswerIndexQuery(const VASCallInfo& info, Query query)
{
    FieldCall call(info);
    QvxTextView* view = nullptr;
    int32_t index = 0;
    // The sign is tested before the cast, since -1 as a uint32_t would reach the view as
    // 4294967295. When ReadIndex fails the result is left undefined, which scripts can tell apart
    // from -1.
    if (ReadIndex(info, call, &view, &index))
        info.result->SetInt(index < 0 ? -1 : query(*view, uint32_t(index)));
}

void GetLineOffset(const VASCallInfo& info)
{
    AnswerIndexQuery(info, [](QvxTextView& view, uint32_t line) { return view.GetLineOffset(line); });
}

void GetLineLength(const VASCallInfo& info)
{
    AnswerIndexQuery(info, [](QvxTextView& view, uint32_t line) { return view.GetLineLength(line, nullptr); });
}

void GetFirstCharInParagraph(const VASCallInfo& info)
{
    AnswerIndexQuery(info, [](QvxTextView& view, uint32_t index) { return view.GetParagraphStart(index); });
}

void GetLineIndexOfChar(const VASCallInfo& info)
{
    AnswerIndexQuery(info, [](QvxTextView& view, uint32_t index) { return view.GetLineOfPosition(index); });
}

void GetLineText(const VASCallInfo& info)
{
    FieldCall call(info);
    QvxTextView* view = nullptr;
    int32_t line = 0;
    // A negative line leaves the result undefined here, not -1 as in the queries that answer with
    // a number.
    if (!ReadIndex(info, call, &view, &line) || line < 0)
        return;
    int32_t length = 0;
    const char16_t* text = view->GetLineText(uint32_t(line), &length);
    VString utf8;
    // The view's length counts UTF-16 units, and the atom is made from UTF-8. If the view has no
    // text for the line, or an empty one, nothing is appended and the script gets an empty string.
    if (text && length > 0)
        utf8.AppendWide(text, ptrdiff_t(length));
    info.result->SetAtom(info.ctx.GetLookup().Intern(utf8.ToCStr()));
}

void GetLineMetrics(const VASCallInfo& info)
{
    FieldCall call(info);
    QvxTextView* view = nullptr;
    int32_t line = 0;
    if (!ReadIndex(info, call, &view, &line) || line < 0)
        return;
    QvxLineMetrics metrics;
    // Asked before the object is made, so a line without metrics leaves the result undefined
    // rather than giving an object with meaningless numbers.
    if (!view->GetLineMetrics(uint32_t(line), &metrics))
        return;
    VASScriptObject* object = VASScriptObject::Create(info.ctx);
    if (!object)
        return;
    // Twips become pixels, so an ascent of 240 is stored as 12. The first four values pass through
    // uint32_t on the way; leading and x are converted directly.
    SetNumber(info, object, "ascent", double(uint32_t(metrics.ascent)) / kTwipsPerPixel);
    SetNumber(info, object, "descent", double(uint32_t(metrics.descent)) / kTwipsPerPixel);
    SetNumber(info, object, "width", double(uint32_t(metrics.width)) / kTwipsPerPixel);
    SetNumber(info, object, "height", double(uint32_t(metrics.height)) / kTwipsPerPixel);
    SetNumber(info, object, "leading", double(metrics.leading) / kTwipsPerPixel);
    SetNumber(info, object, "x", double(metrics.x) / kTwipsPerPixel);
    info.result->SetObject(object);
    object->ReleaseChecked();
}

// --- IME composition styles ----------------------------------------------------------------

// The object whose set the style methods read and write: a field's own object, or the
// TextField prototype itself; null for anything else.
VASScriptObject* StyleHolderOfThis(const VASCallInfo& info)
{
    if (QvxTextFieldInstance* field = VAS_TextFieldThis(info))
        return field->GetOwnObject();
    // The object kind alone is not enough: the object must also be a prototype, otherwise it holds
    // no styles for these methods.
    if (info.thisObject && info.thisObject->GetObjectType() == kVASObjectTextFieldClass &&
        info.thisObject->IsPrototypeObject())
        return info.thisObject->ToScriptObject();
    return nullptr;
}

int SegmentIndex(const VASCallInfo& info)
{
    // The first argument names the composition segment. A name that is not known gives a negative
    // index, which both callers must test before they index `styles`.
    const VASAtom name = info.Arg(0).ToAtom(info.ctx);
    return QvxImeStyleSet::IndexOfName(name.GetText());
}

// The type is checked before the text, so only a real string "none" counts, not an object or other
// value that merely converts to it.
bool IsNoneText(const VASCallInfo& info, const VASVariant& value)
{
    if (value.GetType() != kVASTypeString)
        return false;
    return std::strcmp(value.ToAtom(info.ctx).GetText(), "none") == 0;
}

// Updates one colour of a style and its flag from a member of the script's object. A missing
// member changes nothing, "none" clears the flag but leaves the stored colour, and a number stores
// the colour and sets the flag. With textColor 0x3366CC the colour becomes 0xFF3366CC and bit 0x10
// is set.
void ParseColor(const VASCallInfo& info, VASScriptObject* source, const char* name, uint8_t flag, uint32_t* color,
                uint8_t* flags)
{
    VASVariant value;
    if (!source->GetMember(info.ctx, info.ctx.GetLookup().Intern(name), &value))
        return;
    if (IsNoneText(info, value))
    {
        *flags = uint8_t(*flags & ~flag);
        return;
    }
    // Checked before the integer conversion, which has no way to express NaN: text such as "red"
    // leaves colour and flag alone instead of turning into a colour.
    if (std::isnan(value.ToNumber(info.ctx)))
        return;
    *color = value.ToUInt32(info.ctx) | 0xFF000000u;
    *flags = uint8_t(*flags | flag);
}

// The search starts at 1 because entry 0 is null and strcmp needs a string. Names are compared
// case-sensitively, and one that isn't in the table, "none" included, gives 0, which means no
// underline.
uint8_t UnderlineStyleOf(const VASCallInfo& info, const VASVariant& value)
{
    const char* text = value.ToAtom(info.ctx).GetText();
    for (uint8_t i = 1; i < kUnderlineNameCount; ++i)
        if (std::strcmp(kUnderlineNames[i], text) == 0)
            return i;
    return 0;
}

// Changes one segment by reading the whole set, altering a copy and storing the whole set again.
// Nothing reaches the holder before SetImeStyles, so the early returns leave its styles as they
// were.
void SetIMECompositionStringStyle(const VASCallInfo& info)
{
    VASScriptObject* holder = StyleHolderOfThis(info);
    VASImeStyleHolder* styles = VASImeStyleHolder::Of(holder);
    if (!styles || info.argCount == 0)
        return;
    const int index = SegmentIndex(info);
    if (index < 0)
        return;
    // Starting from the defaults gives the other segments a style even when the holder has no set
    // yet; a set that exists is merged over them.
    QvxImeStyleSet set = QvxImeStyleSet::Defaults();
    if (const QvxImeStyleSet* current = QvxImeStyleSet::Find(holder))
        set.Merge(*current);
    QvxImeStyle style = set.styles[index];
    // With one argument this reads as undefined. The segment then keeps its style, yet the set is
    // still stored on the holder, defaults included.
    const VASVariant& argument = info.Arg(1);
    if (argument.GetType() == kVASTypeObject && argument.GetObject())
    {
        VASScriptObject* source = argument.GetObject();
        ParseColor(info, source, "textColor", kTextColorSet, &style.textColor, &style.flags);
        ParseColor(info, source, "backgroundColor", kBackgroundSet, &style.backgroundColor, &style.flags);
        ParseColor(info, source, "underlineColor", kUnderlineColorSet, &style.underlineColor, &style.flags);
        VASVariant underline;
        // A member that is present replaces the whole underline number and leaves the colour bits
        // alone: flags 0x13, a text colour with "dotted", become 0x12 for "thick". An unknown name
        // therefore removes the underline.
        if (source->GetMember(info.ctx, info.ctx.GetLookup().Intern("underlineStyle"), &underline))
            style.flags = uint8_t((style.flags & ~kUnderlineMask) | UnderlineStyleOf(info, underline));
    }
    set.Set(uint32_t(index), style);
    styles->SetImeStyles(set);
}

void GetIMECompositionStringStyle(const VASCallInfo& info)
{
    VASScriptObject* holder = StyleHolderOfThis(info);
    if (!holder || info.argCount == 0)
        return;
    // The defaults that the setter starts from are not mixed in here: if Find gives no set, the
    // result stays undefined.
    const QvxImeStyleSet* set = QvxImeStyleSet::Find(holder);
    const int index = SegmentIndex(info);
    if (!set || index < 0)
        return;
    const QvxImeStyle& style = set->styles[index];
    VASScriptObject* object = VASScriptObject::Create(info.ctx);
    if (!object)
        return;
    const VASLookupContext& lookup = info.ctx.GetLookup();
    const uint8_t underline = uint8_t(style.flags & kUnderlineMask);
    // The mask lets through 6 and 7, for which there is no name; the upper test keeps the lookup
    // inside the table.
    if (underline != 0 && underline < kUnderlineNameCount)
        object->SetMemberRaw(lookup, lookup.Intern("underlineStyle"),
                             VASVariant(lookup.Intern(kUnderlineNames[underline])), 0);
    // Colours are stored with 0xFF in the top byte, which is taken off again: 0xFF3366CC is
    // reported as 0x3366CC, the number the script had set. Colours whose flag is clear get no
    // member at all, so a script can tell "not set" from black.
    if (style.flags & kUnderlineColorSet)
        SetNumber(info, object, "underlineColor", double(style.underlineColor & 0xFFFFFFu));
    if (style.flags & kBackgroundSet)
        SetNumber(info, object, "backgroundColor", double(style.backgroundColor & 0xFFFFFFu));
    if (style.flags & kTextColorSet)
        SetNumber(info, object, "textColor", double(style.textColor & 0xFFFFFFu));
    info.result->SetObject(object);
    object->ReleaseChecked();
}

// --- Image substitution --------------------------------------------------------------------

// Both answer false whatever they did, as movies made for the SDK expect; what went
// wrong goes to the movie's log.
void SetImageSubstitutions(const VASCallInfo& info)
{
    QvxTextFieldInstance* field = VAS_TextFieldThis(info);
    // On an object that is no text field the result remains undefined; false is only given for a
    // real field.
    if (!field)
        return;
    info.result->SetBool(false);
    // A missing argument is undefined, which the field reports as a wrong parameter.
    field->SetImageSubstitutions(info.ctx, info.Arg(0));
}

void UpdateImageSubstitution(const VASCallInfo& info)
{
    QvxTextFieldInstance* field = VAS_TextFieldThis(info);
    if (!field)
        return;
    info.result->SetBool(false);
    // The arguments sit on the value stack in reverse; the field wants them in order.
    const VASVariant args[2] = {info.Arg(0), info.Arg(1)};
    // The count is capped at the size of `args`, so further arguments are ignored. With fewer than
    // two it tells the field how many entries the script really passed.
    field->UpdateImageSubstitution(info.ctx, args, info.argCount < 2 ? info.argCount : 2);
}
} // namespace

// Script names and the functions behind them. The null pair marks the end, so new entries belong
// above it.
const VASMethodEntry kVASTextFieldExtensionMethods[] = {
    {"appendText", AppendText},
    {"appendHtml", AppendHtml},
    {"copyToClipboard", CopyToClipboard},
    {"cutToClipboard", CutToClipboard},
    {"pasteFromClipboard", PasteFromClipboard},
    {"getCharBoundaries", GetCharBoundaries},
    {"getExactCharBoundaries", GetExactCharBoundaries},
    {"getCharIndexAtPoint", GetCharIndexAtPoint},
    {"getLineIndexAtPoint", GetLineIndexAtPoint},
    {"getLineOffset", GetLineOffset},
    {"getLineLength", GetLineLength},
    {"getLineText", GetLineText},
    {"getFirstCharInParagraph", GetFirstCharInParagraph},
    {"getLineIndexOfChar", GetLineIndexOfChar},
    {"getLineMetrics", GetLineMetrics},
    {"getIMECompositionStringStyle", GetIMECompositionStringStyle},
    {"setIMECompositionStringStyle", SetIMECompositionStringStyle},
    {"setImageSubstitutions", SetImageSubstitutions},
    {"updateImageSubstitution", UpdateImageSubstitution},
    {nullptr, nullptr},
};

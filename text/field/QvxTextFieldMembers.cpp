// The text field's script face: reading and writing its members by name. Names that are
// field properties change the field, its view or its editor; the extension properties
// exist only while the movie's script extensions are on; every other name is an ordinary
// member of the field's own object.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "kernel/math/VSaturate.h"
#include "kernel/text/VString.h"
#include "loader/states/QvxLogState.h"
#include "render/QvxTextFilterParams.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/values/VASBuiltinAtoms.h"
#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "text/QvxTextView.h"
#include "text/document/QvxViewDocument.h"
#include "text/edit/QvxTextEditor.h"
#include "text/field/QvxScriptTextWork.h"
#include "text/field/QvxTextFieldInstance.h"
#include "text/field/VASTextFieldInstance.h"

namespace
{
// These bits share the flags byte of QvxTextFilterParams with kShadowFromStyle, so each write
// through them has to leave the other bits of the byte as they were.
constexpr uint8_t kFilterKnockOut = 0x20;
constexpr uint8_t kFilterHideObject = 0x40;
constexpr uint8_t kFilterHighQuality = 0x80;

// A context without a runtime counts as having extensions off, and so does every state other than
// exactly 1. SetMember and GetMember ask this on each access, so one name can be a field property
// at one moment and an ordinary member at another if the state changes.
bool ExtensionsOn(VASRunContext& ctx)
{
    VASRuntime* runtime = ctx.GetRuntime();
    return runtime && runtime->GetExtensionState() == 1;
}

// Built-in member names sorted without regard to ASCII case, for movies of SWF version 6
// and older, which find "TEXTCOLOR" as textColor. Underscore names the character's lookup
// folds already.
struct FoldedMembers
{
    // Holds built-in member ids, not names: the sort moves the ids and each comparison fetches the
    // name again, so a position found here gives the id directly.
    uint32_t order[kQvxMemberCount];
    uint32_t count = 0;

    FoldedMembers()
    {
        for (uint32_t i = 0; i < kQvxMemberCount; ++i)
            order[count++] = i;
        // Find searches with the same CompareNoCase, and the two must stay in step. An order made
        // by a different comparison would let the binary search step past names that are present.
        std::sort(order, order + count, [](uint32_t a, uint32_t b) {
            return VString::CompareNoCase(QvxScriptCharacter::GetBuiltinMemberName(a),
                              QvxScriptCharacter::GetBuiltinMemberName(b)) < 0;
        });
    }

    // Binary search over the half-open range lo to hi, which halves until a name compares equal or
    // the range is empty. An empty range yields kQvxMemberNone, the same answer the exact lookup
    // gives for an unknown name.
    uint32_t Find(const char* name) const
    {
        uint32_t lo = 0, hi = count;
        while (lo < hi)
        {
            const uint32_t mid = (lo + hi) / 2;
            const int c = VString::CompareNoCase(QvxScriptCharacter::GetBuiltinMemberName(order[mid]), name);
            if (c == 0)
                return order[mid];
            if (c < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        return kQvxMemberNone;
    }
};

// The exact lookup comes first, so correctly spelled names cost the same in every version. The
// folded search is tried only after a miss, below version 7 and with a name that is not empty. The
// version is that of the running context, not that of the field, so a version 6 script reaching a
// version 8 field still finds "TEXTCOLOR".
uint32_t LookupMember(VASRunContext& ctx, const VASAtom& name)
{
    const uint32_t member = QvxScriptCharacter::LookupBuiltinMemberId(ctx.GetRuntime(), name);
    if (member != kQvxMemberNone || ctx.GetVersion() >= 7 || name.IsEmpty())
        return member;
    // The sorted list is built at the first miss that gets this far and then kept for the life of
    // the program. It depends on nothing but the built-in names, so all movies can share it.
    static const FoldedMembers folded;
    return folded.Find(name.GetText());
}

// A keyword the movie's name rules compare: without regard to case below SWF version 7.
bool IsKeyword(const VASAtom& text, const char* keyword, uint8_t version)
{
    return version >= 7 ? std::strcmp(text.GetText(), keyword) == 0 : VString::CompareNoCase(text.GetText(), keyword) == 0;
}

// Compares with case in every SWF version, unlike IsKeyword. The sizing and alignment writers use
// it, so "Left" is not "left" even in a version 6 movie.
bool IsExact(const VASAtom& text, const char* keyword)
{
    return std::strcmp(text.GetText(), keyword) == 0;
}

// Interns the text through the context's lookup so that scripts receive a string atom. The array
// entries and literals passed in are needed only for the duration of the call as far as this
// function is concerned.
void SetKeyword(VASRunContext& ctx, VASVariant* out, const char* text)
{
    out->SetAtom(ctx.GetLookup().Intern(text));
}

// x * 16 + 0.5 truncated into a byte; anything that is not below 255 as an unsigned
// number (every negative result too) is 255.
uint8_t SixteenthsByte(double x)
{
    // Adding a half before truncating rounds to the nearest sixteenth: 1.3 gives 20.8, then 21.3,
    // then 21, which ReadSixteenths reports as 1.3125. A slightly negative input such as -0.01
    // still lands on 0, while -0.1 gives -1 and so becomes 255.
    const double v = std::trunc(x * 16.0 + 0.5);
    // The test is written as a negated "inside the range" so that NaN, which fails both
    // comparisons, also takes the 255 path. Converting NaN or an out-of-range double to a byte
    // directly would be undefined behaviour.
    if (!(v >= 0.0 && v < 255.0))
        return 255;
    return uint8_t(v);
}

// Indexed by bits 2 and 3 of the view's sizing modes. That byte packs three settings: bits 0 and 1
// hold the autoSize anchor, bits 2 and 3 this alignment, bits 4 and 5 the textAutoSize choice. The
// value 0x26 therefore reads as anchor 2 (center), alignment 1 (top) and fit 2 (fit). Each writer
// must clear and set just its own pair, and the order here is what gives the alignment numbers
// their meaning.
const char* const kVerticalAligns[] = {"none", "top", "bottom", "center"};

// A colour word as a script number: its RGB.
double Rgb(uint32_t color)
{
    // The top byte carries alpha or the shown state and must not reach scripts: 0xFF336699 becomes
    // 0x336699, which is 3368601.
    return double(color & 0xFFFFFFu);
}
} // namespace

// The field's own members, one read and one write per built-in member. A write that
// changes the glyph filter converts into a copy of the view's filter taken before the
// conversion, which the view then takes whole.
struct QvxTextFieldMemberTable
{
    using Reader = bool (*)(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView& view, VASVariant* out);
    using Writer = void (*)(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView& view,
                            const VASVariant& value);
    using FilterWriter = void (*)(VASRunContext& ctx, const VASVariant& value, QvxTextFilterParams& filter);

    // A row carries either write or writeFilter, or neither when the member cannot be written
    // through the field. WriteFieldMember tries write first, so a row with both would never reach
    // its filter writer. A null read makes ReadFieldMember report failure, and GetMember then
    // looks further.
    struct Row
    {
        QvxBuiltinMember id = kQvxMemberNone;
        Reader read = nullptr;
        Writer write = nullptr;
        FilterWriter writeFilter = nullptr;
        // Exists only while the movie's script extensions are on.
        bool extension = false;
        // One of the shadow's own settings: writing it takes the shadow back from a
        // shadow style.
        bool shadow = false;
    };

    static const Row kRows[];
    static const uint32_t kRowCount;
    // The row of a built-in member id; null when the field keeps no such member.
    static const Row* Find(uint32_t member);

    // --- Reads ---------------------------------------------------------------------------
    static bool ReadText(QvxTextFieldInstance& field, VASRunContext&, QvxTextView&, VASVariant* out)
    {
        out->SetAtom(field.GetText(false));
        return true;
    }
    static bool ReadHtmlText(QvxTextFieldInstance& field, VASRunContext&, QvxTextView&, VASVariant* out)
    {
        out->SetAtom(field.GetText(true));
        return true;
    }
    static bool ReadHtml(QvxTextFieldInstance& field, VASRunContext&, QvxTextView&, VASVariant* out)
    {
        out->SetBool((field.m_fieldFlags & QvxTextFieldInstance::kHtml) != 0);
        return true;
    }
    // A field without a style sheet reads as undefined, not null, and still counts as read, so
    // GetMember does not go on to the own object.
    static bool ReadStyleSheet(QvxTextFieldInstance& field, VASRunContext&, QvxTextView&, VASVariant* out)
    {
        if (VASScriptObject* sheet = field.GetStyleSheet())
            out->SetObject(sheet);
        else
            out->SetUndefined();
        return true;
    }
    static bool ReadTextColor(QvxTextFieldInstance&, VASRunContext&, QvxTextView& view, VASVariant* out)
    {
        // The colour comes from the document's default format, not from any particular run of
        // characters. WriteTextColor updates that default as well as the text, which is why a
        // written colour can be read back here. Without a default format the result is black, 0.
        const QvxCharFormat* format = view.GetDocument()->GetDefaultCharFormat();
        out->SetNumber(Rgb(format ? format->GetColor() : 0u));
        return true;
    }
    static bool ReadTextWidth(QvxTextFieldInstance&, VASRunContext&, QvxTextView& view, VASVariant* out)
    {
        // The view measures in twips, twenty to a pixel, and scripts get whole pixels with the
        // fraction dropped: 1015 twips is 50.75 and reads as 50.
        out->SetNumber(std::trunc(double(view.GetTextWidth()) / 20.0));
        return true;
    }
    static bool ReadTextHeight(QvxTextFieldInstance&, VASRunContext&, QvxTextView& view, VASVariant* out)
    {
        out->SetNumber(std::trunc(double(view.GetTextHeight()) / 20.0));
        return true;
    }
    static bool ReadLength(QvxTextFieldInstance&, VASRunContext&, QvxTextView& view, VASVariant* out)
    {
        out->SetNumber(double(view.GetDocument()->GetLength()));
        return true;
    }
    static bool ReadAutoSize(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView& view, VASVariant* out)
    {
        // The index is the low two bits of the sizing modes, which WriteAutoSize fills from the
        // kAnchor constants, so this order has to follow the values of those constants.
        static const char* const kAnchors[] = {"left", "right", "center"};
        const uint8_t modes = view.GetSizingModes();
        // The field's own flag decides before the anchor is looked at, because the anchor bits
        // alone cannot say that auto-size is off. The value 3 names no anchor and reads as
        // undefined.
        if (!(field.m_fieldFlags & QvxTextFieldInstance::kAutoSize))
            SetKeyword(ctx, out, "none");
        else if ((modes & 3) < 3)
            SetKeyword(ctx, out, kAnchors[modes & 3]);
        else
            out->SetUndefined();
        return true;
    }
    static bool ReadWordWrap(QvxTextFieldInstance&, VASRunContext&, QvxTextView& view, VASVariant* out)
    {
        out->SetBool((view.GetOptions() & QvxTextView::kWordWrap) != 0);
        return true;
    }
    static bool ReadMultiline(QvxTextFieldInstance&, VASRunContext&, QvxTextView& view, VASVariant* out)
    {
        out->SetBool((view.GetOptions() & QvxTextView::kMultiline) != 0);
        return true;
    }
    static bool ReadBorder(QvxTextFieldInstance& field, VASRunContext&, QvxTextView&, VASVariant* out)
    {
        // The shown state is kept in the top byte of the colour word, so any alpha other than zero
        // counts as shown. ReadBorderColor masks that byte away, and the colour can therefore be
        // read while the border is hidden.
        out->SetBool((field.m_borderColor >> 24) != 0);
        return true;
    }
    static bool ReadBackground(QvxTextFieldInstance& field, VASRunContext&, QvxTextView&, VASVariant* out)
    {
        out->SetBool((field.m_backgroundColor >> 24) != 0);
        return true;
    }
    static bool ReadBorderColor(QvxTextFieldInstance& field, VASRunContext&, QvxTextView&, VASVariant* out)
    {
        out->SetNumber(Rgb(field.m_borderColor));
        return true;
    }
    static bool ReadBackgroundColor(QvxTextFieldInstance& field, VASRunContext&, QvxTextView&, VASVariant* out)
    {
        out->SetNumber(Rgb(field.m_backgroundColor));
        return true;
    }
    static bool ReadVariable(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView&, VASVariant* out)
    {
        // An unbound field reads as null where an empty string might be expected, so scripts can
        // compare with null to see whether a variable is set.
        if (field.m_variableName.IsEmpty())
            out->SetNull();
        else
            SetKeyword(ctx, out, field.m_variableName.ToCStr());
        return true;
    }
    static bool ReadSelectable(QvxTextFieldInstance& field, VASRunContext&, QvxTextView&, VASVariant* out)
    {
        out->SetBool(field.IsSelectable());
        return true;
    }
    static bool ReadEmbedFonts(QvxTextFieldInstance&, VASRunContext&, QvxTextView& view, VASVariant* out)
    {
        // The view stores the opposite sense, so both this read and WriteEmbedFonts negate:
        // embedFonts is true exactly when the kDeviceFonts option is clear.
        out->SetBool(!(view.GetOptions() & QvxTextView::kDeviceFonts));
        return true;
    }
    static bool ReadAntiAliasType(QvxTextFieldInstance&, VASRunContext& ctx, QvxTextView& view, VASVariant* out)
    {
        SetKeyword(ctx, out, (view.GetOptions() & QvxTextView::kAdvancedAntiAliasing) ? "advanced" : "normal");
        return true;
    }
    static bool ReadHScroll(QvxTextFieldInstance&, VASRunContext&, QvxTextView& view, VASVariant* out)
    {
        // Integer division drops any part of a pixel: a scroll of 50 twips reads as 2. Horizontal
        // scrolling starts at 0, unlike the vertical line numbers, which start at 1.
        out->SetNumber(double(view.GetHScroll() / 20u));
        return true;
    }
    static bool ReadScroll(QvxTextFieldInstance&, VASRunContext&, QvxTextView& view, VASVariant* out)
    {
        out->SetNumber(double(view.GetScroll()) + 1.0);
        return true;
    }
    static bool ReadMaxScroll(QvxTextFieldInstance&, VASRunContext&, QvxTextView& view, VASVariant* out)
    {
        out->SetNumber(double(view.GetMaxScroll()) + 1.0);
        return true;
    }
    static bool ReadMaxHScroll(QvxTextFieldInstance&, VASRunContext&, QvxTextView& view, VASVariant* out)
    {
        out->SetNumber(double(view.GetMaxHScroll() / 20u));
        return true;
    }
    static bool ReadBottomScroll(QvxTextFieldInstance&, VASRunContext&, QvxTextView& view, VASVariant* out)
    {
        out->SetNumber(double(view.GetBottomScroll()) + 1.0);
        return true;
    }
    static bool ReadType(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView&, VASVariant* out)
    {
        SetKeyword(ctx, out, field.IsReadOnly() ? "dynamic" : "input");
        return true;
    }
    static bool ReadMaxChars(QvxTextFieldInstance&, VASRunContext&, QvxTextView& view, VASVariant* out)
    {
        // A limit of 0 stands for no limit and is shown as null, so writing 0 to maxChars later
        // reads back as null.
        if (view.GetMaxChars() == 0)
            out->SetNull();
        else
            out->SetNumber(double(view.GetMaxChars()));
        return true;
    }
    // A switch of the field's flag word.
    template <uint16_t kFlag>
    static bool ReadFieldFlag(QvxTextFieldInstance& field, VASRunContext&, QvxTextView&, VASVariant* out)
    {
        out->SetBool((field.m_fieldFlags & kFlag) != 0);
        return true;
    }
    static bool ReadFilters(QvxTextFieldInstance& field, VASRunContext&, QvxTextView&, VASVariant* out)
    {
        // Reading the list back is not offered: the view keeps only the folded glyph filter.
        QvxLogState::LogScriptError(field.FindLog(),
                                    "Error: Retrieval of the TextField.filters property is not implemented.");
        // Reported as a successful read, so the lookup ends here with undefined and does not
        // continue to the own object.
        out->SetUndefined();
        return true;
    }
    static bool ReadShadowStyle(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView&, VASVariant* out)
    {
        const VASAtom text = field.GetShadowStyleText();
        // A null text means there is no style text to give back, and scripts receive an empty
        // string for it so that the property always reads as a string.
        if (text.IsNull())
            SetKeyword(ctx, out, "");
        else
            out->SetAtom(text);
        return true;
    }
    static bool ReadShadowColor(QvxTextFieldInstance&, VASRunContext&, QvxTextView& view, VASVariant* out)
    {
        out->SetNumber(Rgb(view.GetFilterParams().shadowColor));
        return true;
    }
    static bool ReadHitTestDisable(QvxTextFieldInstance& field, VASRunContext&, QvxTextView&, VASVariant* out)
    {
        out->SetBool((field.GetScriptFlags() & kQvxScriptHitTestDisabled) != 0);
        return true;
    }
    static bool ReadCaretIndex(QvxTextFieldInstance& field, VASRunContext&, QvxTextView&, VASVariant* out)
    {
        // GetEditor does not create an editor, so merely reading the caret leaves a plain field as
        // it is and gives -1.
        QvxTextEditor* editor = field.GetEditor();
        out->SetNumber(editor ? double(editor->GetCaretIndex()) : -1.0);
        return true;
    }
    static bool ReadNumLines(QvxTextFieldInstance&, VASRunContext&, QvxTextView& view, VASVariant* out)
    {
        out->SetNumber(double(view.GetLineCount()));
        return true;
    }
    static bool ReadVerticalAutoSize(QvxTextFieldInstance&, VASRunContext& ctx, QvxTextView& view, VASVariant* out)
    {
        // The option bit and the alignment bits are separate state. WriteVerticalAlign can set an
        // alignment while this option is off, and then verticalAlign reads "top" while
        // verticalAutoSize still reads "none".
        if (!(view.GetOptions() & QvxTextView::kVerticalAutoSize))
            SetKeyword(ctx, out, "none");
        else
            SetKeyword(ctx, out, kVerticalAligns[(view.GetSizingModes() >> 2) & 3]);
        return true;
    }
    static bool ReadVerticalAlign(QvxTextFieldInstance&, VASRunContext& ctx, QvxTextView& view, VASVariant* out)
    {
        SetKeyword(ctx, out, kVerticalAligns[(view.GetSizingModes() >> 2) & 3]);
        return true;
    }
    static bool ReadFontScaleFactor(QvxTextFieldInstance&, VASRunContext&, QvxTextView& view, VASVariant* out)
    {
        out->SetNumber(double(view.GetFontScale()));
        return true;
    }
    static bool ReadTextAutoSize(QvxTextFieldInstance&, VASRunContext& ctx, QvxTextView& view, VASVariant* out)
    {
        const uint32_t fit = (view.GetSizingModes() >> 4) & 3;
        // The two-bit value 3 is never stored by WriteTextAutoSize and falls through to "none"
        // with 0, so an unexpected byte still gives a keyword.
        SetKeyword(ctx, out, fit == 1 ? "shrink" : (fit == 2 ? "fit" : "none"));
        return true;
    }
    // One body serves both ends of the selection. A field that has an editor but is not selectable
    // also gives -1, so a selection left in the editor is not reported.
    template <bool kBegin>
    static bool ReadSelectionIndex(QvxTextFieldInstance& field, VASRunContext&, QvxTextView&, VASVariant* out)
    {
        QvxTextEditor* editor = field.GetEditor();
        if (!editor || !field.IsSelectable())
            out->SetNumber(-1.0);
        else
            out->SetNumber(double(kBegin ? field.GetSelectionBegin() : field.GetSelectionEnd()));
        return true;
    }
    // One of the editor's four selection colours; no read without an editor.
    template <uint32_t (QvxTextEditor::*kGet)() const>
    static bool ReadSelectionColor(QvxTextFieldInstance& field, VASRunContext&, QvxTextView&, VASVariant* out)
    {
        QvxTextEditor* editor = field.GetEditor();
        // Returning false, not undefined, lets GetMember carry on to the field's own object or its
        // fallback. When an editor exists the full 32-bit word is returned, without the masking
        // that Rgb does, so any alpha byte becomes part of the number.
        if (!editor)
            return false;
        out->SetNumber(double((editor->*kGet)()));
        return true;
    }
    static bool ReadAutoFit(QvxTextFieldInstance&, VASRunContext&, QvxTextView& view, VASVariant* out)
    {
        out->SetBool(view.IsAutoFit());
        return true;
    }
    static bool ReadOutline(QvxTextFieldInstance&, VASRunContext&, QvxTextView& view, VASVariant* out)
    {
        out->SetNumber(double(view.GetOutline()));
        return true;
    }
    static bool ReadFauxBold(QvxTextFieldInstance&, VASRunContext&, QvxTextView& view, VASVariant* out)
    {
        out->SetBool(view.IsFauxBold());
        return true;
    }
    static bool ReadFauxItalic(QvxTextFieldInstance&, VASRunContext&, QvxTextView& view, VASVariant* out)
    {
        out->SetBool(view.IsFauxItalic());
        return true;
    }
    // A byte of the glyph filter kept in sixteenths.
    template <uint8_t QvxTextFilterParams::*kByte>
    static bool ReadSixteenths(QvxTextFieldInstance&, VASRunContext&, QvxTextView& view, VASVariant* out)
    {
        // Division by 16 is exact in a double, so every stored byte survives the conversion: 21
        // reads as 1.3125, and the largest value, 255, as 15.9375.
        out->SetNumber(double(view.GetFilterParams().*kByte) / 16.0);
        return true;
    }
    static bool ReadShadowAlpha(QvxTextFieldInstance&, VASRunContext&, QvxTextView& view, VASVariant* out)
    {
        out->SetNumber(double(view.GetFilterParams().shadowAlpha) / 255.0);
        return true;
    }
    static bool ReadShadowAngle(QvxTextFieldInstance&, VASRunContext&, QvxTextView& view, VASVariant* out)
    {
        // Stored in tenths of a degree, signed: 450 reads as 45 and -450 as -45. WriteShadowAngle
        // reduces the angle first, so a written 405 comes back as 45.
        out->SetNumber(double(view.GetFilterParams().angle) / 10.0);
        return true;
    }
    static bool ReadShadowDistance(QvxTextFieldInstance&, VASRunContext&, QvxTextView& view, VASVariant* out)
    {
        // Distance is stored in signed twips, so 80 reads as 4 pixels and 30 as 1.5.
        out->SetNumber(double(view.GetFilterParams().distance) / 20.0);
        return true;
    }
    template <uint8_t kBit>
    static bool ReadFilterFlag(QvxTextFieldInstance&, VASRunContext&, QvxTextView& view, VASVariant* out)
    {
        out->SetBool((view.GetFilterParams().flags & kBit) != 0);
        return true;
    }
    static bool ReadShadowQuality(QvxTextFieldInstance&, VASRunContext&, QvxTextView& view, VASVariant* out)
    {
        // One bit holds the whole setting, so only 1 and 2 can be read. Writing 3 reads back as 2,
        // and writing 0 reads back as 1.
        out->SetNumber((view.GetFilterParams().flags & kFilterHighQuality) ? 2.0 : 1.0);
        return true;
    }

    // --- Writes --------------------------------------------------------------------------
    static void WriteText(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView&, const VASVariant& value)
    {
        // The conversion follows the SWF version of the field, not that of the calling script, so
        // the same value gives the same text whichever movie assigns it.
        const VASAtom text = value.ToAtomVersioned(ctx, field.GetSwfVersion());
        // The caret is dealt with before SetText replaces the content it stands in. A field
        // without an editor skips this, since a text write is no reason to make one.
        if (QvxTextEditor* editor = field.GetEditor())
            editor->ShowCaret(true, false);
        field.SetText(text.GetText(), false, true);
    }
    static void WriteHtmlText(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView&,
                              const VASVariant& value)
    {
        const VASAtom text = value.ToAtomVersioned(ctx, field.GetSwfVersion());
        // The second argument is the field's html switch, where WriteText passes false. With html
        // off, markup assigned to htmlText therefore takes the same route as plain text, and a
        // script has to set html before htmlText for the tags to be read as tags.
        field.SetText(text.GetText(), (field.m_fieldFlags & QvxTextFieldInstance::kHtml) != 0, true);
    }
    static void WriteStyleSheet(QvxTextFieldInstance& field, VASRunContext&, QvxTextView&, const VASVariant& value)
    {
        // Everything that is not an object of the style sheet type, including null, undefined and
        // ordinary objects, becomes a null pointer, so assigning such a value removes the sheet
        // instead of being ignored.
        VASScriptObject* sheet = value.GetType() == kVASTypeObject ? value.GetObject() : nullptr;
        field.SetStyleSheet(sheet && sheet->GetObjectType() == kVASObjectStyleSheet ? sheet : nullptr);
    }
    static void WriteRestrict(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView&, const VASVariant& value)
    {
        // Null and undefined pass a null pointer, which SetRestrict receives as something
        // different from an empty string. Converting them like other values would instead restrict
        // the field to the letters of the words "null" or "undefined".
        if (value.IsUndefined() || value.IsNull())
            field.SetRestrict(nullptr);
        else
            field.SetRestrict(value.ToAtom(ctx).GetText());
    }
    static void WriteTextColor(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView& view,
                               const VASVariant& value)
    {
        // A value that is not a number leaves the colour alone. ECMAScript's ToUint32 makes NaN
        // zero, so without this test a failed conversion would paint the text black.
        if (std::isnan(value.ToNumber(ctx)))
            return;
        // The text is made fully opaque whatever the script puts above the low 24 bits: both
        // 0x336699 and 0x80336699 end as 0xFF336699.
        const uint32_t color = 0xFF000000u | (value.ToUInt32(ctx) & 0xFFFFFFu);
        QvxViewDocument* document = view.GetDocument();
        QvxFormatPool* pool = document ? document->GetFormatPool() : nullptr;
        if (!pool)
            return;
        // This format has only its colour set, so applying it to the view recolours the text
        // without asking for a font, size or style.
        QvxCharFormat format(pool->Heap());
        format.SetColor(color);
        view.SetCharFormat(format, 0, -1);
        if (const QvxCharFormat* current = document->GetDefaultCharFormat())
        {
            // The default format is copied and then recoloured, so its other settings survive for
            // text that is added later. Storing the colour-only format in its place would lose
            // them, and that is done only when there was no default to keep.
            QvxCharFormat recoloured(*current);
            recoloured.SetColor(color);
            document->SetDefaultCharFormat(recoloured);
        }
        else
            document->SetDefaultCharFormat(format);
        field.InvalidateRoot();
    }
    static void WriteAutoSize(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView& view,
                              const VASVariant& value)
    {
        VASAtom text;
        // Booleans are turned into keywords first: true means "left" and false means "none".
        // Converted to text they would be "true" and "false", and "false" would fall into the
        // branch that switches auto-size on.
        if (value.GetType() == kVASTypeBoolean)
            text = ctx.GetLookup().Intern(value.ToBoolean(ctx) ? "left" : "none");
        else
            text = value.ToAtom(ctx);
        const uint16_t oldFlags = field.m_fieldFlags;
        const uint8_t oldModes = view.GetSizingModes();
        // The old anchor is the starting value because an unknown keyword still turns auto-size on
        // but names no side. Writing "middle" to a field anchored right enables auto-size and
        // leaves it anchored right.
        uint8_t anchor = uint8_t(oldModes & 3);
        if (IsExact(text, "none"))
        {
            field.SetFieldFlag(QvxTextFieldInstance::kAutoSize, false);
            anchor = QvxTextView::kAnchorLeft;
        }
        else
        {
            field.SetFieldFlag(QvxTextFieldInstance::kAutoSize, true);
            if (IsExact(text, "left"))
                anchor = QvxTextView::kAnchorLeft;
            else if (IsExact(text, "right"))
                anchor = QvxTextView::kAnchorRight;
            else if (IsExact(text, "center"))
                anchor = QvxTextView::kAnchorCenter;
        }
        // Only the low two bits change here, and the vertical alignment and text fit in the same
        // byte are carried over. With modes 0x26 and "right", the upper part 0x24 is kept and the
        // right anchor is put below it.
        view.SetSizingModes(uint8_t((oldModes & ~3u) | anchor));
        view.RequestLayout();
        // The view's size modes are recomputed just when the flag or the anchor really changed.
        // Repeating the same autoSize assignment costs a layout request but no further relayout
        // from UpdateAutoSize.
        if (oldFlags != field.m_fieldFlags || (oldModes & 3) != anchor)
            field.UpdateAutoSize();
    }
    template <bool kWordWrap>
    static void WriteWrapOption(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView& view,
                                const VASVariant& value)
    {
        const uint8_t bit = kWordWrap ? QvxTextView::kWordWrap : QvxTextView::kMultiline;
        const bool on = value.ToBoolean(ctx);
        // An unchanged value skips the setter and the resizing, so scripts may assign this on
        // every frame cheaply. The view must be changed before UpdateAutoSize is called, because
        // that method reads the word wrap option to decide whether the width may follow the text.
        if (on != ((view.GetOptions() & bit) != 0))
        {
            if (kWordWrap)
                view.SetWordWrap(on);
            else
                view.SetMultiline(on);
            field.UpdateAutoSize();
        }
        field.InvalidateRoot();
    }
    // border and background show their colour by its alpha.
    template <uint32_t QvxTextFieldInstance::*kColor>
    static void WriteBoxShown(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView&, const VASVariant& value)
    {
        const uint32_t alpha = value.ToBoolean(ctx) ? 0xFF000000u : 0u;
        // The low 24 bits stay, so hiding and showing the box again brings back its colour:
        // 0xFFFF0000 becomes 0x00FF0000 and then 0xFFFF0000.
        field.*kColor = (field.*kColor & 0xFFFFFFu) | alpha;
        field.InvalidateRoot();
    }
    template <uint32_t QvxTextFieldInstance::*kColor>
    static void WriteBoxColor(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView&, const VASVariant& value)
    {
        if (std::isnan(value.ToNumber(ctx)))
            return;
        uint32_t& color = field.*kColor;
        // The alpha byte is kept, since it says whether the box is shown. A colour set while the
        // box is hidden is remembered and does not make it appear.
        color = (color & 0xFF000000u) | (value.ToUInt32(ctx) & 0xFFFFFFu);
        field.InvalidateRoot();
    }
    static void WriteVariable(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView&, const VASVariant& value)
    {
        // Null and undefined give an empty name, which is the state ReadVariable shows as null. In
        // the other case the temporary atom stays alive until SetVariableName returns.
        field.SetVariableName(value.IsUndefined() || value.IsNull() ? "" : value.ToAtom(ctx).GetText());
    }
    static void WriteSelectable(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView&,
                                const VASVariant& value)
    {
        // An editor is made only when selection is asked for. Turning selection off in a field
        // that has none needs no editor, so the write then does nothing.
        if (value.ToBoolean(ctx))
        {
            if (QvxTextEditor* editor = field.GetOrCreateEditor())
                editor->SetSelectable(true);
        }
        else if (QvxTextEditor* editor = field.GetEditor())
            editor->SetSelectable(false);
    }
    static void WriteEmbedFonts(QvxTextFieldInstance&, VASRunContext& ctx, QvxTextView& view, const VASVariant& value)
    {
        view.SetDeviceFonts(!value.ToBoolean(ctx));
    }
    static void WriteAntiAliasType(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView& view,
                                   const VASVariant& value)
    {
        const VASAtom text = value.ToAtom(ctx);
        // An unknown keyword keeps the present setting. The keywords are matched by the field's
        // SWF version, so "Advanced" works in a version 6 field and is ignored in a version 8 one.
        if (IsKeyword(text, "normal", field.GetSwfVersion()))
            view.SetAdvancedAntiAliasing(false);
        else if (IsKeyword(text, "advanced", field.GetSwfVersion()))
            view.SetAdvancedAntiAliasing(true);
        field.InvalidateRoot();
    }
    static void WriteHScroll(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView& view,
                             const VASVariant& value)
    {
        const int32_t pixels = value.ToInt32(ctx);
        // The product is formed in 64 bits because the largest int32, 2147483647, times 20 is
        // 42949672940 and would wrap in 32 bits. Negative input becomes 0, and whatever exceeds
        // the unsigned range is held at UINT32_MAX.
        const uint64_t twips = pixels < 0 ? 0u : uint64_t(pixels) * 20u;
        view.SetHScroll(twips > UINT32_MAX ? UINT32_MAX : uint32_t(twips));
        field.InvalidateRoot();
    }
    static void WriteScroll(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView& view,
                            const VASVariant& value)
    {
        const int32_t line = value.ToInt32(ctx);
        view.SetScroll(line < 1 ? 0u : uint32_t(line - 1));
        field.InvalidateRoot();
    }
    static void WriteType(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView& view, const VASVariant& value)
    {
        const VASAtom text = value.ToAtom(ctx);
        // "dynamic" changes an editor that is already there and makes none, while "input" needs
        // one and creates it. The style sheet check means a field with a sheet refuses to become
        // editable and keeps its present type. Other keywords change nothing, though layout is
        // still requested.
        if (IsKeyword(text, "dynamic", field.GetSwfVersion()))
        {
            if (QvxTextEditor* editor = field.GetEditor())
                editor->SetReadOnly(true);
        }
        else if (IsKeyword(text, "input", field.GetSwfVersion()) && !field.HasStyleSheet())
        {
            if (QvxTextEditor* editor = field.GetOrCreateEditor())
                editor->SetReadOnly(false);
        }
        view.RequestLayout();
    }
    static void WriteMaxChars(QvxTextFieldInstance&, VASRunContext& ctx, QvxTextView& view, const VASVariant& value)
    {
        const double limit = value.ToNumber(ctx);
        // NaN and negative limits are ignored and the old limit stays. Zero is accepted and
        // removes the limit.
        if (!std::isnan(limit) && limit >= 0.0)
            view.SetMaxChars(value.ToUInt32(ctx));
    }
    template <uint16_t kFlag>
    static void WriteFieldFlag(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView&, const VASVariant& value)
    {
        field.SetFieldFlag(kFlag, value.ToBoolean(ctx));
    }
    static void WritePassword(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView& view,
                              const VASVariant& value)
    {
        const bool on = value.ToBoolean(ctx);
        // The switch exists twice, in the field's flags, which ReadFieldFlag reports, and in the
        // view, so both are set together. All paragraphs are marked because the change affects how
        // every character is shown, not just those edited next. An equal value avoids that work.
        if (on != ((field.m_fieldFlags & QvxTextFieldInstance::kPassword) != 0))
        {
            field.SetFieldFlag(QvxTextFieldInstance::kPassword, on);
            view.SetPassword(on);
            view.MarkChanged(QvxTextView::kChangeAllParagraphs);
        }
        field.InvalidateRoot();
    }
    static void WriteShadowStyle(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView&,
                                 const VASVariant& value)
    {
        // A refused text keeps the last accepted style; the write itself still succeeds.
        const VASAtom text = value.ToAtom(ctx);
        field.SetShadowStyle(text.GetText());
    }
    static void WriteShadowColor(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView&,
                                 const VASVariant& value)
    {
        // The field does this write itself rather than through a filter row. WriteFieldMember
        // therefore does not clear kShadowFromStyle for shadowColor as it does for the other
        // shadow settings.
        field.SetShadowColor(value.ToUInt32(ctx));
    }
    // These switches convert as the field's own movie would.
    static bool ToBooleanInOwnMovie(QvxTextFieldInstance& field, VASRunContext& ctx, const VASVariant& value)
    {
        // The scope object must outlive the conversion, since it provides the context used on the
        // next line. The caller's context is the fallback when the field's movie has none to
        // offer.
        QvxTextFieldInstance::ScopedContext scope(&field);
        return value.ToBoolean(scope.Get() ? *scope.Get() : ctx);
    }
    static void WriteHitTestDisable(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView&,
                                    const VASVariant& value)
    {
        const bool on = ToBooleanInOwnMovie(field, ctx, value);
        // The mask is widened to 32 bits before it is inverted, so that clearing this bit leaves
        // every higher script flag untouched.
        field.SetScriptFlags(on ? (field.GetScriptFlags() | kQvxScriptHitTestDisabled)
                                : (field.GetScriptFlags() & ~uint32_t(kQvxScriptHitTestDisabled)));
    }
    static void WriteNoTranslate(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView& view,
                                 const VASVariant& value)
    {
        const bool on = ToBooleanInOwnMovie(field, ctx, value);
        field.SetFieldFlag(QvxTextFieldInstance::kNoTranslate, on);
        // Marked on each write, even when the switch keeps its value, so assigning noTranslate
        // again also makes the paragraphs be processed anew.
        view.MarkChanged(QvxTextView::kChangeAllParagraphs);
    }
    static void WriteUseRichTextClipboard(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView&,
                                          const VASVariant& value)
    {
        const bool on = ToBooleanInOwnMovie(field, ctx, value);
        field.SetFieldFlag(QvxTextFieldInstance::kRichClipboard, on);
        // The flag on the field is the lasting record and the editor holds a working copy. Without
        // an editor only the flag is set.
        if (QvxTextEditor* editor = field.GetEditor())
            editor->SetStyledClipboard(on);
    }
    static void WriteAlwaysShowSelection(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView&,
                                         const VASVariant& value)
    {
        const bool on = ToBooleanInOwnMovie(field, ctx, value);
        field.SetFieldFlag(QvxTextFieldInstance::kAlwaysShowSelection, on);
    }
    static void WriteVerticalAutoSize(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView& view,
                                      const VASVariant& value)
    {
        const VASAtom text = value.ToAtom(ctx);
        // Works on a local copy of the modes so that the view gets one final byte. With 0x05,
        // anchor 1 and "top", writing "bottom" clears bits 2 and 3 to leave 0x01 and then sets
        // 0x08, giving 0x09.
        uint8_t modes = view.GetSizingModes();
        if (IsExact(text, "none"))
        {
            view.SetVerticalAutoSize(false);
            modes = uint8_t(modes & ~0x0Cu);
        }
        else
        {
            // Any text other than "none" switches the option on, and an unknown one keeps the
            // earlier alignment, in the same way as WriteAutoSize treats its anchor.
            view.SetVerticalAutoSize(true);
            if (IsExact(text, "top"))
                modes = uint8_t((modes & ~0x0Cu) | (1u << 2));
            else if (IsExact(text, "bottom"))
                modes = uint8_t((modes & ~0x0Cu) | (2u << 2));
            else if (IsExact(text, "center"))
                modes = uint8_t((modes & ~0x0Cu) | (3u << 2));
        }
        view.SetSizingModes(modes);
        field.RequestRelayout();
    }
    static void WriteFontScaleFactor(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView& view,
                                     const VASVariant& value)
    {
        const double factor = value.ToNumber(ctx);
        // Both limits are exclusive, and NaN fails the comparisons, so zero, negative, huge and
        // non-numeric factors leave the scale as it was.
        if (factor > 0.0 && factor < 1000.0)
            view.SetFontScale(float(factor));
        field.InvalidateRoot();
    }
    static void WriteVerticalAlign(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView& view,
                                   const VASVariant& value)
    {
        const VASAtom text = value.ToAtom(ctx);
        // The position in kVerticalAligns is the stored number, so "bottom" at index 2 is written
        // as 2 << 2, or 0x08. An unknown keyword matches no entry and keeps the alignment. The
        // kVerticalAutoSize option is not touched, so text can be aligned without being
        // auto-sized.
        for (uint32_t i = 0; i < 4; ++i)
            if (IsExact(text, kVerticalAligns[i]))
                view.SetSizingModes(uint8_t((view.GetSizingModes() & ~0x0Cu) | (i << 2)));
        field.InvalidateRoot();
    }
    static void WriteTextAutoSize(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView& view,
                                  const VASVariant& value)
    {
        const VASAtom text = value.ToAtom(ctx);
        // The order gives the stored numbers that ReadTextAutoSize decodes: "shrink" is 1 and
        // becomes 0x10, "fit" is 2 and becomes 0x20. A new entry has to be added to both methods.
        static const char* const kFits[] = {"none", "shrink", "fit"};
        for (uint32_t i = 0; i < 3; ++i)
            if (IsExact(text, kFits[i]))
            {
                view.SetSizingModes(uint8_t((view.GetSizingModes() & ~0x30u) | (i << 4)));
                view.RequestLayout();
            }
        field.InvalidateRoot();
    }
    // One of the editor's four selection colours, the other colour of its pair kept;
    // nothing without an editor.
    template <bool kFocused, bool kBackground>
    static void WriteSelectionColor(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView&,
                                    const VASVariant& value)
    {
        QvxTextEditor* editor = field.GetEditor();
        if (!editor)
            return;
        const uint32_t color = value.ToUInt32(ctx);
        // The setters take a background and a text colour together, so the half that is not being
        // written is fetched from the editor and handed back. The template arguments pick one
        // branch for each of the four members.
        if (kFocused && kBackground)
            editor->SetFocusedColors(color, editor->GetFocusedTextColor());
        else if (kFocused)
            editor->SetFocusedColors(editor->GetFocusedBackground(), color);
        else if (kBackground)
            editor->SetUnfocusedColors(color, editor->GetUnfocusedTextColor());
        else
            editor->SetUnfocusedColors(editor->GetUnfocusedBackground(), color);
    }
    // An extension flag of the view, set from the value's truth; the field draws again.
    template <void (QvxTextView::*Set)(bool)>
    static void WriteViewFlag(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView& view,
                              const VASVariant& value)
    {
        (view.*Set)(value.ToBoolean(ctx));
        field.InvalidateRoot();
    }
    static void WriteOutline(QvxTextFieldInstance& field, VASRunContext& ctx, QvxTextView& view,
                             const VASVariant& value)
    {
        // Only the low byte is kept, so the number wraps instead of being limited: 256 is stored
        // as 0 and -1 as 255.
        view.SetOutline(uint8_t(value.ToInt32(ctx) & 0xFF));
        field.InvalidateRoot();
    }

    // --- Glyph filter writes -----------------------------------------------------------------
    template <uint8_t QvxTextFilterParams::*kByte>
    static void WriteSixteenths(VASRunContext& ctx, const VASVariant& value, QvxTextFilterParams& filter)
    {
        filter.*kByte = SixteenthsByte(value.ToNumber(ctx));
    }
    static void WriteShadowAlpha(VASRunContext& ctx, const VASVariant& value, QvxTextFilterParams& filter)
    {
        double alpha = value.ToNumber(ctx) * 255.0;
        // The negated comparison sends NaN to 0 along with zero and negative values, so the byte
        // conversion below always has a number from 0 to 255. The fraction is dropped: 0.5 gives
        // 127.5, is stored as 127 and reads back as about 0.498.
        alpha = !(alpha > 0.0) ? 0.0 : (alpha > 255.0 ? 255.0 : alpha);
        filter.shadowAlpha = uint8_t(alpha);
        // Alpha is stored twice, in its own byte and in the top byte of the shadow colour, and
        // both must agree. For 127 the colour gets 0x7F on top of its unchanged RGB.
        filter.shadowColor = (filter.shadowColor & 0xFFFFFFu) | (uint32_t(filter.shadowAlpha) << 24);
    }
    static void WriteShadowAngle(VASRunContext& ctx, const VASVariant& value, QvxTextFilterParams& filter)
    {
        // Reducing by whole turns first keeps the result strictly between -360 and 360 degrees for
        // finite input, so the tenths stay within 3599 either way and fit the 16-bit field. The
        // remainder keeps the sign of the input: -405 becomes -45 and is stored as -450.
        const double degrees = std::fmod(value.ToNumber(ctx), 360.0);
        filter.angle = int16_t(VSaturate_ToInt32(degrees * 10.0));
        // The offset depends on angle and distance together, so it is brought up to date after
        // either changes. Calling this before the assignment would leave the shadow at its old
        // place.
        filter.UpdateShadowOffset();
    }
    static void WriteShadowDistance(VASRunContext& ctx, const VASVariant& value, QvxTextFilterParams& filter)
    {
        // Pixels become twips, so 4 is stored as 80. The casts keep the low 16 bits rather than
        // limiting the value: 1700 pixels is 34000 twips and is stored as -31536.
        filter.distance = int16_t(uint16_t(uint32_t(VSaturate_ToInt32(value.ToNumber(ctx) * 20.0))));
        filter.UpdateShadowOffset();
    }
    template <uint8_t kBit>
    static void WriteFilterFlag(VASRunContext& ctx, const VASVariant& value, QvxTextFilterParams& filter)
    {
        filter.flags = value.ToBoolean(ctx) ? uint8_t(filter.flags | kBit) : uint8_t(filter.flags & ~kBit);
    }
    static void WriteShadowQuality(VASRunContext& ctx, const VASVariant& value, QvxTextFilterParams& filter)
    {
        filter.flags = value.ToUInt32(ctx) >= 2 ? uint8_t(filter.flags | kFilterHighQuality)
                                                : uint8_t(filter.flags & ~kFilterHighQuality);
    }
};

namespace
{
using Table = QvxTextFieldMemberTable;
using Row = QvxTextFieldMemberTable::Row;

// Being constexpr, this and the two helpers below allow kRows to be initialised as constant data,
// so the table is complete before any code runs that might look up a member.
constexpr Row Member(QvxBuiltinMember id, Table::Reader read, Table::Writer write, bool extension = false)
{
    Row row;
    row.id = id;
    row.read = read;
    row.write = write;
    row.extension = extension;
    return row;
}

constexpr Row Extension(QvxBuiltinMember id, Table::Reader read, Table::Writer write)
{
    return Member(id, read, write, true);
}

// A setting of the glyph filter (an extension property).
constexpr Row FilterMember(QvxBuiltinMember id, Table::Reader read, Table::FilterWriter write, bool shadow)
{
    Row row;
    row.id = id;
    row.read = read;
    row.writeFilter = write;
    row.extension = true;
    row.shadow = shadow;
    return row;
}

constexpr bool kShadow = true;
} // namespace

// Names without a read here (restrict) or without a write (textWidth, numLines ...) are
// ordinary members of the field's object for that access.
const Row QvxTextFieldMemberTable::kRows[] = {
    Member(kQvxMemberFilters, ReadFilters, nullptr),
    Member(kQvxMemberText, ReadText, WriteText),
    Member(kQvxMemberTextWidth, ReadTextWidth, nullptr),
    Member(kQvxMemberTextHeight, ReadTextHeight, nullptr),
    Member(kQvxMemberTextColor, ReadTextColor, WriteTextColor),
    Member(kQvxMemberLength, ReadLength, nullptr),
    Member(kQvxMemberHtml, ReadHtml, WriteFieldFlag<QvxTextFieldInstance::kHtml>),
    Member(kQvxMemberHtmlText, ReadHtmlText, WriteHtmlText),
    Member(kQvxMemberStyleSheet, ReadStyleSheet, WriteStyleSheet),
    Member(kQvxMemberAutoSize, ReadAutoSize, WriteAutoSize),
    Member(kQvxMemberWordWrap, ReadWordWrap, WriteWrapOption<true>),
    Member(kQvxMemberMultiline, ReadMultiline, WriteWrapOption<false>),
    Member(kQvxMemberBorder, ReadBorder, WriteBoxShown<&QvxTextFieldInstance::m_borderColor>),
    Member(kQvxMemberVariable, ReadVariable, WriteVariable),
    Member(kQvxMemberSelectable, ReadSelectable, WriteSelectable),
    Member(kQvxMemberEmbedFonts, ReadEmbedFonts, WriteEmbedFonts),
    Member(kQvxMemberAntiAliasType, ReadAntiAliasType, WriteAntiAliasType),
    Member(kQvxMemberHScroll, ReadHScroll, WriteHScroll),
    Member(kQvxMemberScroll, ReadScroll, WriteScroll),
    Member(kQvxMemberMaxScroll, ReadMaxScroll, nullptr),
    Member(kQvxMemberMaxHScroll, ReadMaxHScroll, nullptr),
    Member(kQvxMemberBackground, ReadBackground, WriteBoxShown<&QvxTextFieldInstance::m_backgroundColor>),
    Member(kQvxMemberBackgroundColor, ReadBackgroundColor, WriteBoxColor<&QvxTextFieldInstance::m_backgroundColor>),
    Member(kQvxMemberBorderColor, ReadBorderColor, WriteBoxColor<&QvxTextFieldInstance::m_borderColor>),
    Member(kQvxMemberBottomScroll, ReadBottomScroll, nullptr),
    Member(kQvxMemberType, ReadType, WriteType),
    Member(kQvxMemberMaxChars, ReadMaxChars, WriteMaxChars),
    Member(kQvxMemberCondenseWhite, ReadFieldFlag<QvxTextFieldInstance::kCondenseWhite>,
           WriteFieldFlag<QvxTextFieldInstance::kCondenseWhite>),
    Member(kQvxMemberMouseWheelEnabled, ReadFieldFlag<QvxTextFieldInstance::kMouseWheelEnabled>,
           WriteFieldFlag<QvxTextFieldInstance::kMouseWheelEnabled>),
    Member(kQvxMemberPassword, ReadFieldFlag<QvxTextFieldInstance::kPassword>, WritePassword),
    Member(kQvxMemberRestrict, nullptr, WriteRestrict),

    Extension(kQvxMemberShadowStyle, ReadShadowStyle, WriteShadowStyle),
    Extension(kQvxMemberShadowColor, ReadShadowColor, WriteShadowColor),
    Extension(kQvxMemberHitTestDisable, ReadHitTestDisable, WriteHitTestDisable),
    Extension(kQvxMemberNoTranslate, ReadFieldFlag<QvxTextFieldInstance::kNoTranslate>, WriteNoTranslate),
    Extension(kQvxMemberCaretIndex, ReadCaretIndex, nullptr),
    Extension(kQvxMemberNumLines, ReadNumLines, nullptr),
    Extension(kQvxMemberVerticalAutoSize, ReadVerticalAutoSize, WriteVerticalAutoSize),
    Extension(kQvxMemberFontScaleFactor, ReadFontScaleFactor, WriteFontScaleFactor),
    Extension(kQvxMemberVerticalAlign, ReadVerticalAlign, WriteVerticalAlign),
    Extension(kQvxMemberTextAutoSize, ReadTextAutoSize, WriteTextAutoSize),
    Extension(kQvxMemberUseRichTextClipboard, ReadFieldFlag<QvxTextFieldInstance::kRichClipboard>,
              WriteUseRichTextClipboard),
    Extension(kQvxMemberAlwaysShowSelection, ReadFieldFlag<QvxTextFieldInstance::kAlwaysShowSelection>,
              WriteAlwaysShowSelection),
    Extension(kQvxMemberSelectionBeginIndex, ReadSelectionIndex<true>, nullptr),
    Extension(kQvxMemberSelectionEndIndex, ReadSelectionIndex<false>, nullptr),
    Extension(kQvxMemberSelectionBkgColor, ReadSelectionColor<&QvxTextEditor::GetFocusedBackground>,
              WriteSelectionColor<true, true>),
    Extension(kQvxMemberSelectionTextColor, ReadSelectionColor<&QvxTextEditor::GetFocusedTextColor>,
              WriteSelectionColor<true, false>),
    Extension(kQvxMemberInactiveSelectionBkgColor, ReadSelectionColor<&QvxTextEditor::GetUnfocusedBackground>,
              WriteSelectionColor<false, true>),
    Extension(kQvxMemberInactiveSelectionTextColor, ReadSelectionColor<&QvxTextEditor::GetUnfocusedTextColor>,
              WriteSelectionColor<false, false>),
    Extension(kQvxMemberNoAutoSelection, ReadFieldFlag<QvxTextFieldInstance::kNoAutoSelection>,
              WriteFieldFlag<QvxTextFieldInstance::kNoAutoSelection>),
    Extension(kQvxMemberDisableIme, ReadFieldFlag<QvxTextFieldInstance::kDisableIme>,
              WriteFieldFlag<QvxTextFieldInstance::kDisableIme>),
    Extension(kQvxMemberAutoFit, ReadAutoFit, WriteViewFlag<&QvxTextView::SetAutoFit>),
    Extension(kQvxMemberOutline, ReadOutline, WriteOutline),
    Extension(kQvxMemberFauxBold, ReadFauxBold, WriteViewFlag<&QvxTextView::SetFauxBold>),
    Extension(kQvxMemberFauxItalic, ReadFauxItalic, WriteViewFlag<&QvxTextView::SetFauxItalic>),

    FilterMember(kQvxMemberBlurX, ReadSixteenths<&QvxTextFilterParams::blurX>,
                 WriteSixteenths<&QvxTextFilterParams::blurX>, false),
    FilterMember(kQvxMemberBlurY, ReadSixteenths<&QvxTextFilterParams::blurY>,
                 WriteSixteenths<&QvxTextFilterParams::blurY>, false),
    FilterMember(kQvxMemberBlurStrength, ReadSixteenths<&QvxTextFilterParams::blurStrength>,
                 WriteSixteenths<&QvxTextFilterParams::blurStrength>, false),
    FilterMember(kQvxMemberShadowAlpha, ReadShadowAlpha, WriteShadowAlpha, kShadow),
    FilterMember(kQvxMemberShadowAngle, ReadShadowAngle, WriteShadowAngle, kShadow),
    FilterMember(kQvxMemberShadowBlurX, ReadSixteenths<&QvxTextFilterParams::shadowBlurX>,
                 WriteSixteenths<&QvxTextFilterParams::shadowBlurX>, kShadow),
    FilterMember(kQvxMemberShadowBlurY, ReadSixteenths<&QvxTextFilterParams::shadowBlurY>,
                 WriteSixteenths<&QvxTextFilterParams::shadowBlurY>, kShadow),
    FilterMember(kQvxMemberShadowDistance, ReadShadowDistance, WriteShadowDistance, kShadow),
    FilterMember(kQvxMemberShadowHideObject, ReadFilterFlag<kFilterHideObject>, WriteFilterFlag<kFilterHideObject>,
                 kShadow),
    FilterMember(kQvxMemberShadowKnockOut, ReadFilterFlag<kFilterKnockOut>, WriteFilterFlag<kFilterKnockOut>,
                 kShadow),
    FilterMember(kQvxMemberShadowQuality, ReadShadowQuality, WriteShadowQuality, kShadow),
    FilterMember(kQvxMemberShadowStrength, ReadSixteenths<&QvxTextFilterParams::shadowStrength>,
                 WriteSixteenths<&QvxTextFilterParams::shadowStrength>, kShadow),
};

// Has to follow the definition of kRows, because the class declares the array without a bound and
// its size is known only from here on.
const uint32_t QvxTextFieldMemberTable::kRowCount = sizeof(kRows) / sizeof(kRows[0]);

const Row* QvxTextFieldMemberTable::Find(uint32_t member)
{
    // The row of each id, made once from the list.
    static const struct Index
    {
        // One byte per id, with 0xFF for an id that has no row. The list must therefore stay below
        // 255 rows, or a valid position would look like a missing one or be cut short.
        uint8_t row[kQvxMemberCount];
        Index()
        {
            std::memset(row, 0xFF, sizeof(row));
            // Later rows overwrite earlier ones with the same id, so each member should be listed
            // once. The order of kRows otherwise has no effect on lookups.
            for (uint32_t i = 0; i < kRowCount; ++i)
                row[kRows[i].id] = uint8_t(i);
        }
    } index;
    // Callers pass the result of LookupMember without checking it, so the bound is tested before
    // the id is used as an index.
    if (member >= kQvxMemberCount || index.row[member] == 0xFF)
        return nullptr;
    return &kRows[index.row[member]];
}

// Carries the field's autoSize flag over to the view. WriteAutoSize and WriteWrapOption call it
// after changing one of its two inputs, the flag and the word wrap option, neither of which
// reaches the view's size modes by itself.
void QvxTextFieldInstance::UpdateAutoSize()
{
    if (!m_view)
        return;
    const bool on = (m_fieldFlags & kAutoSize) != 0;
    // Wrapped text needs a fixed width to wrap against, so with word wrap on the width no longer
    // follows the text and only the height does. The next line uses the setter that
    // WriteVerticalAutoSize also uses, so the later of the two calls decides.
    m_view->SetAutoSize(on && !(m_view->GetOptions() & QvxTextView::kWordWrap));
    m_view->SetVerticalAutoSize(on);
    RequestRelayout();
}

// Fills at most capacity ids but returns the full count, so a caller can pass 0 to learn the size
// and then call again with enough room. Extension members are included whether or not extensions
// are on.
uint32_t QvxTextFieldInstance::GetFieldMembers(QvxBuiltinMember* out, uint32_t capacity)
{
    for (uint32_t i = 0; i < QvxTextFieldMemberTable::kRowCount && i < capacity; ++i)
        out[i] = QvxTextFieldMemberTable::kRows[i].id;
    return QvxTextFieldMemberTable::kRowCount;
}

// Sorts a write into one of three routes: standard properties go to SetFieldProperty, table rows
// to WriteFieldMember, and all else to the field's own object. The result is true on each route
// and does not tell whether a value was accepted.
bool QvxTextFieldInstance::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value,
                                     uint8_t attributes)
{
    const uint32_t member = LookupMember(ctx, name);
    // Testing for an id below 32 first keeps the shift inside the mask, as member ids run beyond
    // the bits it has.
    const bool standard = member < 32 && ((kStandardPropertyMask >> member) & 1);
    const Row* row = QvxTextFieldMemberTable::Find(member);
    const bool fieldRow = row && (row->write || row->writeFilter) && (!row->extension || ExtensionsOn(ctx));
    // The standard properties up to kQvxMemberYMouse are written directly and return before the
    // watch is consulted, so a script watching one of them is not called. Those above it go
    // through the watch below.
    if (standard && member <= kQvxMemberYMouse)
    {
        SetFieldProperty(ctx, int(member), value);
        return true;
    }
    // Also reached by members that can only be read and by extension names while extensions are
    // off. Writing textWidth thus stores an ordinary member, yet GetMember asks the table row
    // first and still gives the view's measured width.
    if (!standard && !fieldRow)
    {
        // An ordinary member: the own object's write runs its watch.
        if (GetOwnObject())
            QvxScriptCharacter::SetMember(ctx, name, value, attributes);
        return true;
    }
    // A property the field keeps itself: the own object's watch may replace the value.
    QvxCharacterHold hold(this);
    // A copy is needed since value is const and the watch may supply a different one. If
    // CallWatchpoint returns false, the original value is written.
    VASVariant stored = value;
    if (VASTextFieldInstance* object = GetOwnObject())
    {
        if (object->HasWatchpoints())
        {
            VASVariant result;
            if (object->CallWatchpoint(ctx, name, value, &result))
                stored = result;
        }
    }
    if (standard)
        SetFieldProperty(ctx, int(member), stored);
    else
        WriteFieldMember(ctx, member, stored);
    return true;
}

bool QvxTextFieldInstance::GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out)
{
    VASRuntime* runtime = ctx.GetRuntime();
    if (!runtime)
        return false;
    const uint32_t member = LookupMember(ctx, name);
    const Row* row = QvxTextFieldMemberTable::Find(member);
    // An extension name with extensions off skips the whole block and is looked up as an ordinary
    // member. Inside, the order matters: the table row is asked first, then the position, then the
    // other standard properties, and only when all of these fail does the own object get its turn.
    if (member != kQvxMemberNone && (!row || !row->extension || ExtensionsOn(ctx)))
    {
        if (ReadFieldMember(ctx, member, out))
            return true;
        // _x and _y name the text rectangle's corner, which auto-size may have moved since
        // the position was last stored.
        if (member == kQvxMemberX || member == kQvxMemberY)
            return GetPropertyByNumber(ctx, int(member), out);
        // A member read is no GetProperty action: the numbers above 21 ("tabEnabled",
        // "tabIndex", ...) are valid here and nothing is logged.
        if (member < 32 && ((kStandardPropertyMask >> member) & 1) && GetPropertyIn(ctx, int(member), out, false))
            return true;
    }
    // The listener list lives on the field's own object, made on first need.
    if (!m_ownObject && name.EqualsVersioned(runtime->GetBuiltin(kVASBuiltinListeners), ctx.GetVersion() >= 7))
        GetOwnObject();
    if (m_ownObject)
        return m_ownObject->GetMember(ctx, name, out);
    return GetMemberWithoutObject(ctx, name, out);
}

bool QvxTextFieldInstance::WriteFieldMember(VASRunContext& ctx, uint32_t member, const VASVariant& value)
{
    // SetMember checks the row before calling, but the view is tested here because a watch may
    // have run script in between.
    if (!m_view)
        return false;
    // Stays alive until the method returns, so it spans both the value conversion and the change
    // to the view. ReadFieldMember wraps its reads in the same way.
    QvxScriptTextWork work(ctx, this);
    QvxTextView* view = m_view;
    const Row* row = QvxTextFieldMemberTable::Find(member);
    if (row && row->write)
    {
        row->write(*this, ctx, *view, value);
        return true;
    }
    if (!row || !row->writeFilter)
        return false;
    QvxTextFilterParams filter = view->GetFilterParams();
    row->writeFilter(ctx, value, filter);
    // Cleared after the row's writer has run and before the view takes the filter, so the new
    // setting and the end of the style's control arrive together. The blur rows leave the bit
    // alone.
    if (row->shadow)
        filter.flags = uint8_t(filter.flags & ~QvxTextFilterParams::kShadowFromStyle);
    view->SetFilterParams(filter);
    InvalidateRoot();
    return true;
}

bool QvxTextFieldInstance::ReadFieldMember(VASRunContext& ctx, uint32_t member, VASVariant* out)
{
    if (!m_view)
        return false;
    QvxScriptTextWork work(ctx, this);
    const Row* row = QvxTextFieldMemberTable::Find(member);
    // False covers three cases: no row, a row that cannot be read, and a reader that declines, as
    // the selection colours do without an editor. GetMember treats them alike and continues its
    // search.
    return row && row->read && row->read(*this, ctx, *m_view, out);
}

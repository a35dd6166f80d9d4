// The text field's script face: reading and writing its members by name. Names that are
// field properties change the field, its view or its editor; the extension properties
// exist only while the movie's script extensions are on; every other name is an ordinary
// member of the field's own object.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "kernel/VString.h"
#include "loader/QvxLogState.h"
#include "render/QvxTextFilterParams.h"
#include "script/vm/VASBuiltinAtoms.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "text/QvxTextEditor.h"
#include "text/QvxTextFieldInstance.h"
#include "text/QvxTextView.h"
#include "text/QvxViewDocument.h"
#include "text/VASTextFieldInstance.h"

namespace
{
// Built-in member numbers of the field's properties (their rows in the character's
// member table).
enum : uint32_t
{
    // IsExtensionMember and HasWriteRow test ranges of these numbers, so inserting or reordering
    // values changes which names count as extensions and which can be written.
    kMemberText = 38,
    kMemberTextWidth = 39,
    kMemberTextHeight = 40,
    kMemberTextColor = 41,
    kMemberLength = 42,
    kMemberHtml = 43,
    kMemberHtmlText = 44,
    kMemberStyleSheet = 45,
    kMemberAutoSize = 46,
    kMemberWordWrap = 47,
    kMemberMultiline = 48,
    kMemberBorder = 49,
    kMemberVariable = 50,
    kMemberSelectable = 51,
    kMemberEmbedFonts = 52,
    kMemberAntiAliasType = 53,
    kMemberHScroll = 54,
    kMemberScroll = 55,
    kMemberMaxScroll = 56,
    kMemberMaxHScroll = 57,
    kMemberBackground = 58,
    kMemberBackgroundColor = 59,
    kMemberBorderColor = 60,
    kMemberBottomScroll = 61,
    kMemberType = 62,
    kMemberMaxChars = 63,
    kMemberCondenseWhite = 64,
    kMemberMouseWheelEnabled = 65,
    kMemberPassword = 66,
    // Extension properties from here to kMemberShadowStrength, except the character's own
    // extension members (topmostLevel, noAdvance, focusGroupMask) and restrict.
    kMemberShadowStyle = 67,
    kMemberShadowColor = 68,
    kMemberHitTestDisable = 69,
    kMemberNoTranslate = 70,
    kMemberCaretIndex = 71,
    kMemberNumLines = 72,
    kMemberVerticalAutoSize = 73,
    kMemberFontScaleFactor = 74,
    kMemberVerticalAlign = 75,
    kMemberTextAutoSize = 76,
    kMemberUseRichTextClipboard = 77,
    kMemberAlwaysShowSelection = 78,
    kMemberSelectionBeginIndex = 79,
    kMemberSelectionEndIndex = 80,
    kMemberSelectionBkgColor = 81,
    kMemberSelectionTextColor = 82,
    kMemberInactiveSelectionBkgColor = 83,
    kMemberInactiveSelectionTextColor = 84,
    kMemberNoAutoSelection = 85,
    kMemberDisableIme = 86,
    // The jump from 86 to 90 leaves room for the three extension members that the character
    // handles itself. Both range tests step round the gap.
    kMemberAutoFit = 90,
    kMemberBlurX = 91,
    kMemberBlurY = 92,
    kMemberBlurStrength = 93,
    kMemberOutline = 94,
    kMemberFauxBold = 95,
    kMemberFauxItalic = 96,
    // Lies inside the extension range but works without the extensions, so IsExtensionMember
    // excludes it by name.
    kMemberRestrict = 97,
    kMemberShadowAlpha = 98,
    kMemberShadowAngle = 99,
    kMemberShadowBlurX = 100,
    kMemberShadowBlurY = 101,
    kMemberShadowDistance = 102,
    kMemberShadowHideObject = 103,
    kMemberShadowKnockOut = 104,
    kMemberShadowQuality = 105,
    kMemberShadowStrength = 106,
};

// Bits of the glyph filter's flags byte, which also holds kShadowFromStyle. The writes below
// change single bits and keep the rest.
constexpr uint8_t kFilterKnockOut = 0x20;
constexpr uint8_t kFilterHideObject = 0x40;
constexpr uint8_t kFilterHighQuality = 0x80;

// Accepts 67 to 106 without 87 to 89 and without 97: member 86 and member 90 pass, while 88 and 97
// do not.
bool IsExtensionMember(uint32_t member)
{
    return member >= kMemberShadowStyle && member <= kMemberShadowStrength && member != kMemberRestrict &&
           (member <= kMemberDisableIme || member >= kMemberAutoFit);
}

// Whether the table has a write for the member; the others (textWidth, numLines ...)
// are ordinary members when written.
bool HasWriteRow(uint32_t member)
{
    // The listed members are computed by the view, the document or the editor and can only be
    // read. A script that assigns to one of them creates or changes a member of the field's own
    // object instead.
    switch (member)
    {
    case kMemberTextWidth:
    case kMemberTextHeight:
    case kMemberLength:
    case kMemberMaxScroll:
    case kMemberMaxHScroll:
    case kMemberBottomScroll:
    case kMemberCaretIndex:
    case kMemberNumLines:
    case kMemberSelectionBeginIndex:
    case kMemberSelectionEndIndex:
        return false;
    default:
        return (member >= kMemberText && member <= kMemberDisableIme) ||
               (member >= kMemberAutoFit && member <= kMemberShadowStrength);
    }
}

bool ExtensionsOn(VASRunContext& ctx)
{
    // Only state 1 counts as on; any other state, or a context without a runtime, hides the
    // extension names.
    VASRuntime* runtime = ctx.GetRuntime();
    return runtime && runtime->GetExtensionState() == 1;
}

// Built-in member names sorted without regard to ASCII case, for movies of SWF version 6
// and older, which find "TEXTCOLOR" as textColor. Underscore names the character's lookup
// folds already.
struct FoldedMembers
{
    // Member numbers arranged by their names, so that Find can search by name and still return the
    // number.
    uint32_t order[kQvxMemberCount];
    uint32_t count = 0;

    FoldedMembers()
    {
        for (uint32_t i = 0; i < kQvxMemberCount; ++i)
            order[count++] = i;
        std::sort(order, order + count, [](uint32_t a, uint32_t b) {
            return VString::CompareNoCase(QvxScriptCharacter::GetBuiltinMemberName(a),
                              QvxScriptCharacter::GetBuiltinMemberName(b)) < 0;
        });
    }

    uint32_t Find(const char* name) const
    {
        // Binary search over the half-open range from lo to hi. It must compare exactly as the
        // sort does, or names would be missed.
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

uint32_t LookupMember(VASRunContext& ctx, const VASAtom& name)
{
    // The exact lookup comes first, so the folded search runs only for names it did not know, and
    // only below version 7.
    const uint32_t member = QvxScriptCharacter::LookupBuiltinMemberId(ctx.GetRuntime(), name);
    if (member != kQvxMemberNone || ctx.GetVersion() >= 7 || name.IsEmpty())
        return member;
    // Built on the first such miss and shared by all later calls; nothing changes it after
    // construction.
    static const FoldedMembers folded;
    return folded.Find(name.GetText());
}

// A keyword the movie's name rules compare: without regard to case below SWF version 7.
bool IsKeyword(const VASAtom& text, const char* keyword, uint8_t version)
{
    return version >= 7 ? std::strcmp(text.GetText(), keyword) == 0 : VString::CompareNoCase(text.GetText(), keyword) == 0;
}

// Compares with regard to case at every version, unlike IsKeyword: "Left" is not "left" even in an
// old movie. The sizing and alignment properties use this one.
bool IsExact(const VASAtom& text, const char* keyword)
{
    return std::strcmp(text.GetText(), keyword) == 0;
}

void SetKeyword(VASRunContext& ctx, VASVariant* out, const char* text)
{
    out->SetAtom(ctx.GetLookup().Intern(text));
}

// x * 16 + 0.5 truncated into a byte; anything that is not below 255 as an unsigned
// number (every negative result too) is 255.
uint8_t SixteenthsByte(double x)
{
    // Stores a number in sixteenths: 4 becomes 64, 0.5 becomes 8, and 16 becomes 256, which is
    // held at 255. A tiny negative such as -0.05 gives -0.3, truncates to negative zero and passes
    // as 0. NaN fails the range test and gives 255.
    const double v = std::trunc(x * 16.0 + 0.5);
    if (!(v >= 0.0 && v < 255.0))
        return 255;
    return uint8_t(v);
}

// Truncated into 32 bits; NaN is 0 and the rest saturates.
int32_t TruncateInt(double v)
{
    if (!(v == v))
        return 0;
    // The limits are tested before the cast because converting an out-of-range double to an
    // integer is undefined.
    if (v <= -2147483648.0)
        return INT32_MIN;
    if (v >= 2147483647.0)
        return INT32_MAX;
    return int32_t(v);
}

// A colour word as a script number: its RGB.
double Rgb(uint32_t color)
{
    return double(color & 0xFFFFFFu);
}
} // namespace

// Passes the field's auto-size flag on to the view. It depends on the view's word-wrap option as
// well, so it has to run after a change to either of them.
void QvxTextFieldInstance::UpdateAutoSize()
{
    if (!m_view)
        return;
    const bool on = (m_fieldFlags & kAutoSize) != 0;
    // Wrapped text needs a fixed width to wrap at, so with word wrap on only the height follows
    // the text.
    m_view->SetAutoSize(on && !(m_view->GetOptions() & QvxTextView::kWordWrap));
    m_view->SetVerticalAutoSize(on);
    RequestRelayout();
}

// Sorts the name into one of three groups: standard display properties, field properties that can
// be written, and ordinary members. The result is true on each path, even when the value was
// refused or had nowhere to go.
bool QvxTextFieldInstance::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value,
                                     uint8_t attributes)
{
    const uint32_t member = LookupMember(ctx, name);
    // The bound is tested first because shifting a 32-bit value by 32 or more is undefined.
    const bool standard = member < 32 && ((kStandardPropertyMask >> member) & 1);
    // While the extensions are off, an extension name fails this test and is stored like any
    // ordinary member.
    const bool fieldRow = HasWriteRow(member) && (!IsExtensionMember(member) || ExtensionsOn(ctx));
    // Standard properties up to this number are set directly, without asking the own object's
    // watch; the later ones go through it.
    if (standard && member <= kQvxMemberYMouse)
    {
        SetFieldProperty(ctx, int(member), value);
        return true;
    }
    if (!standard && !fieldRow)
    {
        // An ordinary member: the own object's write runs its watch.
        if (GetOwnObject())
            QvxScriptCharacter::SetMember(ctx, name, value, attributes);
        return true;
    }
    // A property the field keeps itself: the own object's watch may replace the value.
    QvxCharacterHold hold(this);
    // The caller's value is const, so a copy takes the replacement. If the watch call reports
    // failure, the value as written is used.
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
    // The result of WriteFieldMember is not passed on: a field without a view drops the write and
    // still reports success.
    if (standard)
        SetFieldProperty(ctx, int(member), stored);
    else
        WriteFieldMember(ctx, member, stored);
    return true;
}

// Tries the field's own properties first, then the standard display properties, then the own
// object. A step that cannot answer falls through to the next one, so the order decides which
// value a script sees when a name exists in several places.
bool QvxTextFieldInstance::GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out)
{
    VASRuntime* runtime = ctx.GetRuntime();
    if (!runtime)
        return false;
    const uint32_t member = LookupMember(ctx, name);
    // An extension name read while the extensions are off skips the property steps and is looked
    // up as an ordinary member, matching where SetMember stored it.
    if (member != kQvxMemberNone && (!IsExtensionMember(member) || ExtensionsOn(ctx)))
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
    // Apart from the listener list, a read does not create the own object; without one, the lookup
    // goes through GetMemberWithoutObject.
    if (m_ownObject)
        return m_ownObject->GetMember(ctx, name, out);
    return GetMemberWithoutObject(ctx, name, out);
}

// Applies one property to the field, its view or its editor. Most cases finish and return by
// themselves. The glyph filter cases change only the local copy and break to the shared end, which
// stores the copy in the view and asks for a redraw. False means that there is no view or no case
// for the member.
bool QvxTextFieldInstance::WriteFieldMember(VASRunContext& ctx, uint32_t member, const VASVariant& value)
{
    if (!m_view)
        return false;
    QvxTextView* view = m_view;
    // A copy, so that the view gets the changed settings in one call and cases that return early
    // leave its filter alone.
    QvxTextFilterParams filter = view->GetFilterParams();
    switch (member)
    {
    case kMemberText:
    {
        const VASAtom text = value.ToAtomVersioned(ctx, GetSwfVersion());
        if (QvxTextEditor* editor = GetEditor())
            editor->ShowCaret(true, false);
        SetText(text.GetText(), false, true);
        return true;
    }
    case kMemberHtmlText:
    {
        const VASAtom text = value.ToAtomVersioned(ctx, GetSwfVersion());
        // The second argument follows the html flag, whereas a write to text passes false whatever
        // the flag says.
        SetText(text.GetText(), (m_fieldFlags & kHtml) != 0, true);
        return true;
    }
    case kMemberHtml:
        SetFieldFlag(kHtml, value.ToBoolean(ctx));
        return true;
    case kMemberStyleSheet:
    {
        // Anything that is not a style sheet object, null and undefined included, removes the
        // current style sheet.
        VASScriptObject* sheet = value.GetType() == kVASTypeObject ? value.GetObject() : nullptr;
        SetStyleSheet(sheet && sheet->GetObjectType() == kVASObjectStyleSheet ? sheet : nullptr);
        return true;
    }
    case kMemberRestrict:
        // Undefined and null lift the restriction by passing a null pointer; other values are
        // converted to text.
        if (value.IsUndefined() || value.IsNull())
            SetRestrict(nullptr);
        else
            SetRestrict(value.ToAtom(ctx).GetText());
        return true;
    case kMemberTextColor:
    {
        // A value that is not a number leaves the colour unchanged, and the write still counts as
        // handled.
        if (std::isnan(value.ToNumber(ctx)))
            return true;
        // Text is always opaque: 0x123456 is stored as 0xFF123456, and higher bits in the script's
        // number are dropped.
        const uint32_t color = 0xFF000000u | (value.ToUInt32(ctx) & 0xFFFFFFu);
        QvxViewDocument* document = view->GetDocument();
        QvxFormatPool* pool = document ? document->GetFormatPool() : nullptr;
        if (!pool)
            return true;
        // Only the colour is set in this format, so applying it to the whole text recolours the
        // characters without naming a font or size.
        QvxCharFormat format(pool->Heap());
        format.SetColor(color);
        view->SetCharFormat(format, 0, -1);
        // The default format is recoloured as well because reading textColor takes its value from
        // there. It is changed through a copy, so its other attributes survive.
        if (const QvxCharFormat* current = document->GetDefaultCharFormat())
        {
            QvxCharFormat recoloured(*current);
            recoloured.SetColor(color);
            document->SetDefaultCharFormat(recoloured);
        }
        else
            document->SetDefaultCharFormat(format);
        InvalidateRoot();
        return true;
    }
    case kMemberAutoSize:
    {
        VASAtom text;
        // Booleans are an older way to write the property: true means "left" and false means
        // "none".
        if (value.GetType() == kVASTypeBoolean)
            text = ctx.GetLookup().Intern(value.ToBoolean(ctx) ? "left" : "none");
        else
            text = value.ToAtom(ctx);
        // The old flags and modes are kept to tell below whether the write changed anything.
        const uint16_t oldFlags = m_fieldFlags;
        const uint8_t oldModes = view->GetSizingModes();
        uint8_t anchor = uint8_t(oldModes & 3);
        if (IsExact(text, "none"))
        {
            SetFieldFlag(kAutoSize, false);
            anchor = QvxTextView::kAnchorLeft;
        }
        else
        {
            // Any text other than "none" turns auto-size on. An unknown word does so too, but
            // keeps the anchor that was set before.
            SetFieldFlag(kAutoSize, true);
            if (IsExact(text, "left"))
                anchor = QvxTextView::kAnchorLeft;
            else if (IsExact(text, "right"))
                anchor = QvxTextView::kAnchorRight;
            else if (IsExact(text, "center"))
                anchor = QvxTextView::kAnchorCenter;
        }
        // The anchor takes the low two bits; the vertical alignment and the text fit in the higher
        // bits are kept.
        view->SetSizingModes(uint8_t((oldModes & ~3u) | anchor));
        view->RequestLayout();
        if (oldFlags != m_fieldFlags || (oldModes & 3) != anchor)
            UpdateAutoSize();
        return true;
    }
    case kMemberWordWrap:
    case kMemberMultiline:
    {
        const uint8_t bit = member == kMemberWordWrap ? QvxTextView::kWordWrap : QvxTextView::kMultiline;
        const bool on = value.ToBoolean(ctx);
        // The option must be changed before UpdateAutoSize runs, since that reads word wrap back
        // from the view to decide whether the width may follow the text.
        if (on != ((view->GetOptions() & bit) != 0))
        {
            if (member == kMemberWordWrap)
                view->SetWordWrap(on);
            else
                view->SetMultiline(on);
            UpdateAutoSize();
        }
        InvalidateRoot();
        return true;
    }
    case kMemberBorder:
    case kMemberBackground:
    {
        // The top byte of the colour word serves as the on/off switch. Turning the border on makes
        // 0x00FF0000 into 0xFFFF0000, and turning it off keeps the colour for later.
        const uint32_t alpha = value.ToBoolean(ctx) ? 0xFF000000u : 0u;
        if (member == kMemberBorder)
            m_borderColor = (m_borderColor & 0xFFFFFFu) | alpha;
        else
            m_backgroundColor = (m_backgroundColor & 0xFFFFFFu) | alpha;
        InvalidateRoot();
        return true;
    }
    case kMemberBorderColor:
    case kMemberBackgroundColor:
    {
        if (std::isnan(value.ToNumber(ctx)))
            return true;
        // The counterpart of the switch above: the new RGB goes in and the top byte stays, so
        // giving a hidden border a colour does not show it.
        uint32_t& color = member == kMemberBorderColor ? m_borderColor : m_backgroundColor;
        color = (color & 0xFF000000u) | (value.ToUInt32(ctx) & 0xFFFFFFu);
        InvalidateRoot();
        return true;
    }
    case kMemberVariable:
        // The converted text is a temporary that lives until the end of this statement, so its
        // pointer is valid for the duration of the call only.
        SetVariableName(value.IsUndefined() || value.IsNull() ? "" : value.ToAtom(ctx).GetText());
        return true;
    case kMemberSelectable:
        // Turning selection on makes an editor if the field has none; turning it off only concerns
        // an editor that already exists.
        if (value.ToBoolean(ctx))
        {
            if (QvxTextEditor* editor = GetOrCreateEditor())
                editor->SetSelectable(true);
        }
        else if (QvxTextEditor* editor = GetEditor())
            editor->SetSelectable(false);
        return true;
    case kMemberEmbedFonts:
        // The view stores the opposite sense, so the value is inverted here and again when it is
        // read.
        view->SetDeviceFonts(!value.ToBoolean(ctx));
        return true;
    case kMemberAntiAliasType:
    {
        const VASAtom text = value.ToAtom(ctx);
        // An unknown word keeps the current setting. Case counts from version 7 on, so "Advanced"
        // works only in older movies.
        if (IsKeyword(text, "normal", GetSwfVersion()))
            view->SetAdvancedAntiAliasing(false);
        else if (IsKeyword(text, "advanced", GetSwfVersion()))
            view->SetAdvancedAntiAliasing(true);
        InvalidateRoot();
        return true;
    }
    case kMemberHScroll:
    {
        const int32_t pixels = value.ToInt32(ctx);
        // Pixels to twips, widened first so that the product cannot wrap: 12 pixels give 240,
        // while 300000000 pixels give 6000000000 and are held at UINT32_MAX. Negative positions
        // become 0.
        const uint64_t twips = pixels < 0 ? 0u : uint64_t(pixels) * 20u;
        view->SetHScroll(twips > UINT32_MAX ? UINT32_MAX : uint32_t(twips));
        InvalidateRoot();
        return true;
    }
    case kMemberScroll:
    {
        const int32_t line = value.ToInt32(ctx);
        view->SetScroll(line < 1 ? 0u : uint32_t(line - 1));
        InvalidateRoot();
        return true;
    }
    case kMemberType:
    {
        const VASAtom text = value.ToAtom(ctx);
        // A read-only field needs no editor, so "dynamic" changes an existing one only, while
        // "input" makes one on demand. A field with a style sheet cannot become an input field,
        // and an unknown word changes nothing.
        if (IsKeyword(text, "dynamic", GetSwfVersion()))
        {
            if (QvxTextEditor* editor = GetEditor())
                editor->SetReadOnly(true);
        }
        else if (IsKeyword(text, "input", GetSwfVersion()) && !HasStyleSheet())
        {
            if (QvxTextEditor* editor = GetOrCreateEditor())
                editor->SetReadOnly(false);
        }
        view->RequestLayout();
        return true;
    }
    case kMemberMaxChars:
    {
        const double limit = value.ToNumber(ctx);
        // NaN and negative limits are ignored. A limit of 0 is accepted and reads back as null.
        if (!std::isnan(limit) && limit >= 0.0)
            view->SetMaxChars(value.ToUInt32(ctx));
        return true;
    }
    case kMemberCondenseWhite:
        SetFieldFlag(kCondenseWhite, value.ToBoolean(ctx));
        return true;
    case kMemberMouseWheelEnabled:
        SetFieldFlag(kMouseWheelEnabled, value.ToBoolean(ctx));
        return true;
    case kMemberPassword:
    {
        const bool on = value.ToBoolean(ctx);
        // The view is told only of a real change, so writing the same value again does not mark
        // the text as changed.
        if (on != ((m_fieldFlags & kPassword) != 0))
        {
            SetFieldFlag(kPassword, on);
            view->SetPassword(on);
            view->MarkChanged(0x100);
        }
        InvalidateRoot();
        return true;
    }

    // --- Extension properties ---------------------------------------------------------
    case kMemberShadowStyle:
    {
        // A refused text keeps the last accepted style; the write itself still succeeds.
        const VASAtom text = value.ToAtom(ctx);
        SetShadowStyle(text.GetText());
        return true;
    }
    case kMemberShadowColor:
        SetShadowColor(value.ToUInt32(ctx));
        return true;
    case kMemberHitTestDisable:
    case kMemberNoTranslate:
    case kMemberUseRichTextClipboard:
    case kMemberAlwaysShowSelection:
    {
        // These switches convert as the field's own movie would.
        ScopedContext scope(this);
        // The caller's context is the fallback when the scope has none to offer.
        const bool on = value.ToBoolean(scope.Get() ? *scope.Get() : ctx);
        if (member == kMemberHitTestDisable)
            SetScriptFlags(on ? (GetScriptFlags() | kQvxScriptHitTestDisabled)
                              : (GetScriptFlags() & ~uint32_t(kQvxScriptHitTestDisabled)));
        else if (member == kMemberNoTranslate)
        {
            SetFieldFlag(kNoTranslate, on);
            view->MarkChanged(0x100);
        }
        else if (member == kMemberUseRichTextClipboard)
        {
            // The flag is kept in the field even when there is no editor to tell.
            SetFieldFlag(kRichClipboard, on);
            if (QvxTextEditor* editor = GetEditor())
                editor->SetStyledClipboard(on);
        }
        else
            SetFieldFlag(kAlwaysShowSelection, on);
        return true;
    }
    case kMemberVerticalAutoSize:
    {
        // The alignment lies in bits 2 and 3 of the sizing modes: none 0, top 1, bottom 2, center
        // 3, so "bottom" stores 0x08. The property verticalAlign uses the same bits, so a write to
        // either one can change what both report. An unknown word turns the sizing on and keeps
        // the alignment.
        const VASAtom text = value.ToAtom(ctx);
        uint8_t modes = view->GetSizingModes();
        if (IsExact(text, "none"))
        {
            view->SetVerticalAutoSize(false);
            modes = uint8_t(modes & ~0x0Cu);
        }
        else
        {
            view->SetVerticalAutoSize(true);
            if (IsExact(text, "top"))
                modes = uint8_t((modes & ~0x0Cu) | (1u << 2));
            else if (IsExact(text, "bottom"))
                modes = uint8_t((modes & ~0x0Cu) | (2u << 2));
            else if (IsExact(text, "center"))
                modes = uint8_t((modes & ~0x0Cu) | (3u << 2));
        }
        view->SetSizingModes(modes);
        RequestRelayout();
        return true;
    }
    case kMemberFontScaleFactor:
    {
        const double factor = value.ToNumber(ctx);
        // Both ends are excluded, and NaN fails the comparison, so such factors keep the old
        // scale.
        if (factor > 0.0 && factor < 1000.0)
            view->SetFontScale(float(factor));
        InvalidateRoot();
        return true;
    }
    case kMemberVerticalAlign:
    {
        const VASAtom text = value.ToAtom(ctx);
        // The position in this table is the stored code, so the order must stay the same as in
        // verticalAutoSize and in the table that ReadFieldMember uses. A word that is not in it
        // leaves the modes alone.
        static const char* const kAligns[] = {"none", "top", "bottom", "center"};
        for (uint32_t i = 0; i < 4; ++i)
            if (IsExact(text, kAligns[i]))
                view->SetSizingModes(uint8_t((view->GetSizingModes() & ~0x0Cu) | (i << 2)));
        InvalidateRoot();
        return true;
    }
    case kMemberTextAutoSize:
    {
        const VASAtom text = value.ToAtom(ctx);
        // The fit code goes into bits 4 and 5: "fit" is entry 2 and stores 0x20. Layout is
        // requested only when a word matched.
        static const char* const kFits[] = {"none", "shrink", "fit"};
        for (uint32_t i = 0; i < 3; ++i)
            if (IsExact(text, kFits[i]))
            {
                view->SetSizingModes(uint8_t((view->GetSizingModes() & ~0x30u) | (i << 4)));
                view->RequestLayout();
            }
        InvalidateRoot();
        return true;
    }
    case kMemberSelectionBkgColor:
    case kMemberSelectionTextColor:
    case kMemberInactiveSelectionBkgColor:
    case kMemberInactiveSelectionTextColor:
    {
        // These colours live in the editor, so without one the write is accepted and dropped.
        QvxTextEditor* editor = GetEditor();
        if (!editor)
            return true;
        const uint32_t color = value.ToUInt32(ctx);
        // The editor takes background and text colour as a pair, so the half that is not being
        // written is read back and passed along unchanged. All 32 bits of the number are kept,
        // unlike for textColor.
        if (member == kMemberSelectionBkgColor)
            editor->SetFocusedColors(color, editor->GetFocusedTextColor());
        else if (member == kMemberSelectionTextColor)
            editor->SetFocusedColors(editor->GetFocusedBackground(), color);
        else if (member == kMemberInactiveSelectionBkgColor)
            editor->SetUnfocusedColors(color, editor->GetUnfocusedTextColor());
        else
            editor->SetUnfocusedColors(editor->GetUnfocusedBackground(), color);
        return true;
    }
    case kMemberNoAutoSelection:
        SetFieldFlag(kNoAutoSelection, value.ToBoolean(ctx));
        return true;
    case kMemberDisableIme:
        SetFieldFlag(kDisableIme, value.ToBoolean(ctx));
        return true;
    case kMemberAutoFit:
        view->SetAutoFit(value.ToBoolean(ctx));
        InvalidateRoot();
        return true;
    case kMemberOutline:
        // Only the low byte is used, so 256 stores 0 and 300 stores 44.
        view->SetOutline(uint8_t(value.ToInt32(ctx) & 0xFF));
        InvalidateRoot();
        return true;
    case kMemberFauxBold:
        view->SetFauxBold(value.ToBoolean(ctx));
        InvalidateRoot();
        return true;
    case kMemberFauxItalic:
        view->SetFauxItalic(value.ToBoolean(ctx));
        InvalidateRoot();
        return true;
    // From here on the cases edit the filter copy and break, so the shared end applies them. The
    // glyph's own blur leaves the shadow-from-style mark as it is.
    case kMemberBlurX:
        filter.blurX = SixteenthsByte(value.ToNumber(ctx));
        break;
    case kMemberBlurY:
        filter.blurY = SixteenthsByte(value.ToNumber(ctx));
        break;
    case kMemberBlurStrength:
        filter.blurStrength = SixteenthsByte(value.ToNumber(ctx));
        break;
    default:
    {
        // The shadow's own settings: each one takes the shadow back from a shadow style.
        switch (member)
        {
        case kMemberShadowAlpha:
        {
            double alpha = value.ToNumber(ctx) * 255.0;
            // The negated test turns NaN into 0 along with negative values. An alpha of 0.5 gives
            // 127.5 and is stored as 127.
            alpha = !(alpha > 0.0) ? 0.0 : (alpha > 255.0 ? 255.0 : alpha);
            filter.shadowAlpha = uint8_t(alpha);
            // The alpha is held twice, in its own field and in the top byte of the shadow colour,
            // and the two must agree.
            filter.shadowColor = (filter.shadowColor & 0xFFFFFFu) | (uint32_t(filter.shadowAlpha) << 24);
            break;
        }
        case kMemberShadowAngle:
        {
            // Stored in tenths of a degree: 405 wraps to 45 and becomes 450, and -30 keeps its
            // sign as -300. The remainder stays within 3600 tenths either way, which fits 16 bits.
            // NaN and infinity end up as 0.
            const double degrees = std::fmod(value.ToNumber(ctx), 360.0);
            filter.angle = int16_t(TruncateInt(degrees * 10.0));
            // The shadow offset is derived from the angle and the distance, so it is recomputed
            // after a change to either.
            filter.UpdateShadowOffset();
            break;
        }
        case kMemberShadowBlurX:
            filter.shadowBlurX = SixteenthsByte(value.ToNumber(ctx));
            break;
        case kMemberShadowBlurY:
            filter.shadowBlurY = SixteenthsByte(value.ToNumber(ctx));
            break;
        case kMemberShadowStrength:
            filter.shadowStrength = SixteenthsByte(value.ToNumber(ctx));
            break;
        case kMemberShadowDistance:
            // Stored in twips, so 4 pixels give 80. Only the low 16 bits are kept, which makes
            // 1638 pixels, or 32760 twips, the largest whole distance that reads back unchanged.
            filter.distance = int16_t(uint16_t(uint32_t(TruncateInt(value.ToNumber(ctx) * 20.0))));
            filter.UpdateShadowOffset();
            break;
        case kMemberShadowHideObject:
        case kMemberShadowKnockOut:
        {
            const uint8_t bit = member == kMemberShadowHideObject ? kFilterHideObject : kFilterKnockOut;
            filter.flags = value.ToBoolean(ctx) ? uint8_t(filter.flags | bit) : uint8_t(filter.flags & ~bit);
            break;
        }
        case kMemberShadowQuality:
            // There are just two levels: 2 and above select high quality, 0 and 1 the normal one.
            filter.flags = value.ToUInt32(ctx) >= 2 ? uint8_t(filter.flags | kFilterHighQuality)
                                                    : uint8_t(filter.flags & ~kFilterHighQuality);
            break;
        default:
            // Returns before the filter is stored, so an unknown member has no effect on the view.
            return false;
        }
        // Only the shadow settings reach this line. From now on the shadow counts as set by hand
        // and no longer as the product of a shadow style.
        filter.flags = uint8_t(filter.flags & ~QvxTextFilterParams::kShadowFromStyle);
        break;
    }
    }
    // A glyph filter setting.
    view->SetFilterParams(filter);
    InvalidateRoot();
    return true;
}

// The reading side of WriteFieldMember, undoing its unit conversions. False leaves the output
// untouched and sends GetMember on to the standard properties and the own object.
bool QvxTextFieldInstance::ReadFieldMember(VASRunContext& ctx, uint32_t member, VASVariant* out)
{
    if (!m_view)
        return false;
    QvxTextView* view = m_view;
    const QvxTextFilterParams& filter = view->GetFilterParams();
    const uint8_t options = view->GetOptions();
    const uint8_t modes = view->GetSizingModes();
    switch (member)
    {
    case kMemberText:
        out->SetAtom(GetText(false));
        return true;
    case kMemberHtmlText:
        out->SetAtom(GetText(true));
        return true;
    case kMemberHtml:
        out->SetBool((m_fieldFlags & kHtml) != 0);
        return true;
    case kMemberStyleSheet:
        if (VASScriptObject* sheet = GetStyleSheet())
            out->SetObject(sheet);
        else
            out->SetUndefined();
        return true;
    case kMemberTextColor:
    {
        // The colour comes from the default format, not from the characters, so text with mixed
        // colours still gives one value. Without a default format it is 0, which is black.
        const QvxCharFormat* format = view->GetDocument()->GetDefaultCharFormat();
        out->SetNumber(Rgb(format ? format->GetColor() : 0u));
        return true;
    }
    case kMemberTextWidth:
        // Twips to whole pixels, with the fraction dropped: 1259 twips give 62.
        out->SetNumber(std::trunc(double(view->GetTextWidth()) / 20.0));
        return true;
    case kMemberTextHeight:
        out->SetNumber(std::trunc(double(view->GetTextHeight()) / 20.0));
        return true;
    case kMemberLength:
        out->SetNumber(double(view->GetDocument()->GetLength()));
        return true;
    case kMemberAutoSize:
    {
        // Indexed by the anchor bits, so the order must match the view's anchor constants. The
        // fourth bit pattern has no word and reads as undefined.
        static const char* const kAnchors[] = {"left", "right", "center"};
        if (!(m_fieldFlags & kAutoSize))
            SetKeyword(ctx, out, "none");
        else if ((modes & 3) < 3)
            SetKeyword(ctx, out, kAnchors[modes & 3]);
        else
            out->SetUndefined();
        return true;
    }
    case kMemberWordWrap:
        out->SetBool((options & QvxTextView::kWordWrap) != 0);
        return true;
    case kMemberMultiline:
        out->SetBool((options & QvxTextView::kMultiline) != 0);
        return true;
    case kMemberBorder:
        // Any nonzero top byte counts as on, and the colour itself is read separately.
        out->SetBool((m_borderColor >> 24) != 0);
        return true;
    case kMemberBackground:
        out->SetBool((m_backgroundColor >> 24) != 0);
        return true;
    case kMemberBorderColor:
        out->SetNumber(Rgb(m_borderColor));
        return true;
    case kMemberBackgroundColor:
        out->SetNumber(Rgb(m_backgroundColor));
        return true;
    case kMemberVariable:
        if (m_variableName.IsEmpty())
            out->SetNull();
        else
            SetKeyword(ctx, out, m_variableName.ToCStr());
        return true;
    case kMemberSelectable:
        out->SetBool(IsSelectable());
        return true;
    case kMemberEmbedFonts:
        out->SetBool(!(options & QvxTextView::kDeviceFonts));
        return true;
    case kMemberAntiAliasType:
        SetKeyword(ctx, out, (options & QvxTextView::kAdvancedAntiAliasing) ? "advanced" : "normal");
        return true;
    case kMemberHScroll:
        // Integer division drops the part of a pixel: 250 twips read as 12.
        out->SetNumber(double(view->GetHScroll() / 20u));
        return true;
    case kMemberScroll:
        // Back to counting from 1, so an unscrolled field reads 1. The maximum and bottom lines
        // below are shifted in the same way.
        out->SetNumber(double(view->GetScroll()) + 1.0);
        return true;
    case kMemberMaxScroll:
        out->SetNumber(double(view->GetMaxScroll()) + 1.0);
        return true;
    case kMemberMaxHScroll:
        out->SetNumber(double(view->GetMaxHScroll() / 20u));
        return true;
    case kMemberBottomScroll:
        out->SetNumber(double(view->GetBottomScroll()) + 1.0);
        return true;
    case kMemberType:
        SetKeyword(ctx, out, IsReadOnly() ? "dynamic" : "input");
        return true;
    case kMemberMaxChars:
        // A stored 0 stands for no limit, which scripts see as null.
        if (view->GetMaxChars() == 0)
            out->SetNull();
        else
            out->SetNumber(double(view->GetMaxChars()));
        return true;
    case kMemberCondenseWhite:
        out->SetBool((m_fieldFlags & kCondenseWhite) != 0);
        return true;
    case kMemberMouseWheelEnabled:
        out->SetBool((m_fieldFlags & kMouseWheelEnabled) != 0);
        return true;
    case kMemberPassword:
        out->SetBool((m_fieldFlags & kPassword) != 0);
        return true;
    case kQvxMemberFilters:
        // Reading the list back is not offered: the view keeps only the folded glyph filter.
        QvxLogState::LogScriptError(FindLog(), "Error: Retrieval of the TextField.filters property is not implemented.");
        out->SetUndefined();
        return true;

    // --- Extension properties ---------------------------------------------------------
    case kMemberShadowStyle:
    {
        const VASAtom text = GetShadowStyleText();
        if (text.IsNull())
            SetKeyword(ctx, out, "");
        else
            out->SetAtom(text);
        return true;
    }
    case kMemberShadowColor:
        // The top byte is left out because shadowAlpha reports it as a property of its own.
        out->SetNumber(Rgb(filter.shadowColor));
        return true;
    case kMemberHitTestDisable:
        out->SetBool((GetScriptFlags() & kQvxScriptHitTestDisabled) != 0);
        return true;
    case kMemberNoTranslate:
        out->SetBool((m_fieldFlags & kNoTranslate) != 0);
        return true;
    case kMemberCaretIndex:
    {
        QvxTextEditor* editor = GetEditor();
        // -1 tells the script that there is no editor and therefore no caret.
        out->SetNumber(editor ? double(editor->GetCaretIndex()) : -1.0);
        return true;
    }
    case kMemberNumLines:
        out->SetNumber(double(view->GetLineCount()));
        return true;
    case kMemberVerticalAutoSize:
    case kMemberVerticalAlign:
    {
        static const char* const kAligns[] = {"none", "top", "bottom", "center"};
        // Both properties read the same bits, but verticalAutoSize reports them only while the
        // view's option is on. With "bottom" stored and the option off, it reads "none" and
        // verticalAlign still reads "bottom".
        if (member == kMemberVerticalAutoSize && !(options & QvxTextView::kVerticalAutoSize))
            SetKeyword(ctx, out, "none");
        else
            SetKeyword(ctx, out, kAligns[(modes >> 2) & 3]);
        return true;
    }
    case kMemberFontScaleFactor:
        out->SetNumber(double(view->GetFontScale()));
        return true;
    case kMemberTextAutoSize:
    {
        const uint32_t fit = (modes >> 4) & 3;
        // The unused fourth code reads as "none".
        SetKeyword(ctx, out, fit == 1 ? "shrink" : (fit == 2 ? "fit" : "none"));
        return true;
    }
    case kMemberUseRichTextClipboard:
        out->SetBool((m_fieldFlags & kRichClipboard) != 0);
        return true;
    case kMemberAlwaysShowSelection:
        out->SetBool((m_fieldFlags & kAlwaysShowSelection) != 0);
        return true;
    case kMemberSelectionBeginIndex:
    case kMemberSelectionEndIndex:
    {
        QvxTextEditor* editor = GetEditor();
        // A selection needs an editor and a selectable field; otherwise both ends read -1.
        if (!editor || !IsSelectable())
            out->SetNumber(-1.0);
        else
            out->SetNumber(double(member == kMemberSelectionBeginIndex ? GetSelectionBegin() : GetSelectionEnd()));
        return true;
    }
    case kMemberSelectionBkgColor:
    case kMemberSelectionTextColor:
    case kMemberInactiveSelectionBkgColor:
    case kMemberInactiveSelectionTextColor:
    {
        QvxTextEditor* editor = GetEditor();
        if (!editor)
            return false;
        const uint32_t color = member == kMemberSelectionBkgColor     ? editor->GetFocusedBackground()
                               : member == kMemberSelectionTextColor ? editor->GetFocusedTextColor()
                               : member == kMemberInactiveSelectionBkgColor ? editor->GetUnfocusedBackground()
                                                                            : editor->GetUnfocusedTextColor();
        // The whole word is returned, including the top byte, just as it was written.
        out->SetNumber(double(color));
        return true;
    }
    case kMemberNoAutoSelection:
        out->SetBool((m_fieldFlags & kNoAutoSelection) != 0);
        return true;
    case kMemberDisableIme:
        out->SetBool((m_fieldFlags & kDisableIme) != 0);
        return true;
    case kMemberAutoFit:
        out->SetBool(view->IsAutoFit());
        return true;
    case kMemberBlurX:
        // Sixteenths back to a number: 64 reads as 4, and the largest byte, 255, as 15.9375.
        out->SetNumber(double(filter.blurX) / 16.0);
        return true;
    case kMemberBlurY:
        out->SetNumber(double(filter.blurY) / 16.0);
        return true;
    case kMemberBlurStrength:
        out->SetNumber(double(filter.blurStrength) / 16.0);
        return true;
    case kMemberOutline:
        out->SetNumber(double(view->GetOutline()));
        return true;
    case kMemberFauxBold:
        out->SetBool(view->IsFauxBold());
        return true;
    case kMemberFauxItalic:
        out->SetBool(view->IsFauxItalic());
        return true;
    case kMemberShadowAlpha:
        // Not always the exact value that was written: 0.5 was stored as 127 and reads as about
        // 0.498.
        out->SetNumber(double(filter.shadowAlpha) / 255.0);
        return true;
    case kMemberShadowAngle:
        // The angle reads back after wrapping, so a written 405 gives 45.
        out->SetNumber(double(filter.angle) / 10.0);
        return true;
    case kMemberShadowBlurX:
        out->SetNumber(double(filter.shadowBlurX) / 16.0);
        return true;
    case kMemberShadowBlurY:
        out->SetNumber(double(filter.shadowBlurY) / 16.0);
        return true;
    case kMemberShadowStrength:
        out->SetNumber(double(filter.shadowStrength) / 16.0);
        return true;
    case kMemberShadowDistance:
        out->SetNumber(double(filter.distance) / 20.0);
        return true;
    case kMemberShadowHideObject:
        out->SetBool((filter.flags & kFilterHideObject) != 0);
        return true;
    case kMemberShadowKnockOut:
        out->SetBool((filter.flags & kFilterKnockOut) != 0);
        return true;
    case kMemberShadowQuality:
        // A written quality of 3 reads as 2 and a written 0 as 1, since only the one bit is kept.
        out->SetNumber((filter.flags & kFilterHighQuality) ? 2.0 : 1.0);
        return true;
    default:
        return false;
    }
}

/*
 * Turns an edit-text definition into the formats a new text field starts with. A definition is
 * filled either by Read, from the bits and bytes of a tag, or by SetDynamicDefaults, with fixed
 * values. Both leave raw twips, a colour and flag bits in the members. InitDefaultFormats later
 * converts these without changing the definition, so it must run after one of them, and its caller
 * resolves the font first. MakeInstance hands the definition itself to the new field.
 */
#include "text/field/QvxTextFieldCharacterDef.h"

#include "fonts/QvxFontResource.h"
#include "fonts/QvxResolvedFont.h"
#include "fonts/QvxTypeface.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/stream/QvxStream.h"
#include "text/QvxCharFormat.h"
#include "text/QvxParaFormat.h"
#include "text/field/QvxTextFieldInstance.h"

QvxCharacter* QvxTextFieldCharacterDef::MakeInstance(QvxCharacter* parent, uint32_t characterId,
                                                     QvxMovieDefinition* definition)
{
    return QvxTextFieldInstance::Make(this, definition, parent, characterId);
}

void QvxTextFieldCharacterDef::SetDynamicDefaults()
{
    // Sizes are in twips, 20 to a point, so 240 is 12 points. The layout flag is not among those
    // added, so margins, indent and leading keep the paragraph defaults when the formats are
    // built.
    m_textColor = 0xFF000000;
    m_fontHeight = 240.0f;
    m_flags |= kQvxTextReadOnly | kQvxTextSelectable | kQvxTextUseDeviceFont | kQvxTextCsmSettings | kQvxTextRunTime;
}

void QvxTextFieldCharacterDef::SetFlag(uint16_t flag, bool on)
{
    if (on)
        m_flags = uint16_t(m_flags | flag);
    else
        m_flags = uint16_t(m_flags & ~flag);
}

// The flag bits decide which optional values follow, and these have no markers of their own. Each
// must be read exactly when its bit is set and in this order, or every later value is taken from
// the wrong bytes.
void QvxTextFieldCharacterDef::Read(QvxStream& stream, QvxMovieLoadData* data)
{
    stream.ReadRectangle(&m_textRect);
    stream.TraceParse("  TextRect = { l: %f, t: %f, r: %f, b: %f }\n", double(m_textRect.left), double(m_textRect.top),
                      double(m_textRect.right), double(m_textRect.bottom));

    // The rectangle is packed in bits and may end inside a byte, while the flags start on a byte
    // boundary. Sixteen single-bit reads follow, two whole bytes, so the values after them start
    // aligned again.
    stream.Align();
    const bool hasText = stream.ReadBit() != 0;
    SetFlag(kQvxTextWordWrap, stream.ReadBit() != 0);
    SetFlag(kQvxTextMultiline, stream.ReadBit() != 0);
    SetFlag(kQvxTextPassword, stream.ReadBit() != 0);
    SetFlag(kQvxTextReadOnly, stream.ReadBit() != 0);
    stream.TraceParse("  WordWrap = %d, Multiline = %d, Password = %d, ReadOnly = %d\n", HasFlag(kQvxTextWordWrap),
                      HasFlag(kQvxTextMultiline), HasFlag(kQvxTextPassword), HasFlag(kQvxTextReadOnly));
    const bool hasColor = stream.ReadBit() != 0;
    const bool hasMaxLength = stream.ReadBit() != 0;
    const bool hasFont = stream.ReadBit() != 0;
    const bool hasFontClass = stream.ReadBit() != 0;
    SetFlag(kQvxTextAutoSize, stream.ReadBit() != 0);
    const bool hasLayout = stream.ReadBit() != 0;
    // This bit is stored inverted: 1 in the tag means not selectable. The device font bit below is
    // inverted in the same way, 1 there asking for the movie's outlines.
    SetFlag(kQvxTextSelectable, stream.ReadBit() == 0);
    SetFlag(kQvxTextBorder, stream.ReadBit() != 0);
    // Read only to keep the position; the value is dropped.
    stream.ReadBit();  // WasStatic
    SetFlag(kQvxTextHtml, stream.ReadBit() != 0);
    SetFlag(kQvxTextUseDeviceFont, stream.ReadBit() == 0);
    stream.TraceParse("  AutoSize = %d, Selectable = %d, Border = %d, Html = %d, UseDeviceFont = %d\n",
                      HasFlag(kQvxTextAutoSize), HasFlag(kQvxTextSelectable), HasFlag(kQvxTextBorder),
                      HasFlag(kQvxTextHtml), HasFlag(kQvxTextUseDeviceFont));

    if (hasFont)
        m_fontId = stream.ReadU16();
    // Movies of SWF 9 and later may name an ActionScript font class instead of (or
    // besides) a font id; the height follows either.
    if (hasFontClass)
        stream.ReadCString(m_fontClass);
    // With neither a font id nor a class the tag holds no height, and the member keeps its earlier
    // value. Only an id is looked up here; a class name is just stored.
    if (hasFont || hasFontClass)
    {
        m_fontHeight = float(stream.ReadU16());
        if (hasFont)
        {
            stream.TraceParse("  HasFont: font id = %d\n", int(m_fontId));
            QvxResourceHandle handle;
            // A failed lookup clears the handle but leaves the id, so a nonzero id without a font
            // can still be told apart from a field that names none.
            if (data && data->HandleById(&handle, m_fontId))
                m_font = handle;
            else
                m_font.Clear();
        }
    }
    if (hasColor)
    {
        m_textColor = stream.ReadColorRgba().argb;
        stream.TraceParse("  HasColor\n");
    }
    if (hasMaxLength)
    {
        m_maxLength = stream.ReadU16();
        stream.TraceParse("  HasMaxLength: len = %d\n", int(m_maxLength));
    }
    if (hasLayout)
    {
        // Remembered so that InitDefaultFormats applies the four measures only when the tag gave
        // them. Margins are unsigned; indent and leading are signed and may be negative.
        m_flags |= kQvxTextHasLayout;
        m_alignment = stream.ReadU8();
        m_leftMargin = float(stream.ReadU16());
        m_rightMargin = float(stream.ReadU16());
        m_indent = float(stream.ReadS16());
        m_leading = float(stream.ReadS16());
        stream.TraceParse("  HasLayout: alignment = %d, leftmarg = %f, rightmarg = %f, indent = %f, leading = %f\n",
                          int(m_alignment), double(m_leftMargin), double(m_rightMargin), double(m_indent),
                          double(m_leading));
    }
    stream.ReadCString(m_variableName);
    if (hasText)
        stream.ReadCString(m_defaultText);
    stream.TraceParse("EditTextChar, varname = %s, text = %s\n", m_variableName.ToCStr(), m_defaultText.ToCStr());
}

QvxTextFieldCharacterDef::FontUse QvxTextFieldCharacterDef::InitDefaultFormats(QvxCharFormat& charFormat,
                                                                                QvxParaFormat& paraFormat,
                                                                                QvxResource* font,
                                                                                QvxResource* fontSource,
                                                                                VMemoryHeap* heap) const
{
    charFormat.InitDefaults();
    paraFormat.InitDefaults();

    FontUse use = FontUse::kNoFont;
    // The id decides, not the pointer: a field that names only a font class answers kNoFont even
    // if a font is passed.
    if (m_fontId != 0)
    {
        if (!font)
            use = FontUse::kNotFound;
        else if ((font->TypeCode() & 0xFF00) != kQvxResourceFont)
            use = FontUse::kNotAFont;
        else
            use = FontUse::kFont;
    }
    if (use == FontUse::kFont)
    {
        QvxFontResource* resource = static_cast<QvxFontResource*>(font);
        const QvxTypeface* typeface = resource->Typeface();
        if (typeface)
            charFormat.SetFontName(typeface->Name());
        // For HTML fields only the font name is taken; bold and italic stay at their defaults and
        // no resolved font is attached.
        if (typeface && !HasFlag(kQvxTextHtml))
        {
            charFormat.SetBold(typeface->IsBold());
            charFormat.SetItalic(typeface->IsItalic());
            // A field that draws the movie's outlines uses this very font, whatever the
            // name would resolve to; a name-only font has no outlines to draw.
            if (!HasFlag(kQvxTextUseDeviceFont) && (typeface->Flags() & kQvxFontNameOnly) == 0 && heap)
            {
                QvxResolvedFont* resolved = new (heap) QvxResolvedFont(nullptr, resource, nullptr, 0, fontSource);
                if (resolved)
                {
                    charFormat.SetFontHandle(resolved);
                    // Gives up the reference held since creation, only after the format has
                    // received the font.
                    resolved->Release();
                }
            }
        }
    }

    const float height = m_fontHeight;
    uint16_t size = 0xFFFF;
    // Written as a negation so that NaN gives 0 too, like negative heights. Heights from 65535 up
    // keep 0xFFFF, and the rest lose their fraction: 240.7 becomes 240. The range is tested before
    // the cast because converting a float that does not fit is undefined.
    if (!(height >= 0.0f))
        size = 0;
    else if (height < 65535.0f)
        size = uint16_t(height);
    charFormat.SetFontSizeTwips(size);
    charFormat.SetColor(m_textColor);

    switch (m_alignment)
    {
    case kAlignRight:
        paraFormat.SetAlignment(QvxParaFormat::kRight);
        break;
    case kAlignCenter:
        paraFormat.SetAlignment(QvxParaFormat::kCenter);
        break;
    case kAlignJustify:
        paraFormat.SetAlignment(QvxParaFormat::kJustify);
        break;
    // Read stores the alignment byte unchecked, so left also covers values outside the enum, such
    // as 7.
    default:
        paraFormat.SetAlignment(QvxParaFormat::kLeft);
        break;
    }
    if (HasFlag(kQvxTextHasLayout))
    {
        // Twips to pixels, truncated toward zero; the tag's 16-bit values fit.
        paraFormat.SetLeftMargin(uint16_t(int32_t(m_leftMargin / 20.0f)));
        paraFormat.SetRightMargin(uint16_t(int32_t(m_rightMargin / 20.0f)));
        // An indent of -30 twips is -1.5 pixels and becomes -1.
        paraFormat.SetIndent(int16_t(int32_t(m_indent / 20.0f)));
        paraFormat.SetLeading(int16_t(int32_t(m_leading / 20.0f)));
    }
    return use;
}

#pragma once

#include <cstdint>

#include "kernel/math/VRectF.h"
#include "kernel/text/VString.h"
#include "loader/movie/QvxCharacterDefinition.h"
#include "loader/resource/QvxResourceHandle.h"

class QvxCharFormat;
class QvxMovieLoadData;
class QvxParaFormat;
class QvxResource;
class QvxStream;
class VMemoryHeap;

// Definition flags of a text field.
enum QvxTextFieldFlags : uint16_t
{
    kQvxTextWordWrap = 0x0001,
    kQvxTextMultiline = 0x0002,
    kQvxTextPassword = 0x0004,
    kQvxTextReadOnly = 0x0008,
    kQvxTextAutoSize = 0x0010,
    kQvxTextSelectable = 0x0020,
    kQvxTextBorder = 0x0040,
    kQvxTextHtml = 0x0080,
    kQvxTextUseDeviceFont = 0x0100,
    kQvxTextHasLayout = 0x0200,
    kQvxTextCsmSettings = 0x0400,
    kQvxTextRunTime = 0x0800,
};

// The loaded description of a dynamic or input text field (type 0x8300): what a
// DefineEditText tag says, or the defaults of text fields that scripts create. The text
// field instance reads it to set itself up; the converter's reports read its texts, font
// and flags. It does not change after loading, but for the CSM-settings flag that a later
// CSMTextSettings tag adds.
class QvxTextFieldCharacterDef : public QvxCharacterDefinition
{
public:
    enum Alignment : uint32_t
    {
        kAlignLeft = 0,
        kAlignRight = 1,
        kAlignCenter = 2,
        kAlignJustify = 3,
    };

    QvxTextFieldCharacterDef() = default;

    uint16_t TypeCode() const override { return kQvxResourceEditText; }
    // A text field instance (QvxTextFieldInstance) below `parent`; null without memory.
    QvxCharacter* MakeInstance(QvxCharacter* parent, uint32_t characterId, QvxMovieDefinition* definition) override;

    // The defaults of a text field created at run time: black, 12 points, read-only,
    // selectable, device font, CSM settings and the run-time mark added to the flags.
    void SetDynamicDefaults();

    // What InitDefaultFormats made of the definition's font.
    enum class FontUse
    {
        kNoFont,    // the font id is 0
        kNotFound,  // the id names no resource
        kNotAFont,  // the id names a resource of another kind
        kFont,
    };

    // Fills the formats a text field of this definition starts with: the defaults, then
    // the font's name (and, for plain text, its bold and italic), the height, colour,
    // alignment and layout. `font` is the definition's font handle resolved through the
    // field's binding (null when nothing was found). A field that draws the font's own
    // outlines also gets a resolved font for exactly this resource cached in `charFormat`,
    // made in `heap` and owned by `fontSource` (the field's movie definition). The field
    // reports the kNotFound and kNotAFont answers; the formats are complete either way.
    FontUse InitDefaultFormats(QvxCharFormat& charFormat, QvxParaFormat& paraFormat, QvxResource* font,
                               QvxResource* fontSource, VMemoryHeap* heap) const;

    // Reads a DefineEditText body after the character id. The font id is looked up among
    // the resources that `data` holds so far (none without data). Reading past the data
    // gives zeros, so the stream should end with the tag.
    void Read(QvxStream& stream, QvxMovieLoadData* data);

    const QvxResourceHandle& FontHandle() const { return m_font; }
    uint32_t FontId() const { return m_fontId; }
    // The ActionScript font class the tag names in place of a font id (empty: none).
    const VString& FontClass() const { return m_fontClass; }
    const VRectF& TextRect() const { return m_textRect; }
    float FontHeight() const { return m_fontHeight; }  // twips
    uint32_t TextColor() const { return m_textColor; }  // 0xAARRGGBB
    uint32_t MaxLength() const { return m_maxLength; }  // 0: no limit
    float LeftMargin() const { return m_leftMargin; }   // twips
    float RightMargin() const { return m_rightMargin; }
    float Indent() const { return m_indent; }
    float Leading() const { return m_leading; }
    const VString& DefaultText() const { return m_defaultText; }
    const VString& VariableName() const { return m_variableName; }
    uint16_t Flags() const { return m_flags; }
    bool HasFlag(uint16_t flag) const { return (m_flags & flag) != 0; }
    void AddFlags(uint16_t flags) { m_flags = uint16_t(m_flags | flags); }
    uint32_t GetAlignment() const { return m_alignment; }

protected:
    // Releases the texts and a font resource held directly.
    ~QvxTextFieldCharacterDef() override = default;

private:
    void SetFlag(uint16_t flag, bool on);

    QvxResourceHandle m_font;
    uint32_t m_fontId = 0;
    VRectF m_textRect;
    float m_fontHeight = 1.0f;
    uint32_t m_textColor = 0xFF000000;
    uint32_t m_maxLength = 0;
    float m_leftMargin = 0.0f;
    float m_rightMargin = 0.0f;
    float m_indent = 0.0f;
    float m_leading = 0.0f;
    VStringInOwnerHeap m_defaultText;
    VStringInOwnerHeap m_variableName;
    VStringInOwnerHeap m_fontClass;
    uint16_t m_flags = 0;
    uint32_t m_alignment = kAlignLeft;
};

#pragma once

#include <cstdint>

#include "loader/QvxCharacterDefinition.h"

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
    kQvxTextCsmSettings = 0x0400,
    kQvxTextRunTime = 0x0800,
};

// The definition of a dynamic or input text field (type 0x8300). What the movie data
// needs is declared here: the empty definition that scripts' text fields are made from.
// The text engine completes it (font, rectangle, margins, texts, tag reading, instances).
class QvxTextFieldCharacterDef : public QvxCharacterDefinition
{
public:
    QvxTextFieldCharacterDef() = default;

    uint16_t TypeCode() const override { return kQvxResourceEditText; }

    // The defaults of a text field created at run time: black, 12 points, read-only,
    // selectable, device font, CSM settings and the run-time mark added to the flags.
    void SetDynamicDefaults();

    uint32_t TextColor() const { return m_textColor; }
    float FontHeight() const { return m_fontHeight; }
    uint16_t Flags() const { return m_flags; }

protected:
    ~QvxTextFieldCharacterDef() override = default;

    float m_fontHeight = 1.0f;         // twips
    uint32_t m_textColor = 0xFF000000; // 0xAARRGGBB
    uint16_t m_flags = 0;
};

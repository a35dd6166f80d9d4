#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Bodies of the text tags for tests: DefineEditText (37), DefineText (11) and
// DefineText2 (33), and CSMTextSettings (74).

struct EditTextLayout
{
    uint8_t align = 0;
    uint16_t leftMargin = 0;
    uint16_t rightMargin = 0;
    int16_t indent = 0;
    int16_t leading = 0;
};

struct EditTextSpec
{
    uint16_t id = 1;
    int32_t xMin = 0, xMax = 2000, yMin = 0, yMax = 400;  // twips
    bool wordWrap = false;
    bool multiline = false;
    bool password = false;
    bool readOnly = false;
    bool autoSize = false;
    bool noSelect = false;
    bool border = false;
    bool wasStatic = false;
    bool html = false;
    bool useOutlines = false;
    std::optional<uint16_t> fontId;
    std::optional<std::string> fontClass;
    uint16_t fontHeight = 240;  // written when a font id or class is
    std::optional<uint32_t> color;  // 0xRRGGBBAA
    std::optional<uint16_t> maxLength;
    std::optional<EditTextLayout> layout;
    std::string variableName;
    std::optional<std::string> text;
};

// The body of DefineEditText, the character id first.
std::vector<uint8_t> EditTextBody(const EditTextSpec& spec);

struct TextGlyph
{
    uint32_t index;
    int32_t advance;
};

// One record of a DefineText: a style change and the glyphs that follow it.
struct TextRecordSpec
{
    std::optional<uint16_t> fontId;
    uint16_t textHeight = 240;           // written with the font id
    std::optional<uint32_t> color;       // 0xRRGGBBAA (DefineText writes RGB)
    std::optional<int16_t> xOffset;
    std::optional<int16_t> yOffset;
    std::vector<TextGlyph> glyphs;
};

struct StaticTextSpec
{
    uint16_t id = 1;
    uint16_t tagCode = 11;  // 11 or 33
    int32_t xMin = 0, xMax = 2000, yMin = 0, yMax = 400;
    int32_t tx = 0, ty = 0;  // the text matrix's translation
    uint8_t glyphBits = 8;
    uint8_t advanceBits = 12;
    std::vector<TextRecordSpec> records;
};

// The body of DefineText or DefineText2, the character id first, ending with the zero
// byte after the records.
std::vector<uint8_t> StaticTextBody(const StaticTextSpec& spec);

// CSMTextSettings: id, 2-bit flag type, 3-bit grid fit, thickness, sharpness, a reserved byte.
std::vector<uint8_t> CsmTextSettingsBody(uint16_t id, uint8_t flagType, uint8_t gridFit, float thickness,
                                         float sharpness);

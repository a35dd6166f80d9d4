#pragma once

#include <cstdint>

// One glyph entry of a laid-out line: 8 bytes, stored behind the line's header.
//   glyph     glyph index in the current font; kNoGlyph when the entry draws no glyph
//   advance   magnitude of the advance in twips; the sign is kNegativeAdvance
//   sizeField low 12 bits the font size in pixels (in 1/16 pixel with kSixteenths),
//             top 4 bits the number of characters the entry covers (0 to 15)
//   flags     the bits below
// The entries are read in place inside the line block, so the record has no padding and
// only 16-bit fields.
struct QvxLayoutGlyph
{
    static constexpr uint16_t kNoGlyph = 0xFFFF;

    enum : uint16_t
    {
        kRaster = 0x8000,          // drawn from the raster glyph cache (set by the display)
        kFormatChange = 0x4000,    // references follow: font, colour, image in that order
        kFontRef = 0x2000,
        kColorRef = 0x1000,
        kImageRef = 0x0800,
        kUnderline = 0x0400,
        kNotDrawn = 0x0200,        // white space, paragraph end; keeps underline and highlight
        kParagraphEnd = 0x0100,
        kLink = 0x0080,
        kNegativeAdvance = 0x0040,
        kSixteenths = 0x0010,      // the size counts 1/16 pixels
        kWrapEnd = 0x0008,         // last entry of a wrapped line; highlighted by position
        kComposition = 0x0004,     // in the IME composition string, not document text
        kSpace = 0x0002,
    };

    uint16_t glyph;
    uint16_t advance;
    uint16_t sizeField;
    uint16_t flags;

    uint16_t GetIndex() const { return glyph; }
    void SetIndex(uint16_t index) { glyph = index; }
    bool HasGlyph() const { return glyph != kNoGlyph; }

    int32_t GetAdvance() const { return (flags & kNegativeAdvance) ? -int32_t(advance) : int32_t(advance); }
    // Magnitudes past 16 bits are held at 65535 twips.
    void SetAdvance(int32_t value)
    {
        const int64_t magnitude = value < 0 ? -int64_t(value) : int64_t(value);
        advance = uint16_t(magnitude > 0xFFFF ? 0xFFFF : magnitude);
        flags = uint16_t(value < 0 ? (flags | kNegativeAdvance) : (flags & ~kNegativeAdvance));
    }

    uint32_t GetCharCount() const { return uint32_t(sizeField >> 12); }
    void SetCharCount(uint32_t count) { sizeField = uint16_t((sizeField & 0x0FFF) | ((count > 15 ? 15 : count) << 12)); }

    uint32_t GetRawSize() const { return uint32_t(sizeField & 0x0FFF); }
    // The font size in pixels.
    float GetSize() const
    {
        return (flags & kSixteenths) ? float(GetRawSize()) / 16.0f : float(GetRawSize());
    }
    // Below 256 pixels a size that is not whole at 1/16 resolution is kept in 1/16
    // pixels; any other size in whole pixels (truncated, at most 4095).
    void SetSize(float pixels)
    {
        if (!(pixels > 0.0f))
            pixels = 0.0f;
        uint32_t raw;
        if (pixels < 256.0f && (uint32_t(pixels * 16.0f) & 15) != 0)
        {
            raw = uint32_t(pixels * 16.0f);
            flags |= kSixteenths;
        }
        else
        {
            raw = pixels >= 4095.0f ? 4095u : uint32_t(pixels);
            flags &= uint16_t(~kSixteenths);
        }
        sizeField = uint16_t((sizeField & 0xF000) | raw);
    }

    // The number of reference slots that this entry announces.
    uint32_t RefCount() const
    {
        if (!(flags & kFormatChange))
            return 0;
        return uint32_t((flags & kFontRef) != 0) + uint32_t((flags & kColorRef) != 0) +
               uint32_t((flags & kImageRef) != 0);
    }
};

static_assert(sizeof(QvxLayoutGlyph) == 8, "glyph entries are 8 bytes");

#pragma once

#include <cstddef>
#include <cstdint>

#include "text/layout/QvxLayoutGlyph.h"

class QvxHighlightList;
class QvxLayoutGlyphIterator;
class QvxResolvedFont;
class QvxTextImage;

// One slot of a line's format reference array. Slots are pointer-sized so that a font
// or image pointer fits on 64-bit; a colour takes a whole slot too. Which member a slot
// holds is told only by the entry that announces it (font, colour, image in that order).
union QvxLayoutRef
{
    QvxResolvedFont* font;
    QvxTextImage* image;
    uint32_t color;  // 0xAARRGGBB
    uintptr_t raw;
};

static_assert(sizeof(QvxLayoutRef) == sizeof(void*), "reference slots are pointer-sized");

// A laid-out line: one block holding a header, the glyph entries and the format
// reference array. The header comes in two layouts, chosen per line by the formatter and
// told apart by the top bit of the first word:
//
//   packed (30 bytes): word, paragraph id, 24-bit text position (0xFFFFFF reads as -1)
//     with an 8-bit length, x, y (32-bit), width, height, modification count, baseline
//     (16-bit unsigned), entry count (8-bit), leading (8-bit signed)
//   long (42 bytes): word, entry count, text position, x, y, width, height (32-bit),
//     paragraph id, length (32-bit), modification count, baseline (16-bit unsigned),
//     leading (16-bit signed)
//
// First word: bit 31 packed, bit 30 the line holds references, bits 28-29 alignment (0
// left, 1 right, 2 center), bits 0-27 the block size. The entries follow the header; the
// reference slots start at the next multiple of 8 behind them, so a block is
// align8(header + 8n) + 8m bytes. Fields are read byte by byte: the header is not
// naturally aligned. Setters cut values to the field's width; callers choose the form
// with FitsPackedForm.
class QvxLayoutLine
{
public:
    static constexpr uint32_t kPacked = 0x80000000u;
    static constexpr uint32_t kHoldsRefs = 0x40000000u;
    static constexpr uint32_t kSizeMask = 0x0FFFFFFFu;
    static constexpr uint32_t kPackedHeader = 30;
    static constexpr uint32_t kLongHeader = 42;
    static constexpr uint32_t kNoPackedPosition = 0xFFFFFF;

    enum Alignment : uint32_t
    {
        kLeft = 0,
        kRight = 1,
        kCenter = 2,
    };

    // The block size of a line with `entries` glyph entries and `refs` references, or 0
    // when it does not fit the 28-bit size field.
    static uint32_t BlockSize(uint64_t entries, uint64_t refs, bool longForm);
    // Whether a line with these values can be stored packed. The text position must be
    // -1 or below 0xFFFFFF: the 24-bit field reads 0xFFFFFF back as -1.
    static bool FitsPackedForm(bool autoSizeNone, int64_t textPos, int64_t length, int64_t entries, int64_t leading,
                               int64_t height, int64_t width);

    // Writes an empty line of the form into `block` of `size` bytes (from BlockSize):
    // header, entries and reference slots zeroed.
    static QvxLayoutLine* Format(void* block, uint32_t size, bool longForm);

    uint32_t Word() const { return Get32(0); }
    bool IsPacked() const { return (Word() & kPacked) != 0; }
    bool HoldsRefs() const { return (Word() & kHoldsRefs) != 0; }
    // A line whose references belong to someone else (a copy of another line) is marked
    // so that releasing it leaves them alone.
    void SetHoldsRefs(bool holds) { Set32(0, holds ? (Word() | kHoldsRefs) : (Word() & ~kHoldsRefs)); }
    uint32_t GetBlockSize() const { return Word() & kSizeMask; }
    uint32_t GetAlignment() const { return (Word() >> 28) & 3; }
    void SetAlignment(uint32_t alignment) { Set32(0, (Word() & ~0x30000000u) | ((alignment & 3) << 28)); }

    uint32_t GetParagraphId() const { return Get32(IsPacked() ? 4 : 28); }
    void SetParagraphId(uint32_t id) { Set32(IsPacked() ? 4 : 28, id); }
    int32_t GetTextPos() const;
    void SetTextPos(int32_t pos);
    int32_t GetLength() const { return IsPacked() ? int32_t(Bytes()[11]) : int32_t(Get32(32)); }
    void SetLength(int32_t length);
    int32_t GetX() const { return int32_t(Get32(12)); }
    void SetX(int32_t x) { Set32(12, uint32_t(x)); }
    int32_t GetY() const { return int32_t(Get32(16)); }
    void SetY(int32_t y) { Set32(16, uint32_t(y)); }
    int32_t GetWidth() const { return IsPacked() ? int32_t(Get16(20)) : int32_t(Get32(20)); }
    void SetWidth(int32_t width);
    int32_t GetHeight() const { return IsPacked() ? int32_t(Get16(22)) : int32_t(Get32(24)); }
    void SetHeight(int32_t height);
    uint32_t GetModCount() const { return Get16(IsPacked() ? 24 : 36); }
    void SetModCount(uint32_t count) { Set16(IsPacked() ? 24 : 36, uint16_t(count)); }
    int32_t GetBaselineInt() const { return int32_t(Get16(IsPacked() ? 26 : 38)); }
    float GetBaseline() const { return float(GetBaselineInt()); }
    void SetBaseline(int32_t baseline) { Set16(IsPacked() ? 26 : 38, uint16_t(baseline)); }
    int32_t GetLeading() const;
    void SetLeading(int32_t leading);
    uint32_t GetGlyphCount() const { return IsPacked() ? uint32_t(Bytes()[28]) : Get32(4); }
    void SetGlyphCount(uint32_t count);

    uint32_t HeaderSize() const { return IsPacked() ? kPackedHeader : kLongHeader; }
    QvxLayoutGlyph* GetGlyphs() { return reinterpret_cast<QvxLayoutGlyph*>(Bytes() + HeaderSize()); }
    const QvxLayoutGlyph* GetGlyphs() const
    {
        return reinterpret_cast<const QvxLayoutGlyph*>(Bytes() + HeaderSize());
    }
    // The reference slots, starting at the first multiple of 8 behind the entries.
    QvxLayoutRef* GetFormatRefs();
    const QvxLayoutRef* GetFormatRefs() const { return const_cast<QvxLayoutLine*>(this)->GetFormatRefs(); }
    // The number of reference slots the block has room for behind the entries.
    uint32_t GetRefCapacity() const;

    // True when the line has entries and its last entry ends a paragraph and covers at
    // least one character.
    bool EndsWithParagraphEnd() const;

    // When the line holds references: drops every font and image reference that its
    // entries announce (colours need nothing) and sets the glyph count to 0. A line
    // without the mark is left as it is.
    void ReleaseRefs();

    // Starts `it` over the line's entries and references; with a highlight list the
    // iterator also merges highlights from the line's first character.
    void MakeGlyphIterator(QvxLayoutGlyphIterator* it, QvxHighlightList* highlights);

private:
    QvxLayoutLine() = delete;

    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this); }
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this); }
    uint32_t Get32(uint32_t at) const
    {
        const uint8_t* b = Bytes() + at;
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    void Set32(uint32_t at, uint32_t v)
    {
        uint8_t* b = Bytes() + at;
        b[0] = uint8_t(v);
        b[1] = uint8_t(v >> 8);
        b[2] = uint8_t(v >> 16);
        b[3] = uint8_t(v >> 24);
    }
    uint16_t Get16(uint32_t at) const
    {
        const uint8_t* b = Bytes() + at;
        return uint16_t(b[0] | b[1] << 8);
    }
    void Set16(uint32_t at, uint16_t v)
    {
        uint8_t* b = Bytes() + at;
        b[0] = uint8_t(v);
        b[1] = uint8_t(v >> 8);
    }
};

/*
 * Sizes, fills, reads and releases the single memory block of a line. BlockSize gives the size,
 * Format writes the first word, and fields whose place differs between the two forms are then
 * found through that word. The reference slots have no stored offset: their place follows from the
 * form and the glyph count, so the count must be right before they are reached. ReleaseRefs walks
 * entries and slots side by side, in the same order as the glyph iterator.
 */
#include "text/layout/QvxLayoutLine.h"

#include <cstring>

#include "fonts/QvxResolvedFont.h"
#include "text/QvxTextImage.h"
#include "text/layout/QvxLayoutGlyphIterator.h"

namespace
{
uint64_t Align8(uint64_t n)
{
    return (n + 7) & ~uint64_t(7);
}
}

uint32_t QvxLayoutLine::BlockSize(uint64_t entries, uint64_t refs, bool longForm)
{
    // Limiting both counts first keeps the products below from wrapping in 64 bits.
    if (entries > kSizeMask || refs > kSizeMask)
        return 0;
    // Three entries and two references in packed form: 30 + 24 = 54, rounded up to 56, plus 16
    // gives 72.
    const uint64_t size = Align8((longForm ? kLongHeader : kPackedHeader) + 8 * entries) + 8 * refs;
    return size > kSizeMask ? 0 : uint32_t(size);
}

bool QvxLayoutLine::FitsPackedForm(bool autoSizeNone, int64_t textPos, int64_t length, int64_t entries,
                                   int64_t leading, int64_t height, int64_t width)
{
    // The arguments are 64-bit so that values are compared before a setter cuts them. Baseline and
    // modification count need no test, since they have 16 bits in both forms.
    return autoSizeNone && (textPos == -1 || (textPos >= 0 && textPos < int64_t(kNoPackedPosition))) &&
           length >= 0 && length < 256 && entries >= 0 && entries <= 255 && leading >= -128 && leading <= 127 &&
           height >= 0 && height <= 65535 && width >= 0 && width <= 65535;
}

QvxLayoutLine* QvxLayoutLine::Format(void* block, uint32_t size, bool longForm)
{
    // The entries and reference slots start empty too: a line deleted before the
    // formatter wrote all of them must not release what the heap block held before.
    std::memset(block, 0, size);
    QvxLayoutLine* line = static_cast<QvxLayoutLine*>(block);
    // The form bit must stand before the setters run, because they choose offset and width by it.
    line->Set32(0, (size & kSizeMask) | kHoldsRefs | (longForm ? 0u : kPacked));
    return line;
}

int32_t QvxLayoutLine::GetTextPos() const
{
    if (!IsPacked())
        return int32_t(Get32(8));
    const uint8_t* b = Bytes() + 8;
    const uint32_t pos = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16;
    return pos == kNoPackedPosition ? -1 : int32_t(pos);
}

void QvxLayoutLine::SetTextPos(int32_t pos)
{
    if (!IsPacked())
    {
        Set32(8, uint32_t(pos));
        return;
    }
    // Any negative position is stored as 0xFFFFFF and so reads back as -1.
    const uint32_t v = pos < 0 ? kNoPackedPosition : uint32_t(pos) & kNoPackedPosition;
    uint8_t* b = Bytes() + 8;
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
    b[2] = uint8_t(v >> 16);
}

void QvxLayoutLine::SetLength(int32_t length)
{
    if (IsPacked())
        Bytes()[11] = uint8_t(length);
    else
        Set32(32, uint32_t(length));
}

void QvxLayoutLine::SetWidth(int32_t width)
{
    if (IsPacked())
        Set16(20, uint16_t(width));
    else
        Set32(20, uint32_t(width));
}

void QvxLayoutLine::SetHeight(int32_t height)
{
    if (IsPacked())
        Set16(22, uint16_t(height));
    else
        Set32(24, uint32_t(height));
}

int32_t QvxLayoutLine::GetLeading() const
{
    // The cast through int8_t restores the sign: byte 0xFE reads as -2, not 254.
    if (IsPacked())
        return int32_t(int8_t(Bytes()[29]));
    return int32_t(int16_t(Get16(40)));
}

void QvxLayoutLine::SetLeading(int32_t leading)
{
    if (IsPacked())
        Bytes()[29] = uint8_t(int8_t(leading));
    else
        Set16(40, uint16_t(int16_t(leading)));
}

void QvxLayoutLine::SetGlyphCount(uint32_t count)
{
    if (IsPacked())
        Bytes()[28] = uint8_t(count);
    else
        Set32(4, count);
}

QvxLayoutRef* QvxLayoutLine::GetFormatRefs()
{
    // Three entries put the slots at 56 in a packed line (54 rounded up) and at 72 in a long one
    // (66 rounded up).
    return reinterpret_cast<QvxLayoutRef*>(Bytes() + Align8(HeaderSize() + 8 * uint64_t(GetGlyphCount())));
}

uint32_t QvxLayoutLine::GetRefCapacity() const
{
    const uint64_t refsAt = Align8(HeaderSize() + 8 * uint64_t(GetGlyphCount()));
    const uint64_t size = GetBlockSize();
    // A packed block of 72 bytes with three entries has (72 - 56) / 8 = 2 slots; a count too large
    // for the block gives 0.
    return size > refsAt ? uint32_t((size - refsAt) / 8) : 0;
}

bool QvxLayoutLine::EndsWithParagraphEnd() const
{
    const uint32_t count = GetGlyphCount();
    if (count == 0)
        return false;
    const QvxLayoutGlyph& last = GetGlyphs()[count - 1];
    // The formatter lets a 0 terminator cover no character, so its entry fails this test, while a
    // closing line feed or carriage return passes.
    return (last.flags & QvxLayoutGlyph::kParagraphEnd) != 0 && last.GetCharCount() != 0;
}

void QvxLayoutLine::ReleaseRefs()
{
    if (!HoldsRefs())
        return;
    const uint32_t count = GetGlyphCount();
    const QvxLayoutGlyph* entries = GetGlyphs();
    QvxLayoutRef* ref = GetFormatRefs();
    // Never past the block, whatever the entries announce.
    QvxLayoutRef* const refEnd = ref + GetRefCapacity();
    for (uint32_t i = 0; i < count && ref < refEnd; ++i)
    {
        const uint16_t flags = entries[i].flags;
        if (!(flags & QvxLayoutGlyph::kFormatChange))
            continue;
        if ((flags & QvxLayoutGlyph::kFontRef) && ref < refEnd)
        {
            if (ref->font)
                ref->font->Release();
            ref->font = nullptr;
            ++ref;
        }
        // A colour owns nothing, but its slot must be stepped over or the image would be read from
        // it.
        if ((flags & QvxLayoutGlyph::kColorRef) && ref < refEnd)
            ++ref;
        if ((flags & QvxLayoutGlyph::kImageRef) && ref < refEnd)
        {
            if (ref->image)
                ref->image->Release();
            ref->image = nullptr;
            ++ref;
        }
    }
    // This comes last because the slot positions depend on the count. A second call then finds no
    // entries and releases nothing twice.
    SetGlyphCount(0);
}

void QvxLayoutLine::MakeGlyphIterator(QvxLayoutGlyphIterator* it, QvxHighlightList* highlights)
{
    it->Init(GetGlyphs(), GetGlyphCount(), GetFormatRefs(), highlights, GetTextPos());
}

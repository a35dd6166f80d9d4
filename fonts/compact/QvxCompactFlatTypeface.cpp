/*
 * Loads a compacted font into one contiguous block and prepares it for use in place. ReadTag fills
 * the block from a stream and ReadString from memory; both then hand over to Parse, which works on
 * m_bytes alone and so needs the bytes stored first. Parse opens the header, scales the metrics,
 * sets the flags and checks the outlines. An unusable header or a zero nominal size ends in
 * fallback metrics and false, while damaged outlines are merely logged.
 */
#include "fonts/compact/QvxCompactFlatTypeface.h"

#include <algorithm>

#include "loader/states/QvxLogState.h"
#include "loader/stream/QvxStream.h"

namespace
{
constexpr uint32_t kChunkBytes = 4096;
} // namespace

bool QvxCompactFlatTypeface::ReadTag(QvxStream* stream, const QvxTagInfo& tag)
{
    stream->TraceParse("reading DefineCompactedFont:\n");
    if (tag.TagLength < 2)
    {
        stream->LogError("Could not read tag DefineCompactedFont. Broken qvx file.\n");
        OpenHeader();
        SetMetrics(kFallbackAscent, kFallbackDescent, 0.0f);
        return false;
    }
    // The two bytes taken off are the font id, already consumed when the stream gets here.
    int64_t length = tag.TagLength - 2;
    if (length > int64_t(QvxCompactPagedBytes::kMaxBytes))
        length = QvxCompactPagedBytes::kMaxBytes;

    // The declared length is bounded by the data the stream has, but grow with what
    // really arrives rather than trusting it for one large block.
    QvxCompactFlatBytes::Array& bytes = m_bytes.Bytes();
    bytes.Clear();
    bytes.Reserve(uint32_t(std::min<int64_t>(length, 1 << 20)));
    uint8_t chunk[kChunkBytes];
    int64_t left = length;
    while (left > 0)
    {
        uint32_t want = uint32_t(std::min<int64_t>(left, kChunkBytes));
        size_t got = stream->ReadBytes(chunk, want);
        uint32_t size = bytes.Size();
        uint32_t keep = uint32_t(got);
        if (!bytes.Resize(size + keep))
            break;
        std::memcpy(bytes.Data() + size, chunk, keep);
        // A short read ends the loop but not the load: Parse still runs on the bytes that arrived
        // and decides whether they form a font.
        if (got < want)
        {
            stream->LogError("Could not read tag DefineCompactedFont. Broken qvx file.\n");
            break;
        }
        left -= want;
    }
    return Parse(stream, stream->GetLogger());
}

bool QvxCompactFlatTypeface::ReadString(const uint8_t* data, uint32_t size, QvxLogState* log)
{
    QvxCompactFlatBytes::Array& bytes = m_bytes.Bytes();
    bytes.Clear();
    if (size > 0)
    {
        if (!bytes.Resize(size))
            return false;
        std::memcpy(bytes.Data(), data, size);
    }
    (void)log;
    return Parse(nullptr, log);
}

bool QvxCompactFlatTypeface::Parse(QvxStream* stream, QvxLogState* log)
{
    if (!OpenHeader())
    {
        QvxLogState::LogWarning(log,
                                "Warning: DefineCompactedFont: the font data (%u bytes) is damaged; the font has "
                                "no glyphs\n",
                                m_bytes.Size());
        SetMetrics(kFallbackAscent, kFallbackDescent, 0.0f);
        return false;
    }
    uint32_t n = m_header.nominalSize;
    // This test has to come before the division by n below.
    if (n == 0)
    {
        QvxLogState::LogError(log, "Invalid nominal size for DefineCompactedFont, font %s. Broken qvx file.\n",
                              Name());
        SetMetrics(kFallbackAscent, kFallbackDescent, 0.0f);
        return false;
    }
    // Stored metrics are in units of N per em: with N = 256 the scale is 4, so an ascent of 240
    // becomes 960.
    float scale = kQvxFontUnitsPerEm / float(n);
    SetMetrics(float(m_header.ascent) * scale, float(m_header.descent) * scale, float(m_header.leading) * scale);
    if (stream)
        stream->TraceParse("read font \"%s\"\n", Name());
    SetFlags(m_header.flags);

    uint32_t firstDamaged = 0;
    uint32_t damaged = 0;
    // Damage here does not change the result, since the other glyphs stay usable.
    if (!CheckOutlines(&firstDamaged, &damaged))
        QvxLogState::LogWarning(log,
                                "Warning: DefineCompactedFont: font '%s' has %u damaged glyph outlines (the first "
                                "is glyph %u); they are drawn empty\n",
                                Name(), damaged, firstDamaged);
    return true;
}

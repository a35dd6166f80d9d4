/*
 * Loads a shape from a tag into one pooled block: a header byte, the block's length, style counts,
 * the records, then group and path counts. ReadSwfShape reads the bounds and first style arrays
 * from the file stream, copies the remaining bytes into the block and has WalkShapeRecords parse
 * them there. During that walk NewStylesCompactor is called back at new-styles records, appends
 * their styles to the same arrays and closes the gap they leave. The tail and length field come
 * last, as their values are known only after the walk. Corrupt input ends in a small empty block
 * and a false result.
 */
#include "render/shape/QvxShapeReader.h"

#include <cstring>

#include "kernel/heap/VMemoryHeap.h"
#include "loader/states/QvxLogState.h"
#include "loader/stream/QvxStream.h"
#include "loader/tags/QvxTagCode.h"
#include "render/fill/QvxFillStyle.h"
#include "loader/QvxPathPagePool.h"
#include "loader/QvxShapeLoadContext.h"
#include "render/shape/QvxShapePathData.h"
#include "render/shape/QvxShapePathIterator.h"
#include "render/stroke/QvxStrokeStyle.h"

// Inside a tag the tag's own remainder is the limit, otherwise the end of the stream. An end of
// INT64_MAX is passed through, so size checks against it succeed; a position beyond the end gives
// 0, not a negative count.
int64_t Qvx_StreamBytesLeft(const QvxStream* stream)
{
    if (stream->GetTagDepth() > 0)
        return stream->TagBytesLeft();
    int64_t end = stream->GetStreamEnd();
    if (end == INT64_MAX)
        return INT64_MAX;
    int64_t left = end - stream->Tell();
    return left > 0 ? left : 0;
}

// Appends the styles to `fills` and returns the position just after the count, not after the
// styles. The compactor relies on this: the distance from there to Tell() is what it has to cut
// out. Returns -1 when the count cannot be true or the array cannot grow.
int64_t Qvx_ReadFillStyles(QvxShapeLoadContext* load, QvxFillStyleArray* fills, uint32_t tagCode, uint32_t* count)
{
    QvxStream* stream = load->GetCurrentStream();
    uint32_t n = stream->ReadU8();
    // For the first shape tag 0xFF is a plain count of 255; for later tags it announces a 16-bit
    // count.
    if (tagCode > kQvxTagDefineShape && n == 0xFF)
        n = stream->ReadU16();
    int64_t position = stream->Tell();
    if (count)
        *count = n;
    // Without an array a nonzero count is logged but is no failure, and the stream stays just
    // behind the count.
    if (!fills)
    {
        if (n > 0)
            QvxLogState::LogError(load->GetLog(),
                                  "Error: Qvx_ReadFillStyles, trying to read %d fillstyles into no-style shape\n", int(n));
        return position;
    }
    stream->TraceParse("  Qvx_ReadFillStyles: count = %d\n", int(n));
    // Every style takes at least one byte: a larger count is not true, and believing it
    // would allocate for styles that are not there.
    if (int64_t(n) > Qvx_StreamBytesLeft(stream))
        return -1;
    // Styles of later groups go behind those already there, which keeps style indices absolute
    // across groups.
    uint32_t first = fills->Size();
    if (!fills->Resize(first + n))
        return -1;
    for (uint32_t i = 0; i < n; ++i)
    {
        stream->Align();
        (*fills)[first + i].Read(load, tagCode);
    }
    return position;
}

// Same contract as Qvx_ReadFillStyles: appends, and returns the position behind the count or -1.
// Here 0xFF announces a 16-bit count whatever the tag.
int64_t Qvx_ReadLineStyles(QvxStrokeStyleArray* lines, QvxShapeLoadContext* load, uint32_t tagCode, uint32_t* count)
{
    QvxStream* stream = load->GetCurrentStream();
    uint32_t n = stream->ReadU8();
    stream->TraceParse("  Qvx_ReadLineStyles: count = %d\n", int(n));
    if (n == 0xFF)
    {
        n = stream->ReadU16();
        stream->TraceParse("  Qvx_ReadLineStyles: count2 = %d\n", int(n));
    }
    int64_t position = stream->Tell();
    if (count)
        *count = n;
    if (!lines)
    {
        if (n > 0)
            QvxLogState::LogError(load->GetLog(),
                                  "Error: Qvx_ReadLineStyles, trying to read %d linestyles into no-style shape\n", int(n));
        return position;
    }
    if (int64_t(n) > Qvx_StreamBytesLeft(stream))
        return -1;
    uint32_t first = lines->Size();
    if (!lines->Resize(first + n))
        return -1;
    for (uint32_t i = 0; i < n; ++i)
        (*lines)[first + i].Read(load, tagCode);
    return position;
}

// The largest product of width, miter limit and 0.1, but at least 1. Width 40 with miter limit 3
// gives 12; width 2 with the same limit gives 0.6, so the result stays 1. No lines give 1.
float Qvx_StrokeExtent(const QvxStrokeStyle* lines, uint32_t count)
{
    float extent = 1.0f;
    for (uint32_t i = 0; i < count; ++i)
    {
        float reach = 0.1f * float(lines[i].Width()) * lines[i].MiterLimit();
        if (reach > extent)
            extent = reach;
    }
    return extent;
}

namespace
{
// Reads the style arrays of new-styles records from the copy of the records and removes
// them, leaving only the two counts.
class NewStylesCompactor final : public QvxNewStylesHandler
{
public:
    NewStylesCompactor(QvxShapeLoadContext* load, QvxStream* stream, uint8_t* records, uint32_t tagCode,
                       QvxFillStyleArray* fills, QvxStrokeStyleArray* lines)
        : m_load(load), m_stream(stream), m_records(records), m_tagCode(tagCode), m_fills(fills), m_lines(lines)
    {
    }

    // Positions in the stream are also offsets into m_records. p and f bound the fill styles, g
    // and h the line styles; both ranges are cut and the counts kept. Example with a length of
    // 500: the fill count is at 100, fills span 101 to 121, the line count is at 121 and lines
    // span 122 to 142.
    bool OnNewStyles(size_t position, uint32_t* fillCount, uint32_t* lineCount, size_t* nextPosition,
                     size_t* newLength) override
    {
        // The length shrinks with each call while the stream keeps its first size, so positions
        // are checked against n as well.
        const int64_t n = int64_t(*newLength);
        if (m_stream->Seek(int64_t(position)) < 0)
            return false;
        m_stream->TraceParse("  ShapeCharacter read: more fill styles\n");
        int64_t p = Qvx_ReadFillStyles(m_load, m_fills, m_tagCode, fillCount);
        int64_t f = m_stream->Tell();
        if (p < 0 || f > n)
            return false;
        int64_t g = Qvx_ReadLineStyles(m_lines, m_load, m_tagCode, lineCount);
        int64_t h = m_stream->Tell();
        if (g < 0 || m_stream->IsPastEnd())
            return false;
        // Moves the line count down over the fill styles. In the example one byte goes from 121 to
        // 101 and g drops from 122 to 102.
        if (f != p)
        {
            if (f < p || f > n || g < f)
                return false;
            memmove(m_records + p, m_records + f, size_t(g - f));
            g -= f - p;
        }
        // Moves everything behind the line styles down to g: 358 bytes go from 142 to 102, and the
        // new length is 500 - 40 = 460. The ranges can overlap, hence memmove.
        if (g != h)
        {
            if (h < g || h > n)
                return false;
            memmove(m_records + g, m_records + h, size_t(n - h));
            *newLength = size_t(n - (h - g));
        }
        if (m_stream->Seek(g) < 0)
            return false;
        *nextPosition = size_t(g);
        return true;
    }

private:
    // The pointers are borrowed and have to outlive the walk.
    QvxShapeLoadContext* m_load;
    QvxStream* m_stream;
    uint8_t* m_records;
    uint32_t m_tagCode;
    QvxFillStyleArray* m_fills;
    QvxStrokeStyleArray* m_lines;
};

bool HasNonSolidFill(const QvxFillStyleArray* fills)
{
    if (!fills)
        return false;
    for (const QvxFillStyle& fill : *fills)
        if (!fill.IsSolid())
            return true;
    return false;
}

// Where a shape's block is allocated: the header, the length field, the style counts,
// then the records and the tail of group and path counts.
struct ShapeBlockLayout
{
    bool hasFills = false;
    bool hasLines = false;
    // Bytes taken by the style counts, two for each array that is not empty, not a number of
    // styles.
    uint32_t counts = 0;
    uint32_t lengthSize = 1;
    uint8_t header = 0;
    uint32_t recordsOffset = 0;
};

// Has to run after the first style arrays are read and before the walk, which appends the styles
// of later groups.
ShapeBlockLayout LayOutShapeBlock(const QvxFillStyleArray* fills, const QvxStrokeStyleArray* lines)
{
    ShapeBlockLayout layout;
    layout.hasFills = fills && !fills->IsEmpty();
    layout.hasLines = lines && !lines->IsEmpty();
    layout.counts = (layout.hasFills ? 2 : 0) + (layout.hasLines ? 2 : 0);
    return layout;
}

// The block for `n` record bytes (an empty block when the shape is corrupt), with the
// layout's length field size, header and records offset set; null when the pool has no
// memory.
uint8_t* AllocateShapeBlock(QvxPathPagePool* pool, uint32_t tagCode, ShapeBlockLayout& layout, bool corrupt, int64_t n,
                            size_t* allocated)
{
    if (!corrupt)
    {
        // The length field holds the whole block, itself included.
        uint64_t fixed = uint64_t(n) + 1 + layout.counts + 8;
        // The field counts itself, so widening it can raise the value it must hold; the loop runs
        // until both agree. A two-byte field makes the example 1015 bytes and puts the records at
        // offset 7.
        while (QvxPackedShapeData::FieldSize(fixed + layout.lengthSize) > layout.lengthSize)
            ++layout.lengthSize;
        *allocated = size_t(fixed + layout.lengthSize);
    }
    else
    {
        *allocated = sizeof QvxPackedShapeData::kEmptyBlock;
    }
    // Bits 3 and up hold the length field's size less one. The tail's size is not known yet and is
    // added by ReadSwfShape.
    layout.header = uint8_t((layout.hasFills ? QvxPackedShapeData::kHasFillCount : 0) |
                            (layout.hasLines ? QvxPackedShapeData::kHasLineCount : 0) |
                            (tagCode > kQvxTagDefineShape ? QvxPackedShapeData::kLongFillCounts : 0) | (layout.lengthSize - 1) << 3);
    layout.recordsOffset = 1 + layout.lengthSize + layout.counts;
    return static_cast<uint8_t*>(pool->Alloc(*allocated));
}

// The header byte and the style counts in front of the records.
void WriteShapeBlockHead(uint8_t* block, const ShapeBlockLayout& layout, const QvxFillStyleArray* fills,
                         const QvxStrokeStyleArray* lines)
{
    block[0] = layout.header;
    // Steps over the length field, which is filled in after the walk.
    uint32_t at = 1 + layout.lengthSize;
    if (layout.hasFills)
    {
        // Low byte first, then seven high bits: 300 is stored as 0x2C, 0x01.
        block[at++] = uint8_t(fills->Size());
        block[at++] = uint8_t(fills->Size() >> 8 & 0x7F);
    }
    if (layout.hasLines)
    {
        block[at++] = uint8_t(lines->Size());
        block[at++] = uint8_t(lines->Size() >> 8 & 0x7F);
    }
}

// The shape trace of an edge record, in the shape's units.
void TraceEdgeRecord(QvxLogState* log, QvxShapePathIterator& parser, uint8_t state, float scale)
{
    // Has to run before ApplyPendingEdge, because the edge is printed from the pen where it
    // starts. A curve's second pair of deltas counts from the control point, so its end is the sum
    // of both pairs.
    const int32_t* d = parser.PendingDelta();
    double x = parser.PenX(), y = parser.PenY();
    if (state == QvxShapePathIterator::kStateLine)
        QvxLogState::Log(log, kQvxLogShapeParse, "  ShapeCharacter read: straight edge = %4g %4g - %4g %4g\n",
                         x * scale, y * scale, (x + d[0]) * scale, (y + d[1]) * scale);
    else
        QvxLogState::Log(log, kQvxLogShapeParse,
                         "  ShapeCharacter read: curved edge   = %4g %4g - %4g %4g - %4g %4g\n", x * scale,
                         y * scale, (x + d[0]) * scale, (y + d[1]) * scale, (x + d[0] + d[2]) * scale,
                         (y + d[1] + d[3]) * scale);
}

// The shape trace of a style-change record: the move and the styles it sets.
void TraceStyleChangeRecord(QvxLogState* log, QvxShapePathIterator& parser, float scale)
{
    // The flags tell which values the record set; the values themselves are read from the parser
    // after it has taken them over.
    uint32_t flags = parser.LastFlags();
    if (flags & 0x01)
        QvxLogState::Log(log, kQvxLogShapeParse, "  ShapeCharacter read: moveto %4g %4g\n",
                         parser.PenX() * double(scale), parser.PenY() * double(scale));
    if (flags & 0x02)
        QvxLogState::Log(log, kQvxLogShapeParse, "  ShapeCharacter read: fill0 = %d\n", int(parser.Fill0()));
    if (flags & 0x04)
        QvxLogState::Log(log, kQvxLogShapeParse, "  ShapeCharacter read: fill1 = %d\n", int(parser.Fill1()));
    if (flags & 0x08)
        QvxLogState::Log(log, kQvxLogShapeParse, "  ShapeCharacter read: line = %d\n", int(parser.Line()));
}

// What a walk of the copied records found.
struct ShapeRecordCounts
{
    size_t recordBytes = 0;
    uint32_t paths = 0;
    uint32_t groups = 0;
};

// Walks the `n` record bytes copied to `records`, compacting new style arrays in place
// and tracing what the options ask; false when the records are corrupt.
bool WalkShapeRecords(QvxShapeLoadContext* load, uint8_t* records, int64_t n, uint8_t header, uint32_t tagCode,
                      bool withStyles, QvxFillStyleArray* fills, QvxStrokeStyleArray* lines, ShapeRecordCounts* out)
{
    QvxLogState* log = load->GetLog();
    // The scaled bit goes to the parser alone; the header byte in the block does not get it, and
    // the shape carries kQvxShapeScaled instead.
    const bool scaled = tagCode == kQvxTagDefineFont3;
    const float scale = scaled ? 0.05f : 1.0f;
    bool corrupt = false;
    // The style readers read the copy from here on.
    QvxStream memory(records, size_t(n), log, load->GetParseOptions());
    // The style readers ask `load` for its current stream, so it must point at the copy while the
    // compactor may be called.
    QvxStream* previous = load->SetAlternateStream(&memory);
    NewStylesCompactor compactor(load, &memory, records, tagCode, fills, lines);
    // The sizes at this point are those of the first style group; the later ones reach the parser
    // through the compactor.
    QvxShapePathIterator parser(records, size_t(n), uint8_t(header | (scaled ? QvxPackedShapeData::kScaled : 0)),
                                &compactor, fills ? fills->Size() : 0, lines ? lines->Size() : 0);
    const bool shapeTrace = memory.IsShapeTraceOn() && log;
    if (withStyles)
    {
        // The first byte holds both widths: 0x21 means 2 fill bits and 1 line bit.
        memory.TraceParse("  ShapeCharacter read: nfillbits = %d, nlinebits = %d\n", int(records[0] >> 4),
                          int(records[0] & 0x0F));
    }
    for (;;)
    {
        parser.ReadRecord();
        // Bits past the end read as zeros, which look like an end record. Without the length check
        // a truncated shape would seem to end properly.
        if (parser.IsCorrupt() || parser.BytesRead() > parser.Length())
        {
            corrupt = true;
            break;
        }
        uint8_t state = parser.GetState();
        if (state == QvxShapePathIterator::kStateEnd)
            break;
        if (parser.IsEdgeState())
        {
            if (shapeTrace)
                TraceEdgeRecord(log, parser, state, scale);
            // Moves the pen to the edge's end, from which the next record's deltas count.
            parser.ApplyPendingEdge();
            continue;
        }
        if (shapeTrace)
            TraceStyleChangeRecord(log, parser, scale);
    }
    // Both ways out of the loop come through here; `memory` dies on return, so `load` must not
    // keep pointing at it.
    load->SetAlternateStream(previous);
    if (corrupt)
        return false;
    // The size after compaction, with a partly read last byte counted whole, so the tail can start
    // on a byte boundary.
    out->recordBytes = parser.BytesRead();
    out->paths = parser.PathsDone();
    // The group still open at the end is added if it has paths: 2 groups done and 3 paths in the
    // open one give 3.
    out->groups = parser.GroupsDone() + (parser.PathsInGroup() > 0 ? 1 : 0);
    return true;
}
}

// Runs the shape reader with no style arrays, so styles found in the records are not stored.
bool QvxPackedShape::ReadSwfGlyph(QvxShapeLoadContext* load, uint32_t tagCode, int64_t length, bool withStyles,
                                  QvxPathPagePool* pool)
{
    return ReadSwfShape(load, tagCode, length, withStyles, nullptr, nullptr, pool);
}

// On false, m_data is null if the pool had no memory, and an empty block if the shape was corrupt.
// A null `pool` means the path pool of `load`.
bool QvxPackedShape::ReadSwfShape(QvxShapeLoadContext* load, uint32_t tagCode, int64_t length, bool withStyles,
                                  QvxFillStyleArray* fills, QvxStrokeStyleArray* lines, QvxPathPagePool* pool)
{
    QvxStream* fileStream = load->GetCurrentStream();
    QvxLogState* log = load->GetLog();
    if (!pool)
        pool = load->GetPathPool();
    m_data = nullptr;
    // `length` counts from here, so bounds and styles are part of it.
    const int64_t start = fileStream->Tell();
    bool corrupt = false;

    if (withStyles)
    {
        m_flags |= kQvxShapeBoundsValid;
        fileStream->ReadRectangle(&m_bounds);
        // This tag has a second rectangle and a flags byte. The byte is not used but must be
        // consumed, or it would be taken for the fill count.
        if (tagCode == kQvxTagDefineShape4)
        {
            VRectF edgeBounds;
            fileStream->ReadRectangle(&edgeBounds);
            SetRectBounds(edgeBounds);
            fileStream->ReadU8();
        }
        else
        {
            SetRectBounds(m_bounds);
        }
        // A failure is noted instead of returned, so that the shape still gets its empty block
        // below.
        if (Qvx_ReadFillStyles(load, fills, tagCode) < 0 || Qvx_ReadLineStyles(lines, load, tagCode) < 0)
            corrupt = true;
    }

    // The records: what the body has left. A length that comes out negative, or larger
    // than the bytes that are there, is a corrupt shape and allocates nothing.
    const int64_t n = length - (fileStream->Tell() - start);
    // With a length of 200 and 60 bytes already read, n is 140. The margin of 64 keeps the block's
    // total within 32 bits, as head and tail add at most 17 bytes.
    if (n < 0 || n > Qvx_StreamBytesLeft(fileStream) || fileStream->IsPastEnd() || n > int64_t(UINT32_MAX) - 64)
        corrupt = true;

    ShapeBlockLayout layout = LayOutShapeBlock(fills, lines);
    size_t allocated = 0;
    uint8_t* block = AllocateShapeBlock(pool, tagCode, layout, corrupt, n, &allocated);
    if (!block)
        return false;
    uint8_t* records = block + layout.recordsOffset;
    if (tagCode == kQvxTagDefineFont3)
        m_flags |= kQvxShapeScaled;

    ShapeRecordCounts found;
    if (!corrupt)
    {
        WriteShapeBlockHead(block, layout, fills, lines);
        if (fileStream->ReadBytes(records, size_t(n)) != size_t(n))
            corrupt = true;
    }
    if (!corrupt && !WalkShapeRecords(load, records, n, layout.header, tagCode, withStyles, fills, lines, &found))
        corrupt = true;

    // Done after the walk, so that line styles of later groups count too.
    if (lines)
        SetScaleValue(Qvx_StrokeExtent(lines->Data(), lines->Size()));
    else if (withStyles)
        SetScaleValue(1.0f);

    if (corrupt)
    {
        QvxLogState::LogWarning(log, "Error: Corrupted shape detected in file %s\n", fileStream->GetFileName().ToCStr());
        // Corruption may show up after a full-size block was filled, so its start is cleared and
        // the rest goes back to the pool.
        memset(block, 0, sizeof QvxPackedShapeData::kEmptyBlock);
        pool->Shrink(block, allocated, sizeof QvxPackedShapeData::kEmptyBlock);
        m_data = block;
        m_flags &= uint8_t(~kQvxShapeNonSolidFill);
        return false;
    }

    // Both counts share one width, that of the larger: 1 group and 300 paths take two bytes each.
    uint32_t tailSize = QvxPackedShapeData::FieldSize(found.groups > found.paths ? found.groups : found.paths);
    // The tail directly follows the compacted records and may overwrite bytes the compaction left
    // behind.
    uint8_t* tail = records + found.recordBytes;
    QvxPackedShapeData::WriteField(tail, tailSize, found.groups);
    QvxPackedShapeData::WriteField(tail + tailSize, tailSize, found.paths);
    uint32_t total = uint32_t(layout.recordsOffset + found.recordBytes + 2 * tailSize);
    pool->Shrink(block, allocated, total);
    // The tail field size less one goes into the header from bit 5, where a reader needs it to
    // find the counts.
    block[0] = uint8_t(block[0] | (tailSize - 1) << 5);
    // The field's width was chosen for the full allocation, and the total is never larger than
    // that.
    QvxPackedShapeData::WriteField(block + 1, layout.lengthSize, total);
    m_data = block;

    if (HasNonSolidFill(fills))
        m_flags |= kQvxShapeNonSolidFill;
    else
        m_flags &= uint8_t(~kQvxShapeNonSolidFill);
    return true;
}

// The styles are handed over even when the records were corrupt; a failure to set them also makes
// the result false.
bool QvxPackedStyledShape::ReadSwf(QvxShapeLoadContext* load, uint32_t tagCode, int64_t length, bool withStyles)
{
    QvxFillStyleArray fills;
    QvxStrokeStyleArray lines;
    bool ok = ReadSwfShape(load, tagCode, length, withStyles, &fills, &lines, nullptr);
    if (!SetStyles(fills.Data(), fills.Size(), lines.Data(), lines.Size(), load->GetMovieHeap()))
        ok = false;
    return ok;
}

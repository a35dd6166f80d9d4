#include "fonts/glyphs/QvxGlyphOutlines.h"

#include <algorithm>
#include <cstring>

#include "fonts/glyphs/QvxGlyphRecordWalker.h"
#include "kernel/math/VPointF.h"
#include "loader/QvxParseOptions.h"
#include "loader/QvxPathPagePool.h"
#include "loader/QvxShapeLoadContext.h"
#include "loader/states/QvxLogState.h"
#include "loader/stream/QvxStream.h"
#include "loader/tags/QvxTagCode.h"
#include "render/mesh/QvxFlatPathSet.h"
#include "render/shape/QvxPackedShape.h"
#include "render/shape/QvxShapeBase.h"
#include "render/shape/QvxShapePathData.h"
#include "render/shape/QvxShapePathIterator.h"
#include "render/shape/QvxShapeReader.h"

namespace
{
// The bounds ComputeBound finds: path starts, anchors, and the extremes of curves.
struct BoundsVisitor
{
    explicit BoundsVisitor(float s) : scale(s) {}

    float scale;
    VRectF rect{1e10f, 1e10f, -1e10f, -1e10f};
    VPointF pen;

    void Path(uint32_t, uint32_t, uint32_t, int32_t x, int32_t y)
    {
        pen = {float(x) * scale, float(y) * scale};
        Qvx_IncludePoint(&rect, pen.x, pen.y);
    }
    void Line(int32_t x, int32_t y)
    {
        pen = {float(x) * scale, float(y) * scale};
        Qvx_IncludePoint(&rect, pen.x, pen.y);
    }
    void Curve(int32_t cx, int32_t cy, int32_t x, int32_t y)
    {
        const VPointF anchor{float(x) * scale, float(y) * scale};
        Qvx_ExtendBoundsByCurve(&rect, pen, VPointF{float(cx) * scale, float(cy) * scale}, anchor);
        pen = anchor;
    }
};

// The paths CollectPaths hands a flat path set: style indices 0-based, -1 for none.
struct FlattenVisitor
{
    float scale;
    QvxFlatPathSet* set;

    void Path(uint32_t fill0, uint32_t fill1, uint32_t line, int32_t x, int32_t y)
    {
        set->BeginPathAt(int32_t(fill0) - 1, int32_t(fill1) - 1, int32_t(line) - 1, float(x) * scale,
                         float(y) * scale);
    }
    void Line(int32_t x, int32_t y) { set->AddPoint(float(x) * scale, float(y) * scale); }
    void Curve(int32_t cx, int32_t cy, int32_t x, int32_t y)
    {
        set->AddQuadCurve(float(cx) * scale, float(cy) * scale, float(x) * scale, float(y) * scale);
    }
};

// At least `n` bytes, grown by halves so that a font's glyphs cost a few allocations.
bool GrowBuffer(QvxGlyphRecordBuffer* buffer, uint32_t n)
{
    if (n <= buffer->Size())
        return true;
    const uint64_t wanted = std::max<uint64_t>(n, uint64_t(buffer->Size()) + buffer->Size() / 2);
    return buffer->Resize(uint32_t(std::min<uint64_t>(wanted, UINT32_MAX))) || buffer->Resize(n);
}

// Hands the paths on to a sink, in floats as the path iterator makes them.
struct SinkVisitor
{
    float scale;
    QvxGlyphPathSink* sink;

    void Path(uint32_t, uint32_t, uint32_t, int32_t x, int32_t y) { sink->MoveTo(float(x) * scale, float(y) * scale); }
    void Line(int32_t x, int32_t y) { sink->LineTo(float(x) * scale, float(y) * scale); }
    void Curve(int32_t cx, int32_t cy, int32_t x, int32_t y)
    {
        sink->CurveTo(float(cx) * scale, float(cy) * scale, float(x) * scale, float(y) * scale);
    }
};

// Whether the shape tracing of the load is on: the shape reader then traces every record.
bool ShapesTraced(QvxShapeLoadContext* load)
{
    QvxParseOptions* options = load->GetParseOptions();
    return load->GetLog() && options && (options->GetFlags() & kQvxParseTraceShapes);
}

// Whether the shape reader refuses `n` record bytes of the stream before reading them.
bool RefusedLength(QvxStream* stream, int64_t n)
{
    return n < 0 || n > Qvx_StreamBytesLeft(stream) || stream->IsPastEnd() || n > int64_t(UINT32_MAX) - 64;
}

const VRectF kNoBounds{1e10f, 1e10f, -1e10f, -1e10f};

// Reads an outline's `n` record bytes into `buffer` and walks them with `walk` (a walker
// made over that buffer). Records cut short by the stream are corrupt; new styles put the
// stream back at the records' start, for the shape reader.
template <class WalkFn>
QvxGlyphRecordWalker::Result WalkRecords(QvxStream* stream, int64_t n, QvxGlyphRecordBuffer* buffer, WalkFn&& walk)
{
    const int64_t start = stream->Tell();
    if (stream->ReadBytes(buffer->Data(), size_t(n)) != size_t(n))
        return QvxGlyphRecordWalker::kCorrupt;
    const QvxGlyphRecordWalker::Result result = walk();
    if (result == QvxGlyphRecordWalker::kNewStyles)
        stream->Seek(start);
    return result;
}

void WarnCorrupt(QvxLogState* log, QvxStream* stream)
{
    QvxLogState::LogWarning(log, "Error: Corrupted shape detected in file %s\n", stream->GetFileName().ToCStr());
}


// The general reader, for the outlines the one-pass walk leaves to it.
QvxPackedShape* ReadWithShapeReader(QvxShapeLoadContext* load, QvxPackedShape* shape, uint32_t shapeCode,
                                    int64_t length, VRectF* bounds)
{
    shape->ReadSwfGlyph(load, shapeCode, length, false, nullptr);
    shape->ComputeBound(bounds);
    return shape;
}
}

QvxPackedShape* Qvx_ReadGlyphOutline(QvxShapeLoadContext* load, uint32_t shapeCode, int64_t length,
                                     QvxGlyphRecordBuffer* buffer, VRectF* bounds)
{
    auto* shape = new (load->GetMovieHeap()) QvxPackedShape();
    if (!shape)
        return nullptr;
    QvxStream* stream = load->GetCurrentStream();
    QvxLogState* log = load->GetLog();
    // A length the shape reader refuses before it reads: it logs and keeps the position.
    const int64_t n = length;
    if (ShapesTraced(load) || RefusedLength(stream, n) || !GrowBuffer(buffer, uint32_t(n)))
    {
        return ReadWithShapeReader(load, shape, shapeCode, length, bounds);
    }

    const float scale = shapeCode == kQvxTagDefineFont3 ? 0.05f : 1.0f;
    BoundsVisitor visitor(scale);
    QvxGlyphRecordWalker walker(buffer->Data(), size_t(n), 0);
    const QvxGlyphRecordWalker::Result result =
        WalkRecords(stream, n, buffer, [&walker, &visitor] { return walker.Walk(visitor, true); });
    if (result == QvxGlyphRecordWalker::kNewStyles)
        return ReadWithShapeReader(load, shape, shapeCode, length, bounds);
    const bool corrupt = result == QvxGlyphRecordWalker::kCorrupt;

    QvxPathPagePool* pool = load->GetPathPool();
    // The block as the shape reader lays it out: header byte, length field (which counts
    // itself), the records, then the group and path counts of the tail.
    const uint64_t fixed = uint64_t(n) + 1 + 8;
    uint32_t lengthSize = 1;
    while (QvxPackedShapeData::FieldSize(fixed + lengthSize) > lengthSize)
        ++lengthSize;
    const size_t allocated = size_t(fixed + lengthSize);
    auto* block = static_cast<uint8_t*>(pool->Alloc(allocated));
    if (!block)
    {
        *bounds = kNoBounds;
        return shape;
    }
    const uint32_t recordsOffset = 1 + lengthSize;
    if (shapeCode == kQvxTagDefineFont3)
        shape->AddFlags(kQvxShapeScaled);
    block[0] = uint8_t((shapeCode > kQvxTagDefineShape ? QvxPackedShapeData::kLongFillCounts : 0) |
                       (lengthSize - 1) << 3);
    if (n > 0)
        std::memcpy(block + recordsOffset, buffer->Data(), size_t(n));

    if (corrupt)
    {
        WarnCorrupt(log, stream);
        std::memset(block, 0, sizeof QvxPackedShapeData::kEmptyBlock);
        pool->Shrink(block, allocated, sizeof QvxPackedShapeData::kEmptyBlock);
        shape->SetPackedData(block);
        shape->ClearFlags(kQvxShapeNonSolidFill);
        *bounds = kNoBounds;
        return shape;
    }

    // A finished walk read no byte past the n given, so the tail fits the 8 bytes kept
    // for it.
    const uint32_t paths = walker.Paths();
    const uint32_t groups = paths > 0 ? 1 : 0;
    const size_t recordBytes = walker.BytesRead();
    const uint32_t tailSize = QvxPackedShapeData::FieldSize(paths);
    uint8_t* tail = block + recordsOffset + recordBytes;
    QvxPackedShapeData::WriteField(tail, tailSize, groups);
    QvxPackedShapeData::WriteField(tail + tailSize, tailSize, paths);
    const uint32_t total = uint32_t(recordsOffset + recordBytes + 2 * tailSize);
    pool->Shrink(block, allocated, total);
    block[0] = uint8_t(block[0] | (tailSize - 1) << 5);
    QvxPackedShapeData::WriteField(block + 1, lengthSize, total);
    shape->SetPackedData(block);
    shape->ClearFlags(kQvxShapeNonSolidFill);
    *bounds = visitor.rect;
    return shape;
}

bool Qvx_SkipGlyphOutline(QvxShapeLoadContext* load, int64_t length, QvxGlyphRecordBuffer* buffer)
{
    QvxStream* stream = load->GetCurrentStream();
    if (ShapesTraced(load) || RefusedLength(stream, length) || !GrowBuffer(buffer, uint32_t(length)))
        return false;
    QvxGlyphRecordWalker walker(buffer->Data(), size_t(length), 0);
    const QvxGlyphRecordWalker::Result result = WalkRecords(stream, length, buffer, [&walker] { return walker.Skip(); });
    if (result == QvxGlyphRecordWalker::kNewStyles)
        return false;
    if (result == QvxGlyphRecordWalker::kCorrupt)
        WarnCorrupt(load->GetLog(), stream);
    return true;
}

void Qvx_CollectGlyphPaths(const QvxShapeBase* shape, QvxFlatPathSet* set, float tolerance)
{
    const uint8_t flags = shape->Flags();
    const auto* block = shape->HoldsPathData() ? nullptr : static_cast<const uint8_t*>(shape->PathSource());
    if (!block || (flags & kQvxShapeHasStyles))
    {
        shape->CollectPaths(set, tolerance);
        return;
    }
    set->Reset();
    set->SetTolerance(tolerance);
    set->m_tessellationFlag = (flags & kQvxShapeNonZero) ? 1 : 0;
    const uint32_t total = QvxPackedShapeData::TotalLength(block);
    const uint32_t offset = total == 0 ? 0 : QvxPackedShapeData::RecordsOffset(block);
    if (total == 0 || offset > total)
        return;
    FlattenVisitor visitor{shape->CoordinateScale(), set};
    // The walk over a stored block reads as the path iterator does: up to the block's
    // end, zeros after it.
    QvxGlyphRecordWalker walker(block, total, offset);
    if (walker.Walk(visitor, false) == QvxGlyphRecordWalker::kNewStyles)
        shape->CollectPaths(set, tolerance);
}

void Qvx_WalkGlyphOutline(QvxShapeLoadContext* load, uint32_t shapeCode, int64_t length,
                          QvxGlyphRecordBuffer* buffer, QvxPackedShape* scratch, QvxPathPagePool* pool,
                          QvxGlyphPathSink* sink)
{
    QvxStream* stream = load->GetCurrentStream();
    const float scale = shapeCode == kQvxTagDefineFont3 ? 0.05f : 1.0f;
    const int64_t start = stream->Tell();
    bool general = ShapesTraced(load) || RefusedLength(stream, length) || !GrowBuffer(buffer, uint32_t(length));
    if (!general)
    {
        const size_t n = size_t(length);
        bool corrupt = stream->ReadBytes(buffer->Data(), n) != n;
        if (!corrupt)
        {
            // Checked first, so that a corrupt outline hands nothing on.
            QvxGlyphRecordWalker checker(buffer->Data(), n, 0);
            const QvxGlyphRecordWalker::Result result = checker.Skip();
            corrupt = result == QvxGlyphRecordWalker::kCorrupt;
            general = result == QvxGlyphRecordWalker::kNewStyles;
        }
        if (corrupt)
        {
            QvxLogState::LogWarning(load->GetLog(), "Error: Corrupted shape detected in file %s\n",
                                    stream->GetFileName().ToCStr());
            return;
        }
        if (!general)
        {
            SinkVisitor visitor{scale, sink};
            QvxGlyphRecordWalker walker(buffer->Data(), n, 0);
            walker.Walk(visitor, false);
            return;
        }
        stream->Seek(start);
    }

    scratch->ReadSwfGlyph(load, shapeCode, length, false, pool);
    QvxShapePathIterator paths(scratch);
    while (paths.NextPath())
    {
        QvxShapeEdgeIterator edges(paths);
        float x;
        float y;
        edges.PenPosition(&x, &y);
        sink->MoveTo(x, y);
        QvxShapeEdge edge;
        while (edges.NextEdge(&edge, false))
        {
            if (edge.curve)
                sink->CurveTo(edge.controlX, edge.controlY, edge.anchorX, edge.anchorY);
            else
                sink->LineTo(edge.anchorX, edge.anchorY);
        }
    }
}

#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/math/VRectF.h"

class QvxFlatPathSet;
class QvxPackedShape;
class QvxPathPagePool;
class QvxShapeBase;
class QvxShapeLoadContext;

// Glyph outlines of SWF fonts read and walked in one pass each.
//
// The font readers read every glyph's records once: the walk that checks them also
// finds their bounds, so the layout and the font texture builder need not decode the
// outline again. The packed block, the shape's flags, the stream position and every
// message are those of QvxPackedShape::ReadSwfGlyph; outlines the one-pass walk does not
// take (new-styles records, shape tracing) go through that reader and ComputeBound.

// Scratch bytes one font's glyphs are read through in turn (grown, never shrunk).
using QvxGlyphRecordBuffer = VArray<uint8_t>;

// Reads `length` bytes of glyph records from the load's current stream, read as the
// shape tag `shapeCode`, into a new packed shape in the movie heap whose data lie in
// the load's path pages, and sets `bounds` to what ComputeBound answers for it. Null
// when memory could not be had. A corrupt outline gives the empty shape with the
// reader's warning, as ReadSwfGlyph does.
QvxPackedShape* Qvx_ReadGlyphOutline(QvxShapeLoadContext* load, uint32_t shapeCode, int64_t length,
                                     QvxGlyphRecordBuffer* buffer, VRectF* bounds);

// Passes over `length` bytes of glyph records as Qvx_ReadGlyphOutline reads them, for a
// load whose glyph shapes no one reads: the stream ends where that reading leaves it and
// a corrupt outline gets the same warning, but no shape or bounds are made. False, with
// nothing read, for the outlines the one-pass walk leaves to the shape reader: those the
// caller reads in full.
bool Qvx_SkipGlyphOutline(QvxShapeLoadContext* load, int64_t length, QvxGlyphRecordBuffer* buffer);

// What shape->CollectPaths(set, tolerance) makes, taking the one-pass walk for packed
// outlines without style arrays.
void Qvx_CollectGlyphPaths(const QvxShapeBase* shape, QvxFlatPathSet* set, float tolerance);

// Receives the paths of a glyph outline as the shape path iterator hands them out: the
// pen of each path with an edge, then its edges, in the stored units times the scale.
class QvxGlyphPathSink
{
public:
    virtual void MoveTo(float x, float y) = 0;
    virtual void LineTo(float x, float y) = 0;
    virtual void CurveTo(float controlX, float controlY, float x, float y) = 0;

protected:
    ~QvxGlyphPathSink() = default;
};

// Reads `length` bytes of glyph records from the load's current stream, read as the
// shape tag `shapeCode`, and hands their paths to `sink` without keeping a packed
// block; a corrupt outline hands nothing and gets the shape reader's warning. Outlines
// the one-pass walk leaves to the shape reader are read into `scratch` with its data in
// `pool`, which the caller empties.
void Qvx_WalkGlyphOutline(QvxShapeLoadContext* load, uint32_t shapeCode, int64_t length,
                          QvxGlyphRecordBuffer* buffer, QvxPackedShape* scratch, QvxPathPagePool* pool,
                          QvxGlyphPathSink* sink);

#pragma once

#include <cstdint>

#include "render/shape/QvxPackedShape.h"

class QvxStream;

// Reads a FILLSTYLEARRAY from the load's current stream and appends its styles to
// `fills`. Answers the stream position right behind the count, or -1 when the count
// cannot be true (more styles than bytes left), in which case nothing is read. Without
// an array a non-zero count is logged as an error and the styles are not read.
// `count` (optional) receives the count read.
int64_t Qvx_ReadFillStyles(QvxShapeLoadContext* load, QvxFillStyleArray* fills, uint32_t tagCode,
                           uint32_t* count = nullptr);
// The same for a LINESTYLEARRAY.
int64_t Qvx_ReadLineStyles(QvxStrokeStyleArray* lines, QvxShapeLoadContext* load, uint32_t tagCode,
                           uint32_t* count = nullptr);

// Bytes that may still be read from the stream: to the end of the innermost open tag,
// else to the end of the data when it is known, else INT64_MAX.
int64_t Qvx_StreamBytesLeft(const QvxStream* stream);

// The stroke extent of a shape with these line styles: the largest of 1 and
// 0.1 x width x miter limit.
float Qvx_StrokeExtent(const QvxStrokeStyle* lines, uint32_t count);

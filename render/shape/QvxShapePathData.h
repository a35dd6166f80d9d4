#pragma once

#include <cstddef>
#include <cstdint>

#include "loader/QvxPathPagePool.h"

// The two in-memory forms of shape outlines and the records their iterators hand out.
//
// Packed shape data keep the SWF shape records themselves behind a small header:
//   header byte   bit 0 a fill count follows, bit 1 a line count follows, bit 2 the source
//                 tag is above DefineShape (new-styles fill counts may be 0xFF + 16 bits),
//                 bits 3-4 size of the length field - 1, bits 5-6 size of each tail
//                 count - 1, bit 7 clear in storage (iterators set it in their copy when
//                 coordinates are scaled)
//   total length  1-4 bytes, little-endian: the whole block, header to tail
//   fill count    2 bytes when bit 0: the first style group's fill styles (15 bits)
//   line count    2 bytes when bit 1: the same for line styles
//   records       NumFillBits/NumLineBits, the shape records and the end record,
//                 byte-padded; a new-styles record keeps only its two style counts
//   group count   tail count size: style groups with at least one path
//   path count    tail count size: paths
//
// Path records (path shapes) are written one per path by QvxPathRecordWriter, see there.

// Iterator output: one edge in twips (scaled for coordinates stored in 1/20 units).
struct QvxShapeEdge
{
    float controlX;
    float controlY;
    float anchorX;
    float anchorY;
    uint8_t curve;
};

// Iterator output: one edge as the integers stored: a line {dx, dy}, a curve {control dx,
// control dy, anchor dx, anchor dy} (anchor relative to the control point).
struct QvxRawEdge
{
    int32_t values[4];
    uint32_t count; // 2 or 4; 0 when there was no edge
};

enum QvxPathItemKind : uint32_t
{
    kQvxPathItemStart = 0,
    kQvxPathItemEnd = 2,
    kQvxPathItemEdge = 3,
    kQvxPathItemEndOfShape = 4,
};

// One item of a heap path iterator: a path start {x, y, fill 0, fill 1, line} (indices
// 1-based, 0 none), an edge {control x, control y, anchor x, anchor y, curve flag}, a
// path end or the end of the shape.
struct QvxPathItem
{
    uint32_t kind;
    union
    {
        struct
        {
            float x;
            float y;
            int32_t fill0;
            int32_t fill1;
            int32_t line;
        } start;
        struct
        {
            float controlX;
            float controlY;
            float anchorX;
            float anchorY;
            uint32_t curve;
        } edge;
    };
};

// Packed shape data: reading the header and the tail.
namespace QvxPackedShapeData
{
enum : uint8_t
{
    kHasFillCount = 0x01,
    kHasLineCount = 0x02,
    kLongFillCounts = 0x04,
    kScaled = 0x80, // set only in an iterator's copy of the header
};

// The six bytes that stand for a shape whose records proved corrupt: no counts, a
// length of 0 and zeros that read as an empty record stream.
extern const uint8_t kEmptyBlock[6];

// Bytes needed for an unsigned value: 1 to 4.
inline uint32_t FieldSize(uint64_t value)
{
    return value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFF ? 3 : 4;
}
inline uint32_t LengthFieldSize(uint8_t header) { return ((header >> 3) & 3) + 1; }
inline uint32_t TailFieldSize(uint8_t header) { return ((header >> 5) & 3) + 1; }

uint32_t ReadField(const uint8_t* p, uint32_t size);
void WriteField(uint8_t* p, uint32_t size, uint32_t value);

// The whole block's length from its header; 0 for the empty block.
uint32_t TotalLength(const uint8_t* block);
// Offset of the first record byte (NumFillBits) behind the header and counts.
uint32_t RecordsOffset(const uint8_t* block);
// Group and path counts from the tail; 0 and 0 for the empty block.
void PathSizes(const uint8_t* block, uint32_t* groups, uint32_t* paths);
}

// The path list of a path shape: its records lie one after the other in the pages of the
// shape's pool, starting at `first`, `firstOffset` bytes into its page's data.
struct QvxPathList
{
    const uint8_t* first = nullptr;
    uint32_t recordCount = 0; // paths and group markers
    uint32_t markerCount = 0;
    uint32_t firstOffset = 0;
};

// One edge handed to the path record writer, as the path builder keeps it: a line stores
// its delta in both pairs, a curve its control delta and its anchor delta from the
// control point.
struct QvxPathEdgeDelta
{
    int32_t dx1;
    int32_t dy1;
    int32_t dx2;
    int32_t dy2;
    uint8_t line; // 1 line, 0 curve
};

// Writes path records. A record is one of:
//   group marker  byte 0: separates two style groups
//   short         byte: bit 0 set, bits 1-2 edge count - 1 (1 to 4), bits 3-6 curve mask;
//                 fill 0, fill 1, line (bytes); pad to 2; 16-bit start x, y; per edge 16-bit
//                 values (curve: control dx, dy, anchor dx, dy; line: dx, dy)
//   general       byte: bit 0 clear, bits 1-2 index size code (1, 2 or 4 bytes), bit 3
//                 32-bit coordinates, bits 4-7 edge count 1 to 15 (else 0); pad to the index
//                 size; fill 0, fill 1, line; pad to the coordinate size; the edge count
//                 when it is not 1 to 15 (coordinate size); start x, y; then per 16 edges
//                 (16-bit coordinates) or 32 edges (32-bit) a curve-mask word of the
//                 coordinate size and those edges as in the short form
// Style indices are 1-based (0 none); coordinates integer twips.
namespace QvxPathRecordWriter
{
// Appends one path; false when memory could not be had (the list is then unchanged).
bool WritePath(QvxPathPagePool& pool, QvxPathList& list, uint32_t fill0, uint32_t fill1, uint32_t line,
               int32_t startX, int32_t startY, const QvxPathEdgeDelta* edges, uint32_t edgeCount);
bool WriteGroupMarker(QvxPathPagePool& pool, QvxPathList& list);
}

// A decoded path record header, used by the record iterators.
struct QvxPathRecordInfo
{
    bool marker = false;
    uint32_t fill0 = 0;
    uint32_t fill1 = 0;
    uint32_t line = 0;
    int32_t startX = 0;
    int32_t startY = 0;
    uint32_t edgeCount = 0;
    bool wide = false;                 // 32-bit coordinates and mask words
    bool shortForm = false;
    uint32_t shortMask = 0;            // the curve mask of a short record
    const uint8_t* edges = nullptr;    // first mask word (general) or first edge (short)
    size_t size = 0;                   // bytes of the whole record
};

// Decodes the record at `record`; the size walks the mask words of a general record.
void Qvx_DecodePathRecord(const uint8_t* record, QvxPathRecordInfo* info);

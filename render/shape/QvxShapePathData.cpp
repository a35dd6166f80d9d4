/*
 * Stores shape outlines as bytes and reads them back, in two forms. For a packed block, the header
 * byte leads to the length, the first record and the tail counts. For path records, the writer
 * measures a path, picks the short or the general layout, takes the space from the pool and then
 * enters the record in the list. The decoder retraces the same fields and padding and works out
 * the size that leads to the next record, so a layout change has to be made in both.
 */
#include "render/shape/QvxShapePathData.h"

#include <cstring>

namespace QvxPackedShapeData
{
const uint8_t kEmptyBlock[6] = {0, 0, 0, 0, 0, 0};

// Works byte by byte, so neither alignment nor the host's byte order matters: bytes 34 12 with
// size 2 give 0x1234.
uint32_t ReadField(const uint8_t* p, uint32_t size)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < size; ++i)
        value |= uint32_t(p[i]) << (8 * i);
    return value;
}

void WriteField(uint8_t* p, uint32_t size, uint32_t value)
{
    for (uint32_t i = 0; i < size; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

uint32_t TotalLength(const uint8_t* block)
{
    return block ? ReadField(block + 1, LengthFieldSize(block[0])) : 0;
}

uint32_t RecordsOffset(const uint8_t* block)
{
    uint8_t header = block[0];
    uint32_t offset = 1 + LengthFieldSize(header);
    if (header & kHasFillCount)
        offset += 2;
    if (header & kHasLineCount)
        offset += 2;
    return offset;
}

void PathSizes(const uint8_t* block, uint32_t* groups, uint32_t* paths)
{
    *groups = *paths = 0;
    if (!block)
        return;
    uint32_t total = TotalLength(block);
    uint32_t tail = TailFieldSize(block[0]);
    // Keeps the subtractions below from wrapping. kEmptyBlock stops here too: its total is 0,
    // while its header and tail alone would need 4.
    if (total < RecordsOffset(block) + 2 * tail)
        return;
    *groups = ReadField(block + total - 2 * tail, tail);
    *paths = ReadField(block + total - tail, tail);
}
}

namespace
{
bool Fits16(int32_t v)
{
    return v >= -32768 && v <= 32767;
}

// Aligns the address, not the offset within a record: 0x1003 aligned to 4 gives 0x1004. A record's
// padding therefore depends on where it lies, and its bytes may not decode after a copy to an
// address of different alignment. `alignment` has to be a power of two.
uint8_t* AlignPointer(uint8_t* p, size_t alignment)
{
    uintptr_t value = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<uint8_t*>((value + alignment - 1) & ~uintptr_t(alignment - 1));
}

const uint8_t* AlignPointer(const uint8_t* p, size_t alignment)
{
    return AlignPointer(const_cast<uint8_t*>(p), alignment);
}

void Put(uint8_t*& p, int32_t value, bool wide)
{
    if (wide)
    {
        memcpy(p, &value, 4);
        p += 4;
    }
    else
    {
        int16_t v = int16_t(value);
        memcpy(p, &v, 2);
        p += 2;
    }
}

void PutIndex(uint8_t*& p, uint32_t value, uint32_t size)
{
    if (size == 1)
        *p = uint8_t(value);
    else if (size == 2)
    {
        uint16_t v = uint16_t(value);
        memcpy(p, &v, 2);
    }
    else
        memcpy(p, &value, 4);
    p += size;
}

uint32_t GetIndex(const uint8_t*& p, uint32_t size)
{
    uint32_t value;
    if (size == 1)
        value = *p;
    else if (size == 2)
    {
        uint16_t v;
        memcpy(&v, p, 2);
        value = v;
    }
    else
        memcpy(&value, p, 4);
    p += size;
    return value;
}

int32_t Get(const uint8_t*& p, bool wide)
{
    if (wide)
    {
        int32_t v;
        memcpy(&v, p, 4);
        p += 4;
        return v;
    }
    int16_t v;
    memcpy(&v, p, 2);
    p += 2;
    return v;
}

// Call this right after allocating, while the record's page is still the pool's tail: firstOffset
// is measured from that page, and QvxPathRecordIterator subtracts it again to find the page.
void CountRecord(QvxPathPagePool& pool, QvxPathList& list, const uint8_t* record)
{
    if (!list.first)
    {
        list.first = record;
        list.firstOffset = uint32_t(record - pool.Tail()->Data());
    }
    ++list.recordCount;
}
}

namespace QvxPathRecordWriter
{
bool WritePath(QvxPathPagePool& pool, QvxPathList& list, uint32_t fill0, uint32_t fill1, uint32_t line,
               int32_t startX, int32_t startY, const QvxPathEdgeDelta* edges, uint32_t edgeCount)
{
    // An OR instead of a maximum: it can exceed all three, as 3 | 4 = 7, but it passes 0xFF or
    // 0xFFFF just when one of them does, which is what the size choice needs.
    uint32_t largestIndex = fill0 | fill1 | line;
    bool coordsFit16 = Fits16(startX) && Fits16(startY);
    uint64_t curves = 0;
    for (uint32_t i = 0; i < edgeCount; ++i)
    {
        const QvxPathEdgeDelta& e = edges[i];
        coordsFit16 = coordsFit16 && Fits16(e.dx1) && Fits16(e.dy1);
        if (!e.line)
        {
            coordsFit16 = coordsFit16 && Fits16(e.dx2) && Fits16(e.dy2);
            ++curves;
        }
    }
    uint64_t edgeValues = 2 * uint64_t(edgeCount) + 2 * curves;

    if (largestIndex <= 0xFF && coordsFit16 && edgeCount >= 1 && edgeCount <= 4)
    {
        size_t dataBytes = 2 * (2 + size_t(edgeValues));
        uint8_t* record = static_cast<uint8_t*>(pool.AllocAligned(dataBytes, 1, 2));
        if (!record)
            return false;
        uint32_t mask = 0;
        for (uint32_t i = 0; i < edgeCount; ++i)
            if (!edges[i].line)
                mask |= 1u << i;
        // A curve followed by a line gives 1 | 1 << 1 | 1 << 3 = 0x0B. Bit 0 is what tells a short
        // record from a general one.
        record[0] = uint8_t(1 | (edgeCount - 1) << 1 | mask << 3);
        record[1] = uint8_t(fill0);
        record[2] = uint8_t(fill1);
        record[3] = uint8_t(line);
        uint8_t* p = AlignPointer(record + 4, 2);
        Put(p, startX, false);
        Put(p, startY, false);
        for (uint32_t i = 0; i < edgeCount; ++i)
        {
            Put(p, edges[i].dx1, false);
            Put(p, edges[i].dy1, false);
            if (!edges[i].line)
            {
                Put(p, edges[i].dx2, false);
                Put(p, edges[i].dy2, false);
            }
        }
        CountRecord(pool, list, record);
        return true;
    }

    uint32_t indexSize = largestIndex <= 0xFF ? 1 : largestIndex <= 0xFFFF ? 2 : 4;
    // The code is 1, 2 or 3, so the header of a general record is not 0 and cannot be taken for a
    // group marker.
    uint32_t indexCode = indexSize == 4 ? 3 : indexSize;
    bool wide = !coordsFit16 || edgeCount > 0xFFFF;
    size_t coordSize = wide ? 4 : 2;
    uint32_t groupEdges = wide ? 32 : 16;
    bool explicitCount = edgeCount == 0 || edgeCount > 15;
    uint64_t groups = (uint64_t(edgeCount) + groupEdges - 1) / groupEdges;
    uint64_t values = (explicitCount ? 1 : 0) + 2 + groups + edgeValues;
    if (values > (SIZE_MAX >> 3) || values * coordSize > UINT32_MAX - 64)
        return false;
    uint8_t* record = static_cast<uint8_t*>(pool.AllocAligned(size_t(values * coordSize), indexSize, coordSize));
    if (!record)
        return false;
    // Five lines with one-byte indices and 16-bit coordinates give 1 << 1 | 5 << 4 = 0x52; at an
    // even address that record takes 4 + 2 * (2 + 1 + 10) = 30 bytes.
    record[0] = uint8_t(indexCode << 1 | (wide ? 0x08 : 0) | (explicitCount ? 0 : edgeCount << 4));
    uint8_t* p = AlignPointer(record + 1, indexSize);
    PutIndex(p, fill0, indexSize);
    PutIndex(p, fill1, indexSize);
    PutIndex(p, line, indexSize);
    p = AlignPointer(p, coordSize);
    if (explicitCount)
        Put(p, int32_t(edgeCount), wide);
    Put(p, startX, wide);
    Put(p, startY, wide);
    for (uint32_t i = 0; i < edgeCount; ++i)
    {
        if (i % groupEdges == 0)
        {
            uint32_t mask = 0;
            // Looks ahead over the group, because the mask word precedes the edges it describes. A
            // shorter last group leaves its upper bits 0.
            for (uint32_t j = 0; j < groupEdges && i + j < edgeCount; ++j)
                if (!edges[i + j].line)
                    mask |= 1u << j;
            Put(p, int32_t(mask), wide);
        }
        Put(p, edges[i].dx1, wide);
        Put(p, edges[i].dy1, wide);
        if (!edges[i].line)
        {
            Put(p, edges[i].dx2, wide);
            Put(p, edges[i].dy2, wide);
        }
    }
    CountRecord(pool, list, record);
    return true;
}

bool WriteGroupMarker(QvxPathPagePool& pool, QvxPathList& list)
{
    uint8_t* record = static_cast<uint8_t*>(pool.Alloc(1));
    if (!record)
        return false;
    record[0] = 0;
    CountRecord(pool, list, record);
    // A marker adds to both counts, so the number of paths is recordCount - markerCount.
    ++list.markerCount;
    return true;
}
}

// `record` must be the first byte of a record at the address where it was written, since the
// padding is computed anew from the address. The edges are not decoded; info->edges points at them
// for QvxPathRecordEdgeIterator.
void Qvx_DecodePathRecord(const uint8_t* record, QvxPathRecordInfo* info)
{
    *info = QvxPathRecordInfo();
    uint8_t header = record[0];
    if (header == 0)
    {
        info->marker = true;
        info->size = 1;
        return;
    }
    const uint8_t* p;
    if (header & 1)
    {
        info->shortForm = true;
        info->edgeCount = ((header >> 1) & 3) + 1;
        info->shortMask = (header >> 3) & 0x0F;
        info->fill0 = record[1];
        info->fill1 = record[2];
        info->line = record[3];
        p = AlignPointer(record + 4, 2);
        info->startX = Get(p, false);
        info->startY = Get(p, false);
        info->edges = p;
        uint32_t values = 2 * info->edgeCount + 2 * uint32_t(__builtin_popcount(info->shortMask));
        info->size = size_t(p - record) + 2 * size_t(values);
        return;
    }
    uint32_t code = (header >> 1) & 3;
    uint32_t indexSize = code == 3 ? 4 : code == 0 ? 1 : code;
    info->wide = (header & 0x08) != 0;
    p = AlignPointer(record + 1, indexSize);
    info->fill0 = GetIndex(p, indexSize);
    info->fill1 = GetIndex(p, indexSize);
    info->line = GetIndex(p, indexSize);
    p = AlignPointer(p, info->wide ? 4 : 2);
    uint32_t count = header >> 4;
    if (count == 0)
        count = uint32_t(Get(p, info->wide));
    info->edgeCount = count;
    info->startX = Get(p, info->wide);
    info->startY = Get(p, info->wide);
    info->edges = p;
    // The size: every group of edges is a mask word and two or four values per edge.
    uint32_t groupEdges = info->wide ? 32 : 16;
    size_t coordSize = info->wide ? 4 : 2;
    const uint8_t* q = p;
    for (uint32_t i = 0; i < count; i += groupEdges)
    {
        uint32_t mask = uint32_t(Get(q, info->wide));
        uint32_t inGroup = count - i < groupEdges ? count - i : groupEdges;
        // A 16-bit mask word comes back sign-extended, 0x8000 as 0xFFFF8000, so bits past the
        // group must go or they would count as curves. A full group of 32 uses all the bits, and
        // shifting by 32 would be undefined.
        if (inGroup < 32)
            mask &= (1u << inGroup) - 1;
        q += coordSize * (2 * inGroup + 2 * uint32_t(__builtin_popcount(mask)));
    }
    info->size = size_t(q - record);
}

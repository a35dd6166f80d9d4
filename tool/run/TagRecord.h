#pragma once

#include <cstdint>

#include "loader/stream/QvxStream.h"

// Where one tag of the source movie lies: its code, the first byte of its header, its
// body length and the first byte of its body, as the load reported them. Offsets count
// from the start of the movie file as it is uncompressed, header included, so a
// compressed movie gives the same records as its uncompressed twin.
using TagRecord = QvxTagInfo;

// The first byte after the tag.
inline int64_t TagRecordEnd(const TagRecord& r) { return r.TagDataOffset + r.TagLength; }

inline TagRecord MakeTagRecord(uint32_t code, int64_t tagStart, int64_t bodyLength, int64_t bodyStart)
{
    TagRecord r;
    r.TagType = code;
    r.TagOffset = tagStart;
    r.TagLength = bodyLength;
    r.TagDataOffset = bodyStart;
    return r;
}

#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/containers/VHashSet.h"

struct QvxTagInfo;
class SourceMovieBytes;
class VFile;

// The JPEG data of one bitmap tag as the movie stores it.
struct JpegSourceRecord
{
    uint32_t tagCode = 0;   // 6 DefineBits, 21 DefineBitsJPEG2, 35 DefineBitsJPEG3, 8 JPEGTables
    VArray<uint8_t> bytes;  // the JPEG stream; for tag 35 without its alpha data
};

// The stored JPEG data of a movie's bitmap tags, by character id, for the ORIG image
// format; the JPEGTables tag is filed under kJpegTablesId.
class JpegSourceTable
{
public:
    static constexpr uint32_t kJpegTablesId = 0xFFFFFFFF;

    // Reads the JPEG data of the tags among `tags` (positions in the uncompressed movie,
    // as the tag walk reports them) from the movie file at `path`, compressed or not.
    // False, after a message on standard error, when the file cannot be opened or a read
    // comes short; what was read before stays filed. `shared` bytes of the same path are
    // read instead of the disk, with their inflated body.
    bool Read(const char* path, const QvxTagInfo* tags, uint32_t count, SourceMovieBytes* shared = nullptr);

    const JpegSourceRecord* Find(uint32_t id) const { return m_records.Find(id); }
    uint32_t Size() const { return m_records.Size(); }
    void Clear() { m_records.Clear(); }

private:
    bool ReadRecord(VFile* in, uint32_t id, uint32_t code, uint64_t size, const char* path);

    VHashSet<uint32_t, JpegSourceRecord> m_records;
};

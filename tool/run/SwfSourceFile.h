#pragma once

#include <cstdint>

#include "kernel/text/VString.h"

class SourceMovieBytes;
class VFile;

// A source movie as the converter reads it again after loading: opened by path, its
// 8-byte header read, and a compressed ("CWS") body inflated on the fly, so that every
// position is an offset of the uncompressed movie, header included, whatever the file.
class SwfSourceFile
{
public:
    SwfSourceFile() = default;
    ~SwfSourceFile();
    SwfSourceFile(const SwfSourceFile&) = delete;
    SwfSourceFile& operator=(const SwfSourceFile&) = delete;

    enum OpenResult
    {
        kOpened,
        kCannotOpen,   // the path cannot be opened
        kShortHeader,  // fewer than 8 bytes
    };
    // Opens the file and reads its header; the position is 8 afterwards. With `shared`
    // bytes of the same path, they are read instead of the disk, and their inflated body
    // instead of a second inflation.
    OpenResult Open(const char* path, SourceMovieBytes* shared = nullptr);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }

    // The first 8 bytes: signature, version, length of the uncompressed movie.
    const uint8_t* Header() const { return m_header; }
    uint32_t DeclaredLength() const;
    bool IsCompressed() const { return m_base != 0; }
    // The file the bytes come from (an inflating file over a compressed body) and the
    // movie offset of its first byte.
    VFile* File() const { return m_file; }
    int64_t Base() const { return m_base; }

    // Moves to an offset of the uncompressed movie; false when the file cannot get there.
    bool Seek(int64_t offset);
    int64_t Tell() const;

    // Reads up to `count` bytes: the number read, 0 at the end of the data, -1 on an error.
    int32_t ReadSome(void* buffer, int32_t count);
    // Reads exactly `count` bytes; false on a short read.
    bool Read(void* buffer, int32_t count);
    bool ReadU8(uint8_t* out);
    bool ReadU16(uint16_t* out);
    bool ReadU32(uint32_t* out);
    // Reads bytes up to a NUL (consumed) without passing `limit` (a movie offset); false
    // when no NUL comes before the limit or the data.
    bool ReadCString(VString* out, int64_t limit);

    // Copies `count` bytes from the position into `destination`: the bytes copied (fewer
    // when the movie ends first), or -1 when a write failed.
    int64_t CopyTo(VFile* destination, int64_t count);

private:
    VFile* m_file = nullptr;
    int64_t m_base = 0;
    uint8_t m_header[8] = {};
};

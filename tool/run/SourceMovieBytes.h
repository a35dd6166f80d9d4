#pragma once

#include <cstdint>

#include "kernel/file/VFile.h"
#include "kernel/text/VString.h"
#include "platform/VPlatformFile.h"

// Bytes grown without clearing them first: everything below the size has been written
// by the reader or the inflater that set it, so a clear would only be overwritten.
class SourceByteBlock
{
public:
    SourceByteBlock() = default;
    SourceByteBlock(const SourceByteBlock&) = delete;
    SourceByteBlock& operator=(const SourceByteBlock&) = delete;
    ~SourceByteBlock();

    uint8_t* Data() { return m_data; }
    const uint8_t* Data() const { return m_data; }
    uint32_t Size() const { return m_size; }
    uint32_t Capacity() const { return m_capacity; }
    const uint8_t* begin() const { return m_data; }
    const uint8_t* end() const { return m_data + m_size; }
    uint8_t operator[](uint32_t i) const { return m_data[i]; }

    // Room for n bytes, the first min(size, n) kept; 0 frees the block. False, with the
    // block unchanged, when memory could not be had.
    bool SetCapacity(uint32_t n);
    // The size within the capacity (a longer request stops at it); the bytes up to it
    // are the caller's to have written.
    void SetSize(uint32_t n) { m_size = n < m_capacity ? n : m_capacity; }

private:
    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
};

// The bytes of one input movie, read from disk once per file and shared by everything
// that reads the movie in that run: the loader's information and load steps, the tag
// walk, the exported-movie writer and the ORIG JPEG table. A compressed ("CWS") body is
// inflated once as well. Allocation follows the data the file really yields, never the
// length its header declares, so a hostile length costs nothing.
//
// The inflated body is kept only when the zlib stream ends cleanly within the declared
// length; any other compressed body (damaged, cut short, longer than declared, too large)
// is left to the streaming inflater over the file's bytes, which keeps its behaviour on
// such data exactly.
class SourceMovieBytes : public VRefCounted
{
public:
    // Files larger than this, or bodies that inflate past it, are read as before.
    static constexpr uint32_t kMaxBytes = 1u << 28;

    // The movie at `path` read whole; null when it cannot be opened or read, or is too
    // large to keep (the caller then reads the file itself). `examined` is the status of
    // the regular file the caller found at the path, if it looked: the file is then not
    // examined again.
    static SourceMovieBytes* Read(const char* path, const VPlatformFile::Status* examined = nullptr);

    bool IsPath(const char* path) const;
    const char* Path() const { return m_path.ToCStr(); }
    // The file's modification time (seconds since 1970) when it was read.
    int64_t ModifyTime() const { return m_modifyTime; }
    // The file as it is on disk.
    const SourceByteBlock& FileBytes() const { return m_file; }
    // The inflated body of a compressed movie (movie offsets from 8 on).
    bool HasInflatedBody() const { return m_inflated; }
    const SourceByteBlock& InflatedBody() const { return m_body; }

    // Read-only files over the file's bytes and over the inflated body, with one
    // reference for the caller; null when no memory could be had.
    VFile* OpenFile();
    VFile* OpenInflatedBody();

protected:
    ~SourceMovieBytes() override = default;

private:
    SourceMovieBytes() = default;
    bool Inflate();

    VString m_path;
    int64_t m_modifyTime = 0;
    SourceByteBlock m_file;
    SourceByteBlock m_body;
    bool m_inflated = false;
};

// A read-only file over bytes that a SourceMovieBytes holds; it keeps the holder alive.
class SourceMovieFile : public VFile
{
public:
    SourceMovieFile(SourceMovieBytes* owner, const SourceByteBlock* bytes, bool isInflatedBody);

    // Whether this file presents the on-disk bytes of a movie whose body is inflated
    // already; then the inflated body serves in place of an inflating file.
    SourceMovieBytes* OwnerWithInflatedBody() const;

    const char* GetPath() override;
    bool IsOpen() override { return m_open; }
    bool CanWrite() override { return false; }
    int64_t GetPosition64() override { return m_open ? m_position : -1; }
    int64_t GetSize64() override { return m_open ? int64_t(m_bytes->Size()) : -1; }
    int32_t GetLastError() override { return 0; }
    int32_t WriteBytes(const void*, int32_t) override { return 0; }
    int32_t ReadBytes(void* buffer, int32_t count) override;
    int64_t Skip(int64_t count) override { return SetPosition64(count, kFileOriginCurrent); }
    int64_t GetRemaining() override;
    bool FlushBuffers() override { return true; }
    // The position reached: the inflated body stops at its end, as an inflating file
    // does; the file's bytes, like an operating-system file, may be passed.
    int64_t SetPosition64(int64_t offset, int origin) override;
    bool Resize(int64_t) override { return false; }
    int64_t CopyFrom(VFile*, int64_t) override { return 0; }
    VFileCloseResult CloseFile() override;

    // Writes up to `count` bytes from the position into `destination` straight from the
    // held bytes, as destination->CopyFrom(this, count) would through a buffer: the bytes
    // copied (fewer at the end), or -1 when a write fell short (the position is then
    // past the bytes written).
    int64_t CopyTo(VFile* destination, int64_t count);

protected:
    ~SourceMovieFile() override;

private:
    SourceMovieBytes* m_owner;
    const SourceByteBlock* m_bytes;
    bool m_isInflatedBody;
    bool m_open = true;
    int64_t m_position = 0;
};

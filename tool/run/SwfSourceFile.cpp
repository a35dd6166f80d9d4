/*
 * Reads a movie through one set of uncompressed offsets, whether its bytes come from disk, from a
 * shared block or through an inflater. Open picks the byte source and sets m_base, the movie
 * offset of that source's first byte; Seek and Tell convert by it. The reads all advance the one
 * position of m_file, so their order matters. Without an open file they fail rather than crash.
 */
#include "tool/run/SwfSourceFile.h"

#include "kernel/file/VInflatingFile.h"
#include "kernel/file/VOsFile.h"
#include "tool/run/SourceMovieBytes.h"

SwfSourceFile::~SwfSourceFile() { Close(); }

void SwfSourceFile::Close()
{
    if (m_file)
    {
        m_file->CloseFile();
        m_file->Release();
        m_file = nullptr;
    }
    // The header bytes stay as last read; only the file and the base are reset.
    m_base = 0;
}

SwfSourceFile::OpenResult SwfSourceFile::Open(const char* path, SourceMovieBytes* shared)
{
    Close();
    if (shared && !shared->IsPath(path))
        shared = nullptr;
    VFile* file = shared ? shared->OpenFile() : new VOsFile(path ? path : "", kFileOpenRead | kFileOpenBuffered);
    if (!file)
        return kCannotOpen;
    if (!file->IsOpen())
    {
        file->Release();
        return kCannotOpen;
    }
    if (file->ReadBytes(m_header, 8) != 8)
    {
        file->CloseFile();
        file->Release();
        return kShortHeader;
    }
    if (m_header[0] == 'C')
    {
        VFile* inflating = shared && shared->HasInflatedBody() ? shared->OpenInflatedBody() : new VInflatingFile(file);
        file->Release();
        if (!inflating)
            return kCannotOpen;
        if (!inflating->IsOpen())
        {
            inflating->Release();
            return kCannotOpen;
        }
        // Byte 0 of the inflated body is movie offset 8, so Seek(20) goes to position 12 there.
        // The uncompressed branch has just read 8 bytes with base 0, so Tell gives 8 after either.
        m_file = inflating;
        m_base = 8;
    }
    else
    {
        m_file = file;
        m_base = 0;
    }
    return kOpened;
}

uint32_t SwfSourceFile::DeclaredLength() const
{
    // Least significant byte first: 10 02 00 00 in hex gives 528.
    return uint32_t(m_header[4]) | uint32_t(m_header[5]) << 8 | uint32_t(m_header[6]) << 16 |
           uint32_t(m_header[7]) << 24;
}

bool SwfSourceFile::Seek(int64_t offset)
{
    if (!m_file || offset < m_base)
        return false;
    return m_file->SetPosition64(offset - m_base, 0) == offset - m_base;
}

int64_t SwfSourceFile::Tell() const
{
    if (!m_file)
        return -1;
    int64_t position = m_file->GetPosition64();
    return position < 0 ? position : position + m_base;
}

int32_t SwfSourceFile::ReadSome(void* buffer, int32_t count)
{
    if (!m_file || count < 0)
        return -1;
    return m_file->ReadBytes(buffer, count);
}

bool SwfSourceFile::Read(void* buffer, int32_t count)
{
    return m_file && count >= 0 && m_file->ReadBytes(buffer, count) == count;
}

bool SwfSourceFile::ReadU8(uint8_t* out) { return Read(out, 1); }

bool SwfSourceFile::ReadU16(uint16_t* out)
{
    uint8_t b[2];
    if (!Read(b, 2))
        return false;
    *out = uint16_t(b[0] | b[1] << 8);
    return true;
}

bool SwfSourceFile::ReadU32(uint32_t* out)
{
    uint8_t b[4];
    if (!Read(b, 4))
        return false;
    *out = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

// Bytes gather in a 256-byte chunk, so a 300-character string takes two appends, 256 and then 44.
// The limit is exclusive: a NUL at limit - 1 still ends the string. After a false return, `out`
// may hold the full chunks already appended.
bool SwfSourceFile::ReadCString(VString* out, int64_t limit)
{
    out->Clear();
    char chunk[256];
    int32_t used = 0;
    // A closed file gives -1 here, so the loop is skipped and the result is false.
    for (int64_t at = Tell(); at >= 0 && at < limit; ++at)
    {
        uint8_t c;
        if (!ReadU8(&c))
            return false;
        if (c == 0)
            return out->Append(chunk, used);
        chunk[used++] = char(c);
        if (used == int32_t(sizeof chunk))
        {
            if (!out->Append(chunk, used))
                return false;
            used = 0;
        }
    }
    return false;
}

int64_t SwfSourceFile::CopyTo(VFile* destination, int64_t count)
{
    if (count <= 0)
        return 0;
    if (!m_file || !destination)
        return -1;
    // Bytes the run holds already go to the destination without a copy on the way.
    if (auto* held = dynamic_cast<SourceMovieFile*>(m_file))
        return held->CopyTo(destination, count);
    return destination->CopyFrom(m_file, count);
}

#include "tool/formats/JpegSourceTable.h"

#include "kernel/file/VInflatingFile.h"
#include "kernel/file/VOsFile.h"
#include "loader/stream/QvxStream.h"
#include "loader/tags/QvxTagCode.h"
#include "tool/run/Console.h"
#include "tool/run/PrintableText.h"
#include "tool/run/SourceMovieBytes.h"

namespace
{
// Reads exactly `count` bytes; the message names the count asked for.
bool ReadExactly(VFile* file, void* buffer, int32_t count, const char* path)
{
    if (file->ReadBytes(buffer, count) == count)
        return true;
    PrintError("Failed to read %d bytes from %s%s", count, PrintableText(path).ToCStr(), SystemReason());
    return false;
}

// Reads `count` bytes into `bytes` a block at a time, so that a length that the file
// does not back never allocates more than twice what was actually there.
bool ReadBlock(VFile* file, VArray<uint8_t>& bytes, uint64_t count, const char* path)
{
    constexpr uint64_t kStep = 1 << 16;
    bytes.Resize(0);
    uint64_t done = 0;
    while (done < count)
    {
        uint64_t step = count - done < kStep ? count - done : kStep;
        if (done + step > UINT32_MAX || !bytes.Resize(uint32_t(done + step)))
        {
            PrintError("Failed to read %d bytes from %s", int32_t(count > INT32_MAX ? INT32_MAX : count),
                       PrintableText(path).ToCStr());
            return false;
        }
        if (!ReadExactly(file, bytes.Data() + done, int32_t(step), path))
            return false;
        done += step;
    }
    return true;
}

uint32_t Little32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
}

bool JpegSourceTable::ReadRecord(VFile* in, uint32_t id, uint32_t code, uint64_t size, const char* path)
{
    JpegSourceRecord* record = m_records.FindOrAdd(id);
    if (!record)
        return false;
    record->tagCode = code;
    if (ReadBlock(in, record->bytes, size, path))
        return true;
    // Only whole records are kept.
    m_records.Remove(id);
    return false;
}

bool JpegSourceTable::Read(const char* path, const QvxTagInfo* tags, uint32_t count, SourceMovieBytes* shared)
{
    if (shared && !shared->IsPath(path))
        shared = nullptr;
    ClearSystemReason();
    VFile* source = shared ? shared->OpenFile() : new VOsFile(path ? path : "", kFileOpenRead | kFileOpenBuffered);
    if (!source->IsOpen())
    {
        PrintError("Can't open source file '%s' to read from%s", PrintableText(path ? path : "").ToCStr(),
                   SystemReason());
        source->Release();
        return false;
    }
    uint8_t header[8];
    if (!ReadExactly(source, header, 8, path))
    {
        source->Release();
        return false;
    }
    // Tag positions count from the start of the uncompressed movie; a compressed body
    // begins behind the 8 header bytes.
    VFile* in = source;
    int64_t base = 0;
    if (header[0] == 'C')
    {
        in = shared && shared->HasInflatedBody() ? shared->OpenInflatedBody() : new VInflatingFile(source);
        source->Release();
        base = 8;
    }

    bool ok = in->IsOpen();
    if (!ok)
        PrintError("Can't open source file '%s' to read from%s", PrintableText(path).ToCStr(), SystemReason());
    for (uint32_t i = 0; ok && tags && i < count; ++i)
    {
        const QvxTagInfo& tag = tags[i];
        const uint32_t code = tag.TagType;
        if (code != kQvxTagDefineBits && code != kQvxTagJpegTables && code != kQvxTagDefineBitsJpeg2 &&
            code != kQvxTagDefineBitsJpeg3)
            continue;
        const uint64_t length = uint64_t(tag.TagLength);
        if (tag.TagDataOffset < base || in->SetPosition64(tag.TagDataOffset - base, kFileOriginStart) != tag.TagDataOffset - base)
        {
            PrintError("Failed to read %d bytes from %s%s", int32_t(length > INT32_MAX ? INT32_MAX : length),
                       PrintableText(path).ToCStr(), SystemReason());
            ok = false;
            break;
        }

        if (code == kQvxTagJpegTables)
        {
            ok = ReadRecord(in, kJpegTablesId, code, length, path);
            continue;
        }

        // A body too short for its own fields holds no JPEG data.
        const uint64_t fields = code == kQvxTagDefineBitsJpeg3 ? 6 : 2;
        if (length < fields)
            continue;
        uint8_t head[6];
        if (!ReadExactly(in, head, int32_t(fields), path))
        {
            ok = false;
            break;
        }
        const uint32_t id = uint32_t(head[0]) | uint32_t(head[1]) << 8;
        uint64_t size = length - fields;
        // The alpha data behind a DefineBitsJPEG3's JPEG stream is not kept; a stream size
        // past the body keeps what the body has.
        if (code == kQvxTagDefineBitsJpeg3 && Little32(head + 2) < size)
            size = Little32(head + 2);
        ok = ReadRecord(in, id, code, size, path);
    }
    in->Release();
    return ok;
}

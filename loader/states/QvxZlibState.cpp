#include "loader/states/QvxZlibState.h"

#include <zlib.h>

#include <cstring>

#include "kernel/file/VInflatingFile.h"
#include "kernel/heap/VMemoryHeap.h"
#include "loader/stream/QvxAdler32.h"
#include "loader/stream/QvxStream.h"

VFile* QvxZlibState::CreateInflatingFile(VFile* file) { return new (VInOwnerHeap{this}) VInflatingFile(file); }

bool QvxZlibState::InflateWrapper(QvxStream* stream, void* buffer, size_t size)
{
    return Qvx_InflateWrapper(stream, buffer, size, this);
}

static voidpf WrapperAlloc(voidpf owner, uInt items, uInt size)
{
    return VMemory::GlobalHeap->AllocInOwnerHeap(owner, size_t(items) * size, nullptr);
}

static void WrapperFree(voidpf, voidpf address) { VMemory::GlobalHeap->Free(address); }

namespace
{
// Whether the check value zlib has just read (the last four bytes it was given: `used`
// bytes of the current piece, after the four kept from earlier pieces) is that of the
// `produced` bytes of output.
bool AdlerMatches(const uint8_t (&earlier)[4], uint32_t earlierCount, const uint8_t* piece, size_t used,
                  const uint8_t* output, size_t produced)
{
    // The last four bytes zlib was given: as many as the current piece has, the rest
    // from the earlier pieces (kept newest last).
    uint8_t trailer[4];
    const size_t fromPiece = used < 4 ? used : 4;
    const size_t fromEarlier = 4 - fromPiece;
    if (fromEarlier > earlierCount)
        return false;
    for (size_t i = 0; i < fromEarlier; ++i)
        trailer[i] = earlier[4 - fromEarlier + i];
    for (size_t i = 0; i < fromPiece; ++i)
        trailer[fromEarlier + i] = piece[used - fromPiece + i];
    return Qvx_StoredAdler32(trailer) == Qvx_Adler32(1, output, produced);
}
} // namespace

bool Qvx_InflateWrapper(QvxStream* stream, void* buffer, size_t size, const void* heapOwner)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    z_stream zs{};
    zs.zalloc = WrapperAlloc;
    zs.zfree = WrapperFree;
    zs.opaque = const_cast<void*>(heapOwner);
    int result = inflateInit(&zs);
    if (result != Z_OK)
    {
        stream->LogError("Error: Qvx_InflateWrapper() inflateInit() returned %d\n", result);
        memset(out, 0, size);
        return false;
    }
    // zlib reads the check value but leaves its comparison to us (in a quarter of the
    // time); a mismatch is answered as zlib answers it. For that the last four bytes
    // given to zlib before the current piece are kept.
    const bool checkedHere = inflateValidate(&zs, 0) == Z_OK;
    uint8_t earlier[4] = {};
    uint32_t earlierCount = 0;

    // zlib counts in 32 bits; a larger block is filled in slices. Input is read only up to
    // the end of the open tag: the block never continues into the next tag. Within a tag
    // the input goes to zlib in large pieces (a call of zlib per few bytes costs more
    // than the inflating); without one, only a few bytes are read ahead of what zlib
    // takes, and whatever it leaves is given back below either way.
    constexpr int64_t kUntaggedPiece = 32;
    size_t produced = 0;
    uint8_t input[4096];
    int64_t readStart = stream->Tell();
    uInt readCount = 0;
    for (;;)
    {
        if (zs.avail_out == 0 && produced < size)
        {
            size_t slice = size - produced < 0x40000000 ? size - produced : 0x40000000;
            zs.next_out = out + produced;
            zs.avail_out = uInt(slice);
        }
        if (zs.avail_in == 0)
        {
            // The piece is used up: its last bytes join the ones kept from before it.
            for (uInt i = readCount > 4 ? readCount - 4 : 0; i < readCount; ++i)
            {
                std::memmove(earlier, earlier + 1, 3);
                earlier[3] = input[i];
                earlierCount = earlierCount < 4 ? earlierCount + 1 : 4;
            }
            int64_t left = stream->GetTagDepth() > 0 ? stream->TagBytesLeft() : kUntaggedPiece;
            if (left > int64_t(sizeof input))
                left = int64_t(sizeof input);
            readStart = stream->Tell();
            readCount = left <= 0 ? 0 : uInt(stream->ReadBytes(input, size_t(left)));
            zs.next_in = input;
            zs.avail_in = readCount;
        }
        uInt before = zs.avail_out;
        result = inflate(&zs, Z_SYNC_FLUSH);
        produced += before - zs.avail_out;
        if (result == Z_STREAM_END && checkedHere && !AdlerMatches(earlier, earlierCount, input,
                                                                    readCount - zs.avail_in, out, produced))
            result = Z_DATA_ERROR; // what zlib answers to a wrong check value
        if (result == Z_STREAM_END)
            break;
        if (result != Z_OK)
        {
            stream->LogError("Error: Qvx_InflateWrapper() Inflate() returned %d\n", result);
            break;
        }
    }

    // Stand right after the compressed bytes that zlib used.
    int64_t used = readStart + int64_t(readCount - zs.avail_in);
    if (stream->Tell() != used)
        stream->Seek(used);

    result = inflateEnd(&zs);
    if (result != Z_OK)
        stream->LogError("Error: Qvx_InflateWrapper() InflateEnd() return %d\n", result);

    if (produced < size)
    {
        memset(out + produced, 0, size - produced);
        return false;
    }
    return true;
}

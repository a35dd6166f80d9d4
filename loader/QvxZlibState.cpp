#include "loader/QvxZlibState.h"

#include <zlib.h>

#include <cstring>

#include "kernel/VInflatingFile.h"
#include "kernel/VMemoryHeap.h"
#include "loader/QvxStream.h"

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

/*
 * Compresses a whole message in one call: the output buffer is first sized to zlib's worst case,
 * so a single deflate with Z_FINISH completes the stream and no output loop is needed.
 */
#include "profiler/QvxKlyDeflater.h"

#include "kernel/heap/VMemoryHeap.h"

voidpf QvxKlyDeflater::ZlibAlloc(voidpf owner, uInt items, uInt size)
{
    // Multiplied as size_t, so on a 64-bit target the product cannot wrap at 32 bits.
    const size_t bytes = size_t(items) * size;
    return owner ? VMemory::GlobalHeap->AllocInOwnerHeap(owner, bytes, &VAllocInfo::General)
                 : VMemory::GlobalHeap->Alloc(bytes, &VAllocInfo::General);
}

void QvxKlyDeflater::ZlibFree(voidpf, voidpf address) { VMemory::GlobalHeap->Free(address); }

QvxKlyDeflater::~QvxKlyDeflater()
{
    if (m_ready)
        deflateEnd(&m_stream);
}

bool QvxKlyDeflater::Compress(const uint8_t* bytes, uint32_t count, QvxKlyList<uint8_t>& out)
{
    out.Clear();
    if (!m_ready)
    {
        m_stream = z_stream{};
        m_stream.zalloc = ZlibAlloc;
        m_stream.zfree = ZlibFree;
        m_stream.opaque = const_cast<void*>(m_owner);
        if (deflateInit(&m_stream, 1) != Z_OK)
            return false;
        m_ready = true;
    }
    else if (deflateReset(&m_stream) != Z_OK)
    {
        return false;
    }
    const uLong bound = deflateBound(&m_stream, count);
    if (bound > UINT32_MAX || !out.Resize(uint32_t(bound)))
        return false;
    m_stream.next_in = const_cast<Bytef*>(bytes);
    m_stream.avail_in = count;
    m_stream.next_out = out.Data();
    m_stream.avail_out = uInt(bound);
    if (::deflate(&m_stream, Z_FINISH) != Z_STREAM_END)
    {
        out.Clear();
        return false;
    }
    // Cuts the worst-case buffer to the bytes produced; total_out counts this message alone
    // because deflateReset sets it back to zero.
    out.Resize(uint32_t(m_stream.total_out));
    return true;
}

#include "script/vm/actions/VASActionData.h"

#include <cstring>
#include <new>

#include "kernel/heap/VMemoryHeap.h"
#include "loader/stream/QvxStream.h"

VASActionData* VASActionData::Create()
{
    return new (VMemory::GlobalHeap) VASActionData();
}

VASActionData::~VASActionData()
{
    if (m_bytes)
        VMemory::Free(m_bytes);
}

bool VASActionData::Read(QvxStream* stream, uint32_t n)
{
    if (m_bytes)
        VMemory::Free(m_bytes);
    m_bytes = nullptr;
    m_length = 0;
    // A length from the file is only a claim: the block grows with what the stream
    // delivers, so a movie that declares gigabytes it does not hold allocates little.
    const uint32_t firstBlock = 64 * 1024;
    uint32_t capacity = n < firstBlock ? n : firstBlock;
    uint32_t filled = 0;
    uint8_t* bytes = nullptr;
    while (filled < n)
    {
        if (filled == capacity || !bytes)
        {
            if (bytes)
                capacity = n - capacity < capacity ? n : capacity * 2;
            uint8_t* grown = static_cast<uint8_t*>(VMemory::GlobalHeap->Alloc(capacity, &VAllocInfo::General));
            if (!grown)
            {
                if (bytes)
                    VMemory::Free(bytes);
                return false;
            }
            if (bytes)
            {
                memcpy(grown, bytes, filled);
                VMemory::Free(bytes);
            }
            bytes = grown;
        }
        uint32_t want = capacity - filled;
        size_t got = stream->ReadBytes(bytes + filled, want);
        filled += want;
        if (got < want)
            break; // the data ended: the rest of the block reads as zeros, i.e. End actions
    }
    m_bytes = bytes;
    m_length = filled;
    return true;
}

bool VASActionData::ReadWithDisassembly(QvxStream* stream, uint32_t n)
{
    return Read(stream, n);
}

bool VASActionData::ReadFromStream(QvxStream* stream, uint32_t n)
{
    return Read(stream, n);
}

uint32_t VASActionData::SetIdIfNone(uint32_t fresh)
{
    uint32_t expected = 0;
    if (m_id.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel))
        return fresh;
    return expected;
}

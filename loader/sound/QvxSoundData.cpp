/*
 * Holds sound data in three forms: one zeroed block of fixed size, a copied path to an external
 * file, and a growing list of blocks for streamed sound. AppendBlock reserves space at the end of
 * the list, while Read and Seek share one cursor made of a block and an offset in it. Positions
 * count used bytes only, since the end of a block may stay empty.
 */
#include "loader/sound/QvxSoundData.h"

#include <cstring>
#include <new>

#include "kernel/heap/VMemoryHeap.h"
#include "loader/loading/QvxLoadReportSink.h"

static const size_t kSoundAlignment = 32;

// Returns zeroed memory, or null when the allocation fails, so space that has not been filled yet
// reads as zeros. The global heap must exist.
static uint8_t* AllocSoundBytes(size_t bytes)
{
    void* p = VMemory::GlobalHeap->AllocAligned(bytes, kSoundAlignment, &VAllocInfo::General);
    if (p)
        memset(p, 0, bytes);
    return static_cast<uint8_t*>(p);
}

QvxSoundBuffer::QvxSoundBuffer(uint32_t flags, uint32_t sampleRate, uint64_t sampleCount, size_t byteSize)
    : QvxSoundData(flags, sampleRate, sampleCount)
{
    // A size of 0 or above the limit leaves the object without data, and nothing is reported for
    // it.
    if (byteSize == 0 || byteSize > kMaxBytes)
        return;
    m_data = AllocSoundBytes(byteSize);
    if (!m_data)
        return;
    m_byteSize = byteSize;
    // Memory is reported only after the allocation succeeded, and the destructor takes back the
    // same amount under the same condition, so the sink's total stays balanced.
    if (QvxLoadReportSink* server = QvxLoadReportSink::Current())
        server->AddSoundMemory(int32_t(m_byteSize));
}

QvxSoundBuffer::~QvxSoundBuffer()
{
    if (!m_data)
        return;
    VMemory::GlobalHeap->Free(m_data);
    if (QvxLoadReportSink* server = QvxLoadReportSink::Current())
        server->RemoveSoundMemory(int32_t(m_byteSize));
}

QvxSoundFileRef::QvxSoundFileRef(const char* path, uint32_t sampleRate, uint64_t sampleCount, bool streamed)
    : QvxSoundData(streamed ? kQvxSoundExternalStream : kQvxSoundExternal, sampleRate, sampleCount)
{
    if (!path)
        return;
    size_t length = strlen(path);
    // The extra byte holds the terminating NUL, which the copy below includes.
    m_path = static_cast<char*>(VMemory::GlobalHeap->Alloc(length + 1, &VAllocInfo::General));
    if (m_path)
        memcpy(m_path, path, length + 1);
}

QvxSoundFileRef::~QvxSoundFileRef()
{
    if (m_path)
        VMemory::GlobalHeap->Free(m_path);
}

// The sample count starts at 0 and grows with each AppendBlock.
QvxStreamSoundBuffer::QvxStreamSoundBuffer(uint32_t flags, uint32_t sampleRate)
    : QvxSoundData(flags | kQvxSoundStream, sampleRate, 0)
{
}

QvxStreamSoundBuffer::~QvxStreamSoundBuffer()
{
    // The data goes first, while the records that lead to it are still intact; the second pass
    // frees the records.
    for (Block* b = m_first; b; b = b->next)
        VMemory::GlobalHeap->Free(b->data);
    for (Block* b = m_first; b;)
    {
        // The link is read before its record is freed.
        Block* next = b->next;
        VMemory::GlobalHeap->Free(b);
        b = next;
    }
}

QvxStreamSoundBuffer::Block* QvxStreamSoundBuffer::NewBlock(size_t capacity, uint64_t firstSample)
{
    void* record = VMemory::GlobalHeap->Alloc(sizeof(Block), &VAllocInfo::General);
    if (!record)
        return nullptr;
    uint8_t* data = AllocSoundBytes(capacity);
    if (!data)
    {
        // The record is given back when its data can't be had, so a block exists either whole or
        // not at all.
        VMemory::GlobalHeap->Free(record);
        return nullptr;
    }
    return new (record) Block{nullptr, data, capacity, 0, firstSample, 0};
}

uint8_t* QvxStreamSoundBuffer::AppendBlock(uint64_t samples, size_t bytes)
{
    m_lock.Lock();
    // A request larger than the usual block gets a block of its own size, so the bytes of one call
    // always lie in one piece.
    const size_t capacity = bytes > kBlockBytes ? bytes : kBlockBytes;
    if (!m_first)
    {
        Block* b = NewBlock(capacity, 0);
        if (!b)
            return nullptr;
        // The first block also places the read cursor, which Read needs before it can return
        // anything.
        m_first = m_last = m_readBlock = b;
        m_readOffset = 0;
    }
    else if (m_last->capacity - m_last->used < bytes)
    {
        // A new block starts at the sample where the last one ends: after a block with first
        // sample 0 and 1000 samples, it starts at 1000. The space left in the old block stays
        // unused.
        Block* b = NewBlock(capacity, m_last->firstSample + m_last->samples);
        if (!b)
            return nullptr;
        m_last->next = b;
        m_last = b;
    }
    uint8_t* at = m_last->data + m_last->used;
    m_last->used += bytes;
    m_last->samples += samples;
    m_totalBytes += bytes;
    m_sampleCount.store(m_sampleCount.load(std::memory_order_relaxed) + samples, std::memory_order_release);
    return at;
}

size_t QvxStreamSoundBuffer::Read(void* buffer, size_t n)
{
    VLockGuard guard(m_lock);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t copied = 0;
    while (copied < n && m_readBlock)
    {
        if (m_readOffset >= m_readBlock->used)
        {
            // At the end of the data the cursor stays on the last block instead of becoming null,
            // so a later Read goes on with whatever has been appended since.
            if (!m_readBlock->next)
                break;
            m_readBlock = m_readBlock->next;
            m_readOffset = 0;
            continue;
        }
        size_t available = m_readBlock->used - m_readOffset;
        size_t take = n - copied < available ? n - copied : available;
        memcpy(out + copied, m_readBlock->data + m_readOffset, take);
        m_readOffset += take;
        copied += take;
    }
    // This is less than `n` when the data runs out, and 0 when there is none.
    return copied;
}

bool QvxStreamSoundBuffer::Seek(uint64_t position)
{
    VLockGuard guard(m_lock);
    // A position equal to the total is refused too, and the cursor then stays where it was.
    if (!m_first || position >= m_totalBytes)
        return false;
    uint64_t blockStart = 0;
    for (Block* b = m_first; b; b = b->next)
    {
        // With blocks of 100 and 50 used bytes, position 120 falls in the second block at offset
        // 20.
        if (position < blockStart + b->used)
        {
            m_readBlock = b;
            m_readOffset = size_t(position - blockStart);
            return true;
        }
        blockStart += b->used;
    }
    return false;
}

uint64_t QvxStreamSoundBuffer::TotalBytes()
{
    VLockGuard guard(m_lock);
    return m_totalBytes;
}

size_t QvxStreamSoundBuffer::BlockCount()
{
    VLockGuard guard(m_lock);
    size_t count = 0;
    for (Block* b = m_first; b; b = b->next)
        ++count;
    return count;
}

uint64_t QvxStreamSoundBuffer::BlockFirstSample(size_t index)
{
    VLockGuard guard(m_lock);
    // The index counts down to 0 along the list. An index past the end gives 0, which is also the
    // first block's answer, so compare with BlockCount to tell them apart.
    for (Block* b = m_first; b; b = b->next, --index)
        if (index == 0)
            return b->firstSample;
    return 0;
}

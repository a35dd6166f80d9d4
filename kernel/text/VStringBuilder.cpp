#include "kernel/text/VStringBuilder.h"

#include <cstring>
#include <new>

#include "kernel/heap/VMemoryHeap.h"
#include "kernel/text/VUTF8.h"

namespace
{
constexpr size_t kHeaderSize = offsetof(VStringData, text);
// The first block: small enough for the short texts most writers make.
constexpr size_t kFirstCapacity = 64;
// A finished block wasting more than this much of its room is cut to size.
constexpr size_t kSlackToTrim = 64;
}

VStringBuilder::~VStringBuilder()
{
    FreeBlock();
}

void VStringBuilder::FreeBlock()
{
    if (m_block && VMemory::GlobalHeap)
        VMemory::GlobalHeap->Free(m_block);
    m_block = nullptr;
    m_capacity = 0;
}

bool VStringBuilder::Fail(bool tooLong)
{
    m_failed = true;
    m_tooLong = m_tooLong || tooLong;
    return false;
}

bool VStringBuilder::Grow(size_t size)
{
    if (size > m_maxSize)
        return Fail(true);
    if (size <= m_capacity)
        return true;
    // Doubling keeps the bytes copied by all the growths below twice the final size.
    size_t capacity = m_capacity < kFirstCapacity ? kFirstCapacity : m_capacity;
    while (capacity < size)
        capacity = capacity > m_maxSize / 2 ? m_maxSize : capacity * 2;
    // The room has one byte more for the NUL the finished string ends with.
    const size_t bytes = kHeaderSize + capacity + 1;
    void* memory;
    if (!m_block)
    {
        VMemoryHeap* heap = m_heap ? m_heap : VMemory::GlobalHeap;
        memory = heap ? heap->Alloc(bytes, &VAllocInfo::General) : nullptr;
    }
    else
    {
        // Realloc works on the heap that owns the block, whichever heap that is.
        memory = VMemory::GlobalHeap->Realloc(m_block, bytes);
    }
    if (!memory)
        return Fail(false);
    m_block = static_cast<VStringData*>(memory);
    m_capacity = capacity;
    return true;
}

bool VStringBuilder::Reserve(size_t size)
{
    if (m_failed)
        return false;
    return Grow(size);
}

void VStringBuilder::CopyIn(const char* text, size_t size)
{
    if (size > 0)
        std::memmove(m_block->text + m_size, text, size);
    m_size += size;
}

bool VStringBuilder::AppendSlow(const char* text, size_t size)
{
    if (m_failed)
        return false;
    if (size == 0)
        return true;
    if (size > m_maxSize - m_size)
        return Fail(true);
    // The text may lie in this builder's own block, which growing can move.
    const bool inside = m_block && text >= m_block->text && text < m_block->text + m_capacity;
    const size_t offset = inside ? size_t(text - m_block->text) : 0;
    if (!Grow(m_size + size))
        return false;
    CopyIn(inside ? m_block->text + offset : text, size);
    return true;
}

bool VStringBuilder::Append(const char* text)
{
    return text ? Append(text, std::strlen(text)) : !m_failed;
}

bool VStringBuilder::AppendChar(uint32_t codePoint)
{
    char bytes[8];
    size_t position = 0;
    VUTF8::PutChar(bytes, &position, codePoint);
    return Append(bytes, position);
}

char* VStringBuilder::Extend(size_t size)
{
    if (m_failed)
        return nullptr;
    if (size > m_maxSize - m_size)
    {
        Fail(true);
        return nullptr;
    }
    // Even an empty piece is a place in a block.
    if (!Grow(m_size + size > 0 ? m_size + size : 1))
        return nullptr;
    char* at = m_block->text + m_size;
    m_size += size;
    return at;
}

void VStringBuilder::Clear()
{
    m_size = 0;
    m_failed = false;
    m_tooLong = false;
}

bool VStringBuilder::MoveTo(VString& out)
{
    if (m_failed)
        return false;
    if (m_size == 0)
    {
        out.Clear();
        return true;
    }
    VMemoryHeap* heap = m_heap ? m_heap : VMemory::GlobalHeap;
    if (out.GetHeap() != heap)
    {
        if (!out.Assign(m_block->text, ptrdiff_t(m_size)))
            return false;
        Clear();
        return true;
    }
    if (m_capacity - m_size > kSlackToTrim)
    {
        // Cut to size: a failure only leaves the room unused.
        if (void* memory = VMemory::GlobalHeap->Realloc(m_block, kHeaderSize + m_size + 1))
        {
            m_block = static_cast<VStringData*>(memory);
            m_capacity = m_size;
        }
    }
    VStringData* data = m_block;
    new (&data->sizeWord) std::atomic<uint32_t>(static_cast<uint32_t>(m_size));
    new (&data->refCount) std::atomic<int32_t>(1);
    data->text[m_size] = 0;
    out.SetData(data);
    m_block = nullptr;
    m_capacity = 0;
    Clear();
    return true;
}

VString VStringBuilder::Take()
{
    VString out;
    MoveTo(out);
    return out;
}

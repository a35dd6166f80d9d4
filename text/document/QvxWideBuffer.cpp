/*
 * Implements a UTF-16 buffer that starts on its owner's storage and moves to a heap block when a
 * text and its NUL no longer fit. Assign and the growth path both rely on Resize, which sets the
 * length, writes the NUL and replaces the block. Data pointers taken earlier are stale after a
 * Resize that allocates, and after Free has dropped a heap block.
 */
#include "text/document/QvxWideBuffer.h"

#include <cstring>

#include "kernel/heap/VMemoryHeap.h"
#include "kernel/text/VString.h"

QvxWideBuffer::QvxWideBuffer(char16_t* inlineStorage, uint32_t inlineCapacity)
    : m_data(inlineStorage),
      m_inline(inlineStorage),
      m_inlineCapacity(inlineStorage ? inlineCapacity : 0),
      m_capacity(inlineStorage ? inlineCapacity : 0)
{
    if (m_data && m_capacity > 0)
        m_data[0] = 0;
}

bool QvxWideBuffer::Resize(uint32_t length)
{
    // The terminator needs one unit more than the length.
    if (uint64_t(length) < m_capacity)
    {
        if (m_data)
            m_data[length] = 0;
        m_length = length;
        return true;
    }
    uint64_t capacity = uint64_t(length) + 1;
    // Leaving the inline storage takes just the size asked for; a heap block grows by half. With
    // capacity 100, a length of 100 needs 101 units and gets 150.
    if (m_data != m_inline)
    {
        const uint64_t grown = uint64_t(m_capacity) + m_capacity / 2;
        if (grown > capacity)
            capacity = grown;
    }
    if (capacity > UINT32_MAX || capacity * sizeof(char16_t) > SIZE_MAX / 2)
        return false;
    auto* block = static_cast<char16_t*>(
        VMemory::GlobalHeap->Alloc(size_t(capacity) * sizeof(char16_t), &VAllocInfo::General));
    if (!block)
        return false;
    if (m_data && m_capacity > 0)
    {
        // The old NUL is copied along with the text, hence one unit more than the length.
        const uint32_t keep = m_length < m_capacity ? m_length + 1 : m_capacity;
        std::memcpy(block, m_data, size_t(keep) * sizeof(char16_t));
    }
    if (m_data && m_data != m_inline)
        VMemory::GlobalHeap->Free(m_data);
    m_data = block;
    m_capacity = uint32_t(capacity);
    m_data[length] = 0;
    m_length = length;
    return true;
}

bool QvxWideBuffer::Assign(const char16_t* text, ptrdiff_t count)
{
    uint64_t units = 0;
    if (text && count == -1)
        units = VString::WideLength(text);
    else if (text && count > 0)
        units = uint64_t(count);
    if (units >= UINT32_MAX)
        return false;
    const bool inside = text && m_data && text >= m_data && text < m_data + m_capacity;
    if (inside && units > m_length)
        return false;  // a text inside the buffer cannot be longer than the buffer's text
    // The move must come before Resize, whose NUL could overwrite the source: assigning the last
    // two units of "abcd" would first put a NUL on the c. Resize cannot allocate here, as the new
    // length is at most the old one.
    if (inside)
    {
        std::memmove(m_data, text, size_t(units) * sizeof(char16_t));
        return Resize(uint32_t(units));
    }
    if (!Resize(uint32_t(units)))
        return false;
    if (units > 0)
        std::memcpy(m_data, text, size_t(units) * sizeof(char16_t));
    return true;
}

void QvxWideBuffer::TrimTrailingLineEnds()
{
    if (!m_data || m_length == 0)
        return;
    uint32_t end = m_length;  // one past the unit examined
    // A counted NUL is stepped over so that the line ends before it are found. "ab", CR, LF, NUL
    // with length 5 starts at end 4 and finishes as "ab", NUL with length 3.
    if (m_data[end - 1] == 0)
        --end;
    while (end > 0 && (m_data[end - 1] == 13 || m_data[end - 1] == 10))
    {
        // Units behind a counted NUL move down with it.
        std::memmove(m_data + end - 1, m_data + end, size_t(m_length - end) * sizeof(char16_t));
        --end;
        --m_length;
        m_data[m_length] = 0;
    }
}

void QvxWideBuffer::Free()
{
    if (m_data && m_data != m_inline)
        VMemory::GlobalHeap->Free(m_data);
    m_data = m_inline;
    m_capacity = m_inlineCapacity;
    m_length = 0;
    if (m_data && m_capacity > 0)
        m_data[0] = 0;
}

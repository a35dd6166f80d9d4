/*
 * Assembles UTF-8 text in one owned block that is obtained at the first growth. Reserve is the one
 * place that obtains or enlarges it; the append methods go through Resize and then fill the gap,
 * while InsertText reserves room and shifts the tail itself. Growth can move the block, so
 * pointers into it must be fetched again afterwards. Size changes drop the one-byte flag, and only
 * GetLength sets it again.
 */
#include "kernel/text/VStringBuffer.h"

#include <cstring>

#include "kernel/heap/VMemoryHeap.h"
#include "kernel/text/VUTF8.h"

VStringBuffer::VStringBuffer(VMemoryHeap* heap) : m_heap(heap) {}

VStringBuffer::VStringBuffer(const char* text, ptrdiff_t byteLength, VMemoryHeap* heap) : m_heap(heap)
{
    // The result is dropped: when memory cannot be had, the buffer starts out empty.
    AppendText(text, byteLength);
}

VStringBuffer::~VStringBuffer()
{
    if (m_data && VMemory::GlobalHeap)
        VMemory::GlobalHeap->Free(m_data);
}

size_t VStringBuffer::GetLength() const
{
    if (m_oneByte || !m_data)
        return m_size;
    const size_t count = VUTF8::GetCharCount(m_data, static_cast<ptrdiff_t>(m_size));
    // As many characters as bytes means one byte each, so later calls can skip the count.
    if (count == m_size)
        m_oneByte = true;
    return count;
}

bool VStringBuffer::Reserve(size_t n)
{
    // The comparison is strict because the NUL needs a byte at index n. With capacity 512, n = 511
    // fits, while n = 512 grows to (512 + 512) / 512 * 512 = 1024.
    if (m_data && n < m_capacity)
        return true;
    if (n > SIZE_MAX - m_growthStep)
        return false;
    const size_t capacity = (n + m_growthStep) / m_growthStep * m_growthStep;
    if (!m_data)
    {
        VMemoryHeap* heap = m_heap ? m_heap : VMemory::GlobalHeap;
        if (!heap)
            return false;
        char* data = static_cast<char*>(heap->Alloc(capacity, nullptr));
        if (!data)
            return false;
        data[m_size] = 0;
        m_data = data;
    }
    else
    {
        // Realloc works on the heap that owns the block, whichever heap that is.
        char* data = static_cast<char*>(VMemory::GlobalHeap->Realloc(m_data, capacity));
        if (!data)
            return false;
        m_data = data;
    }
    m_capacity = capacity;
    return true;
}

bool VStringBuffer::Resize(size_t n)
{
    if (!Reserve(n))
        return false;
    m_size = n;
    m_oneByte = false;
    // Reserve left the capacity above n, so this write stays inside the block.
    m_data[n] = 0;
    return true;
}

void VStringBuffer::Clear()
{
    // A buffer that never allocated is already empty; clearing it takes no memory.
    if (m_data)
        Resize(0);
}

bool VStringBuffer::AppendText(const char* text, ptrdiff_t byteLength)
{
    if (!text || byteLength == 0)
        return true;
    const size_t length = byteLength < 0 ? strlen(text) : static_cast<size_t>(byteLength);
    if (length == 0)
        return true;
    const size_t oldSize = m_size;
    if (length > SIZE_MAX - oldSize)
        return false;
    // The text may lie in this buffer, which growing can move.
    const bool inside = Overlaps(text);
    const size_t offset = inside ? static_cast<size_t>(text - m_data) : 0;
    if (!Resize(oldSize + length))
        return false;
    memmove(m_data + oldSize, inside ? m_data + offset : text, length);
    return true;
}

bool VStringBuffer::AppendChar(uint32_t codePoint)
{
    char bytes[8];
    size_t position = 0;
    VUTF8::PutChar(bytes, &position, codePoint);
    // The count is passed because no NUL is written here for AppendText to find.
    return AppendText(bytes, static_cast<ptrdiff_t>(position));
}

bool VStringBuffer::AppendWide(const char16_t* text, ptrdiff_t count)
{
    if (!text)
        return true;
    // Measuring first lets the block grow once and the text be encoded in place.
    const size_t length = VUTF8::GetEncodedLengthOfWide(text, count);
    if (length == 0)
        return true;
    const size_t oldSize = m_size;
    if (length > SIZE_MAX - oldSize || !Resize(oldSize + length))
        return false;
    VUTF8::EncodeWide(m_data + oldSize, text, count);
    return true;
}

bool VStringBuffer::InsertText(const char* text, size_t charPosition, ptrdiff_t byteLength)
{
    if (!text)
        return true;
    const size_t length = byteLength < 0 ? strlen(text) : static_cast<size_t>(byteLength);
    if (length == 0)
        return true;
    if (length > SIZE_MAX - m_size)
        return false;
    // Text from inside this buffer is copied aside first: growing can move it and the
    // shift below can overwrite it.
    char* copy = nullptr;
    if (Overlaps(text))
    {
        copy = static_cast<char*>(VMemory::GlobalHeap->Alloc(length, nullptr));
        if (!copy)
            return false;
        memcpy(copy, text, length);
        text = copy;
    }
    size_t offset = 0;
    if (m_data)
    {
        // With one byte per character, the position is already the byte offset and needs no scan.
        if (m_oneByte)
            offset = charPosition < m_size ? charPosition : m_size;
        else
            offset = VUTF8::GetByteOffset(charPosition > PTRDIFF_MAX ? PTRDIFF_MAX : static_cast<ptrdiff_t>(charPosition),
                                          m_data, static_cast<ptrdiff_t>(m_size));
        if (offset > m_size)
            offset = m_size;
    }
    const bool grown = Reserve(m_size + length);
    if (grown)
    {
        // The extra byte carries the NUL along. Inserting "XY" at 1 in "abcd" moves four bytes
        // from 1 to 3, giving "aXYbcd". m_size must still be the old size here.
        memmove(m_data + offset + length, m_data + offset, m_size - offset + 1);
        memcpy(m_data + offset, text, length);
        m_size += length;
        m_oneByte = false;
    }
    if (copy)
        VMemory::GlobalHeap->Free(copy);
    return grown;
}

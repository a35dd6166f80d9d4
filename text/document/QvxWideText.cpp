#include "text/document/QvxWideText.h"

#include <cstring>

#include "kernel/heap/VMemoryHeap.h"
#include "kernel/text/VUTF8.h"

QvxDecodedText::QvxDecodedText(const char* text, ptrdiff_t byteCount)
{
    if (!text || (byteCount < 0 && byteCount != -1))
        return;
    const size_t bytes = byteCount == -1 ? std::strlen(text) : size_t(byteCount);
    if (bytes == 0 || bytes > 0x7FFFFFFF)
        return;
    m_bytes = static_cast<char*>(VMemory::GlobalHeap->Alloc(bytes + 1, &VAllocInfo::General));
    m_units = static_cast<char16_t*>(VMemory::GlobalHeap->Alloc((bytes + 1) * sizeof(char16_t), &VAllocInfo::General));
    if (!m_bytes || !m_units)
    {
        VMemory::GlobalHeap->Free(m_units);
        m_units = nullptr;
        return;
    }
    std::memcpy(m_bytes, text, bytes);
    m_bytes[bytes] = 0;
    // A character takes at most as many units as it has bytes (a pair for four bytes).
    const char* cursor = m_bytes;
    while (uint32_t c = VUTF8::NextChar(&cursor))
        m_count += VUTF8::PutWideChar(m_units + m_count, c);
    m_units[m_count] = 0;
}

QvxDecodedText::~QvxDecodedText()
{
    VMemory::GlobalHeap->Free(m_bytes);
    VMemory::GlobalHeap->Free(m_units);
}

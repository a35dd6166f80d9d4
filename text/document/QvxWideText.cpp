#include "text/document/QvxWideText.h"

#include <cstring>

#include "kernel/heap/VMemoryHeap.h"
#include "kernel/text/VUTF8.h"

namespace
{
// The kernel's decoder reads at most this many bytes for one character.
constexpr size_t kLongestCharacter = 6;
} // namespace

QvxDecodedText::QvxDecodedText(const char* text, ptrdiff_t byteCount, VMemoryHeap* heap)
{
    if (!text || (byteCount < 0 && byteCount != -1))
        return;
    const size_t bytes = byteCount == -1 ? std::strlen(text) : size_t(byteCount);
    if (bytes == 0 || bytes > 0x7FFFFFFF)
        return;
    if (!heap)
        heap = VMemory::GlobalHeap;
    m_units = static_cast<char16_t*>(heap->Alloc((bytes + 1) * sizeof(char16_t), &VAllocInfo::General));
    if (!m_units)
        return;
    // A character takes at most as many units as it has bytes (a pair for four bytes).
    // Characters that begin far enough before the end decode in place; the last few bytes
    // are decoded from a NUL-terminated copy, so that a character cut by the count reads
    // as it would at the end of a text.
    const char* cursor = text;
    const char* safeEnd = bytes > kLongestCharacter ? text + (bytes - kLongestCharacter) : text;
    bool ended = false;
    while (cursor < safeEnd)
    {
        const uint32_t c = VUTF8::NextChar(&cursor);
        if (c == 0)
        {
            ended = true;
            break;
        }
        m_count += VUTF8::PutWideChar(m_units + m_count, c);
    }
    if (!ended)
    {
        char tail[2 * kLongestCharacter + 1];
        const size_t left = size_t(text + bytes - cursor);
        std::memcpy(tail, cursor, left);
        tail[left] = 0;
        const char* at = tail;
        while (const uint32_t c = VUTF8::NextChar(&at))
            m_count += VUTF8::PutWideChar(m_units + m_count, c);
    }
    m_units[m_count] = 0;
}

QvxDecodedText::~QvxDecodedText()
{
    if (m_units)
        VMemory::GlobalHeap->Free(m_units);
}

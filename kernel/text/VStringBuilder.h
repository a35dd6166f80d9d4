#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/text/VString.h"

class VMemoryHeap;

// Builds a long text piece by piece in linear time: the text is written straight into a
// string data block whose room doubles when it runs out, and the finished block becomes
// the string without a copy. Every writer that appends in a loop (escaping, joins,
// encoded variables, stored files) builds with one; appending to a VString makes a new
// block and copies the whole text at every call.
//
// The text never passes the size limit of a string (VStringData::kSizeMask bytes), or a
// lower limit its maker sets (a script's texts stop at its atom table's). An append that
// would pass it, or whose memory cannot be had, answers false and leaves the
// text as it was; the builder then stays failed, so a text with a piece missing is never
// handed out, and IsTooLong tells the size limit from a lack of memory.
class VStringBuilder
{
public:
    static constexpr size_t kMaxSize = VStringData::kSizeMask;

    // A null heap means the global heap (looked up at the first allocation).
    explicit VStringBuilder(VMemoryHeap* heap = nullptr) : m_heap(heap) {}
    ~VStringBuilder();
    VStringBuilder(const VStringBuilder&) = delete;
    VStringBuilder& operator=(const VStringBuilder&) = delete;

    // The bytes so far (not NUL-terminated; "" before the first allocation).
    const char* GetText() const { return m_block ? m_block->text : ""; }
    size_t GetSize() const { return m_size; }
    bool IsEmpty() const { return m_size == 0; }
    size_t GetCapacity() const { return m_capacity; }
    bool HasFailed() const { return m_failed; }
    bool IsTooLong() const { return m_tooLong; }
    // A lower size limit (at most kMaxSize).
    void SetMaxSize(size_t size) { m_maxSize = size < kMaxSize ? size : kMaxSize; }
    size_t GetMaxSize() const { return m_maxSize; }

    // Room for `size` bytes in all, so that appends up to it allocate nothing.
    bool Reserve(size_t size);
    bool Append(const char* text, size_t size)
    {
        if (size <= m_capacity - m_size && !m_failed)
        {
            CopyIn(text, size);
            return true;
        }
        return AppendSlow(text, size);
    }
    // A NUL-terminated text; null appends nothing.
    bool Append(const char* text);
    bool Append(const VString& text) { return Append(text.ToCStr(), text.GetSize()); }
    bool AppendByte(char c)
    {
        if (m_size < m_capacity && !m_failed)
        {
            m_block->text[m_size++] = c;
            return true;
        }
        return AppendSlow(&c, 1);
    }
    // One code point as UTF-8.
    bool AppendChar(uint32_t codePoint);
    // Makes `size` more bytes part of the text and answers where they start, for the
    // caller to fill; null (nothing changed) on failure.
    char* Extend(size_t size);

    // Empties the text and clears a failure; the room is kept.
    void Clear();
    // Cuts the text back to its first `size` bytes (a larger size changes nothing).
    void Truncate(size_t size)
    {
        if (size < m_size)
            m_size = size;
    }

    // Hands the text to `out`, which takes the block itself when it makes its blocks in
    // the builder's heap (otherwise a copy in its own heap), and empties the builder.
    // False, with `out` unchanged, when the builder failed or the copy could not be had.
    bool MoveTo(VString& out);
    // The text as a string of the global heap; empty when the builder failed.
    VString Take();

private:
    void CopyIn(const char* text, size_t size);
    bool AppendSlow(const char* text, size_t size);
    // Room for `size` bytes; false (and failed) when it cannot be had.
    bool Grow(size_t size);
    bool Fail(bool tooLong);
    void FreeBlock();

    VStringData* m_block = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    size_t m_maxSize = kMaxSize;
    VMemoryHeap* m_heap;
    bool m_failed = false;
    bool m_tooLong = false;
};

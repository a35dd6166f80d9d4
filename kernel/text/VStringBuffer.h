#pragma once

#include <cstddef>
#include <cstdint>

class VMemoryHeap;

// A growable, unshared UTF-8 text buffer for assembling text piece by piece. Capacity
// grows in steps of 512 bytes through the heap's Realloc, so repeated appends do not
// copy the whole text each time. The text is always NUL-terminated once memory has been
// allocated; before that ToCStr() gives "". When memory cannot be had, the growing
// operations answer false and leave the buffer as it was.
class VStringBuffer
{
public:
    static constexpr size_t kGrowthStep = 512;

    // A null heap means the global heap (looked up at the first allocation).
    explicit VStringBuffer(VMemoryHeap* heap = nullptr);
    VStringBuffer(const char* text, ptrdiff_t byteLength, VMemoryHeap* heap = nullptr);
    ~VStringBuffer();
    VStringBuffer(const VStringBuffer&) = delete;
    VStringBuffer& operator=(const VStringBuffer&) = delete;

    const char* ToCStr() const { return m_data ? m_data : ""; }
    // The bytes themselves; null until the first allocation.
    char* GetData() { return m_data; }
    size_t GetSize() const { return m_size; }
    size_t GetCapacity() const { return m_capacity; }
    bool IsEmpty() const { return m_size == 0; }
    // True when the text is known to hold one byte per character.
    bool IsOneByte() const { return m_oneByte; }
    // Character count; remembers when every character is one byte.
    size_t GetLength() const;

    // Makes room for more than n bytes: when n is not below the capacity, the capacity
    // becomes the largest multiple of 512 not above n + 512. Size and text are unchanged.
    bool Reserve(size_t n);
    // Sets the byte size to n (growing as Reserve would) and writes the NUL at n.
    bool Resize(size_t n);
    void Clear();

    // -1 = the whole NUL-terminated text; null or 0 changes nothing.
    bool AppendText(const char* text, ptrdiff_t byteLength = -1);
    bool AppendChar(uint32_t codePoint);
    // `count` 16-bit units (-1: up to the NUL; stops early at a NUL).
    bool AppendWide(const char16_t* text, ptrdiff_t count = -1);
    // Inserts at a character position (a byte offset when the text is known to be one
    // byte per character); a negative length means the whole NUL-terminated text. A
    // position past the end inserts at the end.
    bool InsertText(const char* text, size_t charPosition, ptrdiff_t byteLength = -1);

private:
    bool Overlaps(const char* text) const { return m_data && text >= m_data && text < m_data + m_capacity; }

    char* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    size_t m_growthStep = kGrowthStep;
    mutable bool m_oneByte = false;
    VMemoryHeap* m_heap = nullptr;
};

#pragma once

#include <cstddef>
#include <cstdint>

// A growable NUL-terminated UTF-16 buffer that starts on storage supplied by its owner,
// so that short texts need no heap block. Texts that outgrow the owner's storage move to
// a block of the global heap; the block grows geometrically, so a long run of appends
// copies the text only a logarithmic number of times. The inline storage is never freed
// by the buffer.
//
// `length` counts the units in use; the unit at `length` is always a NUL once the buffer
// holds data. Callers may store a NUL inside the counted length (a text and its counted
// terminator).
class QvxWideBuffer
{
public:
    // `inlineStorage` may be null with capacity 0: every text then goes to the heap.
    QvxWideBuffer(char16_t* inlineStorage, uint32_t inlineCapacity);
    ~QvxWideBuffer() { Free(); }
    QvxWideBuffer(const QvxWideBuffer&) = delete;
    QvxWideBuffer& operator=(const QvxWideBuffer&) = delete;

    char16_t* Data() { return m_data; }
    const char16_t* Data() const { return m_data; }
    uint32_t Length() const { return m_length; }
    bool IsInline() const { return m_data == m_inline; }

    // Makes room for `length` units and the NUL after them, sets the length and writes
    // the NUL. Units kept from before are preserved. False when a heap block could not be
    // had; the buffer is then unchanged.
    bool Resize(uint32_t length);
    // Copies `count` units (-1: up to the text's NUL; any other negative count: none) and
    // ends the buffer with a NUL. The text may lie in this buffer. False without memory.
    bool Assign(const char16_t* text, ptrdiff_t count);
    // Removes CR and LF units from the end; a NUL counted as the last unit stays counted
    // and the line ends before it are removed.
    void TrimTrailingLineEnds();
    // Frees a heap block and returns to the inline storage, empty.
    void Free();

private:
    char16_t* m_data;
    uint32_t m_length = 0;
    char16_t* m_inline;
    uint32_t m_inlineCapacity;
    uint32_t m_capacity;  // units of the current storage, the terminator included
};

// A buffer with its own inline storage of N units.
template <uint32_t N>
class QvxWideBufferInline : public QvxWideBuffer
{
public:
    QvxWideBufferInline() : QvxWideBuffer(m_storage, N) {}

private:
    char16_t m_storage[N] = {};
};

#pragma once

#include <cstddef>
#include <cstdint>

class VMemoryHeap;

// UTF-8 text decoded into a temporary UTF-16 block for the readers that work on UTF-16
// (HTML import, CSS). Decoding ends at the first NUL and never reads past a count it is
// given. Characters above U+FFFF become surrogate pairs, U+FFFF and values beyond
// U+10FFFF U+FFFD, as the kernel's decoder makes them. Texts of more than 2^31 - 1 bytes
// decode to nothing. The block comes from the heap given (the global heap when none is),
// so that a movie's text work is held to its memory ceiling; a block that cannot be had
// decodes to nothing.
class QvxDecodedText
{
public:
    // `byteCount` -1: up to the NUL; any other negative count: empty.
    QvxDecodedText(const char* text, ptrdiff_t byteCount, VMemoryHeap* heap = nullptr);
    ~QvxDecodedText();
    QvxDecodedText(const QvxDecodedText&) = delete;
    QvxDecodedText& operator=(const QvxDecodedText&) = delete;

    // NUL-terminated; null when the text was empty or memory could not be had.
    const char16_t* Units() const { return m_units; }
    uint32_t Count() const { return m_count; }

private:
    char16_t* m_units = nullptr;
    uint32_t m_count = 0;
};

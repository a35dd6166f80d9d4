#pragma once

#include <cstddef>
#include <cstdint>

// UTF-8 text decoded into a temporary UTF-16 block for the readers that work on UTF-16
// (HTML import, CSS). A counted text is copied first, so that decoding never reads past
// its count; decoding ends at the first NUL. Characters above U+FFFF become surrogate
// pairs, U+FFFF and values beyond U+10FFFF U+FFFD, as the kernel's decoder makes them.
// Texts of more than 2^31 - 1 bytes decode to nothing.
class QvxDecodedText
{
public:
    // `byteCount` -1: up to the NUL; any other negative count: empty.
    QvxDecodedText(const char* text, ptrdiff_t byteCount);
    ~QvxDecodedText();
    QvxDecodedText(const QvxDecodedText&) = delete;
    QvxDecodedText& operator=(const QvxDecodedText&) = delete;

    // NUL-terminated; null when the text was empty or memory could not be had.
    const char16_t* Units() const { return m_units; }
    uint32_t Count() const { return m_count; }

private:
    char* m_bytes = nullptr;
    char16_t* m_units = nullptr;
    uint32_t m_count = 0;
};

#pragma once

#include <cstddef>
#include <cstdint>

// The character codec of the kernel. All kernel text is UTF-8; the text engine and the
// script machine also hold 16-bit (UCS-2) text, where every unit is one character and
// surrogate pairs are not combined. The codec knows the old 1- to 6-byte forms, so
// every value up to 0x7FFFFFFF round-trips; values with bit 31 set are not characters.
//
// Lengths and counts are signed: -1 means "up to the NUL".
namespace VUTF8
{
// The character that stands in for malformed input.
constexpr uint32_t kReplacementChar = 0xFFFD;

// Bytes of the UTF-8 form: 1 to 6, or 0 for a value with bit 31 set.
unsigned GetEncodedSize(uint32_t codePoint);

// Decodes one character at *cursor and advances the cursor. 0 means the end of the
// text: the cursor then stays on the NUL, so every later call answers 0 again. Malformed
// input gives U+FFFD (see VUTF8.cpp for the exact policy); decoding never passes a NUL.
uint32_t NextChar(const char** cursor);

// Writes the UTF-8 form of `codePoint` at buffer + *position and adds its size to
// *position. A value with bit 31 set writes nothing. Surrogates and 0 are not checked.
void PutChar(char* buffer, size_t* position, uint32_t codePoint);

// UTF-8 bytes needed for the 16-bit units (1, 2 or 3 per unit). With count -1 up to the
// NUL; otherwise at most `count` units and never past a NUL.
size_t GetEncodedLengthOfWide(const char16_t* text, ptrdiff_t count = -1);

// Writes the UTF-8 form of the units and a NUL. `destination` must hold
// GetEncodedLengthOfWide(text, count) + 1 bytes. A count of 0 or a negative count other
// than -1 gives an empty text.
void EncodeWide(char* destination, const char16_t* text, ptrdiff_t count = -1);

// Decodes characters into 16-bit units until the end, or until `charCount` characters
// when it is not -1 (0 or another negative count decode nothing). Values of 0xFFFF and
// above are stored as U+FFFD. A NUL unit follows the last one and is not counted.
// `destination` must hold one unit per character decoded plus the NUL.
size_t DecodeToWide(char16_t* destination, const char* text, ptrdiff_t charCount = -1);

// Characters in the text: with -1 up to the NUL; a byte length of 0 or less gives 0;
// otherwise characters are counted until the bytes consumed reach the length (a
// character that begins before the limit is counted whole) or the text ends.
size_t GetCharCount(const char* text, ptrdiff_t byteLength = -1);

// Byte offset after `charIndex` characters (fewer when the text ends first). With a byte
// length other than -1 it also stops once the bytes consumed reach that length. An
// index of 0 or less, or a byte length of 0 or less other than -1, gives 0.
size_t GetByteOffset(ptrdiff_t charIndex, const char* text, ptrdiff_t byteLength = -1);
}

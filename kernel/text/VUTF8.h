#pragma once

#include <cstddef>
#include <cstdint>

// The character codec of the kernel. All kernel text is UTF-8; the text engine and the
// script machine also hold 16-bit text (UTF-16), where a character above U+FFFF is a
// surrogate pair: written as UTF-8 the pair becomes that one character's four bytes, and
// such a character read from UTF-8 becomes its pair. A lone half of a pair is written
// as a unit of its own. The codec knows the old 1- to 6-byte forms, so every value up to
// 0x7FFFFFFF round-trips; values with bit 31 set are not characters.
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

// The character of a surrogate pair: `high` a high half (D800-DBFF) and `low` a low
// one (DC00-DFFF); 0 when they are no pair.
uint32_t CombineSurrogates(uint32_t high, uint32_t low);

// Writes the 16-bit form of one character and answers the units written: a surrogate
// pair for U+10000 to U+10FFFF, U+FFFD for U+FFFF and for values above U+10FFFF, else
// the character's own unit. `destination` must hold 2 units.
unsigned PutWideChar(char16_t* destination, uint32_t codePoint);

// UTF-8 bytes needed for the 16-bit units (1, 2 or 3 per unit, 4 per surrogate pair).
// With count -1 up to the NUL; otherwise at most `count` units and never past a NUL (a
// pair cut by the count is a lone half).
size_t GetEncodedLengthOfWide(const char16_t* text, ptrdiff_t count = -1);

// Writes the UTF-8 form of the units and a NUL. `destination` must hold
// GetEncodedLengthOfWide(text, count) + 1 bytes. A count of 0 or a negative count other
// than -1 gives an empty text.
void EncodeWide(char* destination, const char16_t* text, ptrdiff_t count = -1);

// Decodes characters into 16-bit units until the end, or until `charCount` characters
// when it is not -1 (0 or another negative count decode nothing), each as PutWideChar
// writes it. Answers the units written; a NUL unit follows the last one and is not
// counted. `destination` must hold GetWideLength(text, charCount) + 1 units.
size_t DecodeToWide(char16_t* destination, const char* text, ptrdiff_t charCount = -1);

// The units DecodeToWide writes for the same text and character count, without the NUL.
size_t GetWideLength(const char* text, ptrdiff_t charCount = -1);

// Characters in the text: with -1 up to the NUL; a byte length of 0 or less gives 0;
// otherwise characters are counted until the bytes consumed reach the length (a
// character that begins before the limit is counted whole) or the text ends.
size_t GetCharCount(const char* text, ptrdiff_t byteLength = -1);

// Byte offset after `charIndex` characters (fewer when the text ends first). With a byte
// length other than -1 it also stops once the bytes consumed reach that length. An
// index of 0 or less, or a byte length of 0 or less other than -1, gives 0.
size_t GetByteOffset(ptrdiff_t charIndex, const char* text, ptrdiff_t byteLength = -1);
}

#pragma once

#include <cstddef>
#include <cstdint>

// One entry of a case table: a character and its mapping.
struct VUnicodePair
{
    uint16_t key;
    uint16_t value;
};

// A two-level bit table over the Basic Multilingual Plane: index[high byte] is 0 when no
// character of that page is in the set, 1 when every one is, else k >= 2 and the page's
// bits are pages[k - 2] (16 words, word by bits 4-7, bit by bits 0-3 of the character).
struct VUnicodeBitTable
{
    const uint8_t* index;
    const uint16_t (*pages)[16];

    bool Contains(uint32_t c) const;
};

// The character sets as tables, for readers that classify many characters.
// Letters and digits, letters and decimal digits are those of Unicode 14.0 (general
// categories L and Nd); the hexadecimal digits are 0-9, A-F and a-f.
extern const VUnicodeBitTable VUnicodeSpaceTable;
extern const VUnicodeBitTable VUnicodeLetterDigitTable;
extern const VUnicodeBitTable VUnicodeLetterTable;
extern const VUnicodeBitTable VUnicodeDigitTable;
extern const VUnicodeBitTable VUnicodeHexDigitTable;

// Character classes and case mapping of the Basic Multilingual Plane. The tables are
// constant data: a space set, a lower-case and an upper-case set (two-level bit
// tables: a page index by the high byte, pages that are entirely in or out of a set
// take no bits) and two sorted pair tables, to-upper (636 pairs) and to-lower (673).
//
// Characters above U+FFFF are in no set and map to themselves; they are never cut to
// their low 16 bits (which would turn, say, U+13000 into the ideographic space).
namespace VUnicode
{
bool IsSpace(uint32_t c);
bool IsLower(uint32_t c);
bool IsUpper(uint32_t c);
// Letters and decimal digits of Unicode 14.0 (general categories L and Nd).
bool IsLetterOrDigit(uint32_t c);
bool IsLetter(uint32_t c);
bool IsDecimalDigit(uint32_t c);
// 0-9, A-F, a-f.
bool IsHexDigit(uint32_t c);

// True when every character of the range is a space; an empty range is true and a NUL
// inside the range answers false. A byte length of -1 means up to the NUL.
bool IsAllSpace(const char* bytes, ptrdiff_t byteLength);

uint32_t ToUpper(uint32_t c);
uint32_t ToLower(uint32_t c);

using PairCompare = bool (*)(const VUnicodePair& entry, uint16_t key);
// The comparison of the case tables: the entry's key below `key`.
bool PairLess(const VUnicodePair& entry, uint16_t key);
// The first index in [first, end) whose entry is not less than `key` (binary search).
size_t LowerBound(const VUnicodePair* table, size_t first, size_t end, uint16_t key, PairCompare less);

// The case tables themselves, sorted by key.
const VUnicodePair* GetToUpperTable(size_t* count);
const VUnicodePair* GetToLowerTable(size_t* count);
}

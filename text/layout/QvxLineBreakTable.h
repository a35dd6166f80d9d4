#pragma once

#include <cstdint>

// Where the paragraph formatter may end a line: after white space and hyphens, around
// CJK characters, and never before or after the punctuation that the table bars at the
// start or at the end of a line.
//
// Options of the rule functions (the formatter passes both):
//   0x02  apply the table of barred characters
//   0x04  Hangul is written in words: no break between Hangul characters
namespace QvxLineBreakTable
{
enum : uint8_t
{
    kOptionApplyTable = 0x02,
    kOptionHangulWords = 0x04,
};
// Flags of a table entry.
enum : uint8_t
{
    kNotAtLineStart = 0x01,
    kNotAtLineEnd = 0x02,
};

struct Entry
{
    uint16_t code;
    uint8_t flags;
};

// The entries in ascending order of code.
const Entry* Entries();
uint32_t EntryCount();
// The flags of a character, 0 when the table does not list it.
uint8_t FlagsOf(char16_t character);
} // namespace QvxLineBreakTable

// A character around which a line may break without white space.
bool IsCjkBreakChar(uint32_t options, char16_t character);
// True when option 0x02 is set and the table lists the character with a flag in `mask`.
bool IsLineBreakBarred(uint32_t options, char16_t character, uint8_t mask);
// True when a line may end between `before` and `after`; `before` 0 is the paragraph's
// start.
bool IsLineBreakAllowed(uint32_t options, char16_t before, char16_t after);

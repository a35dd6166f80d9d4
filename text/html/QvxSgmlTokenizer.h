#pragma once

#include <cstdint>

class VMemoryHeap;

// Reads the characters of HTML input; with reference decoding on, a character
// reference ("&lt;", "&#65;", "&#x42;") is read as the one character it stands for.
struct QvxSgmlCharReader
{
    static constexpr uint32_t kEndOfInput = 0xFFFFFFFF;

    const char16_t* tokenBegin = nullptr;  // where the current character starts
    const char16_t* cursor = nullptr;      // the next unread unit
    const char16_t* end = nullptr;
    uint32_t current = kEndOfInput;
    bool decode = false;
    bool fromReference = false;  // the current character came from a reference

    void Advance();
    // Reads the current character again (after switching decoding on).
    void Reload()
    {
        cursor = tokenBegin;
        Advance();
    }

private:
    // At the unit after '&': the referenced character, or false (and nothing consumed)
    // for an invalid or unknown reference.
    bool DecodeReference(uint32_t* character);
};

// A pull tokenizer of the HTML of text fields: the reader asks for the next token and,
// when it wants them, for its parts; unread parts are skipped by the next request. Names
// and unchanged text are returned in place; text with decoded references or condensed
// white space comes from a scratch buffer that stays valid until the next request.
// Malformed input (an unquoted attribute value, an unterminated quote, an end tag
// without '>', a stray '/' in a tag, a NUL) puts it in the sticky error state.
class QvxSgmlTokenizer
{
public:
    enum : uint32_t
    {
        kBetween = 0,
        kError = 1,
        kStartTag = 2,
        kText = 3,
        kEndTag = 4,
        kSlashAfterName = 6,
        kInTag = 7,
        kBeforeValue = 8,
        kTagClose = 9,
        kComplete = 0x8000,
        kStartTagClosed = 0x8002,
        kTextEnded = 0x8003,
        kEndTagClosed = 0x8004,
        kElementClosed = 0x8005,  // "/>" closed the element
    };

    // Reads [input, input + count); the scratch is made in `heap` (null: global heap).
    QvxSgmlTokenizer(const char16_t* input, uint32_t count, VMemoryHeap* heap, bool condenseWhiteSpace);
    ~QvxSgmlTokenizer();
    QvxSgmlTokenizer(const QvxSgmlTokenizer&) = delete;
    QvxSgmlTokenizer& operator=(const QvxSgmlTokenizer&) = delete;

    // Finishes the current token and answers the kind of the next: kError, kStartTag,
    // kText, kEndTag, kElementClosed or kComplete (input used up).
    uint32_t Next();
    uint32_t State() const { return m_state; }

    bool ReadTagName(const char16_t** name, uint32_t* length);
    // The next attribute's name; true when '=' follows it.
    bool NextAttribute(const char16_t** name, uint32_t* length);
    // A quoted value, references decoded.
    bool ReadAttributeValue(const char16_t** value, uint32_t* length);
    bool ReadEndTagName(const char16_t** name, uint32_t* length);
    // The text up to the next '<' read as such, or the end; false when a NUL ended it
    // (the text before it is still given).
    bool ReadText(const char16_t** text, uint32_t* length);

private:
    bool IsNameEnd(uint32_t c) const;
    void SkipSpace();
    void ReadName(const char16_t** name, uint32_t* length);
    // After a tag name: '>' closes the tag, '/' waits for '>', else attributes follow.
    void AfterTagName();
    // Skips the rest of a start tag's attributes up to its closing '>' or '/'.
    bool SkipAttributes();
    void SkipComment();
    bool AppendScratch(const char16_t* units, uint32_t count);
    bool AppendScratch(char16_t unit) { return AppendScratch(&unit, 1); }

    VMemoryHeap* m_heap;
    uint32_t m_state = kBetween;
    QvxSgmlCharReader m_reader;
    char16_t* m_scratch = nullptr;
    uint32_t m_scratchCount = 0;
    uint32_t m_scratchCapacity = 0;
    bool m_condense;
};

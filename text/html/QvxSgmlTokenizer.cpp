/*
 * Splits the HTML of text fields into start tags, end tags, text and self-closing marks, pulled
 * one at a time by the caller. A character reader holds one character of lookahead and, when its
 * decode switch is on, turns references such as "&lt;" into characters. Next finds the next piece
 * and sets m_state; the Read methods and NextAttribute each work only in the state that fits them
 * and otherwise return false. Whatever the caller leaves unread, the following call of Next skips.
 * Results point into the input where its text can be used as it stands, and into one shared
 * scratch buffer where it had to be changed. Once m_state is kError, Next keeps returning it.
 */
#include "text/html/QvxSgmlTokenizer.h"

#include <cstring>

#include "kernel/heap/VMemoryHeap.h"
#include "kernel/text/VUnicode.h"

namespace
{
struct NamedReference
{
    const char* name;  // with its ';'
    char16_t character;
};
// Names must be in lower case, since only the input side is lowered for the comparison; "&AMP;"
// therefore matches "amp;".
const NamedReference kNamedReferences[] = {
    {"quot;", 0x22}, {"apos;", 0x27}, {"nbsp;", 0xA0}, {"amp;", 0x26}, {"lt;", 0x3C}, {"gt;", 0x3E},
};

uint32_t DigitValue(char16_t c, uint32_t base)
{
    if (c >= '0' && c <= '9')
        return uint32_t(c - '0');
    if (base == 16 && c >= 'a' && c <= 'f')
        return uint32_t(c - 'a' + 10);
    if (base == 16 && c >= 'A' && c <= 'F')
        return uint32_t(c - 'A' + 10);
    // 99 is above both bases, so the caller's test against the base rejects it as no digit.
    return 99;
}
} // namespace

// Called with the cursor just past the '&'. The cursor moves only on success, so after a false
// return the '&' stands as an ordinary character and what follows it is read normally. "&#65;" and
// "&#x41;" both give 65; "&#65 b" fails at the space. A numeric reference may also end at the end
// of the input without its ';', while a named one must have it.
bool QvxSgmlCharReader::DecodeReference(uint32_t* character)
{
    const char16_t* p = cursor;
    const size_t left = size_t(end - p);
    if (left > 0 && *p == '#')
    {
        ++p;
        uint32_t base = 10;
        if (p < end && (*p == 'x' || *p == 'X'))
        {
            base = 16;
            ++p;
        }
        uint64_t value = 0;
        uint32_t digits = 0;
        while (p < end && *p != ';')
        {
            const uint32_t digit = DigitValue(*p, base);
            if (digit >= base)
                return false;
            // Held just above the largest meaningful value, so that long runs of digits
            // cannot overflow.
            value = value * base + digit;
            if (value > 0x1FFFFFFFFull)
                value = 0x1FFFFFFFFull;
            ++digits;
            ++p;
        }
        if (base == 10 && digits == 0)
            return false;
        // The cap above lies past this value, so an overlong run of digits isn't caught here but
        // becomes U+FFFD below.
        if (value == 0xFFFFFFFFull)
            return false;
        if (p < end)
            ++p;  // the ';'
        // A NUL would end the text at the engine's "up to the NUL" counts, and a lone
        // surrogate or a value beyond 16 bits is no character of the text.
        if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0xFFFF)
            value = 0xFFFD;
        *character = uint32_t(value);
        cursor = p;
        return true;
    }
    for (const NamedReference& reference : kNamedReferences)
    {
        const size_t length = std::strlen(reference.name);
        // Keeps the comparison from reading past the end of the input.
        if (length > left)
            continue;
        bool equal = true;
        for (size_t i = 0; i < length && equal; ++i)
            equal = VUnicode::ToLower(p[i]) == uint32_t(reference.name[i]);
        if (equal)
        {
            *character = reference.character;
            cursor = p + length;
            return true;
        }
    }
    return false;
}

// Moves to the next character. tokenBegin marks where it starts in the input, which for a
// reference is its '&' while the cursor is already past the ';'. Lengths are taken as differences
// of tokenBegin, so it is also set at the end of the input, where it equals end.
void QvxSgmlCharReader::Advance()
{
    tokenBegin = cursor;
    fromReference = false;
    if (cursor >= end)
    {
        current = kEndOfInput;
        return;
    }
    current = *cursor++;
    if (decode && current == '&')
    {
        uint32_t character;
        if (DecodeReference(&character))
        {
            current = character;
            // Lets the readers tell a decoded '<' or quote, which is content, from a raw one,
            // which is markup.
            fromReference = true;
        }
    }
}

// The input is not copied: names, and values or text that needed no change, point into it, so it
// must outlive their use. A null input counts as empty whatever the count says. The first Advance
// sets up the lookahead that the other methods rely on.
QvxSgmlTokenizer::QvxSgmlTokenizer(const char16_t* input, uint32_t count, VMemoryHeap* heap, bool condenseWhiteSpace)
    : m_heap(heap ? heap : VMemory::GlobalHeap), m_condense(condenseWhiteSpace)
{
    m_reader.cursor = input;
    m_reader.end = input ? input + count : input;
    m_reader.Advance();
}

QvxSgmlTokenizer::~QvxSgmlTokenizer()
{
    if (m_scratch)
        VMemory::GlobalHeap->Free(m_scratch);
}

// Adds units to the scratch buffer, growing it by half or to the size needed, with a minimum of
// 16: a full buffer of 16 goes to 24 for one more unit, and an empty one goes to 100 for 100
// units. The units must not lie in the scratch buffer itself, as the old block is released before
// they are copied. On failure the buffer and its count stay as they were.
bool QvxSgmlTokenizer::AppendScratch(const char16_t* units, uint32_t count)
{
    if (count == 0)
        return true;
    const uint64_t needed = uint64_t(m_scratchCount) + count;
    if (needed > m_scratchCapacity)
    {
        uint64_t capacity = uint64_t(m_scratchCapacity) + m_scratchCapacity / 2;
        if (capacity < needed)
            capacity = needed;
        if (capacity < 16)
            capacity = 16;
        if (capacity > 0x7FFFFFFF)
            return false;
        auto* block = static_cast<char16_t*>(m_heap->Alloc(size_t(capacity) * sizeof(char16_t), &VAllocInfo::General));
        if (!block)
            return false;
        if (m_scratchCount > 0)
            std::memcpy(block, m_scratch, size_t(m_scratchCount) * sizeof(char16_t));
        if (m_scratch)
            VMemory::GlobalHeap->Free(m_scratch);
        m_scratch = block;
        m_scratchCapacity = uint32_t(capacity);
    }
    std::memcpy(m_scratch + m_scratchCount, units, size_t(count) * sizeof(char16_t));
    m_scratchCount += count;
    return true;
}

// NUL and the end of the input count as name ends, so loops that run up to a name end stop on
// broken input as well.
bool QvxSgmlTokenizer::IsNameEnd(uint32_t c) const
{
    return c == '/' || c == '<' || c == '=' || c == '>' || c == 0 || c == QvxSgmlCharReader::kEndOfInput ||
           VUnicode::IsSpace(c);
}

void QvxSgmlTokenizer::SkipSpace()
{
    while (m_reader.current != QvxSgmlCharReader::kEndOfInput && VUnicode::IsSpace(m_reader.current))
        m_reader.Advance();
}

// The name points into the input, is not NUL-terminated and may be empty. The length holds because
// decode is off here, so each step covers exactly one input unit.
void QvxSgmlTokenizer::ReadName(const char16_t** name, uint32_t* length)
{
    const char16_t* start = m_reader.tokenBegin;
    while (!IsNameEnd(m_reader.current))
        m_reader.Advance();
    *name = start;
    *length = uint32_t(m_reader.tokenBegin - start);
}

// Chooses the state from what follows the name: "<b>" is closed at once, "<br/>" keeps its '/'
// unread for Next to report, and "<br />" or "<p a=..." goes to kInTag.
void QvxSgmlTokenizer::AfterTagName()
{
    if (m_reader.current == '>')
    {
        m_reader.Advance();
        m_state = kStartTagClosed;
    }
    else if (m_reader.current == '/')
    {
        m_state = kSlashAfterName;
    }
    else
    {
        SkipSpace();
        m_state = kInTag;
    }
}

// Passes over the attributes the caller did not read, starting before a name or before a value,
// and stops with '>' or '/' unread in kTagClose. Values are skipped by their quotes, so a '>'
// inside one does not end the tag.
bool QvxSgmlTokenizer::SkipAttributes()
{
    while (m_state == kInTag || m_state == kBeforeValue)
    {
        if (m_state == kInTag)
        {
            SkipSpace();
            while (!IsNameEnd(m_reader.current))
                m_reader.Advance();
            const uint32_t c = m_reader.current;
            if (c == '/' || c == '>')
                m_state = kTagClose;
            else if (c == '=')
            {
                m_reader.Advance();
                SkipSpace();
                m_state = kBeforeValue;
            }
            else
                m_state = kError;
        }
        else
        {
            const uint32_t quote = m_reader.current;
            if (quote != '"' && quote != '\'')
            {
                m_state = kError;
                break;
            }
            m_reader.Advance();
            while (m_reader.current != quote && m_reader.current != QvxSgmlCharReader::kEndOfInput)
                m_reader.Advance();
            if (m_reader.current != quote)
            {
                m_state = kError;
                break;
            }
            m_reader.Advance();
            SkipSpace();
            m_state = (m_reader.current == '>' || m_reader.current == '/') ? kTagClose : kInTag;
        }
    }
    return m_state != kError;
}

// The dash count stays at 2 for longer runs, so "--->" ends the comment too, while any other
// character between the dashes and the '>' resets it. A NUL is left as the current character,
// which makes Next return kError; at the end of the input Next returns kComplete.
void QvxSgmlTokenizer::SkipComment()
{
    // At the '!': up to two dashes in a row followed by '>'.
    uint32_t dashes = 0;
    m_reader.Advance();
    while (m_reader.current != QvxSgmlCharReader::kEndOfInput && m_reader.current != 0)
    {
        const uint32_t c = m_reader.current;
        m_reader.Advance();
        if (c == '-')
            dashes = dashes < 2 ? dashes + 1 : 2;
        else if (c == '>')
        {
            if (dashes == 2)
                return;
        }
        else
            dashes = 0;
    }
}

// First finishes the piece the previous call announced, then classifies what comes after it. The
// '>' of a start tag is consumed without being reported, so "<b>x" gives kStartTag and then kText,
// whereas "<br/>" gives kStartTag and then kElementClosed.
uint32_t QvxSgmlTokenizer::Next()
{
    if (m_state == kError)
        return kError;
    m_scratchCount = 0;
    // Skipping must see raw characters: with decoding on, "&lt;" in unread text would look like
    // the start of a tag.
    m_reader.decode = false;
    switch (m_state)
    {
    case kStartTag:
        while (!IsNameEnd(m_reader.current))
            m_reader.Advance();
        AfterTagName();
        if (m_state == kInTag && !SkipAttributes())
            return kError;
        break;
    case kInTag:
    case kBeforeValue:
        if (!SkipAttributes())
            return kError;
        break;
    case kText:
        while (m_reader.current != '<' && m_reader.current != 0 && m_reader.current != QvxSgmlCharReader::kEndOfInput)
            m_reader.Advance();
        m_state = kTextEnded;
        break;
    case kEndTag:
        while (m_reader.current != '>' && m_reader.current != QvxSgmlCharReader::kEndOfInput)
            m_reader.Advance();
        if (m_reader.current != '>')
        {
            m_state = kError;
            return kError;
        }
        m_reader.Advance();
        m_state = kEndTagClosed;
        break;
    default:
        break;
    }
    if (m_state == kTagClose && m_reader.current == '>')
    {
        m_reader.Advance();
        m_state = kStartTagClosed;
    }
    while (true)
    {
        const uint32_t c = m_reader.current;
        if (c == QvxSgmlCharReader::kEndOfInput)
        {
            m_state = kComplete;
            return kComplete;
        }
        if (c == 0)
        {
            m_state = kError;
            return kError;
        }
        // A '/' closes an element only right after a tag name or its attributes; elsewhere, as in
        // "<b>/x", it begins text.
        if (c == '/')
        {
            if (m_state == kTagClose || m_state == kSlashAfterName)
            {
                m_reader.Advance();
                if (m_reader.current == '>')
                {
                    m_reader.Advance();
                    m_state = kElementClosed;
                    return kElementClosed;
                }
                m_state = kError;
                return kError;
            }
            m_state = kText;
            return kText;
        }
        if (c == '<')
        {
            m_reader.Advance();
            if (m_reader.current == '!')
            {
                SkipComment();
                m_state = kBetween;
                // A comment yields no token, so the search goes on with the character after it.
                continue;
            }
            if (m_reader.current == '/')
            {
                m_reader.Advance();
                m_state = kEndTag;
                return kEndTag;
            }
            m_state = kStartTag;
            return kStartTag;
        }
        m_state = kText;
        return kText;
    }
}

bool QvxSgmlTokenizer::ReadTagName(const char16_t** name, uint32_t* length)
{
    if (m_state != kStartTag)
        return false;
    ReadName(name, length);
    AfterTagName();
    return true;
}

// Returns false at the end of the attributes as well as on an error. At '>' or '/' the state stays
// kInTag, and Next then closes the tag. After true, the value is read with ReadAttributeValue;
// another NextAttribute before that returns false, because the state is kBeforeValue.
bool QvxSgmlTokenizer::NextAttribute(const char16_t** name, uint32_t* length)
{
    if (m_state != kInTag)
        return false;
    SkipSpace();
    ReadName(name, length);
    if (m_reader.current == QvxSgmlCharReader::kEndOfInput)
    {
        m_state = kError;
        return false;
    }
    if (*length == 0 || m_reader.current != '=')
        return false;
    m_reader.Advance();
    SkipSpace();
    m_state = kBeforeValue;
    return true;
}

// Returns the value without its quotes. It points into the input until the first reference, when
// the part before it is copied and the rest is appended to scratch: for "a&amp;b", "a" is copied,
// then '&' and 'b' are added. A value in scratch lasts only until the next ReadText or
// ReadAttributeValue, which reuse the buffer.
bool QvxSgmlTokenizer::ReadAttributeValue(const char16_t** value, uint32_t* length)
{
    if (m_state != kBeforeValue)
        return false;
    const uint32_t quote = m_reader.current;
    if (quote != '"' && quote != '\'')
    {
        m_state = kError;
        return false;
    }
    m_scratchCount = 0;
    // Switched on before stepping past the quote, so that a reference at the very start of the
    // value is decoded.
    m_reader.decode = true;
    m_reader.Advance();
    const char16_t* start = m_reader.tokenBegin;
    bool inScratch = false;
    while (true)
    {
        const uint32_t c = m_reader.current;
        if (c == QvxSgmlCharReader::kEndOfInput || (c == 0 && !m_reader.fromReference))
        {
            m_reader.decode = false;
            m_state = kError;
            return false;
        }
        // A quote written as "&quot;" belongs to the value; only a raw one ends it.
        if (c == quote && !m_reader.fromReference)
            break;
        if (m_reader.fromReference && !inScratch)
        {
            inScratch = true;
            if (!AppendScratch(start, uint32_t(m_reader.tokenBegin - start)))
            {
                m_state = kError;
                return false;
            }
        }
        if (inScratch && !AppendScratch(char16_t(c)))
        {
            m_state = kError;
            return false;
        }
        m_reader.Advance();
    }
    const char16_t* stop = m_reader.tokenBegin;
    // Switched off before stepping past the closing quote, since what follows is markup again.
    m_reader.decode = false;
    m_reader.Advance();
    SkipSpace();
    m_state = (m_reader.current == '>' || m_reader.current == '/') ? kTagClose : kInTag;
    *value = inScratch ? m_scratch : start;
    *length = inScratch ? m_scratchCount : uint32_t(stop - start);
    return true;
}

// The name has to run right up to the '>': "</p >" sets kError here, while Next, when the name is
// left unread, accepts anything before the '>'.
bool QvxSgmlTokenizer::ReadEndTagName(const char16_t** name, uint32_t* length)
{
    if (m_state != kEndTag)
        return false;
    ReadName(name, length);
    if (m_reader.current != '>')
    {
        m_state = kError;
        return false;
    }
    m_reader.Advance();
    m_state = kEndTagClosed;
    return true;
}

// Reads up to the next raw '<' or the end of the input, with the same use of input and scratch as
// for attribute values. When condensing, "a  b" stays in the input up to its second space; then "a
// " is copied, that space is dropped and 'b' is added, giving "a b".
bool QvxSgmlTokenizer::ReadText(const char16_t** text, uint32_t* length)
{
    if (m_state != kText)
        return false;
    m_scratchCount = 0;
    m_reader.decode = true;
    // The lookahead was read with decoding off, so a '&' that opens the text has to be read again
    // to be decoded.
    m_reader.Reload();
    const char16_t* start = m_reader.tokenBegin;
    bool inScratch = false;
    bool afterSpace = false;
    while (true)
    {
        const uint32_t c = m_reader.current;
        if (c == QvxSgmlCharReader::kEndOfInput || (!m_reader.fromReference && (c == '<' || c == 0)))
            break;
        const bool space = m_condense && VUnicode::IsSpace(c);
        // The text leaves the input when it differs from it: a reference, a space other
        // than a single U+0020, or a second space of a run.
        const bool changed = m_reader.fromReference || (space && (afterSpace || c != ' '));
        if (changed && !inScratch)
        {
            inScratch = true;
            if (!AppendScratch(start, uint32_t(m_reader.tokenBegin - start)))
            {
                m_state = kError;
                m_reader.decode = false;
                return false;
            }
        }
        if (inScratch && !(space && afterSpace) && !AppendScratch(space ? u' ' : char16_t(c)))
        {
            m_state = kError;
            m_reader.decode = false;
            return false;
        }
        afterSpace = space;
        m_reader.Advance();
    }
    const char16_t* stop = m_reader.tokenBegin;
    m_reader.decode = false;
    // A zero here is a raw NUL of the input, because references to zero were turned into U+FFFD.
    m_state = m_reader.current == 0 ? kError : kTextEnded;
    *text = inScratch ? m_scratch : start;
    *length = inScratch ? m_scratchCount : uint32_t(stop - start);
    return m_state != kError;
}

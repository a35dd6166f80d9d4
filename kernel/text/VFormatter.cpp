/*
 * Renders single arguments as text: truth values, integers, doubles and choices among several
 * texts, set up by ':'-parted option items. ParseOptions fills in the state, Convert runs
 * DoConvert once, and GetText or CopyOut hands out the result, so integer and double options must
 * be applied before the first conversion. Integers and doubles share the flag parser of
 * VFormatSpec and, on "sw", give their field up to a choice formatter made through the parent.
 * Integer text is built by hand from the right end of a fixed area, while doubles go through a
 * printf format put together from the same state.
 */
#include "kernel/text/VFormatter.h"

#include <cmath>
#include <cstring>

#include "kernel/text/VFormatString.h"
#include "kernel/text/VMessageFormatter.h"

namespace
{
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The decimal number at the start of `text` (from `*pos`), advancing past its digits;
// `none` when no digit comes. Large numbers saturate.
uint32_t ReadNumber(VStringRange text, size_t* pos, uint32_t none)
{
    size_t i = *pos;
    // Without a digit `*pos` stays where it was, so a caller can tell a missing number from a
    // written 0 by comparing positions.
    if (i >= text.size || !IsDigit(text.data[i]))
        return none;
    uint64_t value = 0;
    for (; i < text.size && IsDigit(text.data[i]); ++i)
    {
        // Cutting back to UINT32_MAX after every digit keeps the next step, at most 4294967295 *
        // 10 + 9, within 64 bits. The digits of an oversized number are still consumed.
        value = value * 10 + static_cast<unsigned>(text.data[i] - '0');
        if (value > UINT32_MAX)
            value = UINT32_MAX;
    }
    *pos = i;
    return static_cast<uint32_t>(value);
}

uint8_t Low5(uint32_t v)
{
    return static_cast<uint8_t>(v & 31);
}

VStringRange Literal(const char* text)
{
    return VStringRange(text, std::strlen(text));
}

// The next ':'-parted token of `rest`, possibly empty; drops it and the ':' after it.
// Texts of "sw" options may be empty, unlike option items.
VStringRange TakeToken(VStringRange& rest)
{
    // An empty token takes just its ':' away, so "a::b" is read as "a", "" and "b".
    VStringRange token = rest.GetFirstToken(':');
    rest.DropFront(token.size);
    if (!rest.IsEmpty() && rest.data[0] == ':')
        rest.DropFront(1);
    return token;
}

// Makes the choice that replaces an integer or double formatter after "sw".
VFormatter* MakeChoice(VMessageFormatter* parent, uint32_t value, VStringRange rest)
{
    // Without a parent there is nowhere to allocate the choice. The caller gets null, as when the
    // allocation fails, and then renders an empty text.
    if (!parent)
        return nullptr;
    VChoiceFormatter* choice = parent->NewFormatter<VChoiceFormatter>(parent, value);
    // The choice reads its options here because the caller that swaps formatters does not call
    // ParseOptions on the replacement.
    if (choice)
        choice->ParseOptions(rest);
    return choice;
}
}

// ---------------------------------------------------------------------------------------

VFormatter* VFormatter::ParseOptions(VStringRange options)
{
    (void)options;
    return nullptr;
}

bool VFormatOptionReader::Next(VStringRange& item)
{
    if (m_rest.IsEmpty())
        return false;
    item = m_rest.GetFirstToken(':');
    // An empty item is left in place, so further calls keep answering false.
    if (item.IsEmpty())
        return false;
    m_rest.DropFront(item.size);
    if (!m_rest.IsEmpty() && m_rest.data[0] == ':')
        m_rest.DropFront(1);
    return true;
}

bool VFormatOptionReader::Begins(VStringRange item, const char* name)
{
    size_t n = std::strlen(name);
    // This is a prefix test: "sep" and "separator" both match "sep". The length is checked first
    // so that memcmp stays inside the item.
    return item.size >= n && std::memcmp(item.data, name, n) == 0;
}

bool VFormatSpec::IsFlagItem(VStringRange item)
{
    if (item.IsEmpty())
        return false;
    char c = item.data[0];
    return IsDigit(c) || c == ' ' || c == '#' || c == '+' || c == '-' || c == '.';
}

void VFormatSpec::ParseFlagItem(VStringRange item)
{
    size_t i = 0;
    while (i < item.size)
    {
        switch (item.data[i])
        {
        case ' ':
            space = true;
            ++i;
            continue;
        case '#':
            alternate = true;
            ++i;
            continue;
        case '+':
            plus = true;
            ++i;
            continue;
        case '-':
            left = true;
            ++i;
            continue;
        // A '0' counts as the fill only before the width starts: "08" is fill '0' and width 8,
        // while "10" reaches the default case at '1' and is read whole as width 10.
        case '0':
            fill = '0';
            ++i;
            continue;
        // A leading point means there is no width: ".2" sets precision 2, and a lone "." sets
        // precision 0. Whatever follows the number is ignored.
        case '.':
            ++i;
            precision = Low5(ReadNumber(item, &i, 0));
            return;
        default:
            break;
        }
        // The rest is width[.precision].
        size_t start = i;
        // For "8.3" `pos` moves from 0 to 1 and the width becomes 8; the step over the point
        // brings it to 2, where the precision 3 is read. Without digits `pos` stays at `start` and
        // the width keeps its former value.
        size_t pos = i;
        uint32_t w = ReadNumber(item, &pos, 0);
        if (pos != start)
            width = Low5(w);
        if (std::memchr(item.data + start, '.', item.size - start))
        {
            ++pos;  // the character after the width's digits
            precision = Low5(ReadNumber(item, &pos, 0));
        }
        return;
    }
}

// ---------------------------------------------------------------------------------------

VBoolFormatter::VBoolFormatter(VMessageFormatter* parent, bool value)
    : VFormatter(parent), m_value(value), m_text(Literal(value ? "true" : "false"))
{
}

VFormatter* VBoolFormatter::ParseOptions(VStringRange options)
{
    VFormatOptionReader reader(options);
    VStringRange item;
    if (!reader.Next(item) || !VFormatOptionReader::Begins(item, "sw"))
        return nullptr;
    VStringRange& rest = reader.Rest();
    VStringRange whenTrue = TakeToken(rest);
    VStringRange whenFalse = TakeToken(rest);
    // Both texts are taken in order whatever the value is, since the second can be found only
    // after the first is consumed. With "sw:yes" the text for false is empty.
    m_text = m_value ? whenTrue : whenFalse;
    return nullptr;
}

// ---------------------------------------------------------------------------------------

VFormatter* VChoiceFormatter::ParseOptions(VStringRange options)
{
    VStringRange rest = options;
    while (!rest.IsEmpty())
    {
        // Traced on "0:none:1:one:many": 0 maps to "none", 1 maps to "one", and "many" does not
        // begin with a digit, so it becomes the default and ends the loop. An empty value position
        // ends it too, with an empty default.
        VStringRange valueItem = TakeToken(rest);
        if (valueItem.IsEmpty() || !IsDigit(valueItem.data[0]))
        {
            m_default = valueItem;
            break;
        }
        size_t pos = 0;
        uint32_t value = ReadNumber(valueItem, &pos, 0);
        VStringRange text = TakeToken(rest);
        // A choice that cannot be stored renders the default text.
        m_choices.Set(value, text);
    }
    return nullptr;
}

void VChoiceFormatter::DoConvert()
{
    // A value without an entry falls back to the default, which is empty when the options gave
    // none.
    const VStringRange* text = m_choices.Find(m_value);
    m_text = text ? *text : m_default;
}

// ---------------------------------------------------------------------------------------

VIntegerFormatter::VIntegerFormatter(VMessageFormatter* parent, uint64_t bits, bool isSigned, bool is64Bit)
    : VFormatter(parent), m_signed(isSigned)
{
    // Narrow values are widened by their signedness, so that DoConvert can work on 64 bits alone:
    // signed bits 0xFFFFFFFF become -1, while the unsigned ones stay 4294967295.
    if (is64Bit)
        m_value = bits;
    else if (isSigned)
        m_value = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(bits))));
    else
        m_value = bits & 0xFFFFFFFFu;
}

VFormatter* VIntegerFormatter::ParseOptions(VStringRange options)
{
    VFormatOptionReader reader(options);
    VStringRange item;
    while (reader.Next(item))
    {
        if (VFormatSpec::IsFlagItem(item))
        {
            m_spec.ParseFlagItem(item);
        }
        else if (VFormatOptionReader::Begins(item, "base"))
        {
            size_t pos = 0;
            VStringRange& rest = reader.Rest();
            // The number is a token of its own ("base:16"), so it is read from the rest. The ':'
            // after it is left there, and the next call of Next sees an empty item and stops.
            SetBase(ReadNumber(rest, &pos, 10));
            rest.DropFront(pos);
        }
        else if (VFormatOptionReader::Begins(item, "sep"))
        {
            VStringRange& rest = reader.Rest();
            VStringRange next = rest.GetFirstToken(':');
            // The separator is one character, reduced to 7 bits. A ':' cannot be chosen, because
            // it ends the token and leaves it empty, which means no separator.
            m_spec.separator = next.IsEmpty() ? 0 : static_cast<char>(next.data[0] & 0x7F);
            rest.DropFront(next.size);
        }
        else if (VFormatOptionReader::Begins(item, "sw"))
        {
            // The choice compares unsigned 32-bit values, so -1 is looked up as 4294967295.
            VFormatter* choice = MakeChoice(m_parent, static_cast<uint32_t>(m_value), reader.Rest());
            if (!choice)
                m_empty = true;
            return choice;
        }
        else if (item.data[0] == 'o')
        {
            m_base = 8;
        }
        else if (item.data[0] == 'x')
        {
            m_base = 16;
            m_spec.upperCase = false;
        }
        else if (item.data[0] == 'X')
        {
            m_base = 16;
            m_spec.upperCase = true;
        }
        // Any other item is ignored.
    }
    return nullptr;
}

void VIntegerFormatter::DoConvert()
{
    // The text grows from the end of the area towards its front, because digits come out lowest
    // first. Each later step therefore puts its characters to the left of what is already there.
    char* const end = m_area + kAreaSize;
    char* p = end;
    auto length = [&] { return static_cast<size_t>(end - p); };
    if (m_empty)
    {
        m_start = kAreaSize;
        m_length = 0;
        return;
    }

    const bool negative = m_signed && static_cast<int64_t>(m_value) < 0;
    // Negating in unsigned arithmetic also works for the lowest 64-bit integer, whose magnitude
    // 2^63 does not fit in int64_t.
    uint64_t magnitude = negative ? uint64_t(0) - m_value : m_value;
    const unsigned base = m_base;
    const uint32_t precision = m_spec.precision;
    // The default width of 1 is no width: an empty text (precision 0, value 0) stays empty.
    const uint32_t width = m_spec.width > 1 ? m_spec.width : 0;

    // 1. Digits, from the least significant; three to a group in base 10 with a separator.
    if (!(precision == 0 && m_value == 0) && base >= 2 && base <= 16)
    {
        const char* digits = m_spec.upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
        const bool groups = base == 10 && m_spec.separator != 0;
        unsigned count = 0;
        do
        {
            // The separator goes in just before the fourth, seventh and further digits, so 1234567
            // with ',' gives "1,234,567" and 123 gets none.
            if (groups && count > 0 && count % 3 == 0)
                *--p = m_spec.separator;
            *--p = digits[magnitude % base];
            magnitude /= base;
            ++count;
        } while (magnitude != 0);
    }
    // 2. Precision.
    while (length() < precision)
        *--p = '0';
    // 3. Nothing to pad with zeros.
    char fill = m_spec.fill;
    // Zero is padded with spaces even under a '0' fill: "{0:05}" of 0 is four spaces and "0".
    if (precision == 0 || m_value == 0)
        fill = ' ';
    // 4. Sign or prefix.
    if (base == 10)
    {
        if (fill == '0')
        {
            // One place is kept free for a requested sign or space: "+05" pads 42 to "0042" and
            // then gives "+0042". Without such a flag a '-' comes on top of the full width.
            size_t target = width;
            if ((m_spec.plus || m_spec.space) && target > 0)
                --target;
            while (length() < target)
                *--p = '0';
        }
        if (negative)
            *--p = '-';
        else if (m_spec.plus)
            *--p = '+';
    }
    else if ((base == 8 || base == 16) && m_value != 0 && m_spec.alternate)
    {
        // The letter is written before the '0' because the text grows leftwards; 255 in "x:#"
        // reads "0xff".
        if (base == 16)
            *--p = m_spec.upperCase ? 'X' : 'x';
        *--p = '0';
    }
    // 5. Space in front of non-negative signed values.
    if (m_spec.space && !m_spec.plus)
    {
        fill = ' ';
        if (m_signed && !negative)
            *--p = ' ';
    }
    // 6. Width.
    if (m_spec.left)
    {
        // Padding after a number must not read as more digits: it is always spaces.
        size_t n = length();
        // The text lies at the end of the area and may overlap its new place at the front when it
        // is long, hence memmove.
        std::memmove(m_area, p, n);
        while (n < width)
            m_area[n++] = ' ';
        m_start = 0;
        m_length = n;
        return;
    }
    // Base 10 already has its zeros from the sign step, in front of which further zeros would be
    // wrong. Other bases get them here: "{0:x:08}" of 255 is "000000ff".
    const char pad = base == 10 ? ' ' : fill;
    while (length() < width)
        *--p = pad;
    m_start = static_cast<size_t>(p - m_area);
    m_length = length();
}

void VIntegerFormatter::CopyOut(char* destination, size_t size)
{
    // Converting here lets a formatter without a parent serve directly as a text source. No NUL is
    // written.
    Convert();
    std::memcpy(destination, m_area + m_start, size < m_length ? size : m_length);
}

// ---------------------------------------------------------------------------------------

VDoubleFormatter::VDoubleFormatter(VMessageFormatter* parent, double value) : VFormatter(parent), m_value(value)
{
    // Six decimals are printf's default; the initial precision of VFormatSpec suits integers.
    m_spec.precision = 6;
}

VFormatter* VDoubleFormatter::ParseOptions(VStringRange options)
{
    VFormatOptionReader reader(options);
    VStringRange item;
    while (reader.Next(item))
    {
        if (VFormatSpec::IsFlagItem(item))
        {
            m_spec.ParseFlagItem(item);
        }
        else if (VFormatOptionReader::Begins(item, "sw"))
        {
            // The nearest integer, halves away from zero, as a 32-bit value; values
            // outside that range (and NaN) choose by the lowest 32-bit integer.
            double r = std::round(m_value);
            uint32_t value = 0x80000000u;
            if (r >= -2147483648.0 && r <= 2147483647.0)
                value = static_cast<uint32_t>(static_cast<int32_t>(r));
            VFormatter* choice = MakeChoice(m_parent, value, reader.Rest());
            if (!choice)
                m_empty = true;
            return choice;
        }
        else if (VFormatOptionReader::Begins(item, "sep"))
        {
            // The separator is skipped but the ':' after it stays, so, as with integers, reading
            // ends here: in "sep:,:e" the "e" has no effect.
            VStringRange& rest = reader.Rest();
            rest.DropFront(rest.GetFirstToken(':').size);
        }
        else if (item.data[0] == 'e' || item.data[0] == 'E')
        {
            m_style = kExponent;
            m_spec.upperCase = item.data[0] == 'E';
        }
        else if (item.data[0] == 'f')
        {
            m_style = kFixed;
        }
        else if (item.data[0] == 'g' || item.data[0] == 'G')
        {
            m_style = kGeneral;
            m_spec.upperCase = item.data[0] == 'G';
        }
    }
    return nullptr;
}

void VDoubleFormatter::DoConvert()
{
    m_length = 0;
    if (m_empty)
        return;
    // "%+# -0<width>.<precision><letter>"
    char format[24];
    // At most 13 bytes are used: '%', five flags, two width digits, the point, two precision
    // digits, the letter and the NUL. For "08.3" the format is "%08.3f", which prints 3.14159 as
    // "0003.142".
    size_t n = 0;
    format[n++] = '%';
    if (m_spec.plus)
        format[n++] = '+';
    if (m_spec.alternate)
        format[n++] = '#';
    if (m_spec.space)
        format[n++] = ' ';
    if (m_spec.left)
        format[n++] = '-';
    if (m_spec.fill == '0')
        format[n++] = '0';
    if (m_spec.width != 1)
    {
        if (m_spec.width >= 10)
            format[n++] = static_cast<char>('0' + m_spec.width / 10);
        format[n++] = static_cast<char>('0' + m_spec.width % 10);
    }
    format[n++] = '.';
    if (m_spec.precision >= 10)
        format[n++] = static_cast<char>('0' + m_spec.precision / 10);
    format[n++] = static_cast<char>('0' + m_spec.precision % 10);
    switch (m_style)
    {
    case kExponent:
        format[n++] = m_spec.upperCase ? 'E' : 'e';
        break;
    case kGeneral:
        format[n++] = m_spec.upperCase ? 'G' : 'g';
        break;
    default:
        format[n++] = 'f';
        break;
    }
    format[n] = 0;

    int written = VSPrintF(m_area, kAreaSize, format, m_value);
    // A negative result means the text was cut; it still ends in a NUL, so its stored length is
    // measured instead.
    m_length = written < 0 ? std::strlen(m_area) : static_cast<size_t>(written);
    // A decimal comma of the process locale must never reach the text.
    if (char* comma = static_cast<char*>(std::memchr(m_area, ',', m_length)))
        *comma = '.';
}

void VDoubleFormatter::CopyOut(char* destination, size_t size)
{
    Convert();
    std::memcpy(destination, m_area, size < m_length ? size : m_length);
}

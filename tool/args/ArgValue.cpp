/*
 * Converts command-line text into typed values that can each be read as integer, float, boolean or
 * text. CreateArgValue picks the class from the type bits and refuses a number with characters
 * left over. The string class keeps its text and reads a number from it on request, while integers
 * and floats are parsed once, on creation. A list holds counted references and passes a query to
 * the element at the index, which answers by the rules of its own type.
 */
#include "tool/args/ArgValue.h"

#include "kernel/text/VMessageFormatter.h"
#include "tool/run/Console.h"
#include "tool/run/PrintableText.h"

#include <cfloat>
#include <cmath>

namespace
{
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Values outside the float range become infinities instead of an undefined conversion.
float ToFloat(double value)
{
    // NaN fails both comparisons and reaches the cast, which keeps it NaN.
    if (value > FLT_MAX)
        return INFINITY;
    if (value < -FLT_MAX)
        return -INFINITY;
    return float(value);
}

int32_t TruncateToInt(float value)
{
    if (std::isnan(value))
        return 0;
    // INT32_MAX has no exact float, but 2^31 has. The next float below it is 2147483520, so what
    // passes this test fits the cast.
    if (value >= 2147483648.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(value);
}
}

int32_t ParseDecimalInt(const char* text, const char** end)
{
    const char* p = text;
    while (IsSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // A sign alone is no number: for "-" the end goes back to the start of the text, before any
    // white space or sign already passed over.
    if (*p < '0' || *p > '9')
    {
        if (end)
            *end = text;
        return 0;
    }
    // Accumulated as a negative number so that INT32_MIN is reachable.
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        // Digits past the 32-bit range are still consumed but no longer added. The sum can reach
        // about -4.3e10 with the last digit taken, far from overflowing 64 bits.
        if (value > -(int64_t(1) << 32))
            value = value * 10 - (*p - '0');
    }
    if (end)
        *end = p;
    if (!negative)
        value = -value;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return int32_t(value);
}

int32_t ArgStringValue::GetInt(uint32_t) const { return ParseDecimalInt(m_text.ToCStr(), nullptr); }

float ArgStringValue::GetFloat(uint32_t) const { return ToFloat(VString::StringToDouble(m_text.ToCStr())); }

bool ArgStringValue::GetBool(uint32_t) const { return !m_text.IsEmpty(); }

VString ArgStringValue::GetString(uint32_t) const { return m_text; }

ArgBoolValue::ArgBoolValue(const char* text) : m_value(text && VString(text) == "true") {}

int32_t ArgBoolValue::GetInt(uint32_t) const { return m_value ? 1 : 0; }

float ArgBoolValue::GetFloat(uint32_t) const { return m_value ? 1.0f : 0.0f; }

bool ArgBoolValue::GetBool(uint32_t) const { return m_value; }

VString ArgBoolValue::GetString(uint32_t) const { return VString(m_value ? "true" : "false"); }

int32_t ArgIntValue::GetInt(uint32_t) const { return m_value; }

float ArgIntValue::GetFloat(uint32_t) const { return float(m_value); }

bool ArgIntValue::GetBool(uint32_t) const { return m_value != 0; }

VString ArgIntValue::GetString(uint32_t) const
{
    VString text;
    VMessageFormatter::Format(text, "{0}", m_value);
    return text;
}

int32_t ArgFloatValue::GetInt(uint32_t) const { return TruncateToInt(m_value); }

float ArgFloatValue::GetFloat(uint32_t) const { return m_value; }

bool ArgFloatValue::GetBool(uint32_t) const { return m_value != 0.0f; }

VString ArgFloatValue::GetString(uint32_t) const
{
    VString text;
    VMessageFormatter::Format(text, "{0}", m_value);
    return text;
}

bool ArgListValue::Append(ArgValue* element)
{
    // A failed conversion arrives as null; there is no reference to release.
    if (!element)
        return false;
    bool added = m_elements.PushBack(element);
    // The array took its own reference (or none when it could not grow).
    element->Release();
    return added;
}

int32_t ArgListValue::GetInt(uint32_t index) const
{
    const ArgValue* element = ElementAt(index);
    return element ? element->GetInt() : 0;
}

float ArgListValue::GetFloat(uint32_t index) const
{
    const ArgValue* element = ElementAt(index);
    return element ? element->GetFloat() : 0.0f;
}

bool ArgListValue::GetBool(uint32_t index) const
{
    const ArgValue* element = ElementAt(index);
    return element ? element->GetBool() : false;
}

VString ArgListValue::GetString(uint32_t index) const
{
    const ArgValue* element = ElementAt(index);
    return element ? element->GetString() : VString();
}

ArgValue* CreateArgValue(uint32_t flags, const char* text)
{
    if (!text)
        return nullptr;
    // Exactly one type bit must be set: a combination such as 0x30 matches no case and gives null
    // without a message.
    switch (flags & 0xF0)
    {
    case 0x10:
        return new ArgBoolValue(text);
    case 0x80:
        return new ArgStringValue(text);
    case 0x20:
    {
        const char* end = text;
        int32_t value = ParseDecimalInt(text, &end);
        // The end must be the terminator. "12ab" stops at 'a' and is refused; an empty text stops
        // at once, passes and gives 0.
        if (*end)
        {
            PrintError("Cannot convert \"%s\" to integer", PrintableText(text).ToCStr());
            return nullptr;
        }
        return new ArgIntValue(value);
    }
    case 0x40:
    {
        const char* end = text;
        double value = VString::StringToDouble(text, &end);
        if (*end)
        {
            PrintError("Cannot convert \"%s\" to float", PrintableText(text).ToCStr());
            return nullptr;
        }
        return new ArgFloatValue(ToFloat(value));
    }
    default:
        return nullptr;
    }
}

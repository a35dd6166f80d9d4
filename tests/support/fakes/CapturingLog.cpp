/*
 * Formats each message at once and appends it to a list that the queries scan from the start, in
 * logging order.
 */
#include "tests/support/fakes/CapturingLog.h"

void CapturingLog::LogMessageVarg(uint32_t messageType, const char* format, va_list args)
{
    char buffer[kMessageBufferSize];
    FormatMessage(buffer, format, args);
    entries.push_back({messageType, buffer});
}

std::string CapturingLog::Text(uint32_t type) const
{
    std::string out;
    for (const Entry& e : entries)
        if (type == 0 || e.type == type)
            out += e.text;
    return out;
}

bool CapturingLog::Has(uint32_t type, const std::string& part) const
{
    for (const Entry& e : entries)
        if (e.type == type && e.text.find(part) != std::string::npos)
            return true;
    return false;
}

size_t CapturingLog::Count(uint32_t type) const
{
    size_t n = 0;
    // Adds the comparison as 0 or 1; unlike in Text, type 0 matches only messages logged as 0.
    for (const Entry& e : entries)
        n += e.type == type;
    return n;
}

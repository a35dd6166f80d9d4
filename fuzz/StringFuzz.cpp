// Fuzzes the UTF-8 decoder, the 16-bit conversions, the character tables and the
// text-to-double conversion. The decoder must never pass the NUL and its counts must
// agree with each other; the number reader is checked against the C library's reader
// in the "C" locale wherever both stop at the same place.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "kernel/text/VString.h"
#include "kernel/text/VUTF8.h"
#include "kernel/text/VUnicode.h"

namespace
{
void FuzzDecoder(const std::string& text)
{
    const char* const start = text.c_str();
    const size_t length = strlen(start);

    size_t count = 0;
    const char* cursor = start;
    for (;;)
    {
        const char* before = cursor;
        const uint32_t c = VUTF8::NextChar(&cursor);
        FuzzCheck(cursor >= before && static_cast<size_t>(cursor - start) <= length);
        if (c == 0)
            break;
        FuzzCheck(cursor > before);
        FuzzCheck(c <= 0x7FFFFFFF);
        FuzzCheck(VUnicode::ToUpper(c) <= 0x7FFFFFFF && VUnicode::ToLower(c) <= 0x7FFFFFFF);
        (void)VUnicode::IsSpace(c);
        ++count;
        FuzzCheck(VUTF8::GetByteOffset(static_cast<ptrdiff_t>(count), start) == static_cast<size_t>(cursor - start));
    }
    const size_t consumed = static_cast<size_t>(cursor - start);
    FuzzCheck(VUTF8::GetCharCount(start) == count);
    FuzzCheck(VUTF8::GetCharCount(start, static_cast<ptrdiff_t>(consumed)) == count);
    (void)VUnicode::IsAllSpace(start, static_cast<ptrdiff_t>(length));

    // A character takes one unit, or two for a surrogate pair.
    const size_t units = VUTF8::GetWideLength(start);
    FuzzCheck(units >= count && units <= 2 * count);
    std::vector<char16_t> wide(units + 1);
    FuzzCheck(VUTF8::DecodeToWide(wide.data(), start) == units);
    FuzzCheck(wide[units] == 0);

    // Decoded units hold no lone surrogates, only whole pairs, so encoding and decoding
    // again is lossless.
    const size_t encodedSize = VUTF8::GetEncodedLengthOfWide(wide.data());
    std::vector<char> encoded(encodedSize + 1);
    VUTF8::EncodeWide(encoded.data(), wide.data());
    FuzzCheck(strlen(encoded.data()) == encodedSize);
    std::vector<char16_t> again(units + 1);
    FuzzCheck(VUTF8::DecodeToWide(again.data(), encoded.data()) == units);
    FuzzCheck(memcmp(again.data(), wide.data(), (units + 1) * sizeof(char16_t)) == 0);
}

void FuzzNumber(const std::string& text)
{
    const char* const start = text.c_str();
    const char* end = nullptr;
    const double value = VString::StringToDouble(start, &end);
    FuzzCheck(end >= start && end <= start + strlen(start));

    char* libraryEnd = nullptr;
    const double libraryValue = strtod(start, &libraryEnd);
    // The library reads more forms (hexadecimal, inf, nan), never fewer.
    FuzzCheck(end <= libraryEnd);
    if (end == libraryEnd)
        FuzzCheck(memcmp(&value, &libraryValue, sizeof value) == 0);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    FuzzDecoder(text);
    FuzzNumber(text);
    return 0;
}

#pragma once

#include <cstddef>
#include <cstdint>

// The number texts of the script machine.
//
// VAS_StringToNumber reads a script's number text: "0x" / "0X" hexadecimal and octal
// (a leading 0 followed only by the digits 0 to 7, after an optional sign) as 32-bit
// integers that saturate at 0xFFFFFFFF and are then taken as signed (so "0xFFFFFFFF" is
// -1), everything else as decimal with '.' as the decimal point whatever the locale.
// True when the whole text was used; the empty text, a lone sign, trailing blanks and
// "Infinity" / "NaN" fail.
bool VAS_StringToNumber(const char* text, double* out);

// The script text of a double, written into the buffer; returns the text's start, which
// need not be the buffer's start. Mode above 0 is a radix (10, or 2, 8 and 16 for the
// truncated 32-bit value); mode below 0 asks for -mode significant digits ("%.1g" to
// "%.14g"). NaN and the infinities print as "NaN", "Infinity" and "-Infinity"; a value
// equal to its 32-bit truncation prints as an integer (-0 as "0"); exponents have three
// digits ("1e+021"). 32 bytes always suffice.
const char* VAS_NumberToString(double value, char* buffer, size_t size, int mode);
// Signed decimal text, written backwards from the buffer's end; returns its start.
const char* VAS_IntToString(int32_t value, char* buffer, size_t size);
// Radix 2, 8 or 16 of the value's 32 bits taken as unsigned; other radixes decimal.
const char* VAS_IntToStringRadix(int32_t value, char* buffer, size_t size, int radix);

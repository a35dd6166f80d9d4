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

// Whether a movie of this SWF version computes as the SWF 4 format defined it: versions
// 1 to 4 (0 is no movie's version and takes the later rules).
inline bool VAS_IsSwf4Version(uint8_t version)
{
    return uint8_t(version - 1) < 4;
}

// Number text as a movie of SWF 4 or older reads it in every numeric action: the
// decimal number the text begins with (after white space, an optional sign, digits, a
// point and an exponent, as far as they read), or 0 when it begins with none. That
// format's values are texts (text fields, variables files), so "12abc" is 12 and "abc"
// is 0; it knows no hexadecimal or octal forms ("0x10" is 0, "010" is 10) and never
// gives NaN.
double VAS_Swf4StringToNumber(const char* text);

// The script text of a double, written into the buffer; returns the text's start, which
// need not be the buffer's start. Mode above 0 is a radix: 10, or any other for the
// value truncated to 32 bits (2, 8 and 16 print in that radix, the rest in decimal).
// Mode below 0 asks for -mode significant digits, 1 to 14 (fewer than -14 give 14); mode
// 0 prints like radix 10. NaN and the infinities print as "NaN", "Infinity" and
// "-Infinity" whatever the mode; a value equal to its 32-bit truncation prints as an
// integer (-0 as "0"); other values print as "%.14g" would in the C locale (or with the
// asked digits) but with an exponent of at least three digits ("1e+021", "1e-007").
// The text never depends on the process locale. It is cut to size - 1 bytes; 32 bytes
// always hold it whole.
const char* VAS_NumberToString(double value, char* buffer, size_t size, int mode);
// Signed decimal text, written backwards from the buffer's end; returns its start. At
// most size - 1 characters: a short buffer keeps the lowest digits.
const char* VAS_IntToString(int32_t value, char* buffer, size_t size);
// Radix 2, 8 or 16 of the value's 32 bits taken as unsigned, without leading zeros;
// every other radix gives VAS_IntToString.
const char* VAS_IntToStringRadix(int32_t value, char* buffer, size_t size, int radix);

// The value truncated toward zero when that fits in 32 bits; NaN, the infinities and
// values out of range give the most negative integer (never an undefined cast).
int32_t VAS_TruncateToInt32(double value);

// The special numbers of the machine and the Number class.
// The quiet NaN with the bit pattern 0xFFF8000000000000.
double VAS_NaN();
double VAS_PositiveInfinity();
double VAS_NegativeInfinity();
// 2^-1022, the smallest normal double (not the smallest denormal).
double VAS_MinValue();
double VAS_MaxValue();

#pragma once

#include <cstdarg>
#include <cstddef>

#include "kernel/text/VMessageFormatter.h"

// The bounded formatted print of the system: the C conversions, writing at most size - 1
// characters and a NUL. Returns the character count, or -1 when the text was cut (or
// the size is 0, when nothing, not even the NUL, can be stored). Exponents have at least
// three digits ("%e" of 1.5 is "1.500000e+000"), as every text of the system expects.
// "%n" is refused: its pointer is taken from the list and nothing is stored through it.
int VSPrintF(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int VVSPrintF(char* buffer, size_t size, const char* format, va_list args) __attribute__((format(printf, 3, 0)));

// printf-style formatting through the formatter of messages, with typed arguments:
// integers are taken at their real width (a 64-bit argument of "%d" or "%x" prints all
// its bits), so no size prefix is needed; 'h', 'l' and 'I' are accepted and skipped.
//
//   d i        signed integer, base 10        u      unsigned, base 10
//   x X        unsigned, base 16              o      unsigned, base 8
//   p          the pointer's value, base 16 lower case, no prefix
//   f e E g G  double (fixed, exponent, general)
//   s          a text (its options are ignored)
//   n          refused: takes its argument and writes nothing
//
// The characters between '%' and the conversion are the formatter's options, so
// "%08.3f" and "%-5d" work as in printf. "%%" is one '%', and a '%' at the end is
// itself; a '%' without a conversion character after it drops the rest of the format.
// A conversion without an argument, or with one of an unfitting kind (a text for "%d"),
// renders nothing; integers and doubles convert into each other. Returns the total text
// length (for a character array, before it was cut).
template <class... Args>
size_t VFormatString(const VFormatSink& sink, const char* format, const Args&... args)
{
    const VFormatArg list[] = {VFormatArg(args)..., VFormatArg()};
    return VFormatStringList(sink, format, list, sizeof...(Args));
}
size_t VFormatStringList(const VFormatSink& sink, const char* format, const VFormatArg* args, size_t count);

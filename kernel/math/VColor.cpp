/*
 * Writes a colour as diagnostic text, red first and alpha last, although alpha is the packed
 * word's top byte.
 */
#include "kernel/math/VColor.h"

#include "kernel/text/VMessageFormatter.h"

size_t VColor::Format(char* buffer, size_t size) const
{
    return VMessageFormatter::Format(VFormatSink(buffer, size), "RGBA: {0} {1} {2} {3}\n", static_cast<int32_t>(Red()),
                                     static_cast<int32_t>(Green()), static_cast<int32_t>(Blue()),
                                     static_cast<int32_t>(Alpha()));
}

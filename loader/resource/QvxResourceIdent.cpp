/*
 * Turns a resource id into its short text form, a type letter followed by the index in
 * hexadecimal: id 0x5001A has type 5 and index 0x1A and gives "G1A".
 */
#include "loader/resource/QvxResourceIdent.h"

#include "kernel/text/VMessageFormatter.h"

char QvxResourceIdent::TypeLetter() const
{
    switch (GetType())
    {
    case kTypeGradient:
        return 'G';
    case kTypeExporter:
    case kTypeBound:
        return 'F';
    default:
        return 'I';
    }
}

size_t QvxResourceIdent::FormatText(char* buffer, size_t bufferSize, char letter) const
{
    if (!buffer || bufferSize == 0)
        return 0;
    buffer[0] = '\0';
    if (bufferSize < 2)
        return 0;
    buffer[0] = letter ? letter : TypeLetter();
    size_t digits = VMessageFormatter::Format(VFormatSink(buffer + 1, bufferSize - 1), "{0:X}", Index());
    // Room is kept for the letter and the NUL, so a 4-byte buffer counts at most 2 digits.
    if (digits > bufferSize - 2)
        digits = bufferSize - 2;
    return 1 + digits;
}

VString QvxResourceIdent::ToText(char letter) const
{
    // The longest text is a letter and four digits, as the index ends at FFFF.
    char text[16];
    size_t length = FormatText(text, sizeof text, letter);
    return VString(text, ptrdiff_t(length));
}

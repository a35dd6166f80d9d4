/*
 * Scans the text once and returns a copy as it is when it holds no control characters, and
 * otherwise builds a new text with each of them escaped.
 */
#include "tool/run/PrintableText.h"

#include "kernel/containers/VArray.h"

VString PrintableText(const char* text)
{
    if (!text)
        return VString();
    bool clean = true;
    for (const char* p = text; *p && clean; ++p)
        clean = !(static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F);
    if (clean)
        return VString(text);
    static const char kHex[] = "0123456789ABCDEF";
    VArray<char> out;
    for (const char* p = text; *p; ++p)
    {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F)
        {
            // A newline, 0x0A, gives digits 0 and 10 and comes out as the four characters \x0A.
            const char escaped[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
            for (char e : escaped)
                out.PushBack(e);
        }
        else
            out.PushBack(char(c));
    }
    return VString(out.Data(), out.Size());
}

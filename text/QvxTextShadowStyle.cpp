#include "text/QvxTextShadowStyle.h"

#include <cfloat>
#include <cstring>
#include <limits>

#include "script/vm/values/VASNumberText.h"

namespace
{
// Reads one number part that ends at `stop`: its text must be at most
// QvxTextShadowStyle::kMaxPartLength characters (UTF-8 sequences count once) and hold no
// blank. On success `*cursor` is left on the stop character.
bool ReadPart(const char** cursor, char stop, double* out)
{
    const char* p = *cursor;
    const char* start = p;
    uint32_t characters = 0;
    while (*p && *p != stop)
    {
        const unsigned char b = static_cast<unsigned char>(*p);
        if (b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == '\f' || b == '\v')
            return false;
        if ((b & 0xC0) != 0x80 && ++characters > QvxTextShadowStyle::kMaxPartLength)
            return false;
        ++p;
    }
    if (*p != stop)
        return false;
    // 23 characters of at most four bytes each.
    char text[QvxTextShadowStyle::kMaxPartLength * 4 + 1];
    const size_t length = size_t(p - start);
    if (length >= sizeof(text))
        return false;
    std::memcpy(text, start, length);
    text[length] = 0;
    double value = 0.0;
    // A part that is no number reads as NaN, as the script's own conversion gives it.
    if (!VAS_StringToNumber(text, &value))
        value = VAS_NaN();
    *out = value;
    *cursor = p;
    return true;
}
// Pixels to twips in single precision; values past its range become infinities.
float ToTwips(double pixels)
{
    const double twips = pixels * 20.0;
    if (twips > double(FLT_MAX))
        return std::numeric_limits<float>::infinity();
    if (twips < -double(FLT_MAX))
        return -std::numeric_limits<float>::infinity();
    return float(twips);
}
} // namespace

bool QvxTextShadowStyle::Read(const char* text)
{
    m_shadow.Clear();
    m_textPasses.Clear();
    VArray<Offset>* selected = nullptr;
    const char* p = text ? text : "";
    while (*p)
    {
        const char c = *p;
        if (c == 's' || c == 'S')
        {
            selected = &m_shadow;
            ++p;
            continue;
        }
        if (c == 't' || c == 'T')
        {
            selected = &m_textPasses;
            ++p;
            continue;
        }
        if (c != '{' || !selected)
            return false;
        ++p;
        double x = 0.0, y = 0.0;
        if (!ReadPart(&p, ',', &x))
            return false;
        ++p;
        if (!ReadPart(&p, '}', &y))
            return false;
        ++p;
        if (!selected->PushBack(Offset{ToTwips(x), ToTwips(y)}))
            return false;
    }
    return true;
}

bool QvxTextShadowStyle::Parse(const char* text)
{
    if (Read(text))
    {
        if (text && *text)
            m_text = text;
        return true;
    }
    // The last accepted text parsed once; it parses again.
    const VString previous = m_text;
    Read(previous.ToCStr());
    return false;
}

/*
 * Holds two printf-like formatters that share no state. VVSPrintF walks a format with C variable
 * arguments, rebuilds a directive for each conversion it knows and lets the C library print it
 * into a PrintOut, which keeps counting after the buffer is full; the e and g conversions get
 * their exponent widened and their padding done here. VFormatStringList walks a format with typed
 * arguments instead, turns literal text and conversions into pieces of a VMessageFormatter, and
 * must finish that formatter before it reads the length.
 */
#include "kernel/text/VFormatString.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "kernel/heap/VMemoryHeap.h"

namespace
{
// The destination of VSPrintF: bytes go in while there is room for them and the NUL;
// the length counts everything.
struct PrintOut
{
    char* buffer;
    size_t size;
    // Grows past size when the text is cut, which is how FinishPrint can tell.
    size_t length = 0;

    // Where the next byte goes and how many bytes fit there with the NUL; null when the
    // buffer is full.
    char* Place(size_t* room) const
    {
        // One byte stays reserved for the NUL: with size 8, a length of 7 is already full. Testing
        // size 0 first keeps size - 1 from wrapping around.
        if (size == 0 || length >= size - 1)
        {
            *room = 0;
            return nullptr;
        }
        *room = size - length;
        return buffer + length;
    }

    void Put(const char* text, size_t n)
    {
        size_t room;
        // The room includes the NUL, so at most room - 1 bytes are copied: size 8 and length 5
        // leave a room of 3 and take 2 bytes.
        if (char* place = Place(&room))
            std::memcpy(place, text, n < room - 1 ? n : room - 1);
        length += n;
    }

    void PutRepeat(char c, size_t n)
    {
        size_t room;
        if (char* place = Place(&room))
            std::memset(place, c, n < room - 1 ? n : room - 1);
        length += n;
    }
};

// One conversion printed by the C library straight into the destination.
template <class T>
void PutConverted(PrintOut& out, const char* directive, T value)
{
    size_t room;
    char* place = out.Place(&room);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // With a full buffer this passes a null pointer and size 0, which snprintf accepts while still
    // returning the full length. The NUL it writes otherwise is overwritten by the next piece.
    int n = std::snprintf(place, room, directive, value);
#pragma GCC diagnostic pop
    // A negative result is a conversion error and adds nothing to the length.
    if (n > 0)
        out.length += static_cast<size_t>(n);
}

// Widens the exponent of a printed floating-point text to at least three digits.
// `text` has room for two more bytes; returns the new length.
size_t WidenExponent(char* text, size_t length)
{
    char* e = nullptr;
    for (size_t i = length; i-- > 0;)
    {
        if (text[i] == 'e' || text[i] == 'E')
        {
            e = text + i;
            break;
        }
    }
    // The sign must follow the letter, otherwise this is no exponent. Texts such as "inf" or a %g
    // result without an exponent come back unchanged.
    if (!e || e + 1 >= text + length || (e[1] != '+' && e[1] != '-'))
        return length;
    char* digits = e + 2;
    size_t count = static_cast<size_t>(text + length - digits);
    if (count >= 3)
        return length;
    // "1.5e+07" has two exponent digits, so one zero goes in and the text becomes "1.5e+007", its
    // length going from 7 to 8.
    size_t extra = 3 - count;
    // The ranges overlap, hence memmove. The NUL is not moved along, so callers must go by the
    // returned length.
    std::memmove(digits + extra, digits, count);
    std::memset(digits, '0', extra);
    return length + extra;
}

// One conversion as read from the format. A width or precision of -1 means it was not given, which
// differs from 0: "%.0e" prints no decimals while "%e" prints six.
struct ConversionFields
{
    // Holds the first eight flags; further ones are dropped here, but left and zero still take
    // note of them.
    char flags[8] = {};
    size_t flagCount = 0;
    bool left = false;
    bool zero = false;
    int width = -1;
    int precision = -1;
    char length[3] = {};  // "", "h", "hh", "l", "ll", "L", "j", "z", "t"
};

// Builds "%<flags><width>.<precision><length><conversion>" into `directive`.
void BuildDirective(char* directive, size_t directiveSize, const ConversionFields& c, bool withWidth, const char* length,
               char conversion)
{
    size_t n = 0;
    directive[n++] = '%';
    for (size_t i = 0; i < c.flagCount; ++i)
    {
        char f = c.flags[i];
        // These two flags matter only for padding, which PutFloat does itself when it asks for a
        // directive without width.
        if (!withWidth && (f == '-' || f == '0'))
            continue;
        directive[n++] = f;
    }
    // The longest directive has 8 flags, two ten-digit numbers and a one-letter length, 33 bytes
    // with the NUL, so the callers' 64 bytes hold it.
    if (withWidth && c.width >= 0)
        n += static_cast<size_t>(std::snprintf(directive + n, directiveSize - n, "%d", c.width));
    if (c.precision >= 0)
        n += static_cast<size_t>(std::snprintf(directive + n, directiveSize - n, ".%d", c.precision));
    for (const char* l = length; *l; ++l)
        directive[n++] = *l;
    directive[n++] = conversion;
    directive[n] = 0;
}

// A floating-point conversion with the exponent widened to three digits and the width
// applied afterwards.
template <class T>
void PutFloat(PrintOut& out, const ConversionFields& c, const char* length, char conversion, T value)
{
    char directive[64];
    BuildDirective(directive, sizeof directive, c, false, length, conversion);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The first pass only measures. The width is left out because widening the exponent changes
    // the length: "%10.1e" of 2.5 gives "2.5e+000", 8 characters, and then needs 2 spaces, not 3.
    int n = std::snprintf(nullptr, 0, directive, value);
    if (n < 0)
        return;
    char local[512];
    char* text = local;
    // Room for the NUL and for the two bytes WidenExponent may add.
    size_t need = static_cast<size_t>(n) + 3;
    if (need > sizeof local)
    {
        text = VMemory::GlobalHeap ? static_cast<char*>(VMemory::GlobalHeap->Alloc(need, &VAllocInfo::General)) : nullptr;
        if (!text)
        {
            // Without memory for the text it is printed as the C library gives it.
            BuildDirective(directive, sizeof directive, c, true, length, conversion);
            PutConverted(out, directive, value);
            return;
        }
    }
    std::snprintf(text, need, directive, value);
#pragma GCC diagnostic pop
    size_t size = WidenExponent(text, static_cast<size_t>(n));

    size_t width = c.width > 0 ? static_cast<size_t>(c.width) : 0;
    size_t pad = width > size ? width - size : 0;
    // Tested before the zero flag, because '-' overrides '0'.
    if (c.left)
    {
        out.Put(text, size);
        out.PutRepeat(' ', pad);
    }
    else if (c.zero && std::isfinite(static_cast<double>(value)))
    {
        // Zeros belong between the sign and the digits: "%010.1e" of -2.5 gives "-02.5e+000".
        // Infinities and NaN never get here and are padded with spaces.
        size_t sign = (size > 0 && (text[0] == '+' || text[0] == '-' || text[0] == ' ')) ? 1 : 0;
        out.Put(text, sign);
        out.PutRepeat('0', pad);
        out.Put(text + sign, size - sign);
    }
    else
    {
        out.PutRepeat(' ', pad);
        out.Put(text, size);
    }
    // Only a long text came from the heap; the usual one lives in the local array.
    if (text != local)
        VMemory::GlobalHeap->Free(text);
}

bool IsPrintFlag(char c)
{
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || c == '\'';
}

// Reads the flags, width, precision and length of a conversion from `p` (just after the
// '%'), taking '*' values from the arguments; answers where the conversion letter is.
const char* ReadConversionFields(const char* p, ConversionFields& c, va_list* args)
{
    while (IsPrintFlag(*p))
    {
        if (c.flagCount < sizeof c.flags)
            c.flags[c.flagCount++] = *p;
        c.left |= *p == '-';
        c.zero |= *p == '0';
        ++p;
    }
    if (*p == '*')
    {
        int w = va_arg(*args, int);
        // A negative '*' width means left-justified with the absolute value, so -5 acts like "-5"
        // in the format. INT_MIN has no positive counterpart and becomes INT_MAX.
        if (w < 0)
        {
            c.left = true;
            if (c.flagCount < sizeof c.flags)
                c.flags[c.flagCount++] = '-';
            w = w == INT_MIN ? INT_MAX : -w;
        }
        c.width = w;
        ++p;
    }
    else
    {
        for (; *p >= '0' && *p <= '9'; ++p)
        {
            int w = c.width < 0 ? 0 : c.width;
            // Stops before the multiplication could overflow int; once at INT_MAX, further digits
            // leave it there.
            c.width = w > (INT_MAX - 9) / 10 ? INT_MAX : w * 10 + (*p - '0');
        }
    }
    if (*p == '.')
    {
        ++p;
        // A '.' with no digits after it means precision 0, not an absent one.
        c.precision = 0;
        if (*p == '*')
        {
            int prec = va_arg(*args, int);
            // A negative '*' precision counts as not given, as in C.
            c.precision = prec < 0 ? -1 : prec;
            ++p;
        }
        else
        {
            for (; *p >= '0' && *p <= '9'; ++p)
                c.precision = c.precision > (INT_MAX - 9) / 10 ? INT_MAX : c.precision * 10 + (*p - '0');
        }
    }
    // At most two letters are taken, so the third byte of the array stays NUL. A pair that
    // LengthModifier doesn't know, such as "hz", sets none of its fields, and the argument is then
    // read as a plain int or unsigned.
    size_t lengthCount = 0;
    while (lengthCount < 2 && (*p == 'h' || *p == 'l' || *p == 'L' || *p == 'j' || *p == 'z' || *p == 't' || *p == 'q'))
        c.length[lengthCount++] = *p++;
    return p;
}

// The length modifier of a conversion, decoded.
struct LengthModifier
{
    explicit LengthModifier(const char* len)
        : hh(std::strcmp(len, "hh") == 0), h(std::strcmp(len, "h") == 0), l(std::strcmp(len, "l") == 0),
          ll(std::strcmp(len, "ll") == 0 || std::strcmp(len, "q") == 0), j(std::strcmp(len, "j") == 0),
          z(std::strcmp(len, "z") == 0), t(std::strcmp(len, "t") == 0), longDouble(std::strcmp(len, "L") == 0)
    {
    }
    bool hh, h, l, ll, j, z, t, longDouble;
};

// The argument of a signed integer conversion, as wide as its length modifier says.
intmax_t SignedArgument(const LengthModifier& m, va_list* args)
{
    // Variable arguments narrower than int arrive promoted to int, so they are read as int and
    // then cut down: "%hhd" of 300 prints 44.
    if (m.hh)
        return static_cast<signed char>(va_arg(*args, int));
    if (m.h)
        return static_cast<short>(va_arg(*args, int));
    if (m.l)
        return va_arg(*args, long);
    if (m.ll)
        return va_arg(*args, long long);
    if (m.j)
        return va_arg(*args, intmax_t);
    if (m.z || m.t)
        return va_arg(*args, ptrdiff_t);
    return va_arg(*args, int);
}

// The argument of an unsigned integer conversion, as wide as its length modifier says.
uintmax_t UnsignedArgument(const LengthModifier& m, va_list* args)
{
    // Read as unsigned and then cut down: "%hhu" of -1 prints 255.
    if (m.hh)
        return static_cast<unsigned char>(va_arg(*args, unsigned));
    if (m.h)
        return static_cast<unsigned short>(va_arg(*args, unsigned));
    if (m.l)
        return va_arg(*args, unsigned long);
    if (m.ll)
        return va_arg(*args, unsigned long long);
    if (m.j)
        return va_arg(*args, uintmax_t);
    if (m.z || m.t)
        return va_arg(*args, size_t);
    return va_arg(*args, unsigned);
}

// Prints one conversion, taking its argument; false when the letter is no conversion
// (it then takes no argument).
bool PutConversion(PrintOut& out, const ConversionFields& c, char conversion, va_list* args)
{
    const LengthModifier m(c.length);
    char directive[64];
    switch (conversion)
    {
    case 'd':
    case 'i':
    {
        intmax_t v = SignedArgument(m, args);
        // The value is already widened to intmax_t, so the directive uses "j" whatever length the
        // format gave.
        BuildDirective(directive, sizeof directive, c, true, "j", conversion);
        PutConverted(out, directive, v);
        return true;
    }
    case 'u':
    case 'o':
    case 'x':
    case 'X':
    {
        uintmax_t v = UnsignedArgument(m, args);
        // "j" matches the uintmax_t that UnsignedArgument returned, not the length in the format.
        BuildDirective(directive, sizeof directive, c, true, "j", conversion);
        PutConverted(out, directive, v);
        return true;
    }
    case 'c':
        if (m.l)
        {
            BuildDirective(directive, sizeof directive, c, true, "l", 'c');
            PutConverted(out, directive, va_arg(*args, wint_t));
        }
        else
        {
            BuildDirective(directive, sizeof directive, c, true, "", 'c');
            PutConverted(out, directive, va_arg(*args, int));
        }
        return true;
    case 's':
        if (m.l)
        {
            BuildDirective(directive, sizeof directive, c, true, "l", 's');
            PutConverted(out, directive, va_arg(*args, const wchar_t*));
        }
        else
        {
            BuildDirective(directive, sizeof directive, c, true, "", 's');
            PutConverted(out, directive, va_arg(*args, const char*));
        }
        return true;
    case 'p':
        BuildDirective(directive, sizeof directive, c, true, "", 'p');
        PutConverted(out, directive, va_arg(*args, void*));
        return true;
    // The pointer is still taken, so that later conversions read their own arguments.
    case 'n':
        // Storing through a pointer taken from a format is refused.
        (void)va_arg(*args, void*);
        return true;
    case 'e':
    case 'E':
    case 'g':
    case 'G':
        if (m.longDouble)
            PutFloat(out, c, "L", conversion, va_arg(*args, long double));
        else
            PutFloat(out, c, "", conversion, va_arg(*args, double));
        return true;
    // These skip PutFloat: f prints no exponent, and a marks its exponent with 'p' while 'e' can
    // be one of its hexadecimal digits, which WidenExponent could misread.
    case 'f':
    case 'F':
    case 'a':
    case 'A':
        if (m.longDouble)
        {
            BuildDirective(directive, sizeof directive, c, true, "L", conversion);
            PutConverted(out, directive, va_arg(*args, long double));
        }
        else
        {
            BuildDirective(directive, sizeof directive, c, true, "", conversion);
            PutConverted(out, directive, va_arg(*args, double));
        }
        return true;
    default:
        return false;
    }
}

// Ends the text with its NUL; the length, or -1 when the text was cut or is too long
// to count.
int FinishPrint(char* buffer, size_t size, const PrintOut& out)
{
    if (size == 0)
        return -1;
    // A cut text ends in the last byte: size 8 with a length of 10 puts the NUL at index 7 and
    // then answers -1. A length of 7 just fits.
    buffer[out.length < size - 1 ? out.length : size - 1] = 0;
    if (out.length > size - 1 || out.length > static_cast<size_t>(INT_MAX))
        return -1;
    return static_cast<int>(out.length);
}
}

int VVSPrintF(char* buffer, size_t size, const char* format, va_list args)
{
    // The helpers take the arguments through a pointer, which only a copy allows portably.
    va_list ap;
    va_copy(ap, args);
    PrintOut out{buffer, size};
    // A null format prints as an empty text.
    const char* p = format ? format : "";
    while (*p)
    {
        if (*p != '%')
        {
            // Text up to the next '%' goes out in one piece.
            const char* next = std::strchr(p, '%');
            size_t n = next ? static_cast<size_t>(next - p) : std::strlen(p);
            out.Put(p, n);
            p += n;
            continue;
        }
        // Remembers the '%' so that an unknown or unfinished conversion can be printed as it was
        // written.
        const char* start = p++;
        if (*p == '%')
        {
            out.Put("%", 1);
            ++p;
            continue;
        }
        ConversionFields c;
        p = ReadConversionFields(p, c, &ap);
        const char conversion = *p;
        // The format ended inside a conversion: "100%" keeps its '%', and "%5" prints as "%5".
        if (!conversion)
        {
            out.Put(start, static_cast<size_t>(p - start));
            break;
        }
        // Steps past the letter first, so that the fallback below includes it: "%k!" prints "%k",
        // and the '!' follows as ordinary text.
        ++p;
        // Not a conversion: the characters stand for themselves.
        if (!PutConversion(out, c, conversion, &ap))
            out.Put(start, static_cast<size_t>(p - start));
    }
    va_end(ap);
    return FinishPrint(buffer, size, out);
}

int VSPrintF(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = VVSPrintF(buffer, size, format, args);
    va_end(args);
    return n;
}

// ---------------------------------------------------------------------------------------

namespace
{
// strchr also finds the terminating NUL, so a NUL would pass as a conversion; callers must test
// for the end of the text first.
bool IsConversion(char c)
{
    return std::strchr("diuxXopnfeEgGs", c) != nullptr;
}

bool IsSizePrefix(char c)
{
    return c == 'h' || c == 'l' || c == 'I';
}

// The argument as an integer, when it has a numeric value.
bool IntegerOf(const VFormatArg& arg, uint64_t* bits, bool* is64Bit)
{
    switch (arg.kind)
    {
    case VFormatArg::kSigned:
    case VFormatArg::kUnsigned:
    case VFormatArg::kPointer:
        *bits = arg.bits;
        *is64Bit = arg.is64Bit;
        return true;
    case VFormatArg::kBool:
        *bits = arg.truth ? 1 : 0;
        *is64Bit = false;
        return true;
    case VFormatArg::kDouble:
    {
        // Towards zero, held to the 64-bit range; NaN gives 0.
        double v = std::trunc(arg.real);
        int64_t i = 0;
        // As a double this limit rounds up to 2 to the power 63, the first value that no longer
        // fits, hence >= and not >. NaN fails all three comparisons and leaves i at 0.
        if (v >= 9223372036854775807.0)
            i = INT64_MAX;
        else if (v <= -9223372036854775808.0)
            i = INT64_MIN;
        else if (v == v)
            i = static_cast<int64_t>(v);
        *bits = static_cast<uint64_t>(i);
        *is64Bit = true;
        return true;
    }
    // Text and custom arguments have no numeric value.
    default:
        return false;
    }
}

bool DoubleOf(const VFormatArg& arg, double* value)
{
    switch (arg.kind)
    {
    case VFormatArg::kDouble:
        *value = arg.real;
        return true;
    // The same bits depend on the kind: with all 64 set, a signed argument gives -1 and an
    // unsigned one about 1.8e19.
    case VFormatArg::kSigned:
        *value = static_cast<double>(static_cast<int64_t>(arg.bits));
        return true;
    case VFormatArg::kUnsigned:
    case VFormatArg::kPointer:
        *value = static_cast<double>(arg.bits);
        return true;
    case VFormatArg::kBool:
        *value = arg.truth ? 1.0 : 0.0;
        return true;
    default:
        return false;
    }
}

// Chooses a formatter by the conversion letter and then by the kind of the argument. The result is
// null when the argument is missing, its kind doesn't suit the letter, the letter is 'n' or
// NewFormatter gives null; the caller then adds no piece for that conversion.
VFormatter* MakeConversion(VMessageFormatter& parent, char conversion, const VFormatArg* arg)
{
    if (!arg)
        return nullptr;
    uint64_t bits = 0;
    bool is64Bit = false;
    double real = 0;
    switch (conversion)
    {
    case 'd':
    case 'i':
        if (!IntegerOf(*arg, &bits, &is64Bit))
            return nullptr;
        return parent.NewFormatter<VIntegerFormatter>(&parent, bits, true, is64Bit);
    case 'u':
    case 'x':
    case 'X':
    case 'o':
    case 'p':
    {
        if (!IntegerOf(*arg, &bits, &is64Bit))
            return nullptr;
        VIntegerFormatter* f = parent.NewFormatter<VIntegerFormatter>(&parent, bits, false, is64Bit);
        // 'u' keeps the formatter's own base. 'o' sets 8, the others 16, and 'X' alone asks for
        // capitals, so 'p' prints like 'x'.
        if (f && conversion != 'u')
        {
            f->SetBase(conversion == 'o' ? 8 : 16);
            f->SetUpperCase(conversion == 'X');
        }
        return f;
    }
    case 'f':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    {
        if (!DoubleOf(*arg, &real))
            return nullptr;
        VDoubleFormatter* f = parent.NewFormatter<VDoubleFormatter>(&parent, real);
        if (f)
        {
            // 'f' falls through both tests and keeps the formatter's own style.
            if (conversion == 'e' || conversion == 'E')
                f->SetStyle(VDoubleFormatter::kExponent);
            else if (conversion == 'g' || conversion == 'G')
                f->SetStyle(VDoubleFormatter::kGeneral);
            f->Spec().upperCase = conversion == 'E' || conversion == 'G';
        }
        return f;
    }
    case 's':
        // Here the argument decides the form, not the letter, so a number given to %s is formatted
        // as a number. A pointer has no %s form and gives null.
        switch (arg->kind)
        {
        case VFormatArg::kText:
            return parent.NewFormatter<VStringFormatter>(&parent, VStringRange(arg->text.data, arg->text.size));
        case VFormatArg::kSigned:
            return parent.NewFormatter<VIntegerFormatter>(&parent, arg->bits, true, arg->is64Bit);
        case VFormatArg::kUnsigned:
            return parent.NewFormatter<VIntegerFormatter>(&parent, arg->bits, false, arg->is64Bit);
        case VFormatArg::kDouble:
            return parent.NewFormatter<VDoubleFormatter>(&parent, arg->real);
        case VFormatArg::kBool:
            return parent.NewFormatter<VBoolFormatter>(&parent, arg->truth);
        // A custom argument brings the function that builds its formatter; without one, nothing is
        // printed.
        case VFormatArg::kCustom:
            return arg->custom.make ? arg->custom.make(parent, arg->custom.object) : nullptr;
        default:
            return nullptr;
        }
    default:
        return nullptr;  // 'n'
    }
}
}

size_t VFormatStringList(const VFormatSink& sink, const char* format, const VFormatArg* args, size_t count)
{
    VMessageFormatter formatter(sink);
    // Index of the argument for the next conversion.
    size_t next = 0;
    const char* p = format ? format : "";
    // Start of the literal text not yet handed to the formatter; it runs up to p.
    const char* literal = p;
    while (*p)
    {
        // A '%' as the last character of the format is ordinary text.
        if (*p != '%' || p[1] == 0)
        {
            ++p;
            continue;
        }
        if (p[1] == '%')
        {
            // The piece includes the first '%' and the second is skipped: "5%%" adds "5%".
            formatter.AddLiteralPiece(literal, static_cast<size_t>(p + 1 - literal));
            p += 2;
            literal = p;
            continue;
        }
        formatter.AddLiteralPiece(literal, static_cast<size_t>(p - literal));
        const char* options = p + 1;
        const char* q = options;
        size_t prefixes = 0;
        // Whatever stands before the next conversion letter counts as options. In "%5lld" the
        // options are "5ll", with 2 size prefixes.
        while (*q && !IsConversion(*q))
            prefixes += IsSizePrefix(*q++) ? 1 : 0;
        if (!*q)
        {
            // No conversion letter follows, so the rest is dropped: "ab%5" gives "ab". Moving both
            // pointers to the end leaves the final piece empty.
            literal = p = q;
            break;
        }
        const char conversion = *q;
        // Both pointers move past the conversion before it is tried, so the continue below resumes
        // at the text behind it.
        p = literal = q + 1;

        const VFormatArg* arg = next < count ? &args[next] : nullptr;
        // Counts up even when no formatter results, so a failed conversion uses up its argument
        // and the later ones keep theirs.
        ++next;
        VFormatter* f = MakeConversion(formatter, conversion, arg);
        if (!f)
            continue;
        VStringRange optionText(options, static_cast<size_t>(q - options));
        // Options of %s are ignored, whatever kind of argument it prints.
        if (conversion == 's')
            optionText = VStringRange();
        else if (std::strchr("diuxXopn", conversion))
            optionText.size = optionText.size > prefixes ? optionText.size - prefixes : 0;
        if (!optionText.IsEmpty())
        {
            // Parsing the options may produce another formatter to use instead. The old one is
            // destroyed before its pointer is overwritten, and only the replacement becomes a
            // piece.
            if (VFormatter* replacement = f->ParseOptions(optionText))
            {
                formatter.DestroyFormatter(f);
                f = replacement;
            }
        }
        formatter.AddFormatterPiece(f);
    }
    // The text after the last conversion, or the whole format if it had none.
    formatter.AddLiteralPiece(literal, static_cast<size_t>(p - literal));
    // Comes after the last piece has been added and before the length is read.
    formatter.Finish();
    return formatter.GetResultLength();
}

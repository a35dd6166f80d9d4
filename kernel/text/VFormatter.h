#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kernel/containers/VHashSet.h"
#include "kernel/text/VString.h"

class VMessageFormatter;

// The argument formatters: each turns one argument of a message into text, configured
// by the option text of its field ("{0:08}", "{0:x:#}", "{0:sw:0:none:many}"). Options
// are items parted by ':'; an empty item ends them. A formatter converts once, on the
// first Convert, and keeps its text until it is destroyed.
//
// Formatters made by a VMessageFormatter live in its arena (or its heap) and are
// destroyed with it; the integer and double formatters also work on their own, with a
// null parent, as text sources for a VString.
class VFormatter
{
public:
    explicit VFormatter(VMessageFormatter* parent) : m_parent(parent) {}
    virtual ~VFormatter() = default;
    VFormatter(const VFormatter&) = delete;
    VFormatter& operator=(const VFormatter&) = delete;

    // Applies a field's options. A formatter that turns the field into something else
    // ("sw") returns the formatter that takes its place, made through the parent; the
    // caller then destroys this one. Null: this formatter stays.
    virtual VFormatter* ParseOptions(VStringRange options);

    // Produces the text; calls after the first do nothing.
    void Convert()
    {
        if (!m_converted)
        {
            DoConvert();
            m_converted = true;
        }
    }
    // The produced text as {pointer, byte length}; valid after Convert.
    virtual VStringRange GetText() const = 0;
    virtual size_t GetTextLength() const { return GetText().size; }

    VMessageFormatter* GetParent() const { return m_parent; }

protected:
    virtual void DoConvert() {}

    VMessageFormatter* m_parent;
    bool m_converted = false;
};

// The option state of the integer and double formatters. Width and precision keep their
// low 5 bits (0 to 31): "{0:40}" means width 8.
struct VFormatSpec
{
    uint8_t precision = 1;  // minimum digit count (integers), digits after the point (doubles)
    uint8_t width = 1;      // minimum field width
    char fill = ' ';        // ' ' or '0'
    char separator = 0;     // digit-group separator, 0 = none
    bool plus = false;      // always write a sign
    bool upperCase = true;  // upper-case digits and exponent letters
    bool space = false;     // a space in front of non-negative signed values
    bool left = false;      // left-align in the width
    bool alternate = false; // base prefix (integers), '#' form (doubles)

    // Whether an item is a flag item: it begins with a digit or one of " #+-.".
    static bool IsFlagItem(VStringRange item);
    // Reads a flag item such as "08", "-10", "+.2", "4.4" or "#".
    void ParseFlagItem(VStringRange item);
};

// Reads option items one by one; Next answers false at the end of the text or at an
// empty item, both of which end the options.
class VFormatOptionReader
{
public:
    explicit VFormatOptionReader(VStringRange options) : m_rest(options) {}

    bool Next(VStringRange& item);
    // The text not read yet (after the ':' that followed the last item).
    VStringRange& Rest() { return m_rest; }

    // Item name tests: the first n characters of the item equal the name.
    static bool Begins(VStringRange item, const char* name);

private:
    VStringRange m_rest;
};

// A text argument; the text is referred to, not copied. Options are ignored.
class VStringFormatter : public VFormatter
{
public:
    VStringFormatter(VMessageFormatter* parent, VStringRange text) : VFormatter(parent), m_text(text) {}

    VStringRange GetText() const override { return m_text; }

private:
    VStringRange m_text;
};

// A truth value: "true" / "false", or with "sw:yes:no" the texts given (missing texts
// are empty). Only the first item of the options counts.
class VBoolFormatter : public VFormatter
{
public:
    VBoolFormatter(VMessageFormatter* parent, bool value);

    VFormatter* ParseOptions(VStringRange options) override;
    VStringRange GetText() const override { return m_text; }

private:
    bool m_value;
    VStringRange m_text;
};

// A 32-bit value that picks one of several texts: options after "sw" alternate value and
// text ("0:none:1:one:many"); the first value position that is empty or does not begin
// with a digit holds the default text. A later equal value replaces the earlier text.
// The texts point into the option text.
class VChoiceFormatter : public VFormatter
{
public:
    VChoiceFormatter(VMessageFormatter* parent, uint32_t value) : VFormatter(parent), m_value(value) {}

    // Reads the text that follows the "sw" item.
    VFormatter* ParseOptions(VStringRange options) override;
    VStringRange GetText() const override { return m_text; }

protected:
    void DoConvert() override;

private:
    uint32_t m_value;
    VHashSet<uint32_t, VStringRange> m_choices;
    VStringRange m_default;
    VStringRange m_text;
};

// An integer of 32 or 64 bits, signed or unsigned, in base 2 to 16.
//
// Options: flag items (VFormatSpec), "o" (base 8), "x" (base 16, lower case), "X" (base
// 16), "base:N", "sep:C" (digit groups of three in base 10) and "sw" (a choice on the
// low 32 bits). After "base" and "sep" no further option is read.
//
// The text follows fixed rules that existing messages rely on: hexadecimal and octal
// never carry a sign (-255 in "X" is "FF"); a '0' fill pads to the width without
// counting the '-' ("{0:05}" of -42 is "-00042"); precision 0 with the value 0 gives an
// empty text.
class VIntegerFormatter : public VFormatter, public VTextSource
{
public:
    // Room for 64 binary digits with sign and prefix; the width cannot exceed 31.
    static constexpr size_t kAreaSize = 72;

    VIntegerFormatter(VMessageFormatter* parent, uint64_t bits, bool isSigned, bool is64Bit);
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    VIntegerFormatter(VMessageFormatter* parent, T value)
        : VIntegerFormatter(parent, static_cast<uint64_t>(static_cast<std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>>(value)),
                            std::is_signed_v<T>, sizeof(T) > 4)
    {
    }

    VFormatter* ParseOptions(VStringRange options) override;
    VStringRange GetText() const override { return VStringRange(m_area + m_start, m_length); }

    // Copies the converted text (converting first when needed), at most `size` bytes.
    void CopyOut(char* destination, size_t size) override;

    VFormatSpec& Spec() { return m_spec; }
    void SetBase(unsigned base) { m_base = static_cast<uint8_t>(base & 31); }
    unsigned GetBase() const { return m_base; }
    void SetUpperCase(bool on) { m_spec.upperCase = on; }

protected:
    void DoConvert() override;

private:
    VFormatSpec m_spec;
    uint8_t m_base = 10;
    bool m_signed;
    bool m_empty = false;  // a choice was asked for and could not be made
    uint64_t m_value;      // 32-bit values sign- or zero-extended
    size_t m_start = 0;
    size_t m_length = 0;
    char m_area[kAreaSize];
};

// A floating-point value printed with the runtime's formatted print ("%f", "%e", "%g").
//
// Options: flag items, "e" / "E" (exponent style), "f" (fixed, the default), "g" / "G"
// (general), "sw" (a choice on the nearest integer, halves away from zero) and "sep"
// (accepted, no effect). The text always has '.' as the decimal point and exponents of
// at least three digits ("1.500000e+000").
class VDoubleFormatter : public VFormatter, public VTextSource
{
public:
    enum Style : uint8_t
    {
        kFixed = 0,
        kExponent = 1,
        kGeneral = 2,
    };
    // Holds the longest text: 309 integer digits, sign, point and 31 decimals.
    static constexpr size_t kAreaSize = 348;

    VDoubleFormatter(VMessageFormatter* parent, double value);

    VFormatter* ParseOptions(VStringRange options) override;
    VStringRange GetText() const override { return VStringRange(m_area, m_length); }

    void CopyOut(char* destination, size_t size) override;

    VFormatSpec& Spec() { return m_spec; }
    void SetStyle(Style style) { m_style = style; }

protected:
    void DoConvert() override;

private:
    VFormatSpec m_spec;
    Style m_style = kFixed;
    bool m_empty = false;
    double m_value;
    size_t m_length = 0;
    char m_area[kAreaSize];
};

#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/containers/VArray.h"
#include "kernel/text/VString.h"

// One parsed command-line value. Every value answers every query: a string value reads
// as a number, a number as text, and so on. The index selects an element of a list and
// is ignored by single values; an index past the end of a list answers 0, false or the
// empty text.
class ArgValue : public VRefCounted
{
public:
    virtual int32_t GetInt(uint32_t index = 0) const = 0;
    virtual float GetFloat(uint32_t index = 0) const = 0;
    virtual bool GetBool(uint32_t index = 0) const = 0;
    virtual VString GetString(uint32_t index = 0) const = 0;
    // 1 for a single value, the element count for a list.
    virtual uint32_t ValueCount() const { return 1; }

protected:
    ~ArgValue() override = default;
};

// Text kept as given.
class ArgStringValue : public ArgValue
{
public:
    explicit ArgStringValue(const char* text) : m_text(text) {}

    // The decimal number at the start of the text (0 without one), saturated to 32 bits.
    int32_t GetInt(uint32_t index = 0) const override;
    // The number at the start of the text, read with '.' as the decimal point.
    float GetFloat(uint32_t index = 0) const override;
    // True when the text is not empty.
    bool GetBool(uint32_t index = 0) const override;
    VString GetString(uint32_t index = 0) const override;

private:
    VString m_text;
};

// True only for the exact text "true"; reads back as "true" or "false".
class ArgBoolValue : public ArgValue
{
public:
    explicit ArgBoolValue(const char* text);

    int32_t GetInt(uint32_t index = 0) const override;
    float GetFloat(uint32_t index = 0) const override;
    bool GetBool(uint32_t index = 0) const override;
    VString GetString(uint32_t index = 0) const override;

private:
    bool m_value;
};

class ArgIntValue : public ArgValue
{
public:
    explicit ArgIntValue(int32_t value) : m_value(value) {}

    int32_t GetInt(uint32_t index = 0) const override;
    float GetFloat(uint32_t index = 0) const override;
    bool GetBool(uint32_t index = 0) const override;
    // The value's text as the kernel's message formatter writes it ("{0}").
    VString GetString(uint32_t index = 0) const override;

private:
    int32_t m_value;
};

class ArgFloatValue : public ArgValue
{
public:
    explicit ArgFloatValue(float value) : m_value(value) {}

    // Truncated toward zero, saturated to 32 bits (NaN reads as 0).
    int32_t GetInt(uint32_t index = 0) const override;
    float GetFloat(uint32_t index = 0) const override;
    bool GetBool(uint32_t index = 0) const override;
    // The value's text as the kernel's message formatter writes it ("{0}").
    VString GetString(uint32_t index = 0) const override;

private:
    float m_value;
};

// The elements of a list option, each built with the option's type.
class ArgListValue : public ArgValue
{
public:
    // Takes over the caller's reference.
    bool Append(ArgValue* element);

    int32_t GetInt(uint32_t index = 0) const override;
    float GetFloat(uint32_t index = 0) const override;
    bool GetBool(uint32_t index = 0) const override;
    VString GetString(uint32_t index = 0) const override;
    uint32_t ValueCount() const override { return m_elements.Size(); }

private:
    const ArgValue* ElementAt(uint32_t index) const { return index < m_elements.Size() ? m_elements[index] : nullptr; }

    VArray<ArgValue*, VCountedPtrTraits<ArgValue>> m_elements;
};

// A value of the type named by flags & 0xF0 (0x10 boolean, 0x20 integer, 0x40 float,
// 0x80 string) built from text, with one reference for the caller. Null for null text,
// an unknown type, or a number with characters after it, for which "Error: Cannot
// convert ..." is printed on standard error.
ArgValue* CreateArgValue(uint32_t flags, const char* text);

// Reads a base-10 integer: leading white space, an optional sign, digits. Values beyond
// 32 bits saturate. *end is where reading stopped (`text` when no digit was read).
int32_t ParseDecimalInt(const char* text, const char** end);

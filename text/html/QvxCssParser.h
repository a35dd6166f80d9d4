#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"

// The CSS subset of text field style sheets: rules of simple selectors (a name, a
// '.'-prefixed class, or a name with a pseudo-class such as a:hover) and declarations of
// property: value, separated by ';'. The parser reports selectors, declarations and rule
// ends to a handler; an error stops it and returns false, and input that ends inside a
// rule ends it with success (the declaration in progress is dropped).
struct QvxCssToken
{
    enum Type : uint32_t
    {
        kIdentifier = 0,
        kString = 1,  // the quotes included
        kSpace = 2,
        kNumber = 3,
        kHash = 4,
        kComma = 5,
        kBlockStart = 6,
        kBlockEnd = 7,
        kSemicolon = 8,
        kColon = 9,
        kEnd = 10,
        kOther = 11,
    };
    uint32_t type = kEnd;
    const char16_t* text = nullptr;
    uint32_t length = 0;
};

class QvxCssParser;

class QvxCssHandler
{
public:
    virtual ~QvxCssHandler() = default;
    // The parser's current selector is complete.
    virtual void OnSelector(const QvxCssParser& parser) = 0;
    // The '}' that closes a rule.
    virtual void OnBlockEnd() = 0;
    // A declaration; the value tokens as written (white space included).
    virtual void OnProperty(const QvxCssToken& name, const QvxCssToken* values, uint32_t count) = 0;
};

class QvxCssParser
{
public:
    // Runs the grammar over [text, end); true when it ends without a syntax error.
    bool Parse(const char16_t* text, const char16_t* end, QvxCssHandler* handler);
    const QvxCssToken& Selector() const { return m_selector; }

private:
    QvxCssToken NextToken();
    // The next token, one white-space token skipped.
    QvxCssToken NextSignificant();

    const char16_t* m_cursor = nullptr;
    const char16_t* m_end = nullptr;
    QvxCssToken m_selector;
    QvxCssToken m_property;
    VArray<QvxCssToken> m_values;
    bool m_selectorContinues = false;
    bool m_valueStarted = false;
};

/*
 * Splits style sheet text into tokens and runs a small state machine over them, telling the
 * handler of selectors, declarations and rule ends as they are met. Parse pulls tokens through
 * NextToken, which advances m_cursor, and the state goes from Selector to Block to Value and back.
 * Tokens point into the caller's text and copy nothing, so the text must stay in place while they
 * are used. Reports made before a syntax error are not taken back.
 */
#include "text/html/QvxCssParser.h"

#include "kernel/text/VUnicode.h"

namespace
{
bool IsAsciiHex(char16_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

enum class State
{
    Selector,
    Block,
    Value,
    Done,
    Error,
};
} // namespace

QvxCssToken QvxCssParser::NextToken()
{
    // A default token has type kEnd and length 0, which is what the caller gets at the end of the
    // text, however often it asks.
    QvxCssToken token;
    token.text = m_cursor;
    if (m_cursor >= m_end)
        return token;
    const char16_t* p = m_cursor;
    const char16_t c = *p++;
    if (VUnicode::IsSpace(c))
    {
        token.type = QvxCssToken::kSpace;
        while (p < m_end && VUnicode::IsSpace(*p))
            ++p;
    }
    else if (VUnicode::IsLetter(c) || c == '_' || c == '.')
    {
        // A '.' may only lead a name, while digits and '-' may only follow: font-size is one
        // token, and a.b gives two.
        token.type = QvxCssToken::kIdentifier;
        while (p < m_end && (VUnicode::IsLetterOrDigit(*p) || *p == '-' || *p == '_'))
            ++p;
    }
    else if (c == '"')
    {
        token.type = QvxCssToken::kString;
        while (p < m_end && *p != '"')
            ++p;
        // The closing quote is taken into the token; without one the string runs to the end of the
        // text.
        if (p < m_end)
            ++p;
    }
    else if (VUnicode::IsDecimalDigit(c))
    {
        token.type = QvxCssToken::kNumber;
        // Letters end the number, so 12px gives the number 12 and then the identifier px.
        while (p < m_end && (VUnicode::IsDecimalDigit(*p) || *p == '.'))
            ++p;
    }
    else if (c == '#')
    {
        token.type = QvxCssToken::kHash;
        while (p < m_end && IsAsciiHex(*p))
            ++p;
    }
    else if (c == ',')
        token.type = QvxCssToken::kComma;
    else if (c == '{')
        token.type = QvxCssToken::kBlockStart;
    else if (c == '}')
        token.type = QvxCssToken::kBlockEnd;
    else if (c == ';')
        token.type = QvxCssToken::kSemicolon;
    else if (c == ':')
        token.type = QvxCssToken::kColon;
    else
        token.type = QvxCssToken::kOther;
    token.length = uint32_t(p - m_cursor);
    m_cursor = p;
    return token;
}

QvxCssToken QvxCssParser::NextSignificant()
{
    QvxCssToken token = NextToken();
    // NextToken takes a whole run of white space as one token, so skipping one is enough.
    if (token.type == QvxCssToken::kSpace)
        token = NextToken();
    return token;
}

bool QvxCssParser::Parse(const char16_t* text, const char16_t* end, QvxCssHandler* handler)
{
    m_cursor = text;
    // A null text becomes an empty range, which ends at once with success.
    m_end = text ? end : text;
    m_selectorContinues = false;
    m_valueStarted = false;
    m_values.Clear();
    State state = State::Selector;
    while (state != State::Done && state != State::Error)
    {
        QvxCssToken token = NextToken();
        if (token.type == QvxCssToken::kEnd)
        {
            state = State::Done;
            break;
        }
        switch (state)
        {
        case State::Selector:
            if (token.type == QvxCssToken::kSpace)
            {
                // White space is free between selectors but an error right after the ':' of a
                // pseudo-class.
                if (m_selectorContinues)
                    state = State::Error;
                break;
            }
            if (token.type != QvxCssToken::kIdentifier)
            {
                state = State::Error;
                break;
            }
            if (!m_selectorContinues)
            {
                m_selector = token;
                // A pseudo-class follows without spaces: the selector goes on.
                if (m_cursor < m_end && *m_cursor == ':')
                {
                    // The ':' is consumed here, and m_selectorContinues tells the next turn of the
                    // loop to expect the pseudo-class name.
                    NextToken();
                    m_selectorContinues = true;
                    break;
                }
            }
            else
            {
                // Both tokens lie in the same text, so a pointer difference stretches the selector
                // over the ':': for a:hover the length goes from 1 to 7.
                m_selector.length = uint32_t(token.text + token.length - m_selector.text);
                m_selectorContinues = false;
            }
            handler->OnSelector(*this);
            // After a ',' the state stays Selector, so each name of a list is reported by itself
            // before the block opens.
            token = NextSignificant();
            if (token.type == QvxCssToken::kEnd)
                state = State::Done;
            else if (token.type == QvxCssToken::kBlockStart)
                state = State::Block;
            else if (token.type != QvxCssToken::kComma)
                state = State::Error;
            break;
        case State::Block:
            if (token.type == QvxCssToken::kSpace)
                break;
            if (token.type == QvxCssToken::kBlockEnd)
            {
                handler->OnBlockEnd();
                state = State::Selector;
                break;
            }
            if (token.type != QvxCssToken::kIdentifier)
            {
                state = State::Error;
                break;
            }
            // Kept in a member because the value's tokens arrive over later turns of the loop.
            m_property = token;
            token = NextSignificant();
            if (token.type == QvxCssToken::kEnd)
                state = State::Done;
            else if (token.type == QvxCssToken::kColon)
            {
                state = State::Value;
                m_valueStarted = false;
                m_values.Clear();
            }
            else
                state = State::Error;
            break;
        case State::Value:
            if (token.type == QvxCssToken::kBlockEnd || token.type == QvxCssToken::kSemicolon)
            {
                // An empty value, as in color:; is reported too, with a count of 0.
                handler->OnProperty(m_property, m_values.Data(), m_values.Size());
                m_values.Clear();
                m_valueStarted = false;
                if (token.type == QvxCssToken::kBlockEnd)
                {
                    handler->OnBlockEnd();
                    state = State::Selector;
                }
                else
                {
                    state = State::Block;
                }
                break;
            }
            if (!m_valueStarted)
            {
                m_values.Clear();
                m_valueStarted = true;
                // White space before the value is dropped, and whatever follows it is
                // the value's first token.
                if (token.type == QvxCssToken::kSpace)
                {
                    token = NextToken();
                    if (token.type == QvxCssToken::kEnd)
                    {
                        state = State::Done;
                        break;
                    }
                }
            }
            // White space inside the value is stored as well. A push that fails ends the parse as
            // an error.
            if (!m_values.PushBack(token))
                state = State::Error;
            break;
        case State::Done:
        case State::Error:
            break;
        }
    }
    m_values.Clear();
    return state == State::Done;
}

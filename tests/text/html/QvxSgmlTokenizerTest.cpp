/*
 * Runs the tokenizer over short markup strings and compares what it reports with one expected
 * string per input. Tokens() builds that string: it calls Next() for the kind of a token, asks for
 * the parts of that token before moving on, and turns the answers into a letter and its text.
 * Narrow() brings the UTF-16 parts into plain characters so that the expectations stay readable. A
 * second test feeds inputs of a million characters through the same helper.
 */
#include "text/html/QvxSgmlTokenizer.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/KernelFixture.h"

namespace
{
class QvxSgmlTokenizerTest : public KernelTest
{
};

// Works on UTF-16 units, not characters: ASCII goes through as it is, and another unit becomes its
// hex value in braces. U+00A0 reads {A0}, and a surrogate pair would give two groups.
std::string Narrow(const char16_t* text, uint32_t length)
{
    std::string out;
    for (uint32_t i = 0; i < length; ++i)
    {
        if (text[i] < 0x80)
            out.push_back(char(text[i]));
        else
        {
            char buffer[12];
            std::snprintf(buffer, sizeof buffer, "{%X}", unsigned(text[i]));
            out += buffer;
        }
    }
    return out;
}

// Every token with its parts: S:name[attr=value], T:text, E:name, / for "/>", ! for
// the error state. With `readParts` off, nothing but the kinds is asked for.
std::string Tokens(const std::u16string& input, bool condense, bool readParts = true)
{
    QvxSgmlTokenizer tokenizer(input.data(), uint32_t(input.size()), nullptr, condense);
    std::string out;
    // A normal run leaves through kError or kComplete. The bound turns a tokenizer that never ends
    // into a failed comparison, with "(no end)" in the message, instead of a test that hangs.
    for (int guard = 0; guard < 100; ++guard)
    {
        const uint32_t kind = tokenizer.Next();
        const char16_t* a;
        uint32_t al;
        const char16_t* b;
        uint32_t bl;
        switch (kind)
        {
        case QvxSgmlTokenizer::kStartTag:
            out += "S";
            if (readParts && tokenizer.ReadTagName(&a, &al))
            {
                out += ":" + Narrow(a, al);
                while (tokenizer.NextAttribute(&a, &al))
                {
                    // The name is copied into the result before the value is asked for, so the
                    // test doesn't depend on how long the tokenizer keeps the name's characters.
                    out += "[" + Narrow(a, al) + "=";
                    // A refused value leaves the bracket open and the following Next() gives the
                    // error, which is how the unquoted ALIGN=CENTER comes to read "S:P[ALIGN= !".
                    if (!tokenizer.ReadAttributeValue(&b, &bl))
                        break;
                    out += Narrow(b, bl) + "]";
                }
            }
            break;
        case QvxSgmlTokenizer::kText:
            out += "T";
            if (readParts)
            {
                if (tokenizer.ReadText(&a, &al))
                    out += ":" + Narrow(a, al);
                else
                    out += "?";
            }
            break;
        case QvxSgmlTokenizer::kEndTag:
            out += "E";
            if (readParts && tokenizer.ReadEndTagName(&a, &al))
                out += ":" + Narrow(a, al);
            break;
        case QvxSgmlTokenizer::kElementClosed:
            out += "/";
            break;
        case QvxSgmlTokenizer::kError:
            return out + "!";
        case QvxSgmlTokenizer::kComplete:
            return out;
        }
        out += " ";
    }
    return out + "(no end)";
}

TEST_F(QvxSgmlTokenizerTest, TokensAndTheirParts)
{
    struct Case
    {
        std::u16string input;
        bool condense;
        bool readParts;
        const char* tokens;
    };
    // Code 0, a surrogate and 1F600 each read as one U+FFFD. The input holding a NUL is built with
    // its length, since the literal alone would end at the NUL. The rows that read no parts show
    // that Next() gets past an unread tag by itself and still stops at a bad attribute.
    const Case cases[] = {
        {u"&lt;b&gt;", false, true, "T:<b> "},
        {u"a&LT;b", false, true, "T:a<b "},
        {u"&#65;&#x42;&#X43;", false, true, "T:ABC "},
        {u"&#;&foo;&lt", false, true, "T:&#;&foo;&lt "},
        {u"&#65 b", false, true, "T:&#65 b "},
        {u"&#0;&#xD800;&#x1F600;&#99999999999;&#x", false, true, "T:{FFFD}{FFFD}{FFFD}{FFFD}{FFFD} "},
        {u"&#xFFFFFFFF;", false, true, "T:&#xFFFFFFFF; "},
        {u"&quot;&apos;&nbsp;&amp;", false, true, "T:\"'{A0}& "},
        {u"<P ALIGN=CENTER>a</P>", false, true, "S:P[ALIGN= !"},
        {u"<P ALIGN='CEN&amp;TER'>a</P>", false, true, "S:P[ALIGN=CEN&TER] T:a E:P "},
        {u"<P ALIGN = \"x\">a", false, true, "S:P T:a "},
        {u"<BR/>x", false, true, "S:BR / T:x "},
        {u"<BR a=\"1\"/>", false, true, "S:BR[a=1] / "},
        {u"<p / >", false, true, "S:p !"},
        {u"<!-- a > b -->x", false, true, "T:x "},
        {u"<!DOCTYPE html><p>x", false, true, ""},
        {u"a \t\n b", true, true, "T:a b "},
        {u"a \t\n b", false, true, "T:a \t\n b "},
        {u"<b>x</b", false, true, "S:b T:x E !"},
        {u"a/b", false, true, "T:a/b "},
        {std::u16string(u"a\0b", 3), false, true, "T? !"},
        {u"<p a=\"1\" b='2'>x</p>", false, false, "S T E "},
        {u"<p a=1>x", false, false, "S !"},
        {u"<p a=\"1", false, false, "S !"},
        {u"</p x>", false, true, "E !"},
        {u"", false, true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tokens(c.input, c.condense, c.readParts), c.tokens) << Narrow(c.input.data(), uint32_t(c.input.size()));
}

TEST_F(QvxSgmlTokenizerTest, HostileInputsEndInLinearTime)
{
    // A million digits after "&#", a long attribute value and a long comment are each
    // read once.
    std::u16string digits = u"&#" + std::u16string(1000000, u'9') + u"x";
    EXPECT_EQ(Tokens(digits, false).substr(0, 4), "T:&#");
    std::u16string value = u"<p a=\"" + std::u16string(1000000, u'&') + u"\">";
    // The eight extra characters are "S:p[a=" before the value, and "]" and a space after it; each
    // lone ampersand stands for itself.
    EXPECT_EQ(Tokens(value, false).size(), 1000000u + 8u);
    std::u16string comment = u"<!--" + std::u16string(1000000, u'-') + u"x";
    // A comment that is never closed runs to the end of the input, and that counts as completion,
    // not as an error.
    EXPECT_EQ(Tokens(comment, false), "");
}
} // namespace

/*
 * Applies parsed style sheet rules to the styles of a style table. OnSelector finds or creates a
 * style for each selector and gathers them in m_rule; a declaration is then written at once to
 * every gathered style, and OnBlockEnd empties the list. Calls must therefore come in the parser's
 * order: selectors, declarations, block end. The helpers read a value's tokens as a keyword, a
 * number or a font list, and a value that starts with the wrong kind of token changes nothing.
 * Unknown property names are passed over.
 */
#include "text/html/QvxCssStyleHandler.h"

#include <cmath>
#include <cstring>

#include "kernel/text/VStringBuffer.h"
#include "kernel/text/VUnicode.h"
#include "text/html/QvxStyleTable.h"

namespace
{
// Compares exactly, letter case included, unlike the keyword match for values, which folds the
// text to lower case.
bool NameIs(const QvxCssToken& token, const char* name)
{
    const size_t length = std::strlen(name);
    if (token.length != length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (token.text[i] != char16_t(name[i]))
            return false;
    return true;
}

// The first token of a value, a leading white-space token skipped when another follows.
const QvxCssToken* FirstToken(const QvxCssToken* values, uint32_t count, uint32_t* index)
{
    *index = 0;
    // The parser reports a declaration without a value with a count of 0, so there may be no token
    // to look at.
    if (count == 0)
        return nullptr;
    if (values[0].type == QvxCssToken::kSpace)
    {
        if (count == 1)
            return nullptr;
        *index = 1;
    }
    return &values[*index];
}

// The text of a keyword value: an identifier, or a string of more than two characters
// without its quotes.
bool KeywordText(const QvxCssToken& token, const char16_t** text, uint32_t* length)
{
    if (token.type == QvxCssToken::kIdentifier)
    {
        *text = token.text;
        *length = token.length;
        return true;
    }
    if (token.type == QvxCssToken::kString && token.length > 2)
    {
        *text = token.text + 1;
        *length = token.length - 2;
        // The length above assumes two quotes. A string cut off by the end of the text has only
        // the opening one, so its last character is given back: "bold with no closing quote has
        // length 5, giving 3 + 1 = 4.
        if (token.text[token.length - 1] != '"')
            ++*length;
        return true;
    }
    return false;
}

// The index of the first keyword the value begins with, or -1. A value shorter than a
// keyword never matches it.
int MatchKeyword(const char16_t* text, uint32_t length, const char* const* keywords, int count)
{
    // Only the keyword's own length is compared, so bolder matches bold. The first match wins, so
    // a keyword that is the beginning of another would have to come after it in its table. The
    // keywords must be lower case, since only the text is folded.
    for (int k = 0; k < count; ++k)
    {
        const size_t kwLength = std::strlen(keywords[k]);
        if (length < kwLength)
            continue;
        bool equal = true;
        for (size_t i = 0; i < kwLength && equal; ++i)
            equal = VUnicode::ToLower(text[i]) == uint32_t(keywords[k][i]);
        if (equal)
            return k;
    }
    return -1;
}

// Keeps two failures apart: wasText is false when the value is not a word at all, while a word
// that matches no keyword gives -1 with wasText true. The display property treats the two
// differently.
int ReadKeyword(const QvxCssToken* values, uint32_t count, const char* const* keywords, int keywordCount,
                bool* wasText)
{
    uint32_t index;
    const QvxCssToken* token = FirstToken(values, count, &index);
    const char16_t* text;
    uint32_t length;
    *wasText = token && KeywordText(*token, &text, &length);
    return *wasText ? MatchKeyword(text, length, keywords, keywordCount) : -1;
}

// A number token read as a decimal number (integer digits, then fraction digits); only
// ASCII digits have a value, so a token holding another digit is refused. 0 is refused.
bool ReadNumber(const QvxCssToken* values, uint32_t count, double* value)
{
    uint32_t index;
    const QvxCssToken* token = FirstToken(values, count, &index);
    if (!token || token->type != QvxCssToken::kNumber)
        return false;
    // A scale of 0 means that no '.' has been met yet. For 12.5 the number grows to 1 and 12, the
    // '.' sets scale to 0.1, and the 5 adds 0.5. A second '.' ends the reading. Only this one
    // token counts, so a unit such as px after it has no effect.
    double number = 0.0;
    double scale = 0.0;
    for (uint32_t i = 0; i < token->length; ++i)
    {
        const char16_t c = token->text[i];
        if (c == '.')
        {
            if (scale != 0.0)
                break;
            scale = 0.1;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        if (scale == 0.0)
            number = number * 10.0 + (c - '0');
        else
        {
            number += (c - '0') * scale;
            scale /= 10.0;
        }
    }
    // A very long run of digits can overflow to infinity, which is refused here so that callers
    // work with finite values only.
    if (number == 0.0 || !std::isfinite(number))
        return false;
    *value = number;
    return true;
}

// Drops the fraction toward zero, then holds the result within [low, high]. The limits must fit T,
// because converting a double that is out of range to an integer type is undefined. With limits 0
// and 65535, 12.7 gives 12 and 70000 gives 65535.
template <class T>
T Saturate(double value, double low, double high)
{
    const double cut = std::trunc(value);
    return T(cut < low ? low : cut > high ? high : cut);
}

// The font list: names separated by ',', each an identifier or a string; tokens after a
// name up to the next comma are ignored.
bool ReadFontFamily(const QvxCssToken* values, uint32_t count, VStringBuffer& names)
{
    uint32_t i;
    if (!FirstToken(values, count, &i))
        return false;
    // Each turn reads one name. The value Arial, "Times New Roman" gives Arial,Times New Roman,
    // without quotes or the space after the comma. On a false return names may already hold part
    // of the list, so the caller must not use it.
    while (true)
    {
        if (i < count && values[i].type == QvxCssToken::kSpace)
            ++i;
        if (i >= count)
            return false;
        const QvxCssToken& name = values[i];
        if (name.type == QvxCssToken::kIdentifier)
            names.AppendWide(name.text, name.length);
        else if (name.type == QvxCssToken::kString)
        {
            // Takes off the opening quote, then the closing one if it is there. A lone quote gives
            // length 0 instead of wrapping below zero.
            uint32_t length = name.length > 1 ? name.length - 1 : 0;
            if (length > 0 && name.text[name.length - 1] == '"')
                --length;
            names.AppendWide(name.text + 1, length);
        }
        else
            return false;
        ++i;
        // An unquoted name of several words keeps only its first: Times New Roman gives Times.
        while (i < count && values[i].type != QvxCssToken::kComma)
            ++i;
        if (i >= count)
            return true;
        names.AppendChar(',');
        ++i;
    }
}

// The order of the words in these tables matters, since callers use the index: kDisplay's is cast
// straight to QvxParaFormat::Display, kAlign's selects from kAlignments, and the two-word tables
// are tested against a fixed index.
const char* const kDisplay[] = {"inline", "block", "none"};
const char* const kStyle[] = {"normal", "italic"};
const char* const kWeight[] = {"normal", "bold"};
const char* const kKerning[] = {"true", "false"};
const char* const kAlign[] = {"left", "center", "right", "justify"};
const char* const kDecoration[] = {"none", "underline"};
} // namespace

void QvxCssStyleHandler::OnSelector(const QvxCssParser& parser)
{
    const QvxCssToken& selector = parser.Selector();
    uint32_t kind = QvxStyleTable::kTagStyle;
    const char16_t* text = selector.text;
    uint32_t length = selector.length;
    // The '.' only selects the kind of style and is not part of the name: .title is looked up as
    // title among the class styles. A pseudo-class stays in the name, as in a:hover.
    if (length > 0 && text[0] == '.')
    {
        kind = QvxStyleTable::kClassStyle;
        ++text;
        --length;
    }
    VString name;
    if (length > 0)
        name.AppendWide(text, length);
    // A selector for which the table gives no style is left out, and the rule still applies to the
    // others.
    if (QvxCssStyle* style = m_table->FindOrCreateStyle(kind, name))
    {
        // A style named twice in one selector list is held once, so declarations are not applied
        // to it twice.
        if (m_rule.IndexOf(style) < 0)
            m_rule.PushBack(style);
    }
}

void QvxCssStyleHandler::OnBlockEnd()
{
    // Without this the next rule's declarations would also be written to this rule's styles.
    m_rule.Clear();
}

void QvxCssStyleHandler::OnProperty(const QvxCssToken& name, const QvxCssToken* values, uint32_t count)
{
    bool wasText = false;
    double number = 0.0;
    if (NameIs(name, "color"))
    {
        uint32_t index;
        const QvxCssToken* token = FirstToken(values, count, &index);
        // Only '#' with exactly six digits is taken; a short form such as #FFF has length 4 and is
        // ignored.
        if (!token || token->type != QvxCssToken::kHash || token->length != 7)
            return;
        uint32_t rgb = 0;
        for (uint32_t i = 1; i < 7; ++i)
        {
            const char16_t c = token->text[i];
            // The tokenizer lets only ASCII hex digits into a hash token, so no check is needed
            // here. Setting bit 0x20 folds capitals to lower case: 'F' becomes 'f', and 'f' - 'a'
            // + 10 is 15.
            rgb = rgb * 16 + uint32_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        // The top byte of each style's present colour is kept, and only the lower 24 bits are
        // replaced.
        for (QvxCssStyle* style : m_rule)
            style->charFormat.SetColor((style->charFormat.GetColor() & 0xFF000000) | rgb);
    }
    else if (NameIs(name, "display"))
    {
        const int k = ReadKeyword(values, count, kDisplay, 3, &wasText);
        if (!wasText)
            return;
        // A word that is not in the table sets inline, whereas the other keyword properties leave
        // the style unchanged in that case.
        for (QvxCssStyle* style : m_rule)
            style->paraFormat.SetDisplay(k < 0 ? QvxParaFormat::kInline : QvxParaFormat::Display(k));
    }
    else if (NameIs(name, "font-family"))
    {
        VStringBuffer names;
        if (!ReadFontFamily(values, count, names))
            return;
        for (QvxCssStyle* style : m_rule)
            style->charFormat.SetFontName(names.ToCStr(), ptrdiff_t(names.GetSize()));
    }
    else if (NameIs(name, "font-size"))
    {
        if (!ReadNumber(values, count, &number))
            return;
        for (QvxCssStyle* style : m_rule)
            style->charFormat.SetFontSize(float(number));
    }
    else if (NameIs(name, "font-style"))
    {
        const int k = ReadKeyword(values, count, kStyle, 2, &wasText);
        for (QvxCssStyle* style : m_rule)
            if (k >= 0)
                style->charFormat.SetItalic(k == 1);
    }
    else if (NameIs(name, "font-weight"))
    {
        const int k = ReadKeyword(values, count, kWeight, 2, &wasText);
        for (QvxCssStyle* style : m_rule)
            if (k >= 0)
                style->charFormat.SetBold(k == 1);
    }
    else if (NameIs(name, "kerning"))
    {
        const int k = ReadKeyword(values, count, kKerning, 2, &wasText);
        for (QvxCssStyle* style : m_rule)
            if (k >= 0)
                style->charFormat.SetKerning(k == 0);
    }
    else if (NameIs(name, "letter-spacing"))
    {
        // Stored in twips, 20 to the unit, so a value of 1.5 becomes 30.
        if (!ReadNumber(values, count, &number))
            return;
        // The twips field is 16 bits wide: wider values are held at its ends.
        const int16_t twips = Saturate<int16_t>(number * 20.0, -32768.0, 32767.0);
        for (QvxCssStyle* style : m_rule)
            style->charFormat.SetLetterSpacingTwips(twips);
    }
    else if (NameIs(name, "margin-left") || NameIs(name, "margin-right"))
    {
        if (!ReadNumber(values, count, &number))
            return;
        const uint16_t pixels = Saturate<uint16_t>(number, 0.0, 65535.0);
        const bool left = NameIs(name, "margin-left");
        for (QvxCssStyle* style : m_rule)
        {
            if (left)
                style->paraFormat.SetLeftMargin(pixels);
            else
                style->paraFormat.SetRightMargin(pixels);
        }
    }
    else if (NameIs(name, "text-align"))
    {
        // Listed in the order of kAlign, so the enum's own values need not follow the order of the
        // keywords.
        static const QvxParaFormat::Alignment kAlignments[] = {QvxParaFormat::kLeft, QvxParaFormat::kCenter,
                                                               QvxParaFormat::kRight, QvxParaFormat::kJustify};
        const int k = ReadKeyword(values, count, kAlign, 4, &wasText);
        for (QvxCssStyle* style : m_rule)
            if (k >= 0)
                style->paraFormat.SetAlignment(kAlignments[k]);
    }
    else if (NameIs(name, "text-decoration"))
    {
        const int k = ReadKeyword(values, count, kDecoration, 2, &wasText);
        for (QvxCssStyle* style : m_rule)
            if (k >= 0)
                style->charFormat.SetUnderline(k == 1);
    }
    else if (NameIs(name, "text-indent"))
    {
        if (!ReadNumber(values, count, &number))
            return;
        // Whole pixels in a signed 16-bit field: the fraction is dropped and larger values are
        // held at 32767.
        const int16_t pixels = Saturate<int16_t>(number, -32768.0, 32767.0);
        for (QvxCssStyle* style : m_rule)
            style->paraFormat.SetIndent(pixels);
    }
}

/*
 * Turns HTML markup into formatted text appended to a document. A reader pulls tokens from the
 * tokenizer and keeps a stack of open elements, each with its own copies of the enclosing
 * character and paragraph formats. Tags, attributes and style sheet entries change the copies on
 * top of the stack, text is appended with them, and closing an element returns to the formats
 * below. Images become single spaces whose format holds the image, and are also listed for the
 * caller. If memory is refused, the added text and images are taken back. At the end the
 * document's default formats and its empty last lines are brought in line with what was read.
 */
#include "text/html/QvxHtmlImport.h"

#include <cstring>

#include "kernel/containers/VArray.h"
#include "kernel/heap/VMemoryHeap.h"
#include "kernel/text/VUnicode.h"
#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "text/QvxParaFormat.h"
#include "text/QvxTextImage.h"
#include "text/document/QvxParagraph.h"
#include "text/document/QvxTextDocument.h"
#include "text/document/QvxTextWork.h"
#include "text/document/QvxWideText.h"
#include "text/html/QvxSgmlTokenizer.h"
#include "text/html/QvxStyleTable.h"

namespace
{
// Find searches this table by halving, so the names must stay in upper case and in ascending
// order. Tags flagged kEmptyElement are handled at once and never get onto the element stack. SBR
// shares the id of BR.
const QvxHtmlTagEntry kTags[] = {
    {"A", QvxHtmlTagEntry::kA, 0x001},
    {"B", QvxHtmlTagEntry::kB, 0x001},
    {"BR", QvxHtmlTagEntry::kBr, QvxHtmlTagEntry::kEmptyElement},
    {"FONT", QvxHtmlTagEntry::kFont, 0x001},
    {"I", QvxHtmlTagEntry::kI, 0x001},
    {"IMG", QvxHtmlTagEntry::kImg, QvxHtmlTagEntry::kEmptyElement},
    {"LI", QvxHtmlTagEntry::kLi, 0},
    {"P", QvxHtmlTagEntry::kP, 0},
    {"SBR", QvxHtmlTagEntry::kBr, QvxHtmlTagEntry::kEmptyElement},
    {"SPAN", QvxHtmlTagEntry::kSpan, 0x001},
    {"TAB", QvxHtmlTagEntry::kTab, QvxHtmlTagEntry::kEmptyElement},
    {"TEXTFORMAT", QvxHtmlTagEntry::kTextFormat, 0x001},
    {"U", QvxHtmlTagEntry::kU, 0x001},
};

// Sorted like kTags, for the same search. The table also holds the words an ALIGN value can have,
// such as CENTER or BASELINE, because values are looked up here as well as attribute names.
const QvxHtmlAttrEntry kAttrs[] = {
    {"ALIGN", QvxHtmlAttrEntry::kAlign},
    {"ALPHA", QvxHtmlAttrEntry::kAlpha},
    {"BASELINE", QvxHtmlAttrEntry::kBaseline},
    {"BLOCKINDENT", QvxHtmlAttrEntry::kBlockIndent},
    {"CENTER", QvxHtmlAttrEntry::kCenter},
    {"CLASS", QvxHtmlAttrEntry::kClass},
    {"COLOR", QvxHtmlAttrEntry::kColor},
    {"FACE", QvxHtmlAttrEntry::kFace},
    {"HEIGHT", QvxHtmlAttrEntry::kHeight},
    {"HREF", QvxHtmlAttrEntry::kHref},
    {"HSPACE", QvxHtmlAttrEntry::kHSpace},
    {"ID", QvxHtmlAttrEntry::kId},
    {"INDENT", QvxHtmlAttrEntry::kIndent},
    {"JUSTIFY", QvxHtmlAttrEntry::kJustify},
    {"KERNING", QvxHtmlAttrEntry::kKerning},
    {"LEADING", QvxHtmlAttrEntry::kLeading},
    {"LEFT", QvxHtmlAttrEntry::kLeft},
    {"LEFTMARGIN", QvxHtmlAttrEntry::kLeftMargin},
    {"LETTERSPACING", QvxHtmlAttrEntry::kLetterSpacing},
    {"RIGHT", QvxHtmlAttrEntry::kRight},
    {"RIGHTMARGIN", QvxHtmlAttrEntry::kRightMargin},
    {"SIZE", QvxHtmlAttrEntry::kSize},
    {"SRC", QvxHtmlAttrEntry::kSrc},
    {"TABSTOPS", QvxHtmlAttrEntry::kTabStops},
    {"TARGET", QvxHtmlAttrEntry::kTarget},
    {"VSPACE", QvxHtmlAttrEntry::kVSpace},
    {"WIDTH", QvxHtmlAttrEntry::kWidth},
};

// Open elements beyond this depth push nothing: nested tags from a script cannot hold a
// format pair per level without bound.
constexpr uint32_t kMaxOpenElements = 1024;

// Only the letters a to z change; other characters compare by their code unit, which keeps the
// table order independent of a locale.
uint32_t FoldAscii(char16_t c)
{
    return (c >= 'a' && c <= 'z') ? uint32_t(c - 'a' + 'A') : uint32_t(c);
}

// <0, 0, >0 as the name sorts before, equal to or after the upper-case table name.
int CompareName(const char16_t* name, uint32_t length, const char* tableName)
{
    for (uint32_t i = 0;; ++i)
    {
        const uint32_t a = i < length ? FoldAscii(name[i]) : 0;
        const uint32_t b = uint8_t(tableName[i]);
        // When either name ends, the shorter one sorts first: B against BR gives 0 - 1 = -1,
        // LEFTMARGIN against LEFT gives 1 - 0 = 1, and names ending together give 0.
        if (i >= length || b == 0)
            return (i >= length ? 0 : 1) - (b == 0 ? 0 : 1);
        if (a != b)
            return a < b ? -1 : 1;
    }
}

// The candidates are those from low up to but not including high, and each step drops at least the
// middle one, so the loop ends. Looking for P among the 13 tags visits LI, TAB, SBR and then P.
template <class Entry, size_t N>
const Entry* Find(const Entry (&table)[N], const char16_t* name, uint32_t length)
{
    size_t low = 0;
    size_t high = N;
    while (low < high)
    {
        const size_t middle = (low + high) / 2;
        const int order = CompareName(name, length, table[middle].name);
        if (order == 0)
            return &table[middle];
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return nullptr;
}

// Used for end tags, where the element may have a name that is not in kTags and so has no entry to
// compare.
bool SameNameNoCase(const char16_t* a, uint32_t aLength, const char16_t* b, uint32_t bLength)
{
    if (aLength != bLength)
        return false;
    for (uint32_t i = 0; i < aLength; ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    return true;
}

// --- Attribute values ----------------------------------------------------------------

// An optional sign and decimal digits only (a lone sign reads as 0); saturates at 32
// bits. False for anything else.
bool ParseInteger(const char16_t* text, uint32_t length, int32_t* value)
{
    if (length == 0)
        return false;
    uint32_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-')
    {
        negative = text[0] == '-';
        i = 1;
    }
    int64_t number = 0;
    for (; i < length; ++i)
    {
        if (text[i] < '0' || text[i] > '9')
            return false;
        number = number * 10 + (text[i] - '0');
        // Capped at 0x80000000, one above INT32_MAX, so that the most negative value can still be
        // reached. Capping at each digit keeps the product far inside 64 bits: 99999999999 gives
        // 2147483647, and with a minus sign -2147483648.
        if (number > 0x80000000LL)
            number = 0x80000000LL;
    }
    if (negative)
        number = -number;
    if (number > INT32_MAX)
        number = INT32_MAX;
    *value = int32_t(number);
    return true;
}

// An optional sign, digits, and optionally '.' or ',' with more digits. The digits are
// gathered as one integer and scaled once, so that "1.25" is exactly what it says.
bool ParseDecimal(const char16_t* text, uint32_t length, double* value)
{
    uint32_t i = 0;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-'))
    {
        negative = text[i] == '-';
        ++i;
    }
    double mantissa = 0.0;
    double scale = 1.0;
    bool digits = false;
    bool fraction = false;
    for (; i < length; ++i)
    {
        const char16_t c = text[i];
        if (c >= '0' && c <= '9')
        {
            // For 1.25 the mantissa ends at 125 and the scale at 100. A second separator is
            // rejected, while 1. and ,5 are accepted because one digit is enough.
            mantissa = mantissa * 10.0 + (c - '0');
            if (fraction)
                scale *= 10.0;
            digits = true;
        }
        else if ((c == '.' || c == ',') && !fraction)
            fraction = true;
        else
            return false;
    }
    if (!digits)
        return false;
    const double number = mantissa / scale;
    *value = negative ? -number : number;
    return true;
}

// '#' and hexadecimal digits; the low 32 bits of the value.
bool ParseHexColor(const char16_t* text, uint32_t length, uint32_t* value)
{
    if (length < 2 || text[0] != '#')
        return false;
    uint32_t number = 0;
    for (uint32_t i = 1; i < length; ++i)
    {
        const char16_t c = text[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            return false;
        // Digits shifted out at the top are lost. Short forms are not expanded: #F00 is the number
        // 0xF00, not a full red.
        number = (number << 4) | digit;
    }
    *value = number;
    return true;
}

// Takes 64 bits so that callers can scale a 32-bit number before it is limited. The bounds must
// fit T, as the cast does not check them.
template <class T>
T Clamp(int64_t value, int64_t low, int64_t high)
{
    return T(value < low ? low : value > high ? high : value);
}

// A TABSTOPS list: white space, an optional '[', then numbers separated by ',' (white
// space around them skipped) up to ']' or the end. Any other character ends the list;
// the stops are the numbers actually read.
void ParseTabStops(const char16_t* text, uint32_t length, VArray<int32_t>& stops)
{
    uint32_t i = 0;
    while (i < length && VUnicode::IsSpace(text[i]))
        ++i;
    if (i < length && text[i] == '[')
        ++i;
    while (i < length)
    {
        while (i < length && VUnicode::IsSpace(text[i]))
            ++i;
        // A sign also ends the list, so stops are never negative. The text [10, 20, x gives 10 and
        // 20.
        if (i >= length || text[i] < '0' || text[i] > '9')
            return;
        int64_t value = 0;
        for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
        {
            value = value * 10 + (text[i] - '0');
            if (value > INT32_MAX)
                value = INT32_MAX;
        }
        // If the array cannot grow, the stops gathered so far are kept.
        if (!stops.PushBack(int32_t(value)))
            return;
        while (i < length && VUnicode::IsSpace(text[i]))
            ++i;
        if (i >= length || text[i] != ',')
            return;
        ++i;
    }
}

// Merge returns a new format that belongs to the caller, so it is released once its content has
// been copied. On null the target stays as it was.
void MergeInto(QvxCharFormat& target, const QvxCharFormat& style)
{
    if (QvxCharFormat* merged = target.Merge(style))
    {
        target = *merged;
        merged->Release();
    }
}

void MergeInto(QvxParaFormat& target, const QvxParaFormat& style)
{
    if (QvxParaFormat* merged = target.Merge(style))
    {
        target = *merged;
        merged->Release();
    }
}


// One open element. It is copied as plain pointers when the array grows, so it has no destructor
// and the two formats are released by Pop.
struct Element
{
    // Not a copy: the characters must stay valid while the element is open, since end tags and
    // style lookups read them again.
    const char16_t* name;
    uint32_t nameLength;
    // Null for a name that kTags does not hold; such an element is formatted by the style sheet
    // alone.
    const QvxHtmlTagEntry* tag;
    // Document length when the element was opened, from which Close removes the text of an element
    // that is not displayed.
    uint32_t start;
    QvxCharFormat* charFormat;  // owned
    QvxParaFormat* paraFormat;  // owned
};
} // namespace

// The result points into the static table, so two lookups of the same tag give the same pointer;
// EndTag compares elements that way.
const QvxHtmlTagEntry* QvxHtmlTables::FindTag(const char16_t* name, uint32_t length)
{
    return Find(kTags, name, length);
}

const QvxHtmlAttrEntry* QvxHtmlTables::FindAttr(const char16_t* name, uint32_t length)
{
    return Find(kAttrs, name, length);
}

// Each copy holds its own reference to the image, which may be null.
QvxHtmlImageRef::QvxHtmlImageRef(const QvxHtmlImageRef& other)
    : image(other.image),
      source(other.source),
      id(other.id),
      width(other.width),
      height(other.height),
      verticalSpace(other.verticalSpace),
      horizontalSpace(other.horizontalSpace),
      paragraphId(other.paragraphId),
      alignment(other.alignment)
{
    if (image)
        image->AddRef();
}

QvxHtmlImageRef& QvxHtmlImageRef::operator=(const QvxHtmlImageRef& other)
{
    if (this == &other)
        return *this;
    // The new image is referenced before the old one is released, so an image held by both sides
    // cannot be destroyed in between.
    if (other.image)
        other.image->AddRef();
    if (image)
        image->Release();
    image = other.image;
    source = other.source;
    id = other.id;
    width = other.width;
    height = other.height;
    verticalSpace = other.verticalSpace;
    horizontalSpace = other.horizontalSpace;
    paragraphId = other.paragraphId;
    alignment = other.alignment;
    return *this;
}

QvxHtmlImageRef::~QvxHtmlImageRef()
{
    if (image)
        image->Release();
}

// The state of one import: the element stack, the base formats and the format of the
// last text, for paragraph ends.
class QvxHtmlReader
{
public:
    // Both given formats are copied, so they may be the document's own defaults, which the import
    // replaces. The lengths taken here mark what belongs to the document already and must survive
    // GiveBack.
    QvxHtmlReader(QvxTextDocument& document, QvxFormatPool& pool, VArray<QvxHtmlImageRef>* images, bool multiline,
                  const QvxStyleTable* styles, const QvxCharFormat& charFormat, const QvxParaFormat& paraFormat)
        : m_doc(document),
          m_pool(pool),
          m_images(images),
          m_multiline(multiline),
          m_styles(styles),
          m_baseChar(charFormat, pool.Heap()),
          m_basePara(paraFormat),
          m_lastChar(charFormat, pool.Heap()),
          m_lengthBefore(document.GetLength()),
          m_imagesBefore(images ? images->Size() : 0)
    {
        // A URL in the given format is not carried over: text becomes a link only inside an A
        // element.
        m_baseChar.SetUrl("", 0);
    }
    // Elements the markup left open are still on the stack here, and their formats have to be
    // released.
    ~QvxHtmlReader()
    {
        while (!m_elements.IsEmpty())
            Pop();
    }

    void Run(const char16_t* text, uint32_t count, bool condense);

private:
    // The returned format lives on its own in the heap, so the reference outlasts growth of the
    // stack but not the Pop of its element.
    QvxCharFormat& CurrentChar() { return m_elements.IsEmpty() ? m_baseChar : *m_elements.Back().charFormat; }
    QvxParaFormat& CurrentPara() { return m_elements.IsEmpty() ? m_basePara : *m_elements.Back().paraFormat; }
    // The stack must not be empty. References to the popped element or its formats are invalid
    // afterwards.
    void Pop()
    {
        Element& e = m_elements.Back();
        e.charFormat->Release();
        e.paraFormat->Release();
        m_elements.PopBack();
    }
    // Appends text the tokenizer gave (never a NUL); a document that does not take it
    // (memory refused: it then takes none) ends the import.
    void Append(const char16_t* text, uint32_t length, const QvxCharFormat* charFormat,
                const QvxParaFormat* paraFormat)
    {
        if (m_doc.AppendWideText(text, length, true, charFormat, paraFormat) != length)
            m_refused = true;
    }
    // The paragraph end takes the character format of the last text, not that of the current
    // element.
    void AppendParagraphEnd() { Append(m_doc.ParagraphEndString(), 1, &m_lastChar, &m_basePara); }
    // Gives null both without a style table and for an unknown name, so callers need a single
    // check.
    const QvxCssStyle* Style(uint32_t kind, const char16_t* name, uint32_t length) const
    {
        return m_styles ? m_styles->GetStyleWide(kind, name, length) : nullptr;
    }
    void StartTag(QvxSgmlTokenizer& tokenizer);
    void EmptyElement(QvxSgmlTokenizer& tokenizer, const QvxHtmlTagEntry& tag);
    void ApplyTag(QvxSgmlTokenizer& tokenizer, Element& element);
    // The steps of ApplyTag, by tag family.
    bool MergeTagStyle(Element& element);
    QvxParagraph* OpenParagraph(Element& element);
    void OpenListItem(Element& element);
    void MergeLinkStyles(QvxCharFormat& cf);
    void ReadTagAttributes(QvxSgmlTokenizer& tokenizer, Element& element);
    static void ApplyFontAttribute(QvxCharFormat& cf, uint16_t attr, const char16_t* value, uint32_t length);
    void ApplyParagraphAttribute(Element& element, uint16_t attr, const char16_t* value, uint32_t length);
    static void ApplyTextFormatAttribute(QvxParaFormat& pf, uint16_t attr, const char16_t* value, uint32_t length);
    void Text(const char16_t* text, uint32_t length, bool condense);
    void EndTag(const char16_t* name, uint32_t length, bool byElementClose);
    void Close(bool byElementClose);
    // Memory refused: what the import built goes again, the text as the images.
    void GiveBack();
    void Finish();

    // The document is appended to; text it held before the import is kept.
    QvxTextDocument& m_doc;
    QvxFormatPool& m_pool;
    // May be null, in which case IMG elements are skipped.
    VArray<QvxHtmlImageRef>* m_images;
    // When false, no paragraph ends are written, so BR, P and LI do not start new lines.
    bool m_multiline;
    const QvxStyleTable* m_styles;
    QvxCharFormat m_baseChar;
    QvxParaFormat m_basePara;
    QvxCharFormat m_lastChar;
    VArray<Element> m_elements;
    // Number of P elements on the stack. ApplyTag raises it and Close and EndTag lower it; it
    // tells OpenParagraph whether an earlier P still needs its paragraph end.
    uint32_t m_openParagraphs = 0;
    // True if the last start tag put no element on the stack. An element-closed token that follows
    // must then not close the element around it.
    bool m_lastPushedNothing = false;
    // Set once memory is refused; Run then leaves its loop and takes the import back.
    bool m_refused = false;
    const uint32_t m_lengthBefore;
    const uint32_t m_imagesBefore;
};

void QvxHtmlReader::Run(const char16_t* text, uint32_t count, bool condense)
{
    QvxSgmlTokenizer tokenizer(text, count, m_pool.Heap(), condense);
    // A caller's limit on the work (the script time) ends the import as malformed markup
    // does: what was read stays. Memory refused ends it too, and gives back what it built.
    while (!m_refused && !m_doc.CountWork(QvxTextWork::kTokenUnits))
    {
        // The token's content is read by the Read calls below, before the next call of Next.
        const uint32_t kind = tokenizer.Next();
        if (kind == QvxSgmlTokenizer::kError || kind == QvxSgmlTokenizer::kComplete)
            break;
        const char16_t* part;
        uint32_t length;
        if (kind == QvxSgmlTokenizer::kStartTag)
            StartTag(tokenizer);
        else if (kind == QvxSgmlTokenizer::kText)
        {
            if (!tokenizer.ReadText(&part, &length))
                break;
            Text(part, length, condense);
        }
        else if (kind == QvxSgmlTokenizer::kEndTag)
        {
            if (tokenizer.ReadEndTagName(&part, &length))
                EndTag(part, length, false);
        }
        else if (kind == QvxSgmlTokenizer::kElementClosed)
        {
            // This token carries no name, so the name of the innermost element is used, which
            // makes EndTag close exactly that one.
            if (!m_lastPushedNothing && !m_elements.IsEmpty())
                EndTag(m_elements.Back().name, m_elements.Back().nameLength, true);
        }
    }
    if (m_refused)
        GiveBack();
    // Finish runs after GiveBack too, so a document whose import was taken back still has its
    // final paragraph and default formats set.
    Finish();
}

void QvxHtmlReader::GiveBack()
{
    // A document that was empty is cleared as a whole; otherwise the text from the old end onwards
    // is removed.
    if (m_lengthBefore == 0)
        m_doc.Clear();
    else
        m_doc.RemoveText(m_lengthBefore, -1);
    // Cuts the list back to the entries the caller had before, dropping those that belong to
    // removed text.
    if (m_images)
        m_images->Resize(m_imagesBefore);
}

void QvxHtmlReader::StartTag(QvxSgmlTokenizer& tokenizer)
{
    const char16_t* name;
    uint32_t length;
    // Set before the name is read, so that an unreadable tag, an empty element and a tag beyond
    // the depth limit all count as pushing nothing.
    m_lastPushedNothing = true;
    if (!tokenizer.ReadTagName(&name, &length))
        return;
    const QvxHtmlTagEntry* tag = QvxHtmlTables::FindTag(name, length);
    if (tag && (tag->flags & QvxHtmlTagEntry::kEmptyElement))
    {
        EmptyElement(tokenizer, *tag);
    }
    else if (m_elements.Size() < kMaxOpenElements)
    {
        Element element{name, length, tag, m_doc.GetLength(), nullptr, nullptr};
        // The new element starts from copies of the enclosing formats. It inherits what it does
        // not change, and its own changes vanish when it is popped.
        element.charFormat = new (m_pool.Heap()) QvxCharFormat(CurrentChar(), m_pool.Heap());
        element.paraFormat = new (m_pool.Heap()) QvxParaFormat(CurrentPara());
        // Until PushBack succeeds the stack does not own the formats, so whichever of the two
        // exists must be released here.
        if (!element.charFormat || !element.paraFormat || !m_elements.PushBack(element))
        {
            if (element.charFormat)
                element.charFormat->Release();
            if (element.paraFormat)
                element.paraFormat->Release();
            m_refused = true;
            return;
        }
        m_lastPushedNothing = false;
        ApplyTag(tokenizer, m_elements.Back());
    }
    // Updated only after the tag was applied: a paragraph end written by a new P or LI still ends
    // the text before it and must carry that text's format.
    m_lastChar = CurrentChar();
}

// Handles tags without content, which leave the element stack alone. BR and TAB append one
// character; IMG collects its attributes, creates the image and appends a placeholder for it.
void QvxHtmlReader::EmptyElement(QvxSgmlTokenizer& tokenizer, const QvxHtmlTagEntry& tag)
{
    if (tag.id == QvxHtmlTagEntry::kBr)
    {
        if (m_multiline)
            AppendParagraphEnd();
        return;
    }
    if (tag.id == QvxHtmlTagEntry::kTab)
    {
        const char16_t tab = 9;
        // The tab takes the document's default formats, not those of the enclosing element.
        Append(&tab, 1, m_doc.GetDefaultCharFormat(), m_doc.GetDefaultParaFormat());
        return;
    }
    if (tag.id != QvxHtmlTagEntry::kImg || !m_images)
        return;
    QvxHtmlImageRef ref;
    const char16_t* name;
    uint32_t nameLength;
    // An attribute whose value cannot be read ends the loop, and the image is made from those read
    // so far.
    while (tokenizer.NextAttribute(&name, &nameLength))
    {
        const char16_t* value;
        uint32_t length;
        if (!tokenizer.ReadAttributeValue(&value, &length))
            break;
        const QvxHtmlAttrEntry* attr = QvxHtmlTables::FindAttr(name, nameLength);
        if (!attr)
            continue;
        int32_t number;
        switch (attr->id)
        {
        case QvxHtmlAttrEntry::kAlign:
            // The value is matched as a word of kAttrs. The numbers 0, 1 and 2 index the
            // exporter's alignment names; another word leaves the alignment as it was.
            if (const QvxHtmlAttrEntry* word = QvxHtmlTables::FindAttr(value, length))
            {
                if (word->id == QvxHtmlAttrEntry::kBaseline)
                    ref.alignment = 0;
                else if (word->id == QvxHtmlAttrEntry::kRight)
                    ref.alignment = 1;
                else if (word->id == QvxHtmlAttrEntry::kLeft)
                    ref.alignment = 2;
            }
            break;
        case QvxHtmlAttrEntry::kWidth:
        case QvxHtmlAttrEntry::kHeight:
            // Stored lengths are twenty times those of the markup, so 100 becomes 2000. The
            // product is made in 64 bits and limited: 200000000 times 20 is held at 2147483647. A
            // negative size is ignored.
            if (ParseInteger(value, length, &number) && number >= 0)
                (attr->id == QvxHtmlAttrEntry::kWidth ? ref.width : ref.height) =
                    Clamp<int32_t>(int64_t(number) * 20, INT32_MIN, INT32_MAX);
            break;
        case QvxHtmlAttrEntry::kHSpace:
        case QvxHtmlAttrEntry::kVSpace:
            // Unlike width and height, the spacing may be negative.
            if (ParseInteger(value, length, &number))
                (attr->id == QvxHtmlAttrEntry::kHSpace ? ref.horizontalSpace : ref.verticalSpace) =
                    Clamp<int32_t>(int64_t(number) * 20, INT32_MIN, INT32_MAX);
            break;
        case QvxHtmlAttrEntry::kSrc:
            // Cleared first because AppendWide adds to the string: a repeated SRC replaces the
            // earlier one.
            ref.source.Clear();
            ref.source.AppendWide(value, length);
            break;
        case QvxHtmlAttrEntry::kId:
            ref.id.Clear();
            ref.id.AppendWide(value, length);
            break;
        default:
            break;
        }
    }
    // The reference records the id of the paragraph the image stands in, so an empty document
    // needs a paragraph first.
    if (m_doc.ParagraphCount() == 0)
        m_doc.AppendParagraph(&m_basePara);
    if (QvxParagraph* last = m_doc.LastParagraph())
        ref.paragraphId = int32_t(last->Id());
    auto* image = new (VInOwnerHeap{&m_doc}) QvxTextImage;
    if (!image)
    {
        m_refused = true;
        return;
    }
    image->width = ref.width;
    image->height = ref.height;
    image->verticalSpace = ref.verticalSpace;
    image->horizontalSpace = ref.horizontalSpace;
    image->source = ref.source;
    image->id = ref.id;
    image->alignment = ref.alignment;
    // No AddRef here: ref takes over the reference the new image starts with and releases it when
    // the function ends. The copy pushed to the list adds its own.
    ref.image = image;
    if (!m_images->PushBack(ref))
    {
        m_refused = true;
        return;
    }

    // A reference, not a copy, since the image is taken out of the enclosing format again below.
    QvxCharFormat& enclosing = CurrentChar();
    QvxCharFormat format(enclosing, m_pool.Heap());
    format.SetImage(image);
    // An image inside a link is a link.
    if (enclosing.HasUrl())
        format.SetUrl(enclosing.GetUrl());
    const char16_t space = ' ';
    // The image occupies one character of the text. The space carries the format with the image,
    // and the exporter writes such a run as IMG instead of its text.
    Append(&space, 1, &format, &CurrentPara());
    // Later typing must not repeat the image.
    enclosing.SetImage(nullptr);
    m_doc.SetDefaultCharFormat(enclosing);
}

void QvxHtmlReader::ApplyTag(QvxSgmlTokenizer& tokenizer, Element& element)
{
    if (!element.tag)
    {
        MergeTagStyle(element);
        return;
    }
    const uint16_t id = element.tag->id;
    QvxCharFormat& cf = *element.charFormat;
    switch (id)
    {
    case QvxHtmlTagEntry::kB:
        cf.SetBold(true);
        return;
    case QvxHtmlTagEntry::kI:
        cf.SetItalic(true);
        return;
    case QvxHtmlTagEntry::kU:
        cf.SetUnderline(true);
        return;
    default:
        break;
    }
    // The paragraph is opened and its tag style merged before the attributes are read, so ALIGN
    // and CLASS are applied on top of the style.
    QvxParagraph* target = id == QvxHtmlTagEntry::kP ? OpenParagraph(element) : nullptr;
    ReadTagAttributes(tokenizer, element);
    // Must come after the attributes, because the a:link style depends on the URL that HREF has
    // set.
    if (id == QvxHtmlTagEntry::kA)
        MergeLinkStyles(cf);
    else if (id == QvxHtmlTagEntry::kP)
    {
        // Only a paragraph still without text takes the format of the P. If text already stands
        // there, the P continues that line and the line keeps its format.
        if (target && target->LengthWithoutTerminator() == 0)
            target->SetParaFormat(&m_pool, *element.paraFormat);
        ++m_openParagraphs;
    }
    else if (id == QvxHtmlTagEntry::kLi)
        OpenListItem(element);
}

// The result tells whether a style was found, so that OpenListItem sets the paragraph format again
// only if it may have changed.
bool QvxHtmlReader::MergeTagStyle(Element& element)
{
    const QvxCssStyle* style = Style(QvxStyleTable::kTagStyle, element.name, element.nameLength);
    if (!style)
        return false;
    MergeInto(*element.charFormat, style->charFormat);
    MergeInto(*element.paraFormat, style->paraFormat);
    return true;
}

QvxParagraph* QvxHtmlReader::OpenParagraph(Element& element)
{
    // A P that begins while another is still open ends that one's line first. A P closed by its
    // end tag has already got its paragraph end from Close, so none is added here.
    if (m_doc.ParagraphCount() == 0)
        m_doc.AppendParagraph(&m_basePara);
    else if (m_openParagraphs > 0 && m_multiline)
        AppendParagraphEnd();
    // Looked up after the paragraph end, as appending it can change which paragraph is last.
    QvxParagraph* target = m_doc.LastParagraph();
    MergeTagStyle(element);
    return target;
}

void QvxHtmlReader::OpenListItem(Element& element)
{
    QvxParaFormat& pf = *element.paraFormat;
    pf.SetBullet(true);
    QvxParagraph* last = m_doc.LastParagraph();
    // An item starts on its own line, but an empty last paragraph is used as it is, so no blank
    // line appears before the item.
    if (last && last->LengthWithoutTerminator() > 0 && m_multiline)
        AppendParagraphEnd();
    if (!last)
        m_doc.AppendParagraph(&pf);
    QvxParagraph* target = m_doc.LastParagraph();
    // The bullet is set on the paragraph at once; when the tag has a style, the merged format is
    // set a second time below.
    if (target)
        target->SetParaFormat(&m_pool, pf);
    if (MergeTagStyle(element) && target)
        target->SetParaFormat(&m_pool, pf);
}

void QvxHtmlReader::MergeLinkStyles(QvxCharFormat& cf)
{
    if (!m_styles)
        return;
    if (const QvxCssStyle* style = m_styles->GetStyle(QvxStyleTable::kTagStyle, "a"))
        MergeInto(cf, style->charFormat);
    // An A without HREF gets the style of a alone, unless it inherits a URL from a link around it.
    // The a:link style is merged after the general one.
    if (cf.HasUrl())
        if (const QvxCssStyle* style = m_styles->GetStyle(QvxStyleTable::kTagStyle, "a:link"))
            MergeInto(cf, style->charFormat);
}

void QvxHtmlReader::ReadTagAttributes(QvxSgmlTokenizer& tokenizer, Element& element)
{
    // Every attribute is read, also of tags that take none.
    const char16_t* name;
    uint32_t nameLength;
    while (tokenizer.NextAttribute(&name, &nameLength))
    {
        const char16_t* value;
        uint32_t length;
        if (!tokenizer.ReadAttributeValue(&value, &length))
            break;
        const QvxHtmlAttrEntry* attr = QvxHtmlTables::FindAttr(name, nameLength);
        if (!attr)
            continue;
        QvxCharFormat& cf = *element.charFormat;
        switch (element.tag->id)
        {
        case QvxHtmlTagEntry::kA:
            if (attr->id == QvxHtmlAttrEntry::kHref)
            {
                cf.SetUrl(value, length);
                // The document is told that it holds links whenever an HREF is read, whatever its
                // value.
                m_doc.MarkHoldsLinks();
            }
            break;
        case QvxHtmlTagEntry::kFont:
            ApplyFontAttribute(cf, attr->id, value, length);
            break;
        case QvxHtmlTagEntry::kSpan:
            // SPAN takes only the character part of a class; the paragraph part is left to P.
            if (attr->id == QvxHtmlAttrEntry::kClass)
                if (const QvxCssStyle* style = Style(QvxStyleTable::kClassStyle, value, length))
                    MergeInto(cf, style->charFormat);
            break;
        case QvxHtmlTagEntry::kP:
            ApplyParagraphAttribute(element, attr->id, value, length);
            break;
        case QvxHtmlTagEntry::kTextFormat:
            ApplyTextFormatAttribute(*element.paraFormat, attr->id, value, length);
            break;
        default:
            break;
        }
    }
}

// Attributes are applied in the order they are read, so a repeated one wins over the earlier. A
// value that does not parse leaves the inherited property alone.
void QvxHtmlReader::ApplyFontAttribute(QvxCharFormat& cf, uint16_t attr, const char16_t* value, uint32_t length)
{
    int32_t number;
    double decimal;
    uint32_t hex;
    // The top byte of the colour is the alpha and stays as it is: #FF8000 on a colour with alpha
    // 0x80 gives 0x80FF8000. ALPHA keeps the low eight bits of its number.
    if (attr == QvxHtmlAttrEntry::kColor && ParseHexColor(value, length, &hex))
        cf.SetColor((cf.GetColor() & 0xFF000000) | (hex & 0xFFFFFF));
    else if (attr == QvxHtmlAttrEntry::kAlpha && ParseHexColor(value, length, &hex))
        cf.SetAlpha(uint8_t(hex));
    else if (attr == QvxHtmlAttrEntry::kFace)
        cf.SetFontName(value, length);
    else if (attr == QvxHtmlAttrEntry::kSize && ParseInteger(value, length, &number) && number >= 0)
        cf.SetFontSize(float(number));
    else if (attr == QvxHtmlAttrEntry::kKerning && ParseInteger(value, length, &number) && number >= 0)
    {
        // Zero has to switch kerning off explicitly, since the element may have inherited it as
        // on.
        if (number != 0)
            cf.SetKerning(true);
        else
            cf.ClearKerning();
    }
    else if (attr == QvxHtmlAttrEntry::kLetterSpacing && ParseDecimal(value, length, &decimal))
    {
        // The twips field is 16 bits wide: wider values are held at its ends. Values
        // printed with six decimals come back to the same twips.
        const double twips = decimal * 20.0 + (decimal < 0 ? -1e-9 : 1e-9);
        // The cast cuts towards zero, so without the small offset a product a hair under 23 would
        // become 22. The range is tested before the cast because converting a double that int16_t
        // cannot hold is undefined.
        cf.SetLetterSpacingTwips(twips <= -32768.0 ? int16_t(-32768)
                                 : twips >= 32767.0 ? int16_t(32767)
                                                    : int16_t(twips));
    }
}

void QvxHtmlReader::ApplyParagraphAttribute(Element& element, uint16_t attr, const char16_t* value, uint32_t length)
{
    QvxParaFormat& pf = *element.paraFormat;
    if (attr == QvxHtmlAttrEntry::kAlign)
    {
        const QvxHtmlAttrEntry* word = QvxHtmlTables::FindAttr(value, length);
        // A word that is not in the table counts as 0, and one that is no alignment matches no
        // branch; in both cases the inherited alignment stays.
        const uint16_t w = word ? word->id : 0;
        if (w == QvxHtmlAttrEntry::kLeft)
            pf.SetAlignment(QvxParaFormat::kLeft);
        else if (w == QvxHtmlAttrEntry::kRight)
            pf.SetAlignment(QvxParaFormat::kRight);
        else if (w == QvxHtmlAttrEntry::kCenter)
            pf.SetAlignment(QvxParaFormat::kCenter);
        else if (w == QvxHtmlAttrEntry::kJustify)
            pf.SetAlignment(QvxParaFormat::kJustify);
    }
    else if (attr == QvxHtmlAttrEntry::kClass)
    {
        if (const QvxCssStyle* style = Style(QvxStyleTable::kClassStyle, value, length))
        {
            // A class on P changes the text format as well as the paragraph format. ApplyTag hands
            // the paragraph format to the document after the last attribute.
            MergeInto(*element.charFormat, style->charFormat);
            MergeInto(pf, style->paraFormat);
        }
    }
}

// Changes only the element's own format. It reaches the document when a P, an LI or text inside
// the element copies or uses it.
void QvxHtmlReader::ApplyTextFormatAttribute(QvxParaFormat& pf, uint16_t attr, const char16_t* value,
                                             uint32_t length)
{
    int32_t number;
    if (attr == QvxHtmlAttrEntry::kTabStops)
    {
        VArray<int32_t> stops;
        ParseTabStops(value, length, stops);
        // A list without a single readable number leaves the inherited stops in place. The count
        // is set first, which makes room for the indexes that follow.
        if (!stops.IsEmpty() && pf.SetTabStopsCount(stops.Size()))
            for (uint32_t i = 0; i < stops.Size(); ++i)
                pf.SetTabStop(i, stops[i]);
    }
    else if (ParseInteger(value, length, &number))
    {
        // The fields are 16 bits wide: a LEFTMARGIN of 70000 is held at 65535. Margins and block
        // indent are unsigned and ignore negative numbers, while indent and leading accept them.
        // No factor of 20 applies here, as the exporter writes these values unscaled.
        if (attr == QvxHtmlAttrEntry::kBlockIndent && number >= 0)
            pf.SetBlockIndent(Clamp<uint16_t>(number, 0, 65535));
        else if (attr == QvxHtmlAttrEntry::kIndent)
            pf.SetIndent(Clamp<int16_t>(number, -32768, 32767));
        else if (attr == QvxHtmlAttrEntry::kLeading)
            pf.SetLeading(Clamp<int16_t>(number, -32768, 32767));
        else if (attr == QvxHtmlAttrEntry::kLeftMargin && number >= 0)
            pf.SetLeftMargin(Clamp<uint16_t>(number, 0, 65535));
        else if (attr == QvxHtmlAttrEntry::kRightMargin && number >= 0)
            pf.SetRightMargin(Clamp<uint16_t>(number, 0, 65535));
    }
}

void QvxHtmlReader::Text(const char16_t* text, uint32_t length, bool condense)
{
    if (length == 0)
        return;
    // When condensing, a lone space at the start of a line is dropped, so white space between
    // block tags does not become text.
    if (condense && length == 1 && text[0] == ' ')
    {
        const QvxParagraph* last = m_doc.LastParagraph();
        if (!last || last->LengthWithoutTerminator() == 0)
            return;
    }
    Append(text, length, &CurrentChar(), &CurrentPara());
    // Remembered for paragraph ends and for Finish, which outlive the element the text stood in.
    m_lastChar = CurrentChar();
}

// An end tag that matches the innermost element closes it. Others are ignored, except for P and
// LI, which may close over elements left open inside them.
void QvxHtmlReader::EndTag(const char16_t* name, uint32_t length, bool byElementClose)
{
    if (m_elements.IsEmpty())
        return;
    const Element& top = m_elements.Back();
    if (SameNameNoCase(name, length, top.name, top.nameLength))
    {
        Close(byElementClose);
        return;
    }
    // A P or LI end tag closes the open element of its kind, dropping what is inside.
    const QvxHtmlTagEntry* tag = QvxHtmlTables::FindTag(name, length);
    if (!tag || (tag->id != QvxHtmlTagEntry::kP && tag->id != QvxHtmlTagEntry::kLi) || m_openParagraphs == 0)
        return;
    uint32_t index = m_elements.Size();
    // Searches from the top down; index ends one past the match. With TEXTFORMAT, P, FONT and B
    // open, an end tag of P stops at 2, so B and FONT are popped and Close then takes the P.
    while (index > 0 && m_elements[index - 1].tag != tag)
        --index;
    if (index == 0)
        return;
    while (m_elements.Size() > index)
    {
        // A P dropped on the way must leave the count too, or the next P would write a paragraph
        // end for an element that is gone.
        if (m_elements.Back().tag && m_elements.Back().tag->id == QvxHtmlTagEntry::kP && m_openParagraphs > 0)
            --m_openParagraphs;
        Pop();
    }
    Close(byElementClose);
}

// Closes the innermost element and writes the line end it calls for. The stack must not be empty.
void QvxHtmlReader::Close(bool byElementClose)
{
    Element& element = m_elements.Back();
    // Everything needed later is taken before Pop, which invalidates the element reference.
    const QvxHtmlTagEntry* tag = element.tag;
    const uint32_t start = element.start;
    const QvxCssStyle* style = tag ? nullptr : Style(QvxStyleTable::kTagStyle, element.name, element.nameLength);
    Pop();
    if (!tag)
    {
        // An unknown element affects the text at its end only if its style sets a display;
        // otherwise popping its formats is enough.
        if (!style || !style->paraFormat.Has(QvxParaFormat::kHasDisplay))
            return;
        const QvxParaFormat::Display display = style->paraFormat.GetDisplay();
        // Measured before the paragraph end is added, so that only the element's own text is
        // removed. With a start of 10 and a length of 25, the 15 characters from 10 go and the
        // paragraph end behind them stays.
        const uint32_t before = m_doc.GetLength();
        if ((display == QvxParaFormat::kBlock || display == QvxParaFormat::kNone) && m_multiline)
            AppendParagraphEnd();
        if (display == QvxParaFormat::kNone && before > start)
            m_doc.RemoveText(start, before - start);
        return;
    }
    if (tag->id == QvxHtmlTagEntry::kLi)
    {
        if (m_multiline)
            AppendParagraphEnd();
    }
    else if (tag->id == QvxHtmlTagEntry::kP)
    {
        if (m_openParagraphs > 0)
            --m_openParagraphs;
        // A P closed by an element-closed token writes no paragraph end, while an LI closed that
        // way does.
        if (!byElementClose && m_multiline)
            AppendParagraphEnd();
    }
}

void QvxHtmlReader::Finish()
{
    // Elements may still be open if the markup ended early; the defaults are then those of the
    // innermost one.
    m_doc.SetDefaultCharFormat(CurrentChar());
    m_doc.SetDefaultParaFormat(CurrentPara());
    m_doc.EnsureFinalParagraph();
    const uint32_t count = m_doc.ParagraphCount();
    // When the last paragraph holds text, its runs already have their format and nothing is left
    // to do.
    if (count == 0 || m_doc.LastParagraph()->LengthWithoutTerminator() != 0)
        return;
    // The pool gives a reference that is held through the loop and released after it. Without a
    // format the lines stay as they are.
    QvxCharFormat* format = m_pool.GetCharFormat(m_lastChar);
    if (!format)
        return;
    // The empty last paragraph and the empty lines before it take the format of the
    // last text, so that typing there continues it.
    for (uint32_t k = count; k > 0; --k)
    {
        // k runs from count down to 1 and the index is k - 1, so the unsigned counter does not
        // wrap below zero.
        QvxParagraph* paragraph = m_doc.ParagraphAt(k - 1);
        if (k != count && paragraph->LengthWithoutTerminator() > 1)
            break;
        // The run covers the whole paragraph including its terminator, so a paragraph without text
        // also has a run to carry the format.
        paragraph->SetRun(0, paragraph->Length(), format);
    }
    format->Release();
}

// Appends the markup's text to the document. The result tells that the import ran, not that it was
// complete: markup cut short or memory refused also gives true.
bool QvxTextDocument::ParseHtml(const char16_t* text, ptrdiff_t count, VArray<QvxHtmlImageRef>* images,
                                bool multiline, bool condenseWhiteSpace, const QvxStyleTable* styles,
                                const QvxCharFormat* charFormat, const QvxParaFormat* paraFormat)
{
    uint64_t units = 0;
    // A count of -1 asks for the length up to the terminator. Null text and other negative counts
    // are treated as empty input.
    if (text && count == -1)
        units = VString::WideLength(text);
    else if (text && count > 0)
        units = uint64_t(count);
    QvxFormatPool* pool = GetFormatPool();
    // The upper limit also makes the later cast to uint32_t lossless. On these early returns the
    // document still gets its final paragraph.
    if (units == 0 || !pool || units > kMaxLength)
    {
        EnsureFinalParagraph();
        return false;
    }
    // A format the caller leaves out is replaced by the document's current default.
    const QvxCharFormat& givenChar = charFormat ? *charFormat : *m_defaultCharFormat;
    const QvxParaFormat& givenPara = paraFormat ? *paraFormat : *m_defaultParaFormat;
    QvxHtmlReader reader(*this, *pool, images, multiline, styles, givenChar, givenPara);
    reader.Run(text, uint32_t(units), condenseWhiteSpace);
    return true;
}

bool QvxTextDocument::ParseHtmlWide(const char16_t* text, ptrdiff_t count, VArray<QvxHtmlImageRef>* images,
                                    bool multiline, bool condenseWhiteSpace, const QvxStyleTable* styles,
                                    const QvxCharFormat* charFormat, const QvxParaFormat* paraFormat)
{
    return ParseHtml(text, count, images, multiline, condenseWhiteSpace, styles, charFormat, paraFormat);
}

bool QvxTextDocument::ParseHtmlUtf8(const char* text, ptrdiff_t byteCount, VArray<QvxHtmlImageRef>* images,
                                    bool multiline, bool condenseWhiteSpace, const QvxStyleTable* styles,
                                    const QvxCharFormat* charFormat, const QvxParaFormat* paraFormat)
{
    // The decoding is counted as work of its own, by bytes. A count that is not positive, such as
    // -1, adds nothing here.
    CountWork(QvxTextWork::Characters(byteCount > 0 ? uint64_t(byteCount) : 0));
    // The decoded text is the import's working memory: it comes from the document's heap.
    QvxFormatPool* pool = GetFormatPool();
    const QvxDecodedText decoded(text, byteCount, pool ? pool->Heap() : nullptr);
    // The decoded text must live until the import returns, since the reader works on its
    // characters directly.
    return ParseHtml(decoded.Units(), decoded.Count(), images, multiline, condenseWhiteSpace, styles, charFormat,
                     paraFormat);
}

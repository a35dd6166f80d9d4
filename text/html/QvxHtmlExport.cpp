/*
 * Writes a text document out as the HTML of text fields. ExportHtml walks the paragraphs and the
 * runs inside them, reserving room in the shared string buffer before it appends their markup. A
 * FONT element stays open across runs with equal font attributes, while link, bold, italic and
 * underline elements open and close within a single run. A run whose format carries an image is
 * written as that image instead of its text. One flag stops both loops once memory is refused, and
 * it becomes the result.
 */
#include <cstring>

#include "kernel/text/VMessageFormatter.h"
#include "kernel/text/VStringBuffer.h"
#include "text/QvxCharFormat.h"
#include "text/QvxParaFormat.h"
#include "text/QvxTextImage.h"
#include "text/document/QvxParagraph.h"
#include "text/document/QvxTextDocument.h"
#include "text/document/QvxTextWork.h"

// The document as the HTML of text fields: one TEXTFORMAT element with one P or LI
// element per paragraph, runs as FONT elements holding B, I, U and A elements, inline
// images as IMG elements. Every value, attribute values included, is escaped, so that no
// text of a script can add elements to what it reads back.
namespace
{
// Takes a whole code point, not a UTF-16 unit, so surrogates have to be combined before the call.
// The numbers passed along are the entity lengths, six at most, and kEscapedBytes relies on that.
void AppendEscapedChar(VStringBuffer& out, uint32_t c)
{
    switch (c)
    {
    case '"':
        out.AppendText("&quot;", 6);
        break;
    case '&':
        out.AppendText("&amp;", 5);
        break;
    case '\'':
        out.AppendText("&apos;", 6);
        break;
    case '<':
        out.AppendText("&lt;", 4);
        break;
    case '>':
        out.AppendText("&gt;", 4);
        break;
    case 0xA0:
        out.AppendText("&nbsp;", 6);
        break;
    default:
        out.AppendChar(c);
        break;
    }
}

// UTF-16 text: a surrogate pair is one character, a lone surrogate U+FFFD. Characters
// that need no escape are gathered and appended in blocks.
void AppendEscapedWide(VStringBuffer& out, const char16_t* text, uint32_t length)
{
    char block[512];
    size_t used = 0;
    for (uint32_t i = 0; i < length; ++i)
    {
        uint32_t c = text[i];
        // NUL, line feed and carriage return are dropped: lines are expressed by paragraph
        // elements, so such a character must not appear as text.
        if (c == 0 || c == 10 || c == 13)
            continue;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
        {
            // Each half gives ten bits: D83D and DE00 make 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        else if (c >= 0xD800 && c <= 0xDFFF)
        {
            c = 0xFFFD;
        }
        const bool escaped = c == '"' || c == '&' || c == '\'' || c == '<' || c == '>' || c == 0xA0;
        // The block is flushed when fewer than four bytes are left, the most a character takes in
        // UTF-8. It is also flushed ahead of an escape, which goes straight to out and would
        // otherwise overtake the text before it.
        if (escaped || used + 4 > sizeof block)
        {
            out.AppendText(block, ptrdiff_t(used));
            used = 0;
        }
        if (escaped)
            AppendEscapedChar(out, c);
        else
            VUTF8::PutChar(block, &used, c);
    }
    if (used > 0)
        out.AppendText(block, ptrdiff_t(used));
}

// A UTF-8 kernel string as an attribute value.
void AppendEscapedValue(VStringBuffer& out, const VString& value)
{
    const char* cursor = value.ToCStr();
    // A zero character ends the loop, so the value is written up to its terminator. Line breaks
    // are kept here, unlike in AppendEscapedWide.
    while (uint32_t c = VUTF8::NextChar(&cursor))
        AppendEscapedChar(out, c);
}

// Only the value is escaped; the name goes out as given and has to be a plain attribute name.
void AppendAttribute(VStringBuffer& out, const char* name, const VString& value)
{
    out.AppendChar(' ');
    out.AppendText(name);
    out.AppendText("=\"", 2);
    AppendEscapedValue(out, value);
    out.AppendChar('"');
}

// The formatted value is not escaped, so form and value together must not produce a quote or an
// angle bracket.
template <class T>
void AppendNumberAttribute(VStringBuffer& out, const char* name, const char* form, T value)
{
    out.AppendChar(' ');
    out.AppendText(name);
    out.AppendText("=\"", 2);
    VMessageFormatter::Format(VFormatSink(out), form, value);
    out.AppendChar('"');
}

// Leaves two elements open, TEXTFORMAT and the P or LI inside it, which ExportHtml closes in
// reverse order. Properties the format does not hold are left out, except the alignment.
void AppendParagraphStart(VStringBuffer& out, const QvxParaFormat& format)
{
    out.AppendText("<TEXTFORMAT");
    if (format.Has(QvxParaFormat::kHasIndent))
        AppendNumberAttribute(out, "INDENT", "{0}", int32_t(format.GetIndent()));
    if (format.Has(QvxParaFormat::kHasBlockIndent))
        AppendNumberAttribute(out, "BLOCKINDENT", "{0}", uint32_t(format.GetBlockIndent()));
    if (format.Has(QvxParaFormat::kHasLeftMargin))
        AppendNumberAttribute(out, "LEFTMARGIN", "{0}", uint32_t(format.GetLeftMargin()));
    if (format.Has(QvxParaFormat::kHasRightMargin))
        AppendNumberAttribute(out, "RIGHTMARGIN", "{0}", uint32_t(format.GetRightMargin()));
    if (format.Has(QvxParaFormat::kHasLeading))
        AppendNumberAttribute(out, "LEADING", "{0}", int32_t(format.GetLeading()));
    if (format.Has(QvxParaFormat::kHasTabStops))
    {
        uint32_t count = 0;
        const int32_t* stops = format.GetTabStops(&count);
        out.AppendText(" TABSTOPS=\"");
        // The flag i > 0 selects the comma, so stops 40, 80 and 120 come out as 40,80,120 with
        // none in front.
        for (uint32_t i = 0; i < count; ++i)
            VMessageFormatter::Format(VFormatSink(out), "{0:sw:,:}{1}", i > 0, stops[i]);
        out.AppendChar('"');
    }
    static const char* const kAlignments[] = {"LEFT", "RIGHT", "JUSTIFY", "CENTER"};
    out.AppendText("><");
    out.AppendText(format.IsBullet() ? "LI" : "P");
    out.AppendText(" ALIGN=\"");
    // The entries stand in the order of the alignment values, and the mask keeps the index within
    // the four of them.
    out.AppendText(kAlignments[format.GetAlignment() & 3]);
    out.AppendText("\">");
}

// Writes a complete element, with its own link around it if the format has a URL. Stored lengths
// are twenty times those of the markup: a width of 2000 is written as 100, and a zero length
// writes no attribute.
void AppendImage(VStringBuffer& out, const QvxCharFormat& format, const QvxTextImage& image)
{
    const bool link = format.HasUrl();
    if (link)
    {
        out.AppendText("<A");
        AppendAttribute(out, "HREF", format.GetUrl());
        out.AppendChar('>');
    }
    out.AppendText("<IMG");
    AppendAttribute(out, "SRC", image.source);
    if (image.width != 0)
        AppendNumberAttribute(out, "WIDTH", "{0}", uint32_t(image.width) / 20);
    if (image.height != 0)
        AppendNumberAttribute(out, "HEIGHT", "{0}", uint32_t(image.height) / 20);
    if (image.verticalSpace != 0)
        AppendNumberAttribute(out, "VSPACE", "{0}", image.verticalSpace / 20);
    if (image.horizontalSpace != 0)
        AppendNumberAttribute(out, "HSPACE", "{0}", image.horizontalSpace / 20);
    if (!image.id.IsEmpty())
        AppendAttribute(out, "ID", image.id);
    static const char* const kImageAlignments[] = {"baseline", "right", "left"};
    out.AppendText(" ALIGN=\"");
    // 0 is baseline, 1 right and 2 left, the same numbers the importer assigns; a larger value
    // falls back to baseline.
    out.AppendText(kImageAlignments[image.alignment < 3 ? image.alignment : 0]);
    out.AppendText("\">");
    if (link)
        out.AppendText("</A>");
}

void AppendFontStart(VStringBuffer& out, const QvxCharFormat& format)
{
    out.AppendText("<FONT");
    if (format.Has(QvxCharFormat::kHasFontName))
        AppendAttribute(out, "FACE", format.GetFontName());
    if (format.Has(QvxCharFormat::kHasSize))
        AppendNumberAttribute(out, "SIZE", "{0}", uint32_t(format.GetFontSize() / 20));
    // Colour and alpha are separate attributes, so the mask removes the top byte: 0x80FF8000 is
    // written as #FF8000.
    if (format.Has(QvxCharFormat::kHasColor))
        AppendNumberAttribute(out, "COLOR", "#{0:X:.6}", format.GetColor() & 0xFFFFFF);
    if (format.Has(QvxCharFormat::kHasLetterSpacing))
        AppendNumberAttribute(out, "LETTERSPACING", "{0}", float(format.GetLetterSpacing()) / 20.0f);
    if (format.Has(QvxCharFormat::kHasAlpha))
        AppendNumberAttribute(out, "ALPHA", "#{0:X:.2}", uint32_t(format.GetAlpha()));
    // Written as 0 too, because the importer would otherwise let the kerning of an enclosing
    // element carry on.
    AppendNumberAttribute(out, "KERNING", "{0:sw:1:0}", format.IsKerning());
    out.AppendChar('>');
}

// Room for `bytes` more, the buffer growing by half its capacity at least.
bool EnsureRoom(VStringBuffer& out, uint64_t bytes)
{
    // The sums use 64 bits so that they cannot wrap where size_t has 32. With a capacity of 1000
    // and 900 bytes used, 50 more fit; 200 more need 1100, and 1500 is reserved.
    const uint64_t needed = uint64_t(out.GetSize()) + bytes;
    if (needed < out.GetCapacity())
        return true;
    const uint64_t grown = uint64_t(out.GetCapacity()) + out.GetCapacity() / 2;
    const uint64_t capacity = grown > needed ? grown : needed;
    // The limit keeps the cast to size_t lossless; a larger demand counts as refused memory.
    return capacity < SIZE_MAX / 2 && out.Reserve(size_t(capacity));
}

// Bounds of what one paragraph's markup and one run take: every character escaped takes
// at most six bytes ("&quot;"), names and numbers of the markup under 200.
constexpr uint64_t kEscapedBytes = 6;
constexpr uint64_t kMarkupBytes = 200;

// Twelve bytes per stop cover the longest 32-bit number, eleven characters with its sign, and the
// comma.
uint64_t ParagraphMarkupBound(const QvxParaFormat& format)
{
    uint32_t stops = 0;
    format.GetTabStops(&stops);
    return kMarkupBytes + uint64_t(stops) * 12;
}

// Without a format there is only text to account for. Font name, URL, image source and id are
// added separately because their length has no fixed limit that kMarkupBytes could cover.
uint64_t RunBound(const QvxCharFormat* format, uint32_t units)
{
    uint64_t bound = kMarkupBytes + uint64_t(units) * kEscapedBytes;
    if (!format)
        return bound;
    bound += (uint64_t(format->GetFontName().GetSize()) + format->GetUrl().GetSize()) * kEscapedBytes;
    if (const QvxTextImage* image = format->GetImage())
        bound += (uint64_t(image->source.GetSize()) + image->id.GetSize()) * kEscapedBytes;
    return bound;
}
} // namespace

// The success flag of the other overload is dropped here, so a caller who must know whether memory
// ran out has to use that one.
VString QvxTextDocument::ExportHtml() const
{
    VStringBuffer out;
    ExportHtml(out);
    return VString(out);
}

bool QvxTextDocument::ExportHtml(VStringBuffer& out) const
{
    // An empty document writes nothing and asks for no memory.
    if (GetLength() == 0)
        return true;
    const uint32_t count = m_paragraphs.Size();
    // Room for the usual output at once: characters of up to three bytes and a little
    // markup per run; what a paragraph or run may need beyond it grows the buffer by half
    // at least, so long output stays linear and never asks for far more than it uses.
    uint64_t estimate = 0;
    uint64_t work = 0;
    // One pass gathers both the buffer estimate and the work reported at the end. A paragraph of
    // length 100 with 2 runs adds 300 + 32 + 80 = 412 bytes to the estimate.
    for (const QvxParagraph* paragraph : m_paragraphs)
    {
        estimate += uint64_t(paragraph->Length()) * 3 + uint64_t(paragraph->RunCount()) * 16 + 80;
        work += QvxTextWork::Characters(paragraph->Length()) +
                uint64_t(paragraph->RunCount() + 1) * QvxTextWork::kRunUnits;
    }
    bool ok = EnsureRoom(out, estimate);
    for (uint32_t k = 0; ok && k < count; ++k)
    {
        const QvxParagraph& paragraph = *m_paragraphs[k];
        const uint32_t length = paragraph.LengthWithoutTerminator();
        // An empty last paragraph is not written; empty paragraphs before it are.
        if (k + 1 == count && length == 0)
            break;
        const QvxParaFormat& paraFormat = paragraph.GetParaFormat() ? *paragraph.GetParaFormat() : *m_defaultParaFormat;
        ok = EnsureRoom(out, ParagraphMarkupBound(paraFormat));
        AppendParagraphStart(out, paraFormat);
        const QvxCharFormat* font = nullptr;  // the format of the open FONT element
        for (QvxRunSegmentIterator it(paragraph, 0); ok && !it.IsEnd() && it.Start() < length; it.Next())
        {
            // The last run can reach over the terminator: for a run from 0 to 6 in a paragraph of
            // 5 characters, five units are written.
            const uint32_t units = it.End() < length ? it.Length() : length - it.Start();
            const QvxCharFormat* format = it.Format();
            ok = EnsureRoom(out, RunBound(format, units));
            if (!format)
            {
                // Text without a format opens no FONT, and goes inside one still open from an
                // earlier run.
                AppendEscapedWide(out, it.Text(), units);
                continue;
            }
            if (const QvxTextImage* image = format->GetImage())
            {
                AppendImage(out, *format, *image);
                continue;
            }
            // The link and style elements of the previous run are closed by now, so ending FONT
            // here cannot make elements overlap.
            if (font && !font->SameFontAttributes(*format))
            {
                out.AppendText("</FONT>");
                font = nullptr;
            }
            if (!font)
            {
                AppendFontStart(out, *format);
                font = format;
            }
            const bool link = format->HasUrl();
            if (link)
            {
                out.AppendText("<A");
                AppendAttribute(out, "HREF", format->GetUrl());
                out.AppendChar('>');
            }
            if (format->IsBold())
                out.AppendText("<B>");
            if (format->IsItalic())
                out.AppendText("<I>");
            if (format->IsUnderline())
                out.AppendText("<U>");
            AppendEscapedWide(out, it.Text(), units);
            // Closed in the reverse of the opening order, so that the elements stay nested.
            if (format->IsUnderline())
                out.AppendText("</U>");
            if (format->IsItalic())
                out.AppendText("</I>");
            if (format->IsBold())
                out.AppendText("</B>");
            if (link)
                out.AppendText("</A>");
        }
        // A FONT does not reach past its paragraph; it has to end before the P or LI around it.
        if (font)
            out.AppendText("</FONT>");
        // This must be the same test as in AppendParagraphStart, or the end tag would not match
        // its start tag.
        out.AppendText(paraFormat.IsBullet() ? "</LI" : "</P");
        out.AppendText("></TEXTFORMAT>");
    }
    CountWork(work);
    return ok;
}

// Fuzzes the HTML reader of text documents: the bytes after the first are UTF-16 HTML (an
// odd last byte is dropped), imported with a small style table under switches taken from
// the first byte (multiline, condensing, an image list, given formats); the document is
// exported and the export imported again. Both documents must keep every invariant, and
// importing the export must give the same text.

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "kernel/containers/VArray.h"
#include "kernel/heap/VMemoryHeap.h"
#include "tests/support/TextDocumentChecker.h"
#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "text/html/QvxHtmlImport.h"
#include "text/document/QvxParagraph.h"
#include "text/QvxParaFormat.h"
#include "text/html/QvxStyleTable.h"
#include "text/document/QvxTextDocument.h"
#include "text/document/QvxWideBuffer.h"

namespace
{
QvxStyleTable* g_styles = nullptr;

std::vector<char16_t> ToWide(const VString& utf8)
{
    std::vector<char16_t> out;
    const char* cursor = utf8.ToCStr();
    while (uint32_t c = VUTF8::NextChar(&cursor))
    {
        if (c >= 0x10000)
        {
            out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
        else
            out.push_back(char16_t(c));
    }
    return out;
}

// Lone surrogates are written as U+FFFD and the kernel's decoder reads the
// non-characters U+FFFE and U+FFFF back as U+FFFD, so texts holding them are not compared.
bool SameText(QvxTextDocument& a, QvxTextDocument& b)
{
    QvxWideBufferInline<64> first;
    QvxWideBufferInline<64> second;
    if (!a.GetWideText(first) || !b.GetWideText(second))
        return true;
    for (uint32_t i = 0; i < first.Length(); ++i)
        if ((first.Data()[i] >= 0xD800 && first.Data()[i] <= 0xDFFF) || first.Data()[i] >= 0xFFFE)
            return true;
    return first.Length() == second.Length() &&
           std::memcmp(first.Data(), second.Data(), first.Length() * sizeof(char16_t)) == 0;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartSdkSystem();
    g_styles = new QvxStyleTable();
    g_styles->ParseCss("p{font-weight:bold;text-align:center} .c{color:#FF0000} hide{display:none} "
                       "blk{display:block} a{text-decoration:underline} a:link{font-size:20} li{margin-left:5}",
                       -1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t switches = data[0];
    const size_t units = (size - 1) / 2;
    std::vector<char16_t> html(units);
    if (units > 0)
        std::memcpy(html.data(), data + 1, units * sizeof(char16_t));
    const bool multiline = (switches & 0x01) != 0;
    const bool condense = (switches & 0x02) != 0;
    const bool withImages = (switches & 0x04) != 0;
    const QvxStyleTable* styles = (switches & 0x08) ? g_styles : nullptr;

    QvxFormatPool* pool = new QvxFormatPool(VMemory::GlobalHeap, false);
    QvxCharFormat charFormat(VMemory::GlobalHeap);
    charFormat.InitDefaults();
    QvxParaFormat paraFormat;
    paraFormat.SetAlignment(QvxParaFormat::kRight);
    const bool given = (switches & 0x10) != 0;

    QvxTextDocument* doc = new QvxTextDocument(pool);
    doc->SetCrParagraphs((switches & 0x20) != 0);
    VArray<QvxHtmlImageRef> images;
    doc->ParseHtml(html.data(), ptrdiff_t(units), withImages ? &images : nullptr, multiline, condense, styles,
                   given ? &charFormat : nullptr, given ? &paraFormat : nullptr);
    FuzzCheck(CheckTextDocument(*doc).empty());

    const VString exported = doc->ExportHtml();
    const std::vector<char16_t> again = ToWide(exported);
    QvxTextDocument* back = new QvxTextDocument(pool);
    back->SetCrParagraphs((switches & 0x20) != 0);
    VArray<QvxHtmlImageRef> backImages;
    back->ParseHtml(again.data(), ptrdiff_t(again.size()), &backImages, true, false, nullptr, nullptr, nullptr);
    FuzzCheck(CheckTextDocument(*back).empty());
    // Every character but the paragraph ends is written; a multiline import gives the
    // paragraphs back as they were.
    if (multiline && !withImages && doc->LastParagraph() && doc->LastParagraph()->LengthWithoutTerminator() == 0)
        FuzzCheck(SameText(*doc, *back));

    back->Release();
    doc->Release();
    pool->Release();
    return 0;
}

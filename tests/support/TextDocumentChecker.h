#pragma once

#include <string>

#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "text/QvxParaFormat.h"
#include "text/document/QvxParagraph.h"
#include "text/document/QvxTextDocument.h"

// Checks the invariants of a text document: paragraph starts, one paragraph end per
// paragraph but the last and no other line end, the last paragraph's terminator and its
// run, sorted non-overlapping runs inside the text with touching equal runs merged, every
// format interned in the document's pool, and the holds-links flag. Returns an empty
// string when they hold, else a description of the first violation. Header-only, so
// that fuzz targets use it without the test libraries.

namespace TextDocumentCheckerDetail
{
inline std::string At(uint32_t paragraph, const char* what)
{
    return "paragraph " + std::to_string(paragraph) + ": " + what;
}

// A format is interned when the pool answers it for an equal one. Formats holding an
// image are never pooled: each holder has its own.
inline bool IsInterned(QvxFormatPool& pool, QvxCharFormat* format)
{
    if (format->Has(QvxCharFormat::kHasImage))
        return true;
    QvxCharFormat* pooled = pool.GetCharFormat(*format);
    const bool same = pooled == format;
    if (pooled)
        pooled->Release();
    return same;
}

inline bool IsInterned(QvxFormatPool& pool, QvxParaFormat* format)
{
    QvxParaFormat* pooled = pool.GetParaFormat(*format);
    const bool same = pooled == format;
    if (pooled)
        pooled->Release();
    return same;
}
} // namespace TextDocumentCheckerDetail

inline std::string CheckTextDocument(QvxTextDocument& document)
{
    using namespace TextDocumentCheckerDetail;
    QvxFormatPool* pool = document.GetFormatPool();
    if (!pool)
        return "no format pool";
    const uint32_t count = document.ParagraphCount();
    const char16_t end = document.ParagraphEnd();
    uint32_t start = 0;
    bool links = false;
    for (uint32_t p = 0; p < count; ++p)
    {
        const QvxParagraph& paragraph = *document.ParagraphAt(p);
        const bool last = p + 1 == count;
        if (paragraph.Start() != start)
            return At(p, "start is not the sum of the lengths before it");
        for (uint32_t q = 0; q < p; ++q)
        {
            if (document.ParagraphAt(q)->Id() == paragraph.Id())
                return At(p, "id used twice");
        }
        const uint32_t length = paragraph.Length();
        const char16_t* text = paragraph.Text();
        if (length == 0)
            return At(p, "no units");
        if (last && text[length - 1] != 0)
            return At(p, "last paragraph without terminator");
        if (!last && text[length - 1] != end)
            return At(p, "does not end with the document's paragraph end");
        for (uint32_t i = 0; i + 1 < length; ++i)
        {
            if (text[i] == 13 || text[i] == 10)
                return At(p, "line end inside the paragraph");
            if (text[i] == 0)
                return At(p, "NUL inside the paragraph");
        }
        if (paragraph.GetParaFormat() && !IsInterned(*pool, paragraph.GetParaFormat()))
            return At(p, "paragraph format not interned");
        uint32_t previousEnd = 0;
        for (uint32_t r = 0; r < paragraph.RunCount(); ++r)
        {
            const QvxFormatRun& run = paragraph.RunAt(r);
            if (run.length == 0)
                return At(p, "empty run");
            if (!run.format)
                return At(p, "run without format");
            if (r > 0 && run.start < previousEnd)
                return At(p, "runs unsorted or overlapping");
            if (r > 0 && run.start == previousEnd && run.format == paragraph.RunAt(r - 1).format)
                return At(p, "touching runs with the same format not merged");
            if (uint64_t(run.start) + run.length > length)
                return At(p, "run beyond the text");
            if (!IsInterned(*pool, run.format))
                return At(p, "run format not interned");
            links = links || run.format->HasUrl();
            previousEnd = run.End();
        }
        if (last && paragraph.GetCharFormatAt(length - 1) == nullptr)
            return At(p, "terminator without run");
        start += paragraph.LengthWithoutTerminator();
    }
    if (document.GetLength() != start)
        return "document length differs from the sum of the paragraphs";
    if (links && !document.HoldsLinks())
        return "link in a run but the holds-links flag is clear";
    return std::string();
}

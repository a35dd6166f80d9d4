// Text layout figures with the fixed-advance typeface of the test kit: import and first
// layout of 100 KB of mixed HTML, a full layout of 1 MB of plain text wrapped at 400
// pixels, a one-character edit in a middle and in the last of 100 paragraphs (the
// paragraphs formatted again and the time, also as a share of a full layout), and the
// layout of one 100 KB paragraph. Shaping libraries do other work than this layout, so
// the figures are absolute, per core.

#include <cstdio>
#include <random>
#include <string>

#include "bench/BenchSupport.h"
#include "fonts/QvxFontResolver.h"
#include "fonts/QvxFontSources.h"
#include "kernel/heap/VMemoryHeap.h"
#include "sdk/SdkSystem.h"
#include "tests/support/fonts/FixedAdvanceTypeface.h"
#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "text/QvxTextView.h"
#include "text/document/QvxParagraph.h"
#include "text/document/QvxViewDocument.h"

namespace
{
const char* const kWords[] = {"lorem", "ipsum", "dolor", "sit", "amet", "text", "field", "movie", "layout"};

std::u16string PlainText(size_t units, size_t paragraphUnits, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::u16string text;
    size_t inParagraph = 0;
    while (text.size() < units)
    {
        const char* word = kWords[rng() % 9];
        for (const char* c = word; *c; ++c)
            text += char16_t(*c);
        text += u' ';
        inParagraph += 6;
        if (paragraphUnits && inParagraph >= paragraphUnits)
        {
            text += u'\n';
            inParagraph = 0;
        }
    }
    return text;
}

std::string MixedHtml(size_t bytes, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::string html;
    while (html.size() < bytes)
    {
        char open[160];
        snprintf(open, sizeof open, "<P ALIGN=\"%s\"><FONT FACE=\"Fixed\" SIZE=\"%u\" COLOR=\"#%06X\">",
                 rng() % 2 ? "LEFT" : "CENTER", unsigned(10 + rng() % 20), unsigned(rng() & 0xFFFFFF));
        html += open;
        for (int run = 0; run < 8; ++run)
        {
            const bool bold = rng() % 2 != 0;
            html += bold ? "<B>" : "<I>";
            for (int w = 0; w < 4; ++w)
            {
                html += kWords[rng() % 9];
                html += ' ';
            }
            html += bold ? "</B>" : "</I>";
        }
        html += "</FONT></P>";
    }
    return html;
}

struct Setup
{
    FixedAdvanceFontLib* library;
    QvxFontSources* sources;
    QvxFontResolver* resolver;
    QvxFormatPool* pool;
};

QvxTextView* NewView(const Setup& s, float textWidth)
{
    QvxTextView* view = new QvxTextView(s.pool, s.resolver, nullptr);
    QvxCharFormat base(VMemory::GlobalHeap);
    base.InitDefaults();
    base.SetFontName("Fixed");
    base.SetFontSizeTwips(240);
    view->GetDocument()->SetDefaultCharFormat(base);
    VRectF rect;
    rect.right = textWidth + 80.0f;
    rect.bottom = 8000.0f;
    view->SetViewRect(rect, false);
    view->SetWordWrap(true);
    view->SetMultiline(true);
    return view;
}
} // namespace

int main()
{
    if (!StartSdkSystem() || !VMemory::GlobalHeap)
    {
        printf("kernel start-up failed\n");
        return 1;
    }
    Setup s;
    s.library = new FixedAdvanceFontLib;
    s.library->Add("Fixed");
    s.sources = new QvxFontSources(nullptr);
    s.sources->SetSources(s.library, nullptr, nullptr, nullptr);
    s.resolver = new QvxFontResolver(nullptr, s.sources);
    s.pool = new QvxFormatPool(VMemory::GlobalHeap, false);
    const float kWrapWidth = 400.0f * 20.0f;

    // Import and first layout of 100 KB of mixed HTML.
    {
        const std::string html = MixedHtml(100 * 1024, 1);
        double ms = MedianMs([&] {
            QvxTextView* view = NewView(s, kWrapWidth);
            view->GetDocument()->ParseHtmlUtf8(html.data(), ptrdiff_t(html.size()), nullptr, true, false, nullptr,
                                               nullptr, nullptr);
            view->MarkChanged(QvxTextView::kChangeTextReplaced);
            view->Format();
            view->Release();
        });
        printf("html_100k_import_and_layout: %.3f ms\n", ms);
    }

    // Full layout of 1 MB of plain text.
    double fullMs = 0;
    {
        const std::u16string text = PlainText(1024 * 1024, 600, 2);
        QvxTextView* view = NewView(s, kWrapWidth);
        view->SetWideText(text.c_str(), ptrdiff_t(text.size()));
        view->Format();
        fullMs = MedianMs([&] {
            view->MarkChanged(QvxTextView::kChangeAllParagraphs);
            view->Format();
        });
        printf("plain_1m_full_layout: %.3f ms\n", fullMs);
        printf("plain_1m_full_layout_rate: %.2f Mchars/s\n", double(text.size()) / (fullMs / 1000.0) / 1e6);
        printf("plain_1m_lines: %u lines\n", view->GetLineCount());
        view->Release();
    }

    // One-character edits in a document of 100 paragraphs.
    {
        const std::u16string text = PlainText(100 * 1024, 1024, 3);
        QvxTextView* view = NewView(s, kWrapWidth);
        view->SetWideText(text.c_str(), ptrdiff_t(text.size()));
        view->Format();
        const uint32_t paragraphs = view->GetDocument()->ParagraphCount();
        double full = MedianMs([&] {
            view->MarkChanged(QvxTextView::kChangeAllParagraphs);
            view->Format();
        });
        printf("doc_100_paragraphs: %u paragraphs\n", paragraphs);
        printf("doc_100_full_layout: %.3f ms\n", full);
        struct Where
        {
            const char* name;
            uint32_t paragraph;
        };
        // The last paragraph with text (the document ends with an empty one).
        const Where places[] = {{"middle", paragraphs / 2}, {"last", paragraphs >= 2 ? paragraphs - 2 : 0}};
        for (const Where& where : places)
        {
            uint32_t formatted = 0;
            double ms = MedianMs([&] {
                const uint32_t at = view->GetDocument()->ParagraphAt(where.paragraph)->Start() + 3;
                view->GetDocument()->InsertTextDefault(u"x", at, 1, false);
                view->Format();
                formatted = view->GetParagraphsFormatted();
                view->GetDocument()->RemoveText(at, 1);
                view->Format();
            });
            // Two passes per run: the insertion and its undoing.
            printf("edit_%s_paragraphs_formatted: %u paragraphs\n", where.name, formatted);
            printf("edit_%s: %.4f ms\n", where.name, ms / 2.0);
            printf("edit_%s_share_of_full: %.3f %%\n", where.name, ms / 2.0 / full * 100.0);
        }
        view->Release();
    }

    // One paragraph of 100 KB.
    {
        const std::u16string text = PlainText(100 * 1024, 0, 4);
        QvxTextView* view = NewView(s, kWrapWidth);
        view->SetWideText(text.c_str(), ptrdiff_t(text.size()));
        double ms = MedianMs([&] {
            view->MarkChanged(QvxTextView::kChangeAllParagraphs);
            view->Format();
        });
        printf("one_paragraph_100k_layout: %.3f ms\n", ms);
        view->Release();
    }

    s.pool->Release();
    s.resolver->Release();
    s.sources->Release();
    s.library->Release();
    return 0;
}

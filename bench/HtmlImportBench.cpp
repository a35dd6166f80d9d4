// Text field HTML and CSS figures: importing generated HTML of 100 KB and 1 MB (a tag
// change about every 20 characters, 1% character references, from 1 to 5,000 distinct
// formats) with ParseHtmlUtf8, exporting the documents again, and parsing a 100 KB style
// sheet. The peer, on the same bytes in the same run, is libxml2's HTML parser building
// and freeing its document tree (htmlReadMemory, xmlFreeDoc). Each input prints its
// ratio (our import time / libxml2's, medians of eleven runs); "worst ratio" is the
// largest of the six and "ratio" the one of the times summed over them.

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include "bench/BenchSupport.h"
#include "kernel/heap/VMemoryHeap.h"
#include "sdk/SdkSystem.h"
#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "text/document/QvxTextDocument.h"
#include "text/html/QvxStyleTable.h"

namespace
{
// Builds HTML and CSS text from fixed inputs, times our importer, exporter and style parser on it,
// and prints throughput and the ratios to libxml2. GenerateHtml supplies one text for each pair of
// size and format count, and both sides parse those same bytes. The timed closures leave a result
// in the volatile g_sink, so the compiler cannot drop the work. The kernel has to be started
// first, because the format pools take their memory from its global heap.
volatile size_t g_sink = 0;

// Appends whole paragraphs until the size is reached, so the text can overshoot by part of one.
// The raw generator output is used without a distribution, which keeps the text identical for a
// given seed. formats is a modulus and must not be zero.
std::string GenerateHtml(size_t bytes, int formats, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::string html;
    static const char* const kWords[] = {"lorem", "ipsum", "dolor", "sit", "amet", "text", "field", "movie"};
    while (html.size() < bytes)
    {
        const int f = int(rng() % uint32_t(formats));
        char open[160];
        // Face and size together repeat every 200 values of f, so the colour keeps larger values
        // distinct: the multiplier is odd, hence its low 24 bits differ for different f below
        // 2^24. For f = 3 this gives LEFT, Font3, size 11 and #A66D13.
        snprintf(open, sizeof open, "<P ALIGN=\"%s\"><FONT FACE=\"Font%d\" SIZE=\"%d\" COLOR=\"#%06X\">",
                 f % 2 ? "LEFT" : "CENTER", f % 50, 8 + f % 40, unsigned(f * 2654435761u) & 0xFFFFFF);
        html += open;
        for (int run = 0; run < 8; ++run)
        {
            const bool bold = (rng() % 2) != 0;
            if (bold)
                html += "<B>";
            // Counts visible characters, not bytes: "&amp;" adds one. A run ends with 20 to 25
            // characters, the most being 19 plus a five-letter word and its space.
            size_t text = 0;
            while (text < 20)
            {
                if (rng() % 100 == 0)
                {
                    html += "&amp;";
                    text += 1;
                }
                else
                {
                    const char* word = kWords[rng() % 8];
                    html += word;
                    html += ' ';
                    text += std::char_traits<char>::length(word) + 1;
                }
            }
            if (bold)
                html += "</B>";
        }
        html += "</FONT></P>";
    }
    return html;
}
} // namespace

int main()
{
    if (!StartSdkSystem() || !VMemory::GlobalHeap)
    {
        printf("kernel start-up failed\n");
        return 1;
    }
    constexpr int kImportRuns = 11;
    double ourTotal = 0;
    double peerTotal = 0;
    double worst = 0;
    for (size_t size : {size_t(100) * 1024, size_t(1024) * 1024})
    {
        for (int formats : {1, 100, 5000})
        {
            const std::string html = GenerateHtml(size, formats, 11);
            VString exported;
            const PairSeconds times = MedianSecondsInTurns(
                [&] {
                    // A fresh pool and document for each run keep formats from being reused
                    // between runs. Their release is timed too, as the peer's xmlFreeDoc is.
                    QvxFormatPool* pool = new QvxFormatPool(VMemory::GlobalHeap, false);
                    QvxTextDocument* doc = new QvxTextDocument(pool);
                    doc->ParseHtmlUtf8(html.data(), ptrdiff_t(html.size()), nullptr, true, false, nullptr, nullptr,
                                       nullptr);
                    g_sink = doc->GetLength();
                    doc->Release();
                    pool->Release();
                },
                [&] {
                    htmlDocPtr doc = htmlReadMemory(html.data(), int(html.size()), nullptr, "UTF-8",
                                                    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
                    // A failed parse returns null, which xmlFreeDoc accepts.
                    g_sink = doc ? 1 : 0;
                    xmlFreeDoc(doc);
                },
                kImportRuns);
            const double import = times.ours;
            const double peer = times.peer;
            worst = std::max(worst, import / peer);
            ourTotal += import;
            peerTotal += peer;
            // Built outside the timing, so that the export is measured alone.
            QvxFormatPool* pool = new QvxFormatPool(VMemory::GlobalHeap, false);
            QvxTextDocument* doc = new QvxTextDocument(pool);
            doc->ParseHtmlUtf8(html.data(), ptrdiff_t(html.size()), nullptr, true, false, nullptr, nullptr, nullptr);
            const double exportTime = MedianSeconds([&] { exported = doc->ExportHtml(); }, 5);
            doc->Release();
            pool->Release();
            printf("html_import_%zuk_%d_formats: %.1f MB/s\n", size / 1024, formats, html.size() / import / 1e6);
            printf("html_import_libxml2_%zuk_%d_formats: %.1f MB/s\n", size / 1024, formats,
                   html.size() / peer / 1e6);
            printf("html_import_ratio_%zuk_%d_formats: %.3f\n", size / 1024, formats, import / peer);
            // Export speed is based on the bytes written, not on those imported.
            printf("html_export_%zuk_%d_formats: %.1f MB/s\n", size / 1024, formats,
                   exported.GetSize() / exportTime / 1e6);
        }
    }
    std::string css;
    for (int i = 0; css.size() < 100 * 1024; ++i)
    {
        char rule[200];
        // Class names are unique, while the h selectors repeat every six rules. Rule 7 is
        // ".style7, h1" with colour #045381, size 15 and margin 7.
        snprintf(rule, sizeof rule,
                 ".style%d, h%d { color: #%06X; font-family: \"Times New Roman\", Arial; font-size: %d; "
                 "text-align: center; margin-left: %d }\n",
                 i, i % 6, unsigned(i * 40503u) & 0xFFFFFF, 8 + i % 30, i % 20);
        css += rule;
    }
    const double parse = MedianSeconds([&] {
        QvxStyleTable table;
        table.ParseCss(css.data(), ptrdiff_t(css.size()));
        g_sink = table.Size();
    });
    printf("css_parse_100k: %.1f MB/s\n", css.size() / parse / 1e6);
    printf("worst ratio: %.3f\n", worst);
    // Summing the times first gives the longer 1 MB inputs more weight than an average of the six
    // ratios would.
    printf("ratio: %.3f\n", ourTotal / peerTotal);
    xmlCleanupParser();
    return 0;
}

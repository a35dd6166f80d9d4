// Fuzzes the font readers: the input as a compacted font string, as a sequence of path
// commands for the font compactor (whose output must always read back whole), and as a
// movie whose font tags go through the readers. Every typeface that comes out is asked
// for every glyph's index, layout and outline.

#include <cstdint>
#include <vector>

#include "fonts/compact/QvxCompactFlatTypeface.h"
#include "fonts/compact/QvxCompactFontWriter.h"
#include "fonts/compact/QvxCompactTypeface.h"
#include "fonts/QvxFontTagReaders.h"
#include "fonts/QvxSwfTypeface.h"
#include "fuzz/FuzzSupport.h"
#include "kernel/heap/VMemoryHeap.h"
#include "kernel/text/VString.h"
#include "loader/movie/QvxMovieHeader.h"
#include "loader/QvxParseOptions.h"
#include "loader/resource/QvxResourceHandle.h"
#include "loader/stream/QvxStream.h"
#include "loader/tags/QvxTagWalk.h"
#include "loader/states/QvxZlibState.h"
#include "loader/QvxPathPagePool.h"
#include "render/shape/QvxShapeBase.h"
#include "loader/QvxShapeLoadContext.h"
#include "render/shape/QvxShapePathIterator.h"
#include "tests/support/fakes/ShapeLoadTestContext.h"

namespace
{
// Stays null when the system did not start, which makes every input return at once.
FormattingLog* g_log = nullptr;
QvxZlibState* g_zlib = nullptr;
QvxParseOptions* g_traceAll = nullptr;

// Counts what an outline walk delivers and checks that contours are closed in order.
struct OutlineCheck
{
    uint32_t contours = 0;
    uint32_t edges = 0;
    bool open = false;
    // A new contour may only begin once the previous one was closed.
    void MoveTo(int32_t, int32_t)
    {
        FuzzCheck(!open);
        open = true;
    }
    void LineTo(int32_t x, int32_t y)
    {
        FuzzCheck(open);
        // Holds for line ends and curve ends alike: each lies within 262144 units of the origin on
        // both axes.
        FuzzCheck(x >= -0x40000 && x <= 0x40000 && y >= -0x40000 && y <= 0x40000);
        ++edges;
    }
    // A curve counts as one edge, and only its end point is checked; the control point is ignored.
    void CurveTo(int32_t, int32_t, int32_t x, int32_t y) { LineTo(x, y); }
    void Close()
    {
        FuzzCheck(open);
        open = false;
        ++contours;
    }
};

// Asks a typeface for everything a text engine would; returns the number of glyphs whose
// outline could not be read.
template <class Typeface>
uint32_t Exercise(const Typeface* font)
{
    // A font compacted while loading counts the glyphs of its source tag; its string may
    // hold none of them when the tag could not be read to its end.
    uint32_t count = font->StoredGlyphCount();
    // Bounds the work for one input, as a damaged font may claim far more glyphs.
    uint32_t visited = count < 2048 ? count : 2048;
    uint32_t damaged = 0;
    // Runs one step past each end: with 3 glyphs the indices are -1 to 3, so the getters also meet
    // indices that name no glyph.
    for (int32_t glyph = -1; glyph < int32_t(visited) + 1; ++glyph)
    {
        VRectF box;
        font->GlyphBoundsOf(glyph, &box);
        float sum = font->AdvanceOf(glyph) + font->GlyphWidthOf(glyph) + font->GlyphHeightOf(glyph);
        (void)sum;
        int32_t code = font->CodeOfGlyph(glyph);
        if (code >= 0)
        {
            // Several glyphs may share a code, so the lookup may return another glyph than this
            // one; it only has to carry the same code.
            int32_t found = font->GlyphIndexOf(uint32_t(code));
            FuzzCheck(found >= 0 && font->CodeOfGlyph(found) == code);
            // Flipping the lowest bit gives a neighbouring code as the partner, such as 64 for 65.
            font->KerningBetween(uint32_t(code), uint32_t(code) ^ 1);
        }
        OutlineCheck outline;
        // A failed walk counts as damage only for an index inside the font; the indices just
        // outside are allowed to fail.
        if (!font->VisitOutline(glyph, outline) && glyph >= 0 && glyph < int32_t(count))
            ++damaged;
        // A contour may be left open only if damage has been counted, for this glyph or an earlier
        // one.
        FuzzCheck(!outline.open || damaged > 0);
    }
    VString ranges;
    font->CodeRangesText(&ranges);
    FuzzCheck(ranges.GetSize() < 512);
    // Callers that compacted the font themselves demand 0; for raw input strings the number is
    // ignored.
    return damaged;
}

void ReadCompactedString(const uint8_t* data, size_t size)
{
    auto* font = new QvxCompactFlatTypeface;
    // The size is clamped before it is narrowed to 32 bits.
    font->ReadString(data, uint32_t(size > 0x7FFFFFFF ? 0x7FFFFFFF : size), g_log);
    Exercise(font);
    font->Release();
}

// Input bytes as writer commands: every compacted string the writer makes reads back
// with every outline whole.
void WriteAndReadBack(const uint8_t* data, size_t size)
{
    // Two bytes give the nominal size and one the flags; the commands start at the fourth byte.
    if (size < 3)
        return;
    auto* font = new QvxCompactTypeface;
    {
        // The writer fills the font's own output and lives in this inner block, so it is gone
        // before the font finishes compacting and is read.
        QvxCompactFontWriter writer(font->Output());
        // Gives 1 to 8192 and never 0: bytes FF 3F make 16383, whose remainder 8191 becomes 8192.
        uint32_t nominal = 1 + (data[0] | data[1] << 8) % 8192;
        writer.StartFont("fuzz", data[2], nominal, 1, 2, 3);
        size_t i = 3;
        // Reads a signed little-endian 16-bit number, so FE FF is -2. With fewer than two bytes
        // left it returns 0 and does not advance; the loop still ends because each command
        // consumes its own byte.
        auto value = [&]() -> int32_t {
            if (i + 2 > size)
                return 0;
            int32_t v = int16_t(data[i] | data[i + 1] << 8);
            i += 2;
            return v;
        };
        uint32_t glyphs = 0;
        writer.ClearPath();
        while (i < size && glyphs < 4096)
        {
            // The low three bits pick the command and the higher bits serve as its argument: 0x1E
            // is command 6 for glyph 3, and 0x15 ends a glyph with the flag set.
            uint8_t op = data[i++];
            switch (op % 8)
            {
            case 0:
            {
                // Read into a local first, because C++ does not fix the order in which arguments
                // are evaluated; the same input must always give the same path.
                int32_t x = value();
                writer.MoveTo(x, value());
                break;
            }
            case 1:
            case 2:
            {
                int32_t x = value();
                writer.LineTo(x, value());
                break;
            }
            case 3:
            case 4:
            {
                int32_t cx = value();
                int32_t cy = value();
                int32_t ax = value();
                writer.CurveTo(cx, cy, ax, value());
                break;
            }
            case 5:
                writer.EndGlyph((op & 0x10) != 0);
                writer.ClearPath();
                ++glyphs;
                break;
            case 6:
                // The glyph number is 0 to 31 and may name a glyph that has not been ended yet.
                writer.SetGlyphCode(op >> 3, uint32_t(value()) & 0xFFFF);
                break;
            default:
            {
                int32_t a = value();
                writer.AddKerningPair(uint32_t(a) & 0xFFFF, uint32_t(value()) & 0xFFFF, value());
                writer.SetGlyphAdvance(op >> 3, uint32_t(value()) & 0xFFFF);
                break;
            }
            }
        }
        // Ends whatever path the commands left unfinished, so even an input without command 5
        // yields one glyph.
        writer.EndGlyph(true);
        writer.EndFont();
        // No order of commands and no coordinates may put the writer into its failed state.
        FuzzCheck(!writer.Failed());
    }
    FuzzCheck(font->FinishCompacting());
    FuzzCheck(Exercise(font) == 0);
    font->Release();
}

// Counterpart of Exercise for SWF typefaces, whose outlines come as shapes and are walked by path
// and edge iterators. The shape is handed over with a reference that is released here.
void ExerciseSwf(const QvxSwfTypeface* font)
{
    uint32_t count = font->GlyphCount();
    uint32_t visited = count < 2048 ? count : 2048;
    for (int32_t glyph = -1; glyph < int32_t(visited) + 1; ++glyph)
    {
        VRectF box;
        font->GlyphBoundsOf(glyph, &box);
        font->AdvanceOf(glyph);
        font->GlyphWidthOf(glyph);
        font->GlyphHeightOf(glyph);
        if (QvxShapeBase* shape = font->GlyphShapeAt(glyph))
        {
            QvxShapePathIterator paths(shape);
            // Shared by all paths of one glyph and tested in both loops, so a single shape cannot
            // hold up the run.
            uint32_t edgeCount = 0;
            while (paths.NextPath() && edgeCount < 100000)
            {
                QvxShapeEdgeIterator edges(paths);
                QvxShapeEdge edge;
                while (edges.NextEdge(&edge, false) && edgeCount < 100000)
                    ++edgeCount;
            }
            shape->Release();
        }
    }
    int32_t code = font->CodeOfGlyph(0);
    if (code >= 0)
        FuzzCheck(font->CodeOfGlyph(font->GlyphIndexOf(uint32_t(code))) == code);
    VString ranges;
    font->CodeRangesText(&ranges);
}

// Font tags of a walked movie: SWF fonts (with their info tags) and, for DefineFont2 and
// DefineFont3, the compacted font made from the same body.
void ReadFontTag(QvxStream& stream, const QvxTagInfo& info, ShapeLoadTestContext& context,
                 std::vector<std::pair<uint32_t, QvxSwfTypeface*>>& fonts)
{
    uint32_t code = info.TagType;
    // 10, 48 and 75 are DefineFont, DefineFont2 and DefineFont3; 13 and 62 are the two font info
    // tags; 1005 goes to the compacted font reader.
    if (code != 10 && code != 48 && code != 75 && code != 13 && code != 62 && code != 1005)
        return;
    // Each of these tags starts with the font id; taking it here leaves the stream at the byte
    // after it, where the readers begin.
    uint32_t id = stream.ReadU16();
    if (code == 1005)
    {
        auto* font = new QvxCompactFlatTypeface;
        Qvx_ReadDefineCompactedFont(font, &context, info);
        Exercise(font);
        font->Release();
        return;
    }
    if (code == 13 || code == 62)
    {
        // An info tag changes a font read earlier in the same movie, so that font is exercised
        // again; without a font of this id the tag is ignored.
        for (auto& entry : fonts)
            if (entry.first == id)
            {
                Qvx_ReadDefineFontInfo(entry.second, &stream, code);
                ExerciseSwf(entry.second);
                break;
            }
        return;
    }
    // Limits how many fonts one movie keeps alive, since they are held until the walk ends.
    if (fonts.size() >= 64)
        return;
    auto* font = new QvxSwfTypeface;
    Qvx_ReadDefineFont(font, &context, info);
    ExerciseSwf(font);
    // The list now owns the font's reference; ReadMovie releases it after the walk.
    fonts.push_back({id, font});
    if (code != 10)
    {
        // The SWF reader has consumed the body, so the stream goes back to just behind the
        // two-byte id for the second reading.
        stream.Seek(info.TagDataOffset + 2);
        auto* compact = new QvxCompactTypeface;
        // Both settings follow from the tag's length: 8193 gives merging and a nominal size of 2,
        // 100 gives no merging and 101.
        bool merge = (info.TagLength & 1) != 0;
        uint32_t n = 1 + uint32_t(info.TagLength % 8192);
        Qvx_ReadDefineFontCompacting(compact, &context, info, n, merge);
        FuzzCheck(Exercise(compact) == 0);
        compact->Release();
    }
}

void ReadMovie(const uint8_t* data, size_t size)
{
    FuzzInputFile* file = new FuzzInputFile(data, size, "input.swf");
    // Only odd sizes below 64 KB are traced, so both the traced and the silent path run while
    // large inputs are spared the message formatting.
    bool trace = (size & 1) && size < 65536;
    {
        // The stream reads from the file and sits in an inner block, so it is destroyed before the
        // file is released.
        QvxStream stream(nullptr, nullptr, nullptr);
        QvxHeaderReadRecord record;
        record.stream = &stream;
        record.file = file;
        record.log = g_log;
        record.zlib = g_zlib;
        record.parseOptions = trace ? g_traceAll : nullptr;
        record.trace = trace;
        if (Qvx_ReadMovieHeader(&record))
        {
            ShapeLoadTestContext context(&stream);
            std::vector<std::pair<uint32_t, QvxSwfTypeface*>> fonts;
            // Always continues, so one bad font tag does not hide the fonts after it.
            Qvx_WalkTags(stream, record.tagStreamEnd, [&](QvxStream& s, const QvxTagInfo& info, bool) {
                ReadFontTag(s, info, context, fonts);
                return true;
            });
            for (auto& entry : fonts)
                entry.second->Release();
        }
    }
    file->Release();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!StartSdkSystem())
        return 0;
    g_zlib = new QvxZlibState;
    g_log = new FormattingLog;
    g_traceAll = new QvxParseOptions(kQvxParseTraceTags | kQvxParseTraceActions | kQvxParseTraceShapes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!g_log)
        return 0;
    ReadCompactedString(data, size);
    // The cap keeps the write and read-back short; the other two readers get the whole input.
    WriteAndReadBack(data, size < 4096 ? size : 4096);
    ReadMovie(data, size);
    return 0;
}

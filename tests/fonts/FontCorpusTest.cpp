/*
 * Reads the fonts of the corpus movies through the SDK's loaders and checks them against a second,
 * independent parse of the same bytes. Info tags are applied to the earlier font with their id,
 * while DefineFont2 and DefineFont3 bodies also go through ParseFont2. Those fonts are then
 * compacted at two sizes, their outlines compared as sorted edge lists from EdgeCollector, and the
 * compacted string is read back into a flat typeface. The test releases every typeface and shape
 * it obtains, and the contexts they were read through live until TearDown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "fonts/QvxFontTagReaders.h"
#include "fonts/QvxSwfTypeface.h"
#include "fonts/compact/QvxCompactFlatTypeface.h"
#include "fonts/compact/QvxCompactTypeface.h"
#include "kernel/file/VOsFile.h"
#include "loader/movie/QvxMovieHeader.h"
#include "loader/states/QvxZlibState.h"
#include "loader/tags/QvxTagWalk.h"
#include "render/shape/QvxPackedShape.h"
#include "render/shape/QvxShapePathIterator.h"
#include "tests/support/Corpus.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/fakes/ShapeLoadTestContext.h"
#include "tests/support/swf/MovieTags.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
struct FontTag
{
    uint32_t code;
    std::vector<uint8_t> body;  // with the font id
};

// The font tags of a movie, read as the loader walks it.
std::vector<FontTag> CollectFontTags(const std::string& path)
{
    std::vector<FontTag> tags;
    for (MovieTag& tag : ReadMovieTags(path))
    {
        const uint32_t code = tag.code;
        // 10, 48 and 75 are DefineFont, DefineFont2 and DefineFont3; 13 and 62 are DefineFontInfo
        // and DefineFontInfo2, which add codes to a font defined earlier, so the order of the tags
        // has to be kept.
        if (code == 10 || code == 48 || code == 75 || code == 13 || code == 62)
            tags.push_back(FontTag{code, std::move(tag.body)});
    }
    return tags;
}

// An independent reading of a DefineFont2/3 body: everything but the outlines.
struct ReferenceFont
{
    std::string name;
    // The raw flags: 0x80 layout present, 0x08 four-byte offsets, 0x04 two-byte codes, 2 italic, 1
    // bold.
    uint32_t flagsByte = 0;
    uint32_t glyphCount = 0;
    bool wideCodes = false;
    bool hasLayout = false;
    // Indexed by glyph, as advances is; two glyphs may carry the same code.
    std::vector<uint32_t> codes;
    float ascent = 0, descent = 0, leading = 0;
    std::vector<float> advances;
    // First code, second code and adjustment, in tag order with repeated pairs kept.
    std::vector<std::tuple<uint32_t, uint32_t, float>> kerning;
    bool ok = false;
};

// Little-endian bytes and most-significant-first bits over a vector that must outlive the reader.
// Reading beyond the end yields zeros instead of failing, so a caller asks past() once when it is
// done.
class ByteReader
{
public:
    explicit ByteReader(const std::vector<uint8_t>& b) : m_b(b) {}
    uint32_t U8()
    {
        // A whole-byte read drops what is left of a partly used byte.
        m_bit = 0;
        return m_pos < m_b.size() ? m_b[m_pos++] : (m_past = true, 0u);
    }
    uint32_t U16()
    {
        // The low byte is read in a statement of its own, because the operands of | may be
        // evaluated in either order.
        uint32_t lo = U8();
        return lo | U8() << 8;
    }
    uint32_t U32()
    {
        uint32_t lo = U16();
        return lo | U16() << 16;
    }
    uint32_t Bits(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
        {
            if (m_bit == 0)
            {
                // Beyond the end the bits are zero, but the position still advances, which is how
                // past() notices an overrun made by bit reads.
                m_cur = m_pos < m_b.size() ? m_b[m_pos] : 0;
                ++m_pos;
            }
            v = v << 1 | ((m_cur >> (7 - m_bit)) & 1);
            m_bit = (m_bit + 1) & 7;
        }
        return v;
    }
    void SkipRect()
    {
        // A rectangle is a 5-bit width n and four n-bit fields, padded to a whole byte. With n = 3
        // that is 17 bits, so three bytes are consumed.
        m_bit = 0;
        int n = int(Bits(5));
        // The fields may total up to 124 bits; the early ones are shifted out of the result, which
        // is not used.
        Bits(4 * n);
        m_bit = 0;
    }
    size_t pos() const { return m_pos; }
    void Seek(size_t p)
    {
        m_pos = p;
        m_bit = 0;
    }
    bool past() const { return m_past || m_pos > m_b.size(); }

private:
    const std::vector<uint8_t>& m_b;
    size_t m_pos = 0;
    // Bits already taken from m_cur; 0 means the next bit read fetches a new byte.
    int m_bit = 0;
    uint8_t m_cur = 0;
    bool m_past = false;
};

// Walks the body in order but jumps to the code table through its offset, passing over the glyph
// outlines. Both the glyph offsets and the table offset count from the position of the first glyph
// offset.
ReferenceFont ParseFont2(const std::vector<uint8_t>& body, uint32_t code)
{
    ReferenceFont f;
    ByteReader r(body);
    r.U16();
    f.flagsByte = r.U8();
    f.hasLayout = f.flagsByte & 0x80;
    bool wideOffsets = f.flagsByte & 0x08;
    f.wideCodes = f.flagsByte & 0x04;
    r.U8();
    uint32_t nameLength = r.U8();
    for (uint32_t i = 0; i < nameLength; ++i)
        f.name += char(r.U8());
    f.glyphCount = r.U16();
    size_t base = r.pos();
    std::vector<uint32_t> offsets;
    for (uint32_t i = 0; i < f.glyphCount; ++i)
        offsets.push_back(wideOffsets ? r.U32() : r.U16());
    // The code table offset follows the glyph offsets (only the first when it is 0).
    r.Seek(base + (f.glyphCount && offsets[0] == 0 ? 1 : f.glyphCount) * (wideOffsets ? 4 : 2));
    uint32_t tableOffset = wideOffsets ? r.U32() : r.U16();
    r.Seek(base + tableOffset);
    for (uint32_t i = 0; i < f.glyphCount; ++i)
        f.codes.push_back(f.wideCodes ? r.U16() : r.U8());
    // DefineFont3 measures in twentieths of the DefineFont2 unit: a stored 20480 becomes 1024, so
    // both kinds compare on the same scale.
    float s = code == 75 ? 0.05f : 1.0f;
    if (f.hasLayout)
    {
        f.ascent = float(int16_t(r.U16())) * s;
        f.descent = float(int16_t(r.U16())) * s;
        f.leading = float(int16_t(r.U16())) * s;
        // Advances are unsigned, unlike the signed metrics above and the signed kerning
        // adjustments below.
        for (uint32_t i = 0; i < f.glyphCount; ++i)
            f.advances.push_back(float(r.U16()) * s);
        // The glyph bounds are not compared, but they vary in size and have to be walked to reach
        // the kerning count.
        for (uint32_t i = 0; i < f.glyphCount; ++i)
            r.SkipRect();
        uint32_t count = r.U16();
        // The position check ends the loop when the count promises more pairs than the body holds.
        for (uint32_t i = 0; i < count && r.pos() < body.size(); ++i)
        {
            uint32_t a = f.wideCodes ? r.U16() : r.U8();
            uint32_t b = f.wideCodes ? r.U16() : r.U8();
            f.kerning.emplace_back(a, b, float(int16_t(r.U16())) * s);
        }
    }
    // A font of a name only may end before its code-table offset.
    f.ok = !r.past() || f.glyphCount == 0;
    return f;
}

// Edges of an outline as the compactor stores them, for comparison without regard to
// where each contour starts: {curve, x0, y0, cx, cy, x1, y1}.
using Edge = std::tuple<int, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>;

// Turns a contour into directed edges that do not depend on its starting point or on whether its
// closing line was drawn. Both sides of the comparison go through it: the source with
// SourceCurveTo, the compacted outline with CurveTo.
class EdgeCollector
{
public:
    void MoveTo(int32_t x, int32_t y)
    {
        Flush();
        m_open = true;
        m_points.clear();
        m_points.push_back({x, y, 0});
    }
    void LineTo(int32_t x, int32_t y)
    {
        // A line of no length is dropped; scaling down can bring two distinct source points
        // together.
        if (!m_points.empty() && m_points.back().x == x && m_points.back().y == y)
            return;
        m_points.push_back({x, y, 0});
    }
    void CurveTo(int32_t cx, int32_t cy, int32_t x, int32_t y)
    {
        // The control point and the end point are pushed as a pair, and Flush relies on finding
        // them next to each other.
        m_points.push_back({cx, cy, 1});
        m_points.push_back({x, y, 1});
    }
    // The compactor's rules on a contour as the source gives it.
    void SourceCurveTo(int32_t cx, int32_t cy, int32_t x, int32_t y)
    {
        // Needs a point to start from, so MoveTo must have come first.
        const Point& last = m_points.back();
        // Twice the signed area of the triangle of start, control and end. From (0,0) through
        // (1,1) to (4,0) it is -4 and the curve becomes a line; through (5,1) to (10,0) it is -10
        // and the curve stays.
        int64_t cross = int64_t(cx - x) * (y - last.y) - int64_t(cy - y) * (x - last.x);
        if (cross >= -5 && cross <= 5)
            LineTo(x, y);
        else
            CurveTo(cx, cy, x, y);
    }
    void Close() { Flush(); }
    std::vector<Edge> Take()
    {
        // Finishes a contour that was not closed explicitly, as those from ExpectedEdges are not.
        // Sorting then removes the effect of contour order and starting point, though each edge
        // keeps its direction.
        Flush();
        std::sort(m_edges.begin(), m_edges.end());
        return std::move(m_edges);
    }

private:
    struct Point
    {
        int32_t x, y;
        int curve;
    };
    void Flush()
    {
        // Close, MoveTo and Take all flush; the flag keeps a contour from being added twice.
        if (!m_open)
            return;
        m_open = false;
        std::vector<Point> p = m_points;
        // An explicit line back to the start is removed here and made again as the closing edge
        // below. A square drawn with or without its fourth line therefore gives the same four
        // edges. The end of a curve is kept, since its control point needs it.
        if (p.size() > 1 && !p.back().curve && p.back().x == p[0].x && p.back().y == p[0].y)
            p.pop_back();
        // One or two remaining points enclose nothing, so such a contour yields no edges. A start
        // and a single curve make three points and are kept.
        if (p.size() <= 2)
            return;
        int32_t px = p[0].x, py = p[0].y;
        for (size_t i = 1; i < p.size(); ++i)
        {
            if (p[i].curve && i + 1 < p.size())
            {
                m_edges.emplace_back(1, px, py, p[i].x, p[i].y, p[i + 1].x, p[i + 1].y);
                px = p[i + 1].x;
                py = p[i + 1].y;
                ++i;
            }
            else
            {
                // Lines carry zeros in place of a control point, so equal lines compare equal.
                m_edges.emplace_back(0, px, py, 0, 0, p[i].x, p[i].y);
                px = p[i].x;
                py = p[i].y;
            }
        }
        if (px != p[0].x || py != p[0].y)
            m_edges.emplace_back(0, px, py, 0, 0, p[0].x, p[0].y);
    }

    bool m_open = false;
    std::vector<Point> m_points;
    std::vector<Edge> m_edges;
};

// The edges the compactor should store for a SWF glyph at nominal size N.
std::vector<Edge> ExpectedEdges(const QvxShapeBase* shape, uint32_t n)
{
    EdgeCollector collector;
    if (!shape)
        return {};
    // Truncates toward zero: at n = 256, 1023 becomes 255 and -1023 becomes -255. Points are
    // scaled before the straightness test, so a curve may turn into a line at a small size only.
    auto scaled = [n](float v) { return int32_t(double(v) * n / 1024.0); };
    QvxShapePathIterator paths(shape);
    while (paths.NextPath())
    {
        QvxShapeEdgeIterator edges(paths);
        float x, y;
        edges.PenPosition(&x, &y);
        collector.MoveTo(scaled(x), scaled(y));
        QvxShapeEdge e;
        while (edges.NextEdge(&e, false))
        {
            if (e.curve)
                collector.SourceCurveTo(scaled(e.controlX), scaled(e.controlY), scaled(e.anchorX), scaled(e.anchorY));
            else
                collector.LineTo(scaled(e.anchorX), scaled(e.anchorY));
        }
    }
    return collector.Take();
}

class FontCorpusTest : public KernelTest
{
protected:
    // Reads one font tag into a typeface through a context kept by the test.
    template <class Read>
    void ReadTag(const FontTag& tag, Read&& read)
    {
        // Wraps the one tag in a stream of its own, so the same tag can be read again into another
        // typeface.
        SwfTags tags;
        tags.Add(uint16_t(tag.code), tag.body, true);
        contexts.emplace_back(new ShapeLoadTestContext(tags.Data()));
        QvxStream* stream = contexts.back()->Stream();
        QvxTagInfo info;
        // A failure here returns from ReadTag alone: the callback does not run and the calling
        // test continues.
        ASSERT_EQ(stream->EnterTag(&info), tag.code);
        // The body begins with the font id, which has to be consumed before the readers are
        // called.
        stream->ReadU16();
        read(contexts.back().get(), info);
        stream->LeaveTag();
    }

    void TearDown() override
    {
        // The contexts must go while the kernel fixture they were made under is still up.
        contexts.clear();
        KernelTest::TearDown();
    }

    std::vector<std::unique_ptr<ShapeLoadTestContext>> contexts;
};

// Checks a compacted typeface against the parsed tag for codes and metrics, and against the loaded
// typeface for outlines. For a font without outlines only the glyph count is compared.
void CompareCompacted(const QvxSwfTypeface* swf, const ReferenceFont& ref, const QvxCompactTypeface* compact,
                      uint32_t n, const std::string& where)
{
    ASSERT_EQ(compact->GlyphCount(), ref.glyphCount) << where;
    bool outlines = swf->GlyphCount() > 0 && !(swf->Flags() & kQvxFontNoOutlines);
    if (!outlines)
        return;
    ASSERT_EQ(compact->StoredGlyphCount(), ref.glyphCount) << where;
    EXPECT_STREQ(compact->Name(), ref.name.c_str()) << where;
    EXPECT_FLOAT_EQ(compact->Ascent(), swf->Ascent()) << where;
    for (uint32_t i = 0; i < ref.glyphCount; ++i)
    {
        EXPECT_EQ(compact->CodeOfGlyph(int32_t(i)), int32_t(ref.codes[i])) << where << " glyph " << i;
        if (ref.hasLayout)
        {
            // The compacted form keeps whole units at size n. At n = 256 an advance of 515 is
            // stored as 128 and read back as 512, so the expected value must go through the same
            // truncation.
            int32_t stored = int32_t(n) * int32_t(ref.advances[i]) / 1024;
            EXPECT_FLOAT_EQ(compact->AdvanceOf(int32_t(i)), float(stored) * 1024.0f / float(n))
                << where << " glyph " << i;
        }
        QvxShapeBase* shape = swf->GlyphShapeAt(int32_t(i));
        std::vector<Edge> expected = ExpectedEdges(shape, n);
        // GlyphShapeAt hands out a reference the caller has to release. A null shape is allowed
        // and gives an empty edge list.
        if (shape)
            shape->Release();
        EdgeCollector got;
        ASSERT_TRUE(compact->VisitOutline(int32_t(i), got)) << where << " glyph " << i;
        EXPECT_EQ(got.Take(), expected) << where << " glyph " << i;

        QvxShapeBase* built = compact->GlyphShapeAt(int32_t(i));
        // A shape is built exactly when edges are expected: a blank glyph such as a space answers
        // null.
        EXPECT_EQ(built != nullptr, !expected.empty()) << where << " glyph " << i;
        if (built)
            built->Release();
    }
    // Pairs whose codes both have glyphs, when a pair occurs once.
    std::map<std::pair<uint32_t, uint32_t>, int> seen;
    // All pairs are counted before any is checked, so even the first of two equal pairs is
    // skipped.
    for (const auto& k : ref.kerning)
        ++seen[{std::get<0>(k), std::get<1>(k)}];
    for (const auto& k : ref.kerning)
    {
        uint32_t a = std::get<0>(k), b = std::get<1>(k);
        if (seen[{a, b}] != 1 || swf->GlyphIndexOf(a) < 0 || swf->GlyphIndexOf(b) < 0)
            continue;
        // Truncated like the advances: at n = 256 an adjustment of -10 is stored as -2 and read
        // back as -8.
        int32_t stored = int32_t(std::get<2>(k)) * int32_t(n) / 1024;
        EXPECT_FLOAT_EQ(compact->KerningBetween(a, b), float(stored) * 1024.0f / float(n)) << where;
    }
}

TEST_F(FontCorpusTest, EveryCorpusFontLoadsAsItsTagsSayAndCompactsToTheSameFont)
{
    std::map<uint32_t, int> counts;
    for (const Corpus::ManifestEntry& entry : Corpus::Manifest())
    {
        // ZWS marks an LZMA-compressed movie; these are left out before the file is opened.
        if (entry.signature == "ZWS")
            continue;
        bool fonts = false;
        for (uint32_t code : {10u, 48u, 75u})
            fonts = fonts || entry.tagCounts.count(int(code));
        if (!fonts)
            continue;
        std::vector<FontTag> tags = CollectFontTags(Corpus::Dir() + "/" + entry.file);
        std::map<uint32_t, QvxSwfTypeface*> byId;
        for (const FontTag& tag : tags)
        {
            // The id is little-endian: bytes 5 and 1 give 261. A body too short to hold one counts
            // as id 0.
            uint32_t id = tag.body.size() >= 2 ? uint32_t(tag.body[0] | tag.body[1] << 8) : 0;
            std::string where = entry.file + " tag " + std::to_string(tag.code) + " id " + std::to_string(id);
            ++counts[tag.code];
            if (tag.code == 13 || tag.code == 62)
            {
                auto it = byId.find(id);
                // An info tag is valid only after the font it describes; the lookup ends the test
                // otherwise.
                ASSERT_NE(it, byId.end()) << where;
                ReadTag(tag, [&](ShapeLoadTestContext* c, const QvxTagInfo&) {
                    Qvx_ReadDefineFontInfo(it->second, c->Stream(), tag.code);
                });
                // The info's codes, read independently, find their glyphs.
                ByteReader r(tag.body);
                r.U16();
                uint32_t nameLength = r.U8();
                for (uint32_t i = 0; i < nameLength; ++i)
                    r.U8();
                // Bit 0 tells whether the codes take two bytes. DefineFontInfo2 has one more byte,
                // the language, before its codes.
                uint32_t bits = r.U8();
                if (tag.code == 62)
                    r.U8();
                for (uint32_t i = 0; i < it->second->GlyphCount(); ++i)
                {
                    uint32_t code = (bits & 1) ? r.U16() : r.U8();
                    // Goes from code to glyph and back to code instead of expecting glyph i,
                    // because a code shared by several glyphs leads to only one of them.
                    EXPECT_EQ(it->second->CodeOfGlyph(it->second->GlyphIndexOf(code)), int32_t(code)) << where;
                }
                // Without glyphs the loop above would have checked nothing.
                EXPECT_GT(it->second->GlyphCount(), 0u) << where;
                EXPECT_TRUE(it->second->HasOutlines()) << where;
                continue;
            }

            auto* swf = new QvxSwfTypeface;
            ReadTag(tag, [&](ShapeLoadTestContext* c, const QvxTagInfo& info) {
                Qvx_ReadDefineFont(swf, c, info);
                EXPECT_EQ(c->Log()->Count(kQvxLogWarning) + c->Log()->Count(kQvxLogError), 0u)
                    << where << ": " << c->Log()->Text();
            });
            // The map owns one reference per id, so a font that redefines an id releases the one
            // it replaces.
            if (byId.count(id))
                byId[id]->Release();
            byId[id] = swf;
            for (uint32_t g = 0; g < swf->GlyphCount(); ++g)
            {
                QvxShapeBase* shape = swf->GlyphShapeAt(int32_t(g));
                if (shape)
                    shape->Release();
                else
                    EXPECT_TRUE(swf->Flags() & kQvxFontNoOutlines) << where << " glyph " << g;
            }
            // A DefineFont tag holds outlines only, with no name, codes or metrics to compare.
            if (tag.code == 10)
                continue;

            ReferenceFont ref = ParseFont2(tag.body, tag.code);
            ASSERT_TRUE(ref.ok) << where;
            EXPECT_STREQ(swf->Name() ? swf->Name() : "", ref.name.c_str()) << where;
            EXPECT_EQ(swf->GlyphCount(), ref.glyphCount) << where;
            EXPECT_EQ((swf->Flags() & kQvxFontBold) != 0, (ref.flagsByte & 1) != 0) << where;
            EXPECT_EQ((swf->Flags() & kQvxFontItalic) != 0, (ref.flagsByte & 2) != 0) << where;
            for (uint32_t i = 0; i < ref.glyphCount; ++i)
            {
                // The last glyph of a code is the one found.
                int32_t last = -1;
                // With codes 65, 66, 65 the expected glyph for 65 is 2, also when i is 0.
                for (uint32_t j = 0; j < ref.glyphCount; ++j)
                    if (ref.codes[j] == ref.codes[i])
                        last = int32_t(j);
                EXPECT_EQ(swf->GlyphIndexOf(ref.codes[i]), last) << where << " glyph " << i;
                if (ref.hasLayout)
                    EXPECT_FLOAT_EQ(swf->AdvanceOf(int32_t(i)), ref.advances[i]) << where << " glyph " << i;
                VRectF box;
                swf->GlyphBoundsOf(int32_t(i), &box);
                EXPECT_LE(box.left, box.right) << where << " glyph " << i;
                EXPECT_LE(box.top, box.bottom) << where << " glyph " << i;
            }
            if (ref.hasLayout)
            {
                EXPECT_FLOAT_EQ(swf->Ascent(), ref.ascent) << where;
                EXPECT_FLOAT_EQ(swf->Descent(), ref.descent) << where;
                EXPECT_FLOAT_EQ(swf->Leading(), ref.leading) << where;
                // Later pairs overwrite earlier ones, so for a repeated pair the loaded typeface
                // must answer with the last adjustment.
                std::map<std::pair<uint32_t, uint32_t>, float> last;
                for (const auto& k : ref.kerning)
                    last[{std::get<0>(k), std::get<1>(k)}] = std::get<2>(k);
                for (const auto& k : last)
                    EXPECT_FLOAT_EQ(swf->KerningBetween(k.first.first, k.first.second), k.second) << where;
            }
            // Index -1 stands for no glyph and still answers with default metrics.
            EXPECT_FLOAT_EQ(swf->AdvanceOf(-1), 512.0f);
            EXPECT_FLOAT_EQ(swf->GlyphHeightOf(-1), 1024.0f);

            // 1024 keeps the font's units apart from fractions, while 256 puts the truncation to
            // work. The merge setting must not change any answer, so both settings face the same
            // comparison.
            for (uint32_t n : {1024u, 256u})
                for (bool merge : {false, true})
                {
                    auto* compact = new QvxCompactTypeface;
                    bool done = false;
                    ReadTag(tag, [&](ShapeLoadTestContext* c, const QvxTagInfo& info) {
                        done = Qvx_ReadDefineFontCompacting(compact, c, info, n, merge);
                    });
                    std::string at = where + " N " + std::to_string(n) + (merge ? " merged" : "");
                    EXPECT_TRUE(done) << at;
                    CompareCompacted(swf, ref, compact, n, at);

                    // The string read back as a DefineCompactedFont answers the same.
                    if (done && compact->StringSize() > 0)
                    {
                        // CopyString writes StringSize bytes, so the buffer is sized from it
                        // beforehand.
                        std::vector<uint8_t> bytes(compact->StringSize());
                        compact->CopyString(bytes.data());
                        auto* flat = new QvxCompactFlatTypeface;
                        EXPECT_TRUE(flat->ReadString(bytes.data(), uint32_t(bytes.size()), nullptr)) << at;
                        EXPECT_EQ(flat->GlyphCount(), compact->StoredGlyphCount()) << at;
                        for (uint32_t g = 0; g < flat->GlyphCount(); ++g)
                        {
                            EXPECT_EQ(flat->CodeOfGlyph(int32_t(g)), compact->CodeOfGlyph(int32_t(g))) << at;
                            // Compared exactly, without a float tolerance, since the flat typeface
                            // reads the very bytes the compacted one copied out.
                            EXPECT_EQ(flat->AdvanceOf(int32_t(g)), compact->AdvanceOf(int32_t(g))) << at;
                        }
                        flat->Release();
                    }
                    compact->Release();
                }
        }
        for (auto& entry : byId)
            entry.second->Release();
    }
    // Guards against a corpus that lacks a kind of font, with which the loops above would pass
    // without testing it. Either kind of info tag is enough.
    EXPECT_GT(counts[10], 0);
    EXPECT_GT(counts[48], 0);
    EXPECT_GT(counts[75], 0);
    EXPECT_GT(counts[13] + counts[62], 0);
}
} // namespace

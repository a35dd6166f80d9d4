// The coverage rasterizer against FreeType's gray rasterizer (the peer) on the glyph
// outlines of the corpus fonts. Every DefineFont, DefineFont2 and DefineFont3 glyph of
// the corpus is scaled to a 32-pixel em, its curves flattened by the flattened path set
// to a tenth of a pixel and its points put on FreeType's 1/64 pixel grid, so both sides
// get the same polygons. Each side turns every glyph into an 8-bit coverage bitmap of its
// bounding box: ours through MoveTo/LineTo, SortCells and one sweep per row, FreeType
// through FT_Outline_Render into a gray bitmap. When the corpus holds no font glyphs,
// generated outlines stand in. `output_digest` is a hash of every coverage byte our side
// makes on these glyphs under several settings: a faster rasterizer must keep it.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "kernel/VKernel.h"
#include "render/QvxCoverageRasterizer.h"
#include "render/mesh/QvxFlatPathSet.h"
#include "sdk/SdkSystem.h"
#include "tests/support/swf/SwfWriter.h"
#include "tests/support/Inflate.h"
#include "tests/support/Corpus.h"

namespace fs = std::filesystem;

namespace
{
// The tag stream of a plain or zlib-compressed movie (LZMA movies are left out).
std::vector<uint8_t> MovieBody(const std::vector<uint8_t>& movie)
{
    // Eight bytes of uncompressed header come before the body in both accepted forms, so shorter
    // input yields an empty body, which ReadFonts ignores.
    if (movie.size() < 8 || movie[1] != 'W' || movie[2] != 'S')
        return {};
    if (movie[0] == 'F')
        return std::vector<uint8_t>(movie.begin() + 8, movie.end());
    if (movie[0] != 'C')
        return {};
    return InflateBytes(movie.data() + 8, movie.size() - 8);
}

// Reads bits most significant first; past the end it yields zeros.
class Bits
{
public:
    // Borrows the bytes without copying them; they must outlive the reader.
    Bits(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // A width of 0 returns 0 and leaves the position alone, which lets callers pass field widths
    // read from the data unchecked.
    uint32_t U(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
        {
            size_t byte = m_bit >> 3;
            // Bit 10, for example, lies in byte 1 and is shifted down by 7 - 2 = 5.
            uint32_t bit = byte < m_size ? (m_data[byte] >> (7 - (m_bit & 7))) & 1 : 0;
            v = (v << 1) | bit;
            ++m_bit;
        }
        return v;
    }
    // Sign-extends an n-bit value: with n = 5, the bits 11110 read as 30, the top bit is set, and
    // filling the bits above gives -2. Widths 0 and 32 skip the fill, since either would need a
    // shift outside the legal range.
    int32_t S(int n)
    {
        uint32_t v = U(n);
        if (n > 0 && n < 32 && (v >> (n - 1)))
            v |= ~0u << n;
        return int32_t(v);
    }
    bool Done() const { return (m_bit >> 3) >= m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_bit = 0;
};

// One glyph as closed polygons, points in pixels on the 1/64 grid.
using Polygon = std::vector<VPointF>;
using Glyph = std::vector<Polygon>;

// Sixty-fourths are exact in a float, so the later conversion to 26.6 loses nothing: 1.01 becomes
// 65 / 64 = 1.015625.
float Snap(float v)
{
    return std::round(v * 64.0f) / 64.0f;
}

// Decodes the SHAPE records of one glyph; every move starts a contour.
Glyph DecodeGlyph(const uint8_t* data, size_t size, float scale, QvxFlatPathSet* set)
{
    Bits bits(data, size);
    int fillBits = int(bits.U(4));
    int lineBits = int(bits.U(4));
    // One path set serves all glyphs, so the previous glyph's paths have to go first.
    set->Reset();
    set->SetTolerance(0.1f);
    // The pen stays in whole font units and is scaled only when a point is handed on, so rounding
    // does not build up along a contour.
    int32_t x = 0, y = 0;
    bool open = false;
    // Decoding ends at an all-zero record, at the end of the data or after 100000 records, so
    // damaged data still terminates.
    for (int records = 0; records < 100000 && !bits.Done(); ++records)
    {
        if (bits.U(1) == 0)
        {
            uint32_t flags = bits.U(5);
            if (flags == 0)
                break;
            if (flags & 0x01)
            {
                int n = int(bits.U(5));
                // A move replaces the pen position and is not added to it, unlike the edge deltas
                // below.
                x = bits.S(n);
                y = bits.S(n);
                set->BeginPathAt(0, -1, -1, float(x) * scale, float(y) * scale);
                open = true;
            }
            // The style indexes are read only to step over their bits; skipping a read would
            // misalign every later record. The order of these tests is the order of the fields in
            // the data.
            if (flags & 0x02)
                bits.U(fillBits);
            if (flags & 0x04)
                bits.U(fillBits);
            if (flags & 0x08)
                bits.U(lineBits);
            if (flags & 0x10)
                break; // glyphs have no new styles
            continue;
        }
        // An edge before any move starts a contour at the origin, where the pen still is.
        if (!open)
        {
            set->BeginPathAt(0, -1, -1, float(x) * scale, float(y) * scale);
            open = true;
        }
        bool straight = bits.U(1) != 0;
        // The stored width is biased by 2, so deltas are 2 to 17 bits wide.
        int n = int(bits.U(4)) + 2;
        if (straight)
        {
            // A set bit means both deltas follow; otherwise one more bit picks a vertical line
            // (set) or a horizontal one, and just that delta is stored.
            if (bits.U(1))
            {
                x += bits.S(n);
                y += bits.S(n);
            }
            else if (bits.U(1))
                y += bits.S(n);
            else
                x += bits.S(n);
            set->AddPoint(float(x) * scale, float(y) * scale);
        }
        else
        {
            // The control point is relative to the pen and the end point relative to the control
            // point: a pen at 10 with deltas 4 and 3 gives control 14 and end 17.
            int32_t cx = x + bits.S(n);
            int32_t cy = y + bits.S(n);
            x = cx + bits.S(n);
            y = cy + bits.S(n);
            set->AddQuadCurve(float(cx) * scale, float(cy) * scale, float(x) * scale, float(y) * scale);
        }
    }
    Glyph glyph;
    for (uint32_t p = 0; p < set->PathCount(); ++p)
    {
        const QvxFlatPath& path = set->Path(p);
        // Fewer than three points enclose no area. Dropping them also guarantees that polygon[0]
        // exists when these glyphs are drawn.
        if (path.count < 3)
            continue;
        Polygon polygon;
        for (uint32_t i = 0; i < path.count; ++i)
        {
            VPointF q = set->Point(path.first + i);
            polygon.push_back(VPointF{Snap(q.x), Snap(q.y)});
        }
        glyph.push_back(polygon);
    }
    return glyph;
}

// Assembles little-endian bytes one at a time, so the pointer needs no alignment. The caller must
// have checked that two bytes are there.
uint32_t ReadU16(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

uint32_t ReadU32(const uint8_t* p)
{
    return ReadU16(p) | ReadU16(p + 2) << 16;
}

// The glyphs of one font tag body.
void ReadFontTag(uint32_t code, const uint8_t* body, size_t length, QvxFlatPathSet* set, std::vector<Glyph>* out)
{
    constexpr float em = 32.0f;
    if (code == 10)
    {
        if (length < 4)
            return;
        // Offsets count from the start of the table, which follows the two-byte font id.
        const uint8_t* table = body + 2;
        size_t tableSize = length - 2;
        // The shapes follow the table directly, so the first offset is also the table's size in
        // bytes: an offset of 20 means 10 two-byte entries.
        uint32_t count = ReadU16(table) / 2;
        if (count * 2 > tableSize)
            return;
        for (uint32_t g = 0; g < count; ++g)
        {
            uint32_t start = ReadU16(table + 2 * g);
            // This form stores no end offset, so the last glyph runs to the end of the tag.
            uint32_t end = g + 1 < count ? ReadU16(table + 2 * (g + 1)) : uint32_t(tableSize);
            // Empty ranges, reversed ones and those reaching past the tag are skipped, and the
            // remaining glyphs are still read.
            if (start < end && end <= tableSize)
                out->push_back(DecodeGlyph(table + start, end - start, em / 1024.0f, set));
        }
        return;
    }
    // DefineFont2 and DefineFont3.
    if (length < 5)
        return;
    uint8_t flags = body[2];
    // The font id, the flags and one more byte come before the length-prefixed name.
    size_t at = 4;
    uint32_t nameLength = body[at++];
    at += nameLength;
    // The name length comes from the data and may point past the tag, so it is checked before the
    // glyph count is read.
    if (at + 2 > length)
        return;
    uint32_t count = ReadU16(body + at);
    at += 2;
    const uint8_t* table = body + at;
    size_t tableSize = length - at;
    bool wide = (flags & 0x08) != 0;
    size_t entry = wide ? 4 : 2;
    // The table has one entry more than there are glyphs; it marks the end of the last shape and
    // lets the loop read entry g + 1 for every glyph.
    if ((count + 1) * entry > tableSize)
        return;
    // Tag 75 stores coordinates 20 times finer than the other two, so its em is 20480 units
    // instead of 1024.
    float scale = code == 75 ? em / 20480.0f : em / 1024.0f;
    for (uint32_t g = 0; g < count; ++g)
    {
        uint32_t start = wide ? ReadU32(table + g * 4) : ReadU16(table + g * 2);
        uint32_t end = wide ? ReadU32(table + (g + 1) * 4) : ReadU16(table + (g + 1) * 2);
        if (start < end && end <= tableSize)
            out->push_back(DecodeGlyph(table + start, end - start, scale, set));
    }
}

void ReadFonts(const std::vector<uint8_t>& body, QvxFlatPathSet* set, std::vector<Glyph>* out)
{
    if (body.empty())
        return;
    // The movie's rectangle is a 5-bit width and four fields of that width, rounded up to whole
    // bytes: a width of 15 takes (5 + 60 + 7) / 8 = 9 bytes.
    size_t rectBytes = (5 + 4 * (body[0] >> 3) + 7) / 8;
    // The four extra bytes are the frame rate and the frame count.
    size_t at = rectBytes + 4;
    while (at + 2 <= body.size())
    {
        // The low six bits hold the length and the rest the tag code: 0x12FF is code 75 with
        // length 63, which announces a 32-bit length in the next four bytes.
        uint32_t header = ReadU16(&body[at]);
        at += 2;
        uint32_t code = header >> 6;
        size_t length = header & 0x3F;
        if (length == 0x3F)
        {
            if (at + 4 > body.size())
                break;
            length = ReadU32(&body[at]);
            at += 4;
        }
        // Comparing with the bytes left, instead of adding to the position, cannot overflow on a
        // huge length. A tag that overruns the body ends the walk, keeping the glyphs found so
        // far.
        if (length > body.size() - at)
            break;
        if (code == 10 || code == 48 || code == 75)
            ReadFontTag(code, &body[at], length, set, out);
        at += length;
    }
}

std::vector<Glyph> GeneratedGlyphs(QvxFlatPathSet* set)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Glyph> glyphs;
    for (int n = 0; n < 2000; ++n)
    {
        set->Reset();
        set->SetTolerance(0.1f);
        // Glyphs cycle through one, two and three contours, which may overlap.
        for (int c = 0; c < 1 + n % 3; ++c)
        {
            float cx = 8.0f + unit(rng) * 16.0f, cy = 8.0f + unit(rng) * 16.0f, r = 3.0f + unit(rng) * 8.0f;
            set->BeginPathAt(0, -1, -1, cx + r, cy);
            for (int k = 1; k <= 8; ++k)
            {
                // Eight steps of -45 degrees close the circle. Each control point sits at the
                // middle angle of its arc, pushed out to 1.08 r, close to 1 / cos(22.5 degrees),
                // where the tangents of the two end points meet.
                float a = -0.785398f * float(k);
                float m = a + 0.392699f;
                set->AddQuadCurve(cx + r * 1.08f * std::cos(m), cy + r * 1.08f * std::sin(m), cx + r * std::cos(a),
                                  cy + r * std::sin(a));
            }
        }
        Glyph glyph;
        for (uint32_t p = 0; p < set->PathCount(); ++p)
        {
            const QvxFlatPath& path = set->Path(p);
            Polygon polygon;
            for (uint32_t i = 0; i < path.count; ++i)
                polygon.push_back(VPointF{Snap(set->Point(path.first + i).x), Snap(set->Point(path.first + i).y)});
            glyph.push_back(polygon);
        }
        glyphs.push_back(glyph);
    }
    return glyphs;
}

// A glyph as FreeType takes it: 26.6 points moved so that the bitmap starts at 0, 0.
struct FreeTypeGlyph
{
    // Points and tags run in parallel, one tag per point; ends holds the index of each contour's
    // last point, counted over the whole glyph.
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> ends;
    int width = 0;
    int rows = 0;
};

volatile uint64_t g_sink = 0;
}

int main()
{
    if (!StartSdkSystem())
        return 1;

    QvxFlatPathSet* set = new QvxFlatPathSet;
    std::vector<Glyph> glyphs;
    for (const char* folder : {"tags", "movies"})
    {
        for (const std::string& path : Corpus::Files(folder))
            ReadFonts(MovieBody(ReadBytesFromFile(path)), set, &glyphs);
    }
    // A glyph without contours would leave the bounds below at their 1e30 starting values, which
    // do not fit the conversion to int.
    glyphs.erase(std::remove_if(glyphs.begin(), glyphs.end(), [](const Glyph& g) { return g.empty(); }),
                 glyphs.end());
    const bool generated = glyphs.empty();
    if (generated)
        glyphs = GeneratedGlyphs(set);
    delete set;

    // FreeType's copies, with their pixel boxes.
    std::vector<FreeTypeGlyph> ftGlyphs(glyphs.size());
    size_t largest = 0;
    size_t points = 0;
    for (size_t g = 0; g < glyphs.size(); ++g)
    {
        float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
        for (const Polygon& polygon : glyphs[g])
            for (VPointF p : polygon)
            {
                x0 = std::min(x0, p.x);
                y0 = std::min(y0, p.y);
                x1 = std::max(x1, p.x);
                y1 = std::max(y1, p.y);
            }
        // Whole-pixel offsets keep each point's position within its pixel, so the moved outline
        // produces the same coverage values.
        float left = std::floor(x0), top = std::floor(y0);
        FreeTypeGlyph& ft = ftGlyphs[g];
        // The extra column and row leave a margin: x from 1.25 to 5.5 gives left 1 and a width of
        // 6 - 1 + 1 = 6.
        ft.width = int(std::ceil(x1) - left) + 1;
        ft.rows = int(std::ceil(y1) - top) + 1;
        largest = std::max(largest, size_t(ft.width) * size_t(ft.rows));
        for (const Polygon& polygon : glyphs[g])
        {
            for (VPointF p : polygon)
            {
                // The points are already multiples of 1/64, so the scaling gives whole numbers and
                // lround only changes the type.
                ft.points.push_back(FT_Vector{FT_Pos(std::lround((p.x - left) * 64.0f)),
                                              FT_Pos(std::lround((p.y - top) * 64.0f))});
                ft.tags.push_back(FT_CURVE_TAG_ON);
                ++points;
            }
            ft.ends.push_back(short(ft.points.size() - 1));
        }
    }

    QvxCoverageRasterizer* rasterizer = new QvxCoverageRasterizer;
    // Both sides draw into this buffer, one glyph at a time. It is sized from the FreeType boxes,
    // with spare room because our rasterizer reports its own box.
    std::vector<uint8_t> bitmap(largest + 4096);
    auto ours = [&] {
        uint64_t sum = 0;
        for (const Glyph& glyph : glyphs)
        {
            rasterizer->Reset();
            for (const Polygon& polygon : glyph)
            {
                rasterizer->MoveTo(polygon[0].x, polygon[0].y);
                for (size_t i = 1; i < polygon.size(); ++i)
                    rasterizer->LineTo(polygon[i].x, polygon[i].y);
                rasterizer->ClosePath();
            }
            // Sorting has to follow the last edge and precede the box queries and sweeps. A false
            // result leaves nothing to sweep for this glyph.
            if (!rasterizer->SortCells())
                continue;
            const uint32_t width = rasterizer->Width();
            const uint32_t rows = rasterizer->RowCount();
            // The box comes from the rasterizer and not from the sizes used for the buffer, so it
            // is checked before anything is written.
            if (size_t(width) * rows > bitmap.size())
                continue;
            // Cleared in one go, as the peer's bitmap is.
            std::memset(bitmap.data(), 0, size_t(width) * rows);
            for (uint32_t row = 0; row < rows; ++row)
                rasterizer->SweepScanline(row, bitmap.data() + size_t(row) * width, 1);
            // One byte from the middle of each bitmap ties the result to g_sink at almost no cost.
            sum += bitmap[size_t(rows / 2) * width + width / 2];
        }
        g_sink = sum;
    };

    FT_Library library = nullptr;
    FT_Init_FreeType(&library);
    auto peer = [&] {
        uint64_t sum = 0;
        for (FreeTypeGlyph& glyph : ftGlyphs)
        {
            // The outline only points into the glyph's vectors. Its flags stay zero, which selects
            // FreeType's non-zero winding fill, the same rule as our timed passes.
            FT_Outline outline{};
            outline.n_contours = short(glyph.ends.size());
            outline.n_points = short(glyph.points.size());
            outline.points = glyph.points.data();
            outline.tags = glyph.tags.data();
            outline.contours = glyph.ends.data();
            FT_Bitmap target{};
            target.width = unsigned(glyph.width);
            target.rows = unsigned(glyph.rows);
            // One byte a pixel with no row padding. A positive pitch puts the highest y in the
            // first row, so this bitmap is upside down compared with ours, which does not change
            // the work done.
            target.pitch = glyph.width;
            target.buffer = bitmap.data();
            target.num_grays = 256;
            target.pixel_mode = FT_PIXEL_MODE_GRAY;
            std::memset(bitmap.data(), 0, size_t(glyph.width) * size_t(glyph.rows));
            FT_Raster_Params params{};
            params.target = &target;
            // With antialiasing set and no direct mode, FreeType renders into the target bitmap
            // instead of calling back with spans.
            params.flags = FT_RASTER_FLAG_AA;
            FT_Outline_Render(library, &outline, &params);
            sum += bitmap[size_t(glyph.rows / 2) * glyph.width + glyph.width / 2];
        }
        g_sink = sum;
    };

    // Every coverage byte our side makes, with the timed settings and with the others
    // (even-odd, gamma, four bytes a pixel over a background that is not cleared), so
    // that a faster rasterizer can show it makes the same bytes.
    {
        uint64_t digest = 0xcbf29ce484222325ull;
        // FNV-1a: each byte is xored in before the multiply, so the order of the bytes counts as
        // well as their values.
        auto mix = [&digest](const uint8_t* p, size_t n) {
            for (size_t i = 0; i < n; ++i)
                digest = (digest ^ p[i]) * 0x100000001b3ull;
        };
        struct Setting
        {
            uint32_t rule;
            float gamma;
            uint32_t bytesPerPixel;
            uint8_t background;
            bool close;
        };
        // The last setting leaves the contours open, so rows whose covers do not add up
        // to zero are swept as well.
        const Setting settings[] = {{kQvxFillNonZero, 1.0f, 1, 0, true},
                                    {kQvxFillEvenOdd, 1.0f, 1, 0x5A, true},
                                    {kQvxFillNonZero, 1.8f, 4, 0xA5, true},
                                    {kQvxFillEvenOdd, 0.6f, 3, 0x33, true},
                                    {kQvxFillNonZero, 1.0f, 1, 0x77, false}};
        std::vector<uint8_t> image;
        for (const Setting& setting : settings)
        {
            // Rule and gamma are set once for all glyphs, so the rasterizer's Reset must leave
            // them in place.
            rasterizer->SetFillRule(setting.rule);
            rasterizer->SetGamma(setting.gamma);
            for (const Glyph& glyph : glyphs)
            {
                rasterizer->Reset();
                for (const Polygon& polygon : glyph)
                {
                    rasterizer->MoveTo(polygon[0].x, polygon[0].y);
                    for (size_t i = 1; i < polygon.size(); ++i)
                        rasterizer->LineTo(polygon[i].x, polygon[i].y);
                    if (setting.close)
                        rasterizer->ClosePath();
                }
                if (!rasterizer->SortCells())
                {
                    // A glyph without cells still leaves a mark, so one that wrongly vanishes or
                    // appears changes the digest.
                    mix(reinterpret_cast<const uint8_t*>("-"), 1);
                    continue;
                }
                // Hashing the box catches equal coverage at a shifted position. The integers go in
                // as they lie in memory, so digests compare only between machines of the same byte
                // order.
                const int32_t box[4] = {rasterizer->MinX(), rasterizer->MinY(), rasterizer->MaxX(),
                                        rasterizer->MaxY()};
                mix(reinterpret_cast<const uint8_t*>(box), sizeof box);
                const size_t stride = size_t(rasterizer->Width()) * setting.bytesPerPixel;
                // Refilled for every glyph; pixels the sweep leaves alone keep the background
                // value and enter the digest with it.
                image.assign(stride * rasterizer->RowCount(), setting.background);
                for (uint32_t row = 0; row < rasterizer->RowCount(); ++row)
                    rasterizer->SweepScanline(row, image.data() + row * stride, setting.bytesPerPixel);
                mix(image.data(), image.size());
            }
        }
        // The timed passes never set the rule or gamma themselves, so the last setting must be
        // undone before they run.
        rasterizer->SetFillRule(kQvxFillNonZero);
        rasterizer->SetGamma(1.0f);
        std::printf("output_digest: %016llx fnv64\n", (unsigned long long)digest);
    }

    // One untimed pass each lets buffers grow and caches fill before the measurements.
    ours();
    peer();
    std::vector<double> oursTimes, peerTimes;
    // The two sides alternate, so a drift in machine speed hits both alike. With an odd count the
    // median is a time that was really measured.
    for (int rep = 0; rep < 15; ++rep)
    {
        oursTimes.push_back(Seconds(ours));
        peerTimes.push_back(Seconds(peer));
    }
    const double oursTime = Median(oursTimes);
    const double peerTime = Median(peerTimes);
    std::printf("glyphs: %zu %s\n", glyphs.size(), generated ? "generated" : "corpus");
    std::printf("points: %zu points\n", points);
    std::printf("rasterizer: %.0f glyphs/s\n", double(glyphs.size()) / oursTime);
    std::printf("freetype: %.0f glyphs/s\n", double(glyphs.size()) / peerTime);
    // A quotient of times, not of the rates above: below 1 our side is the faster one.
    std::printf("ratio: %.3f\n", oursTime / peerTime);

    FT_Done_FreeType(library);
    // The rasterizer goes while the kernel is still running.
    delete rasterizer;
    VKernel::Shutdown();
    return 0;
}

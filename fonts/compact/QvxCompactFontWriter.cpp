/*
 * Builds a compacted font string in a paged output. StartFont writes the header with zero counts,
 * path calls collect one glyph's contours as vertices, and EndGlyph encodes them, optionally
 * replacing repeated contours and glyphs with references to earlier bytes. Codes and advances can
 * be set once their glyph has ended, and kerning pairs once both codes are set. EndFont appends
 * the glyph infos and the sorted kerning table behind the outlines. Storage failures are gathered
 * in m_failed while the calls carry on, so the flag matters after EndFont.
 */
#include "fonts/compact/QvxCompactFontWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/shape/QvxShapeBase.h"

namespace
{
// The limits are those of SInt15, so a clamped coordinate fits both the stored start point and the
// 16-bit vertex fields.
int32_t ClampCoordinate(int32_t v)
{
    return std::clamp(v, QvxCompact::kMinCoordinate, QvxCompact::kMaxCoordinate);
}

int32_t ClampS16(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

// A curve extreme enters the bounds floored, then rounded as the format's converter
// does (half added, truncated toward zero).
int32_t ExtremeCoordinate(float v)
{
    // 2.7 floors to 2 and stays 2, while -2.3 floors to -3, becomes -2.5 and is truncated to -2.
    return int32_t(std::floor(v) + 0.5f);
}

// WriteEdges and HashRange both start from 0 and feed bytes in output order. The hash just selects
// candidates; a match is always confirmed by comparing bytes.
uint32_t HashStep(uint32_t h, uint8_t b)
{
    return b ^ (h * 33u);
}
} // namespace

// ---------------------------------------------------------------------------------------
// Share tables

int32_t QvxCompactFontWriter::ShareTable::First(uint32_t hash) const
{
    const int32_t* head = m_heads.Find(hash);
    return head ? *head : -1;
}

// Entries with the same hash form a chain through `next`: the new entry points at the old head and
// then becomes the head, so lookups meet the newest first. If the head cannot be stored the entry
// is removed again, which keeps the two containers in step.
bool QvxCompactFontWriter::ShareTable::Add(uint32_t hash, uint32_t offset, uint32_t length)
{
    int32_t index = int32_t(m_entries.Size());
    if (!m_entries.PushBack(ShareEntry{offset, length, First(hash)}))
        return false;
    if (!m_heads.Set(hash, index))
    {
        m_entries.PopBack();
        return false;
    }
    return true;
}

void QvxCompactFontWriter::ShareTable::Clear()
{
    m_entries.Clear();
    m_heads.Clear();
}

// ---------------------------------------------------------------------------------------
// Output

QvxCompactFontWriter::QvxCompactFontWriter(QvxCompactPagedBytes& output) : m_out(output) {}

void QvxCompactFontWriter::Write(const uint8_t* bytes, uint32_t count)
{
    if (!m_out.Append(bytes, count))
        m_failed = true;
}

void QvxCompactFontWriter::WriteU16(uint32_t value)
{
    uint8_t b[2] = {uint8_t(value), uint8_t(value >> 8)};
    Write(b, 2);
}

void QvxCompactFontWriter::WriteU32(uint32_t value)
{
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    Write(b, 4);
}

void QvxCompactFontWriter::WriteSInt15(int32_t value)
{
    uint8_t b[4];
    // The encoder fills `b` while the arguments are evaluated, so the bytes are ready when Write
    // starts.
    Write(b, QvxCompact::EncodeSInt15(value, b));
}

void QvxCompactFontWriter::WriteUInt15(uint32_t value)
{
    uint8_t b[4];
    Write(b, QvxCompact::EncodeUInt15(value, b));
}

void QvxCompactFontWriter::WriteUInt30(uint32_t value)
{
    uint8_t b[4];
    Write(b, QvxCompact::EncodeUInt30(value, b));
}

void QvxCompactFontWriter::PatchU16(uint32_t offset, uint32_t value)
{
    uint8_t b[2] = {uint8_t(value), uint8_t(value >> 8)};
    m_out.Patch(offset, b, 2);
}

void QvxCompactFontWriter::PatchU32(uint32_t offset, uint32_t value)
{
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    m_out.Patch(offset, b, 4);
}

// ---------------------------------------------------------------------------------------
// Font

void QvxCompactFontWriter::StartFont(const char* name, uint32_t flags, uint32_t nominalSize, int32_t ascent,
                                     int32_t descent, int32_t leading)
{
    // The output is emptied, so positions in m_out are also offsets from the string's start, which
    // is what glyph infos and shared contours store.
    m_out.Clear();
    m_failed = false;
    const char* text = name ? name : "";
    Write(reinterpret_cast<const uint8_t*>(text), uint32_t(std::strlen(text)) + 1);
    m_nameEnd = m_out.Size();
    WriteU16(flags & 0xFFFF);
    WriteU16(nominalSize);
    WriteU16(uint32_t(ClampS16(ascent)));
    WriteU16(uint32_t(ClampS16(descent)));
    WriteU16(uint32_t(ClampS16(leading)));
    // Glyph count and data size are not known yet; EndGlyph patches these two fields after each
    // glyph.
    m_countPosition = m_out.Size();
    WriteU32(0);
    WriteU32(0);

    // One bit per 16-bit code, 2048 words in all: code 0x41 is bit 1 of word 2.
    if (!m_codes.Resize(65536 / 32))
        m_failed = true;
    else
        std::fill(m_codes.begin(), m_codes.end(), 0u);
    m_infos.Resize(0);
    m_kerning.Resize(0);
    m_contourTable.Clear();
    m_glyphTable.Clear();
    m_glyphCount = 0;
    m_dataSize = 0;
    m_sharedContours = 0;
    m_sharedGlyphs = 0;
    ClearPath();
}

void QvxCompactFontWriter::SetMetrics(int32_t ascent, int32_t descent, int32_t leading)
{
    // Flags and nominal size take the four bytes after the name, so ascent, descent and leading
    // sit at 4, 6 and 8. Patching them in place allows metrics to be set after glyphs have been
    // written.
    PatchU16(m_nameEnd + 4, uint32_t(ClampS16(ascent)));
    PatchU16(m_nameEnd + 6, uint32_t(ClampS16(descent)));
    PatchU16(m_nameEnd + 8, uint32_t(ClampS16(leading)));
}

void QvxCompactFontWriter::SetGlyphCode(uint32_t glyph, uint32_t code)
{
    // A glyph gets its info entry in EndGlyph; for an index that has not ended yet the call does
    // nothing.
    if (glyph >= m_infos.Size())
        return;
    code &= 0xFFFF;
    m_infos[glyph].code = uint16_t(code);
    if (!m_codes.IsEmpty())
        m_codes[code >> 5] |= 1u << (code & 31);
}

void QvxCompactFontWriter::SetGlyphAdvance(uint32_t glyph, uint32_t advance)
{
    if (glyph >= m_infos.Size())
        return;
    m_infos[glyph].advance = uint16_t(std::min<uint32_t>(advance, 0xFFFF));
}

void QvxCompactFontWriter::AddKerningPair(uint32_t code1, uint32_t code2, int32_t adjustment)
{
    // Pairs naming a code that no glyph was given are dropped, so the codes must be set before the
    // kerning is added.
    if (code1 > 0xFFFF || code2 > 0xFFFF || m_codes.IsEmpty() || !HasCode(code1) || !HasCode(code2))
        return;
    if (!m_kerning.PushBack(KerningPair{uint16_t(code1), uint16_t(code2), ClampS16(adjustment)}))
        m_failed = true;
}

void QvxCompactFontWriter::EndFont()
{
    // The infos go out in the order the glyphs ended and are not sorted here. A reader's binary
    // search needs ascending codes, so glyphs should be added in code order;
    // QvxCompactHeader::Open records whether they were.
    for (uint32_t i = 0; i < m_infos.Size(); ++i)
    {
        const GlyphInfo& info = m_infos[i];
        WriteU16(info.code);
        WriteU16(info.advance);
        WriteU32(info.offset);
    }
    VArray<KerningPair, VElementTraits<KerningPair>, VGlobalStorage<VStatId::Fonts>> pairs;
    if (!pairs.Resize(m_kerning.Size()))
    {
        m_failed = true;
        return;
    }
    for (uint32_t i = 0; i < m_kerning.Size(); ++i)
        pairs[i] = m_kerning[i];
    // Pairs are ordered by first code, then second. The stable sort leaves repeated pairs in the
    // order they were added.
    std::stable_sort(pairs.begin(), pairs.end(), [](const KerningPair& a, const KerningPair& b) {
        return a.code1 != b.code1 ? a.code1 < b.code1 : a.code2 < b.code2;
    });
    WriteUInt30(pairs.Size());
    for (const KerningPair& pair : pairs)
    {
        WriteU16(pair.code1);
        WriteU16(pair.code2);
        WriteU16(uint32_t(pair.adjustment) & 0xFFFF);
    }
}

// ---------------------------------------------------------------------------------------
// Paths

void QvxCompactFontWriter::ClearPath()
{
    m_vertices.Resize(0);
    m_contours.Resize(0);
    m_contourOpen = false;
}

// Requires a contour in m_contours. `curve` is 1 for both the control point and the anchor of a
// curve and 0 for line points and starts, so walkers must take curve vertices two at a time. The
// count rises after a successful push, which keeps it equal to the vertices really stored.
void QvxCompactFontWriter::AppendVertex(int32_t x, int32_t y, uint8_t curve)
{
    if (!m_vertices.PushBack(Vertex{int16_t(x), int16_t(y), curve}))
    {
        m_failed = true;
        return;
    }
    ++m_contours.Back().count;
}

void QvxCompactFontWriter::MoveTo(int32_t x, int32_t y)
{
    // The previous contour must be closed before the new one records its first vertex index,
    // because closing can remove vertices from the end of the shared array.
    if (m_contourOpen)
        CloseContour();
    if (!m_contours.PushBack(Contour{m_vertices.Size(), 0}))
    {
        m_failed = true;
        return;
    }
    m_contourOpen = true;
    AppendVertex(ClampCoordinate(x), ClampCoordinate(y), 0);
}

void QvxCompactFontWriter::LineTo(int32_t x, int32_t y)
{
    // A path that starts without a MoveTo begins at the origin. The second test catches a MoveTo
    // that could not store its contour; without it Back() would be called with no contour for this
    // path.
    if (!m_contourOpen)
        MoveTo(0, 0);
    if (!m_contourOpen)
        return;
    x = ClampCoordinate(x);
    y = ClampCoordinate(y);
    const Contour& contour = m_contours.Back();
    if (contour.count > 0)
    {
        // The comparison follows clamping, so two different points beyond the limits can fall
        // together and yield no edge.
        const Vertex& last = m_vertices.Back();
        if (last.x == x && last.y == y)
            return;
    }
    AppendVertex(x, y, 0);
}

void QvxCompactFontWriter::CurveTo(int32_t cx, int32_t cy, int32_t ax, int32_t ay)
{
    if (!m_contourOpen)
        MoveTo(0, 0);
    if (!m_contourOpen)
        return;
    cx = ClampCoordinate(cx);
    cy = ClampCoordinate(cy);
    ax = ClampCoordinate(ax);
    ay = ClampCoordinate(ay);
    if (m_contours.Back().count > 0)
    {
        const Vertex& last = m_vertices.Back();
        // This is twice the area of the triangle formed by pen, control and anchor; up to 5 the
        // curve counts as flat and becomes a line. From (0,0), control (50,1) and anchor (100,2)
        // give 0 and a line, while control (5,1) and anchor (10,0) give -10 and stay a curve. An
        // anchor equal to the pen also gives 0, and LineTo then drops the segment.
        int64_t cross = int64_t(cx - ax) * (ay - last.y) - int64_t(cy - ay) * (ax - last.x);
        if (cross >= -5 && cross <= 5)
        {
            LineTo(ax, ay);
            return;
        }
    }
    AppendVertex(cx, cy, 1);
    AppendVertex(ax, ay, 1);
}

void QvxCompactFontWriter::CloseContour()
{
    if (!m_contourOpen)
        return;
    m_contourOpen = false;
    Contour& contour = m_contours.Back();
    if (contour.count > 1)
    {
        const Vertex& first = m_vertices[contour.first];
        const Vertex& last = m_vertices.Back();
        // The format closes contours implicitly, so a final line back to the start is redundant. A
        // curve's anchor must stay, as its control point would lose its partner.
        if (!last.curve && last.x == first.x && last.y == first.y)
        {
            m_vertices.PopBack();
            --contour.count;
        }
    }
    // Two vertices or fewer enclose no area, so the contour is removed along with its vertices.
    if (contour.count <= 2)
    {
        m_vertices.Resize(contour.first);
        m_contours.PopBack();
        return;
    }

    // Start at the lowest, then leftmost, line vertex; the earliest wins ties.
    uint32_t best = 0;
    // A fixed starting rule gives contours that differ just in their starting vertex the same edge
    // sequence, so they can be shared. Curve vertices are passed over, since starting at one would
    // split a control and anchor pair; vertex 0 is never a curve vertex and is a valid fallback.
    for (uint32_t i = 1; i < contour.count; ++i)
    {
        const Vertex& v = m_vertices[contour.first + i];
        const Vertex& b = m_vertices[contour.first + best];
        if (!v.curve && (v.y < b.y || (v.y == b.y && v.x < b.x)))
            best = i;
    }
    if (best == 0)
        return;

    m_scratch.Resize(0);
    Vertex emitted = m_vertices[contour.first + best];
    m_scratch.PushBack(emitted);
    uint32_t n = contour.count;
    // The walk goes once round the ring from the new start. For (5,5), (0,0), (9,0) the start is
    // (0,0) and the result is (0,0), (9,0), (5,5): the old implicit closing edge is now written
    // out, and the edge into the new start becomes the implicit one.
    for (uint32_t i = (best + 1) % n; i != best;)
    {
        const Vertex& v = m_vertices[contour.first + i];
        if (v.curve)
        {
            uint32_t next = (i + 1) % n;
            m_scratch.PushBack(v);
            emitted = m_vertices[contour.first + next];
            m_scratch.PushBack(emitted);
            if (next == best)
                break;
            i = (next + 1) % n;
            continue;
        }
        // When the contour ended with a curve back to its old start, that anchor and the old start
        // coincide here; the repeat is skipped to avoid an empty edge.
        if (v.x != emitted.x || v.y != emitted.y)
        {
            emitted = v;
            m_scratch.PushBack(v);
        }
        i = (i + 1) % n;
    }
    uint32_t count = m_scratch.Size();
    for (uint32_t i = 0; i < count; ++i)
        m_vertices[contour.first + i] = m_scratch[i];
    m_vertices.Resize(contour.first + count);
    contour.count = count;
    if (count <= 2)
    {
        m_vertices.Resize(contour.first);
        m_contours.PopBack();
    }
}

QvxCompactFontWriter::Bounds QvxCompactFontWriter::ComputeBounds() const
{
    // The box starts inverted so the first point sets it. A path with no contours keeps these
    // values, and EndGlyph stores them with minima of 16383 and maxima of -16383.
    Bounds b{0x3FFF, 0x3FFF, -0x3FFF, -0x3FFF};
    auto include = [&b](int32_t x, int32_t y) {
        b.xmin = std::min(b.xmin, x);
        b.ymin = std::min(b.ymin, y);
        b.xmax = std::max(b.xmax, x);
        b.ymax = std::max(b.ymax, y);
    };
    for (uint32_t c = 0; c < m_contours.Size(); ++c)
    {
        const Contour& contour = m_contours[c];
        const Vertex& start = m_vertices[contour.first];
        include(start.x, start.y);
        float px = start.x;
        float py = start.y;
        for (uint32_t i = 1; i < contour.count; ++i)
        {
            const Vertex& v = m_vertices[contour.first + i];
            // A curve vertex with no anchor behind it is taken as a line point. WriteEdges and the
            // edge count in EndGlyph use the same rule, and all three must agree or the stored
            // count would not match the records.
            if (!v.curve || i + 1 >= contour.count)
            {
                include(v.x, v.y);
                px = v.x;
                py = v.y;
                continue;
            }
            const Vertex& anchor = m_vertices[contour.first + i + 1];
            include(anchor.x, anchor.y);
            float c[2] = {float(v.x), float(v.y)};
            float p0[2] = {px, py};
            float p1[2] = {float(anchor.x), float(anchor.y)};
            for (int axis = 0; axis < 2; ++axis)
            {
                float d = 2.0f * c[axis] - p0[axis] - p1[axis];
                // The curve turns on an axis where its derivative is zero: values 0, 10, 0 give d
                // = 20 and t = 0.5. When d is 0 there is no such point, and -1 fails the range
                // test below.
                float t = d != 0.0f ? (c[axis] - p0[axis]) / d : -1.0f;
                if (t > 0.0f && t < 1.0f)
                {
                    VPointF p = Qvx_CurvePointAt(p0[0], p0[1], c[0], c[1], p1[0], p1[1], t);
                    include(ExtremeCoordinate(p.x), ExtremeCoordinate(p.y));
                }
            }
            px = anchor.x;
            py = anchor.y;
            ++i;
        }
    }
    return b;
}

// Deltas start from the contour's first point, which is not itself part of the records or the
// hash. The same shape at another position therefore yields identical bytes and can share its
// edges.
uint32_t QvxCompactFontWriter::WriteEdges(const Contour& contour, uint32_t* edgeBytes)
{
    uint32_t h = 0;
    uint32_t bytes = 0;
    int32_t penX = m_vertices[contour.first].x;
    int32_t penY = m_vertices[contour.first].y;
    for (uint32_t i = 1; i < contour.count; ++i)
    {
        const Vertex& v = m_vertices[contour.first + i];
        uint8_t record[QvxCompact::kMaxEdgeBytes];
        uint32_t size;
        if (v.curve && i + 1 < contour.count)
        {
            const Vertex& anchor = m_vertices[contour.first + i + 1];
            size = QvxCompact::EncodeCurve(v.x - penX, v.y - penY, anchor.x - v.x, anchor.y - v.y, record);
            penX = anchor.x;
            penY = anchor.y;
            ++i;
        }
        else
        {
            size = QvxCompact::EncodeLine(v.x - penX, v.y - penY, record);
            penX = v.x;
            penY = v.y;
        }
        Write(record, size);
        for (uint32_t k = 0; k < size; ++k)
            h = HashStep(h, record[k]);
        bytes += size;
    }
    *edgeBytes = bytes;
    return h;
}

uint32_t QvxCompactFontWriter::HashRange(uint32_t start, uint32_t length) const
{
    uint32_t h = 0;
    for (uint32_t i = 0; i < length; ++i)
        h = HashStep(h, m_out.At(start + i));
    return h;
}

bool QvxCompactFontWriter::SameBytes(uint32_t a, uint32_t b, uint32_t length) const
{
    for (uint32_t i = 0; i < length; ++i)
        if (m_out.At(a + i) != m_out.At(b + i))
            return false;
    return true;
}

// Compares a stored contour, given by the offset of its edge-count field, with the edges just
// written at `start`. Its byte length is not kept in the table, so it is found by stepping over
// the records, stopping once they exceed `length`.
bool QvxCompactFontWriter::SameContourAt(uint32_t offset, uint32_t edgeCount, uint32_t start, uint32_t length) const
{
    QvxCompactCursor<QvxCompactPagedBytes> cursor(m_out, offset, m_out.Size());
    uint32_t w = cursor.UInt30();
    if (cursor.Failed() || (w & 1) != 0 || w / 2 != edgeCount)
        return false;
    uint32_t edgesStart = cursor.Position();
    uint32_t total = 0;
    for (uint32_t i = 0; i < edgeCount; ++i)
    {
        uint32_t at = edgesStart + total;
        if (at >= m_out.Size())
            return false;
        total += QvxCompact::EdgeRecordBytes(m_out.At(at));
        if (total > length)
            return false;
    }
    return total == length && SameBytes(edgesStart, start, length);
}

void QvxCompactFontWriter::EndGlyph(bool merge)
{
    uint32_t glyphStart = m_out.Size();
    CloseContour();

    Bounds bounds = ComputeBounds();
    WriteSInt15(bounds.xmin);
    WriteSInt15(bounds.ymin);
    WriteSInt15(bounds.xmax);
    WriteSInt15(bounds.ymax);
    uint32_t contourCount = std::min(m_contours.Size(), kMaxContours);
    WriteUInt15(contourCount);

    bool addedContour = false;
    for (uint32_t c = 0; c < contourCount; ++c)
    {
        const Contour& contour = m_contours[c];
        uint32_t edges = 0;
        for (uint32_t i = 1; i < contour.count; ++i)
        {
            if (m_vertices[contour.first + i].curve && i + 1 < contour.count)
                ++i;
            ++edges;
        }
        WriteSInt15(m_vertices[contour.first].x);
        WriteSInt15(m_vertices[contour.first].y);
        uint32_t countPosition = m_out.Size();
        WriteUInt30(edges * 2);
        uint32_t edgesStart = m_out.Size();
        uint32_t edgeBytes = 0;
        // The edges are written before any match is known, so candidates can be compared within
        // the output itself; a match cuts them off again.
        uint32_t hash = WriteEdges(contour, &edgeBytes);
        if (!merge)
            continue;
        int32_t found = -1;
        for (int32_t e = m_contourTable.First(hash); e >= 0; e = m_contourTable.At(e).next)
            if (SameContourAt(m_contourTable.At(e).offset, edges, edgesStart, edgeBytes))
            {
                found = e;
                break;
            }
        // A reference must fit the 30-bit field.
        if (found >= 0 && m_contourTable.At(found).offset < (1u << 29))
        {
            // The cut goes back to the count field, so the start point stays and the reference
            // replaces count and edges. Offset 100 is stored as 201, and its odd value tells the
            // reader to continue elsewhere.
            m_out.Truncate(countPosition);
            WriteUInt30(m_contourTable.At(found).offset * 2 + 1);
            ++m_sharedContours;
        }
        else
        {
            // Contours that keep their own edges are the ones entered, so a reference never leads
            // to another reference, which the reader would reject.
            if (!m_contourTable.Add(hash, countPosition, 0))
                m_failed = true;
            addedContour = true;
        }
    }

    uint32_t offset = glyphStart;
    uint32_t glyphBytes = m_out.Size() - glyphStart;
    // A glyph that added a contour to the table must not be truncated, since that entry points
    // into its bytes. Of three identical glyphs with outlines, the first holds the edges, the
    // second holds references and enters the glyph table, and the third reuses the second's
    // offset.
    if (merge && !addedContour)
    {
        uint32_t hash = HashRange(glyphStart, glyphBytes);
        int32_t found = -1;
        for (int32_t e = m_glyphTable.First(hash); e >= 0; e = m_glyphTable.At(e).next)
        {
            const ShareEntry& entry = m_glyphTable.At(e);
            if (entry.length == glyphBytes && SameBytes(entry.offset, glyphStart, glyphBytes))
            {
                found = e;
                break;
            }
        }
        if (found >= 0)
        {
            m_out.Truncate(glyphStart);
            offset = m_glyphTable.At(found).offset;
            glyphBytes = 0;
            ++m_sharedGlyphs;
        }
        else if (!m_glyphTable.Add(hash, glyphStart, glyphBytes))
        {
            m_failed = true;
        }
    }

    ++m_glyphCount;
    // A shared glyph adds 0 bytes here. The sum must equal the outline bytes in the output,
    // because readers locate the glyph infos by adding it to the start of the data.
    m_dataSize += glyphBytes;
    PatchU32(m_countPosition, m_glyphCount);
    PatchU32(m_countPosition + 4, m_dataSize);
    // Until SetGlyphCode is called the code is the glyph's index, and it is not marked in m_codes.
    if (!m_infos.PushBack(GlyphInfo{uint16_t(m_infos.Size()), 0, offset}))
        m_failed = true;
    ClearPath();
}

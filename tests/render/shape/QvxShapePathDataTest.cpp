/*
 * Builds small shapes in memory and checks that they read back with the same pens, style indices
 * and edges. Packed blocks are written record by record and walked with QvxShapePathIterator,
 * while path records are added to a TestPathShape, whose pool hands out the bytes, and walked with
 * QvxPathRecordIterator. In both cases a path iterator stands on one path and an edge iterator
 * built from it yields that path's edges. The expected positions are running sums of the deltas
 * written. The first two tests check the pool alone, since the records rely on its page and shrink
 * rules.
 */
#include <gtest/gtest.h>

#include <vector>

#include "loader/QvxPathPagePool.h"
#include "render/shape/QvxShapePathData.h"
#include "render/shape/QvxShapePathIterator.h"
#include "tests/render/ShapeTestSupport.h"
#include "tests/support/KernelFixture.h"

namespace
{
class PathDataTest : public KernelTest
{
};

// One path as the reader reports it before any edge is read, so x and y are the start of the path
// and not its end.
struct Pen
{
    int32_t x, y;
    uint32_t fill0, fill1, line;
    uint32_t edges;
};

// Every path of packed data: start pen, styles and edge count.
std::vector<Pen> PackedPaths(QvxShapePathIterator& it)
{
    std::vector<Pen> paths;
    while (it.NextPath())
    {
        Pen p{it.PenX(), it.PenY(), it.Fill0(), it.Fill1(), it.Line(), 0};
        // CountEdges has to leave the reader where it is: the edge iterator built next must still
        // see the path from its first edge, and the two counts are compared.
        uint32_t counted = it.CountEdges();
        QvxShapeEdgeIterator edges(it);
        QvxShapeEdge e;
        while (edges.NextEdge(&e, false))
            ++p.edges;
        EXPECT_EQ(counted, p.edges);
        paths.push_back(p);
    }
    return paths;
}

TEST_F(PathDataTest, PoolTailWithTooFewBytesStartsPageAndCutsOldPageToBytesUsed)
{
    // With 100-byte pages, 60 and 30 bytes leave 10, so the request for 50 opens a second page.
    // The first page's dataSize drops from 100 to 90, so that a walk over its data ends at the
    // last block and not in the unused tail.
    QvxPathPagePool pool(100);
    uint8_t* a = static_cast<uint8_t*>(pool.Alloc(60));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(pool.BytesLeft(), 40u);
    uint8_t* b = static_cast<uint8_t*>(pool.Alloc(30));
    EXPECT_EQ(b, a + 60);
    uint8_t* c = static_cast<uint8_t*>(pool.Alloc(50));
    ASSERT_NE(c, nullptr);
    EXPECT_NE(pool.Head(), pool.Tail());
    EXPECT_EQ(pool.Head()->dataSize, 90u);
    EXPECT_EQ(pool.Tail()->dataSize, 100u);
    EXPECT_EQ(c, pool.Tail()->Data());
    // A request above the page size gets a page of exactly its size.
    uint8_t* big = static_cast<uint8_t*>(pool.Alloc(5000));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(pool.Tail()->dataSize, 5000u);
    EXPECT_EQ(pool.BytesLeft(), 0u);
    pool.FreeAll();
    EXPECT_EQ(pool.Head(), nullptr);
}

TEST_F(PathDataTest, PoolShrinksOnlyTheLastBlockOfTheTail)
{
    // Two blocks of 50 use 100 of the 200 bytes. Block a cannot shrink because b lies behind it.
    // Cutting b from 50 to 10 gives 40 bytes back, which leaves 140, and the next block starts
    // right behind the 10 kept bytes, without padding.
    QvxPathPagePool pool(200);
    uint8_t* a = static_cast<uint8_t*>(pool.Alloc(50));
    uint8_t* b = static_cast<uint8_t*>(pool.Alloc(50));
    EXPECT_FALSE(pool.Shrink(a, 50, 10));
    EXPECT_TRUE(pool.Shrink(b, 50, 10));
    EXPECT_EQ(pool.BytesLeft(), 140u);
    EXPECT_EQ(pool.Alloc(5), b + 10);
}

TEST_F(PathDataTest, PackedSquareGivesPensStylesAndEdges)
{
    // The outline runs from (20, -40) to (120, -40), (120, 60), over a curve to (20, 60) and back
    // to the start. The four edges are read below in different ways from one edge iterator, so
    // each call relies on the pen the previous one left.
    SwfWriter w;
    SwfShapeWriter s(w);
    s.Begin(1, 1);
    SwfShapeWriter::Change c;
    c.move = true;
    c.x = 20;
    c.y = -40;
    c.fill1 = 1;
    c.line = 1;
    s.StyleChange(c);
    s.Line(100, 0);
    s.Line(0, 100);
    s.Curve(-50, 50, -50, -50);
    s.Line(0, -100);
    s.End();
    std::vector<uint8_t> block = MakePackedBlock(w.Data(), 1, 1);
    TestPackedShape* shape = new TestPackedShape(block, kQvxShapeHasStyles);

    QvxShapePathIterator it(shape);
    ASSERT_TRUE(it.NextPath());
    EXPECT_EQ(it.PenX(), 20);
    EXPECT_EQ(it.PenY(), -40);
    EXPECT_EQ(it.Fill0(), 0u);
    EXPECT_EQ(it.Fill1(), 1u);
    EXPECT_EQ(it.Line(), 1u);
    EXPECT_EQ(it.CountEdges(), 4u);
    QvxShapeEdgeIterator edges(it);
    QvxShapeEdge e;
    ASSERT_TRUE(edges.NextEdge(&e, false));
    EXPECT_EQ(e.anchorX, 120.0f);
    EXPECT_EQ(e.anchorY, -40.0f);
    EXPECT_EQ(e.curve, 0);
    // The line from (120, -40) to (120, 60) has its middle at (120, 10). The curve flag reads 1
    // here although a line was written, so it describes the edge as returned.
    ASSERT_TRUE(edges.NextEdge(&e, true));
    // A line asked for as a curve gets its control point half way.
    EXPECT_EQ(e.controlX, 120.0f);
    EXPECT_EQ(e.controlY, 10.0f);
    EXPECT_EQ(e.anchorY, 60.0f);
    EXPECT_EQ(e.curve, 1);
    // A curve's control is relative to the pen and its anchor relative to the control: (120, 60)
    // plus (-50, 50) is (70, 110), and (-50, -50) from there is (20, 60).
    ASSERT_TRUE(edges.NextEdge(&e, false));
    EXPECT_EQ(e.controlX, 70.0f);
    EXPECT_EQ(e.controlY, 110.0f);
    EXPECT_EQ(e.anchorX, 20.0f);
    EXPECT_EQ(e.anchorY, 60.0f);
    EXPECT_EQ(e.curve, 1);
    QvxRawEdge raw;
    // A raw edge holds the deltas as stored, not positions: two values for a line, four for a
    // curve. It still moves the pen, as the position read afterwards shows. Past the last edge the
    // call returns false and sets count to 0.
    ASSERT_TRUE(edges.NextRawEdge(&raw));
    EXPECT_EQ(raw.count, 2u);
    EXPECT_EQ(raw.values[1], -100);
    EXPECT_FALSE(edges.NextRawEdge(&raw));
    EXPECT_EQ(raw.count, 0u);
    float px, py;
    edges.PenPosition(&px, &py);
    EXPECT_EQ(px, 20.0f);
    EXPECT_EQ(py, -40.0f);
    EXPECT_FALSE(it.NextPath());
    EXPECT_TRUE(it.AtEnd());
    shape->Release();
}

// path A, move to B, path B, new styles, end: the open path B is counted into the new
// group, so two groups; with a move on the new-styles record B closes in the first.
TEST_F(PathDataTest, NewStylesRecordCountsGroupsAsTheReaderDoes)
{
    for (bool moveWithNewStyles : {false, true})
    {
        SwfWriter w;
        SwfShapeWriter s(w);
        s.Begin(1, 0);
        SwfShapeWriter::Change a;
        a.move = true;
        a.fill0 = 1;
        s.StyleChange(a);
        s.Line(10, 0);
        s.MoveTo(50, 50);
        s.Line(10, 0);
        SwfShapeWriter::Change ns;
        ns.move = moveWithNewStyles;
        ns.x = ns.y = 5;
        ns.newStyles = true;
        // Zero fills and zero lines: the record opens a new group without adding a style.
        ns.styleArrays = {0, 0};
        ns.newFillBits = 1;
        s.StyleChange(ns);
        s.End();
        std::vector<uint8_t> block = MakePackedBlock(w.Data(), 1, 0);
        QvxShapePathIterator it(block.data(), false, true);
        std::vector<Pen> paths = PackedPaths(it);
        ASSERT_EQ(paths.size(), 2u);
        // MoveTo starts a new path but names no style, so path B keeps fill0 = 1 from path A.
        EXPECT_EQ(paths[1].x, 50);
        EXPECT_EQ(paths[1].fill0, 1u);
        // GroupsDone leaves out the group still open at the end, which counts if it holds a path.
        // Without the move, B is still open at the new styles and falls into the second group,
        // giving 1 + 1 = 2. With the move, B ends in the first group and the second stays empty,
        // giving 1.
        uint32_t groups = it.GroupsDone() + (it.PathsInGroup() > 0 ? 1 : 0);
        EXPECT_EQ(it.PathsDone(), 2u);
        EXPECT_EQ(groups, moveWithNewStyles ? 1u : 2u) << moveWithNewStyles;
    }
}

TEST_F(PathDataTest, NewStylesOffsetIndicesAndIndicesPastTheArraysReadAsNone)
{
    SwfWriter w;
    SwfShapeWriter s(w);
    s.Begin(2, 1);
    SwfShapeWriter::Change a;
    a.move = true;
    a.fill0 = 2;
    a.fill1 = 3; // the first group has 2 fills: none
    a.line = 1;  // no line styles: none
    s.StyleChange(a);
    s.Line(10, 0);
    SwfShapeWriter::Change ns;
    ns.newStyles = true;
    ns.styleArrays = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    ns.newFillBits = 2;
    ns.newLineBits = 1;
    s.StyleChange(ns);
    SwfShapeWriter::Change b;
    b.move = true;
    b.fill0 = 1;
    b.fill1 = 3;
    b.line = 1;
    s.StyleChange(b);
    s.Line(0, 10);
    s.End();
    // In stored form the style arrays are gone: only the two counts stay.
    std::vector<uint8_t> records = w.Take();
    std::vector<uint8_t> block;
    {
        SwfWriter stored;
        SwfShapeWriter t(stored);
        t.Begin(2, 1);
        t.StyleChange(a);
        t.Line(10, 0);
        // The same change as ns, but with its style arrays cut down to the counts: 3 fills and 1
        // line.
        SwfShapeWriter::Change compact = ns;
        compact.styleArrays = {3, 1};
        t.StyleChange(compact);
        t.StyleChange(b);
        t.Line(0, 10);
        t.End();
        // The first group starts with 2 fills and no lines, the counts its indices are checked
        // against.
        block = MakePackedBlock(stored.Data(), 2, 0);
    }
    QvxShapePathIterator it(block.data(), false, true);
    std::vector<Pen> paths = PackedPaths(it);
    ASSERT_EQ(paths.size(), 2u);
    // Index 2 is the last of the 2 fills and stays. Index 3 reads as 0 even though the later group
    // raises the total to 5, so a path is checked against the styles known at that point in the
    // data.
    EXPECT_EQ(paths[0].fill0, 2u);
    EXPECT_EQ(paths[0].fill1, 0u);
    EXPECT_EQ(paths[0].line, 0u);
    EXPECT_EQ(paths[1].fill0, 3u);
    EXPECT_EQ(paths[1].fill1, 5u);
    EXPECT_EQ(paths[1].line, 1u);
    EXPECT_EQ(it.NewStylesCount(), 1u);

    // Without style arrays (glyphs) indices are taken as they are.
    QvxShapePathIterator glyph(block.data(), false, false);
    std::vector<Pen> plain = PackedPaths(glyph);
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0].fill1, 3u);
    EXPECT_EQ(plain[0].line, 1u);
}

TEST_F(PathDataTest, ScaledShapeGivesCoordinatesTimesOneTwentieth)
{
    SwfWriter w;
    SwfShapeWriter s(w);
    s.Begin(1, 0);
    SwfShapeWriter::Change a;
    a.move = true;
    a.x = 200;
    a.y = 400;
    a.fill0 = 1;
    s.StyleChange(a);
    s.Curve(20, 0, 20, 40);
    s.End();
    std::vector<uint8_t> block = MakePackedBlock(w.Data());
    // The flag divides coordinates by 20 and leaves style indices alone. The start (200, 400)
    // becomes (10, 20), the control x 220 becomes 11, and the anchor (240, 440) becomes (12, 22).
    TestPackedShape* shape = new TestPackedShape(block, kQvxShapeScaled);
    QvxShapePathIteratorObject* items = shape->NewPathIterator();
    ASSERT_NE(items, nullptr);
    QvxPathItem item;
    ASSERT_TRUE(items->Next(&item));
    EXPECT_EQ(item.kind, kQvxPathItemStart);
    EXPECT_FLOAT_EQ(item.start.x, 10.0f);
    EXPECT_FLOAT_EQ(item.start.y, 20.0f);
    EXPECT_EQ(item.start.fill0, 1);
    ASSERT_TRUE(items->Next(&item));
    EXPECT_EQ(item.kind, kQvxPathItemEdge);
    EXPECT_FLOAT_EQ(item.edge.controlX, 11.0f);
    EXPECT_FLOAT_EQ(item.edge.anchorX, 12.0f);
    EXPECT_FLOAT_EQ(item.edge.anchorY, 22.0f);
    // The end of a path and the end of the shape are separate items. Next returns false for the
    // latter but still fills in its kind.
    ASSERT_TRUE(items->Next(&item));
    EXPECT_EQ(item.kind, kQvxPathItemEnd);
    EXPECT_FALSE(items->Next(&item));
    EXPECT_EQ(item.kind, kQvxPathItemEndOfShape);
    items->Release();
    VRectF bounds;
    shape->ComputeBound(&bounds);
    EXPECT_FLOAT_EQ(bounds.left, 10.0f);
    EXPECT_FLOAT_EQ(bounds.right, 12.0f);
    EXPECT_FLOAT_EQ(bounds.bottom, 22.0f);
    shape->Release();
}

// Long paths: over 15 and over 65535 edges, in packed data and in path records.
TEST_F(PathDataTest, LongPathsGiveEveryEdgeAndTheEndPen)
{
    // 16 is one more than four bits can count, and 70000 is more than 16 bits can count.
    for (uint32_t count : {16u, 70000u})
    {
        SwfWriter w;
        SwfShapeWriter s(w);
        s.Begin(1, 0);
        SwfShapeWriter::Change a;
        a.move = true;
        a.x = 7;
        a.fill0 = 1;
        s.StyleChange(a);
        std::vector<QvxPathEdgeDelta> deltas;
        int64_t x = 7, y = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            // dx runs from -2 to 4 and dy is -1 or 2, so the deltas stay small with mixed signs
            // and some zeros while the sums grow. For 70000 edges the pen ends at (84007, 49000),
            // which float still holds exactly, so the positions can be compared with EXPECT_EQ.
            int32_t dx = int32_t(i % 7) - 3 + 1, dy = (i & 1) ? 2 : -1;
            if (i % 5 == 0)
            {
                s.Curve(dx, dy, 1, 1);
                deltas.push_back({dx, dy, 1, 1, 0});
                x += dx + 1;
                y += dy + 1;
            }
            else
            {
                s.Line(dx, dy);
                deltas.push_back({dx, dy, dx, dy, 1});
                x += dx;
                y += dy;
            }
        }
        s.End();
        std::vector<uint8_t> block = MakePackedBlock(w.Data());
        QvxShapePathIterator it(block.data(), false, false);
        ASSERT_TRUE(it.NextPath());
        EXPECT_EQ(it.CountEdges(), count);
        // SkipPath has to add up every delta although no edge is handed out, because the pen it
        // leaves is where the path ends.
        it.SkipPath();
        EXPECT_EQ(it.PenX(), x);
        EXPECT_EQ(it.PenY(), y);

        TestPathShape* shape = new TestPathShape();
        ASSERT_TRUE(shape->AddPath(1, 0, 0, 7, 0, deltas.data(), count));
        QvxPathRecordIterator records(shape);
        ASSERT_TRUE(records.HasRecord());
        EXPECT_EQ(records.EdgeCount(), count);
        // The start (7, 0) fits in 16 bits, so it is the edge count alone that makes the record
        // wide here.
        EXPECT_EQ(records.Info().wide, count > 65535);
        QvxPathRecordEdgeIterator edges(records);
        QvxRawEdge raw;
        uint32_t seen = 0;
        while (edges.NextRawEdge(&raw))
        {
            const QvxPathEdgeDelta& d = deltas[seen];
            ASSERT_EQ(raw.count, d.line ? 2u : 4u) << seen;
            // Comparing the first value finds an edge that is lost or out of step. The remaining
            // values are covered by the pen position at the end, which sums them all.
            ASSERT_EQ(raw.values[0], d.dx1) << seen;
            ++seen;
        }
        EXPECT_EQ(seen, count);
        float px, py;
        edges.PenPosition(&px, &py);
        EXPECT_EQ(px, float(x));
        EXPECT_EQ(py, float(y));
        shape->Release();
    }
}

// A path to add and the record form expected for it. The cases sit on both sides of each limit, so
// a limit that is off by one picks the wrong form.
struct RecordFormCase
{
    uint32_t edges;
    uint32_t fill0;
    int32_t startX;
    bool shortForm;
    bool explicitCount;
    bool wide;
    // Bytes for each style index: 1, 2 or 4. All three indices share the size, so the largest one
    // decides.
    uint32_t indexSize;
};

TEST_F(PathDataTest, PathRecordTakesTheNarrowestForm)
{
    const RecordFormCase cases[] = {
        {4, 255, 32767, true, false, false, 1},     // short: 4 edges, 8-bit index, 16-bit coordinate
        {5, 1, 0, false, false, false, 1},          // a fifth edge
        {4, 256, 0, false, false, false, 2},        // a 9-bit index
        {4, 1, 65536, false, false, true, 1},       // a 17-bit coordinate
        {4, 1, -32769, false, false, true, 1},
        {1, 70000, 0, false, false, false, 4},      // a 17-bit index
        {15, 1, 0, false, false, false, 1},
        {16, 1, 0, false, true, false, 1},          // 16 edges: explicit count
    };
    for (const RecordFormCase& c : cases)
    {
        TestPathShape* shape = new TestPathShape();
        std::vector<QvxPathEdgeDelta> deltas;
        // Even edges are curves and odd ones lines. A line also gets 3, 4 as its second pair,
        // which must be ignored: the expected position below adds just the first pair.
        for (uint32_t i = 0; i < c.edges; ++i)
            deltas.push_back({int32_t(i) + 1, -int32_t(i), 3, 4, uint8_t(i % 2)});
        ASSERT_TRUE(shape->AddPath(c.fill0, 2, 3, c.startX, -5, deltas.data(), c.edges));
        QvxPathRecordIterator records(shape);
        const QvxPathRecordInfo& info = records.Info();
        EXPECT_EQ(info.shortForm, c.shortForm) << c.edges << " " << c.fill0 << " " << c.startX;
        EXPECT_EQ(info.wide, c.wide) << c.startX;
        const uint8_t* record = shape->Paths().first;
        // The bits tested here belong to the long form's first byte, so short records are left
        // out.
        if (!c.shortForm)
        {
            // Zero in the upper four bits marks a count stored elsewhere. 15 edges still fit in
            // them, 16 do not.
            EXPECT_EQ((record[0] >> 4) == 0, c.explicitCount);
            // Bits 1 and 2 give the index size, with 3 standing for 4 bytes: fill 256 gives code
            // 2, and fill 70000 gives code 3.
            uint32_t code = (record[0] >> 1) & 3;
            EXPECT_EQ(code == 3 ? 4 : code, c.indexSize);
        }
        uint32_t f0, f1, line;
        records.ReadStyles(&f0, &f1, &line);
        EXPECT_EQ(f0, c.fill0);
        EXPECT_EQ(f1, 2u);
        EXPECT_EQ(line, 3u);
        EXPECT_EQ(records.StartX(), c.startX);
        EXPECT_EQ(records.StartY(), -5);
        QvxPathRecordEdgeIterator edges(records);
        QvxShapeEdge e;
        int32_t x = c.startX, y = -5;
        for (uint32_t i = 0; i < c.edges; ++i)
        {
            ASSERT_TRUE(edges.NextEdge(&e, false));
            if (i % 2)
            {
                x += int32_t(i) + 1;
                y -= int32_t(i);
                EXPECT_EQ(e.curve, 0);
            }
            else
            {
                // The control must be checked before x moves on to the anchor. For i = 2 the
                // control lies 3 to the right of the pen, and the anchor 6 to the right and 2
                // down.
                EXPECT_EQ(e.controlX, float(x + int32_t(i) + 1));
                x += int32_t(i) + 1 + 3;
                y += -int32_t(i) + 4;
                EXPECT_EQ(e.curve, 1);
            }
            EXPECT_EQ(e.anchorX, float(x));
            EXPECT_EQ(e.anchorY, float(y));
        }
        EXPECT_FALSE(edges.NextEdge(&e, false));
        shape->Release();
    }
}

TEST_F(PathDataTest, PathRecordsCrossPagesAndSkipGroupMarkers)
{
    // Pages of 64 bytes are far too small for 40 paths, so the readers have to follow the records
    // from page to page.
    TestPathShape* shape = new TestPathShape(64);
    std::vector<QvxPathEdgeDelta> square = {{100, 0, 100, 0, 1}, {0, 100, 0, 100, 1}, {-100, 0, -100, 0, 1}};
    for (int i = 0; i < 40; ++i)
    {
        // A marker goes in before paths 9, 19, 29 and 39. That makes 4 markers, and the record
        // count of 44 includes them along with the 40 paths.
        if (i % 10 == 9)
            ASSERT_TRUE(shape->AddGroupMarker());
        ASSERT_TRUE(shape->AddPath(1, 0, 0, i * 10, i, square.data(), 3));
    }
    EXPECT_NE(shape->Pool().Head(), shape->Pool().Tail());
    uint32_t records, markers;
    shape->GetPathSizes(&records, &markers);
    EXPECT_EQ(records, 44u);
    EXPECT_EQ(markers, 4u);
    QvxShapePathIteratorObject* items = shape->NewPathIterator();
    QvxPathItem item;
    int starts = 0;
    // Each path starts at (10 * i, i), so a path lost, repeated or out of order at a page change
    // or marker shows up as a wrong start.
    while (items->Next(&item))
        if (item.kind == kQvxPathItemStart)
        {
            EXPECT_EQ(item.start.x, float(starts * 10));
            EXPECT_EQ(item.start.y, float(starts));
            ++starts;
        }
    EXPECT_EQ(starts, 40);
    items->Release();
    shape->Release();
}

TEST_F(PathDataTest, StyledPathRecordIndicesPastTheArraysReadAsNone)
{
    TestPathShape* shape = new TestPathShape();
    shape->m_flags = kQvxShapeHasStyles; // styled, but no styles: every index is out of range
    std::vector<QvxPathEdgeDelta> edge = {{10, 0, 10, 0, 1}};
    ASSERT_TRUE(shape->AddPath(1, 2, 3, 0, 0, edge.data(), 1));
    QvxPathRecordIterator records(shape);
    uint32_t f0, f1, line;
    records.ReadStyles(&f0, &f1, &line);
    // The three indices OR to 0 just when each of them reads as none.
    EXPECT_EQ(f0 | f1 | line, 0u);
    shape->Release();
}
}

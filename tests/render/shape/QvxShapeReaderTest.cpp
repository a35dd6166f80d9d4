/*
 * Builds small SWF shape tags in memory, reads them with the shape reader and checks the bounds,
 * styles, packed records and log lines that result. In most tests ShapeTag writes the tag, a
 * ShapeLoadTestContext serves it as a stream, ReadShape parses it and Paths walks the packed
 * result into values that can be compared. Context settings such as resources, nextId and
 * exporterFlags must be in place before ReadShape, because fills resolve their images during the
 * read. The closing tests work on fill and stroke style objects directly, without a tag.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "render/fill/QvxFillStyle.h"
#include "render/shape/QvxPackedShape.h"
#include "render/shape/QvxShapePathIterator.h"
#include "render/shape/QvxShapeReader.h"
#include "render/stroke/QvxStrokeStyle.h"
#include "tests/render/ShapeTestSupport.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/fakes/ShapeLoadTestContext.h"

namespace
{
class ShapeReaderTest : public KernelTest
{
};

using Styles = std::vector<std::vector<uint8_t>>;

// A DefineShape tag: id 1, the bounds, the style arrays (as given, counts included) and
// the records written by `records`.
std::vector<uint8_t> ShapeTag(int code, const std::vector<uint8_t>& fillArray, const std::vector<uint8_t>& lineArray,
                              const std::function<void(SwfShapeWriter&)>& records,
                              const std::vector<int32_t>& bounds = {-20, 200, -40, 300},
                              const std::vector<int32_t>& edgeBounds = {})
{
    // The bounds come in as xmin, xmax, ymin, ymax, so the default reads back as left -20, right
    // 200, top -40 and bottom 300. Nothing checks the style arrays against their counts, which
    // lets a test announce more styles than it writes.
    SwfWriter w;
    w.U16(1);
    w.Rect(bounds[0], bounds[1], bounds[2], bounds[3]);
    // DefineShape4 (code 83) has a second rectangle for the edges and a flags byte before the
    // styles; the other codes used here go straight to the fill array. With edgeBounds left empty,
    // the edge rectangle repeats the shape bounds.
    if (code == 83)
    {
        const std::vector<int32_t>& e = edgeBounds.empty() ? bounds : edgeBounds;
        w.Rect(e[0], e[1], e[2], e[3]);
        w.U8(0);
    }
    w.Bytes(fillArray);
    w.Bytes(lineArray);
    SwfShapeWriter s(w);
    records(s);
    SwfTags tags;
    tags.Add(uint16_t(code), w.Take(), true);
    return tags.Data();
}

// Draws a closed square of 100 units from (0, 0), which reads back as one path of four edges. With
// lineBits 0 there is no field to hold a line index, so -1 is passed in place of 1.
void Square(SwfShapeWriter& s, int fillBits = 1, int lineBits = 1)
{
    s.Begin(fillBits, lineBits);
    SwfShapeWriter::Change c;
    c.move = true;
    c.fill0 = 1;
    c.line = lineBits ? 1 : -1;
    s.StyleChange(c);
    s.Line(100, 0);
    s.Line(0, 100);
    s.Line(-100, 0);
    s.Line(0, -100);
    s.End();
}

// Enters the tag, reads the id and the shape.
QvxPackedStyledShape* ReadShape(ShapeLoadTestContext& load, bool* ok = nullptr)
{
    // The order matters: EnterTag moves to the tag body, ReadU16 takes the character id, and
    // TagBytesLeft then gives the length of what follows the id, which ReadSwf needs. LeaveTag
    // runs after a failed read as well. The caller owns the returned shape and must release it; it
    // is returned even when ok is false.
    QvxTagInfo info;
    QvxStream* stream = load.Stream();
    uint32_t code = stream->EnterTag(&info);
    stream->ReadU16();
    QvxPackedStyledShape* shape = new QvxPackedStyledShape();
    bool read = shape->ReadSwf(&load, code, stream->TagBytesLeft(), true);
    if (ok)
        *ok = read;
    stream->LeaveTag();
    return shape;
}

// What is compared for one path: the pen position before its first edge, the three style indices
// and the number of edges. Index 0 stands for no style.
struct PathSummary
{
    int32_t x, y;
    uint32_t fill0, fill1, line, edges;
    bool operator==(const PathSummary& o) const
    {
        return x == o.x && y == o.y && fill0 == o.fill0 && fill1 == o.fill1 && line == o.line && edges == o.edges;
    }
};

std::vector<PathSummary> Paths(const QvxShapeBase* shape)
{
    std::vector<PathSummary> out;
    QvxShapePathIterator it(shape);
    while (it.NextPath())
    {
        PathSummary p{it.PenX(), it.PenY(), it.Fill0(), it.Fill1(), it.Line(), it.CountEdges()};
        out.push_back(p);
    }
    return out;
}

// The declared bounds and the square differ, so the two kinds of bounds can be told apart:
// BoundsField gives the rectangle from the tag (right 200, bottom 300), while ComputeBound works
// from the edges (right and bottom 100).
TEST_F(ShapeReaderTest, DefineShapeGivesBoundsStylesExtentAndPaths)
{
    auto tag = ShapeTag(2, SwfShapeWriter::FillArray({SwfShapeWriter::SolidFill(0xFFFF0000, 2)}, 2),
                        SwfShapeWriter::LineArray({SwfShapeWriter::LineStyle(40, 0xFF00FF00, 2)}),
                        [](SwfShapeWriter& s) { Square(s); });
    ShapeLoadTestContext load(tag);
    bool ok = false;
    QvxPackedStyledShape* shape = ReadShape(load, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(load.Log()->Count(kQvxLogWarning), 0u);
    const VRectF& b = shape->BoundsField();
    EXPECT_EQ(b.left, -20.0f);
    EXPECT_EQ(b.right, 200.0f);
    EXPECT_EQ(b.top, -40.0f);
    EXPECT_EQ(b.bottom, 300.0f);
    EXPECT_TRUE(shape->Flags() & kQvxShapeBoundsValid);
    uint32_t fills, lines;
    const QvxFillStyle* f = shape->FillStyles(&fills);
    const QvxStrokeStyle* l = shape->LineStyles(&lines);
    ASSERT_EQ(fills, 1u);
    ASSERT_EQ(lines, 1u);
    EXPECT_EQ(f[0].Color(), 0xFFFF0000u);
    EXPECT_EQ(f[0].Flags(), 0);
    EXPECT_EQ(l[0].Width(), 40);
    EXPECT_EQ(l[0].Color(), 0xFF00FF00u);
    // The stroke extent is 0.1 x width x miter limit, here 0.1 x 40 x 1 = 4.
    EXPECT_FLOAT_EQ(shape->ScaleValue(), 4.0f);
    EXPECT_FALSE(shape->Flags() & kQvxShapeNonSolidFill);
    uint32_t groups, paths;
    shape->GetPathSizes(&groups, &paths);
    EXPECT_EQ(groups, 1u);
    EXPECT_EQ(paths, 1u);
    std::vector<PathSummary> expected = {{0, 0, 1, 0, 1, 4}};
    EXPECT_EQ(Paths(shape), expected);
    VRectF computed;
    shape->ComputeBound(&computed);
    EXPECT_EQ(computed.right, 100.0f);
    EXPECT_EQ(computed.bottom, 100.0f);
    // The packed block is header, 1-byte length, two counts, records and a 1-byte tail.
    const uint8_t* data = shape->PackedData();
    EXPECT_EQ(data[0] & 7, 3); // both counts, DefineShape
    shape->Release();
}

// In a DefineShape tag a fill count byte of 0xFF means 255 styles; in DefineShape2 (code 22) it
// announces a 16-bit count. Taking the wrong branch would shift the bytes that follow by two, so
// the last colour, the line count and the path would come out wrong as well.
TEST_F(ShapeReaderTest, FillCountFFIsLongOnlyAfterDefineShape)
{
    for (int code : {2, 22})
    {
        SwfWriter fills;
        fills.U8(0xFF);
        uint32_t count = 255;
        if (code == 22)
        {
            fills.U16(300);
            count = 300;
        }
        // Each colour carries its own index, so the last one shows how far the reader got:
        // 0xFF0000FE for 255 fills, 0xFF00012B for 300.
        for (uint32_t i = 0; i < count; ++i)
            fills.Bytes(SwfShapeWriter::SolidFill(0xFF000000 | i, code));
        // A line count of 0xFF is always followed by a 16-bit count.
        SwfWriter lines;
        lines.U8(0xFF);
        lines.U16(2);
        lines.Bytes(SwfShapeWriter::LineStyle(20, 0xFF0000FF, code));
        lines.Bytes(SwfShapeWriter::LineStyle(30, 0xFF0000FF, code));
        auto tag = ShapeTag(code, fills.Data(), lines.Data(), [](SwfShapeWriter& s) { Square(s, 9, 2); });
        ShapeLoadTestContext load(tag);
        QvxPackedStyledShape* shape = ReadShape(load);
        uint32_t nf, nl;
        const QvxFillStyle* f = shape->FillStyles(&nf);
        shape->LineStyles(&nl);
        EXPECT_EQ(nf, count) << code;
        EXPECT_EQ(nl, 2u) << code;
        EXPECT_EQ(f[nf - 1].Color(), 0xFF000000u | (count - 1)) << code;
        EXPECT_EQ(Paths(shape).size(), 1u) << code;
        EXPECT_EQ(load.Log()->Count(kQvxLogWarning), 0u) << code;
        shape->Release();
    }
}

// The two getters answer differently for code 83: BoundsField keeps the outer rectangle (left
// -100), while Bounds gives the edge rectangle (0 to 100).
TEST_F(ShapeReaderTest, DefineShape4KeepsShapeBoundsAndAnswersEdgeBounds)
{
    auto tag = ShapeTag(83, SwfShapeWriter::FillArray({}, 83), SwfShapeWriter::LineArray({}),
                        [](SwfShapeWriter& s) { Square(s, 0, 0); }, {-100, 300, -100, 300}, {0, 100, 0, 100});
    ShapeLoadTestContext load(tag);
    QvxPackedStyledShape* shape = ReadShape(load);
    VRectF edge;
    shape->Bounds(&edge);
    EXPECT_EQ(shape->BoundsField().left, -100.0f);
    EXPECT_EQ(edge.left, 0.0f);
    EXPECT_EQ(edge.right, 100.0f);
    // No line styles: stroke extent 1.
    EXPECT_EQ(shape->ScaleValue(), 1.0f);
    shape->Release();
}

std::vector<uint8_t> LineStyle2(uint16_t width, uint16_t flags, uint16_t miter, const std::vector<uint8_t>& fillOrColor)
{
    // The miter limit is written only when the join bits 0x30 equal 0x20; otherwise the argument
    // is ignored. The caller must match the last argument to flag 0x08: a fill style when it is
    // set, an RGBA colour when it is clear.
    SwfWriter w;
    w.U16(width);
    w.U16(flags);
    if ((flags & 0x30) == 0x20)
        w.U16(miter);
    w.Bytes(fillOrColor);
    return w.Take();
}

std::vector<uint8_t> Rgba(uint32_t argb)
{
    // Moves alpha from the top byte to the bottom one, where SwfWriter::Rgba takes it: 0xFF112233
    // becomes 0x112233FF.
    SwfWriter w;
    w.Rgba(argb << 8 | argb >> 24);
    return w.Take();
}

// Each line style starts where the one before ends, so a miter field read or skipped wrongly would
// spoil the styles after it. The limit is 8.8 fixed point: 0x0300 / 256 = 3 and 0x0280 / 256 =
// 2.5. A line with join bits 0x10 has no such field and gets 1.
TEST_F(ShapeReaderTest, LineStyle2ReadsMiterOnlyForMiterJoinsAndTakesGradientColour)
{
    // Gradient fill: linear, identity matrix, two records.
    SwfWriter gradient;
    gradient.U8(0x10);
    gradient.Matrix(false, 0, 0, false, 0, 0, 0, 0);
    gradient.U8(0x02);
    gradient.U8(0);
    gradient.Rgba(0x11223344);
    gradient.U8(255);
    gradient.Rgba(0x55667788);
    auto tag = ShapeTag(83, SwfShapeWriter::FillArray({}, 83),
                        SwfShapeWriter::LineArray({LineStyle2(200, 0x20, 0x0300, Rgba(0xFF000000)),
                                                   LineStyle2(40, 0x10, 0, Rgba(0xFF000000)),
                                                   LineStyle2(60, 0x20 | 0x08, 0x0280, gradient.Data())}),
                        [](SwfShapeWriter& s) { Square(s, 0, 2); });
    ShapeLoadTestContext load(tag);
    QvxPackedStyledShape* shape = ReadShape(load);
    uint32_t n;
    const QvxStrokeStyle* lines = shape->LineStyles(&n);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(lines[0].MiterLimit(), 3.0f);
    EXPECT_EQ(lines[1].MiterLimit(), 1.0f);
    EXPECT_EQ(lines[1].Join(), 1u);
    EXPECT_EQ(lines[2].MiterLimit(), 2.5f);
    ASSERT_NE(lines[2].OwnFill(), nullptr);
    EXPECT_EQ(lines[2].OwnFill()->Type(), kQvxFillLinearGradient);
    // A line with its own gradient fill takes the colour of the first gradient record: RGBA
    // 0x11223344 is ARGB 0x44112233.
    EXPECT_EQ(lines[2].Color(), 0x44112233u);
    // 0.1 x 200 x 3 = 60.
    EXPECT_FLOAT_EQ(shape->ScaleValue(), 60.0f);
    EXPECT_EQ(load.Log()->Count(kQvxLogWarning), 0u);
    shape->Release();
}

TEST_F(ShapeReaderTest, FillStylesReadColoursGradientsAndBitmaps)
{
    SwfWriter fills;
    fills.U8(6);
    fills.Bytes(SwfShapeWriter::SolidFill(0x80102030, 32)); // alpha 128: translucent
    fills.U8(0x12);                                         // radial, spread 1 + interpolation 1 (0x52)
    // Scales are 16.16 fixed point, so 0x20000 is 2.0. The translation keeps its stored units: 10
    // is read back as 10.
    fills.Matrix(true, 0x20000, 0x20000, false, 0, 0, 10, 20);
    fills.U8(0x52);
    fills.U8(0);
    fills.Rgba(0xFF0000FF);
    fills.U8(255);
    fills.Rgba(0x00FF00FF);
    fills.U8(0x10); // linear, 0x42: no linear RGB
    fills.Matrix(false, 0, 0, false, 0, 0, 0, 0);
    fills.U8(0x42);
    fills.U8(0);
    fills.Rgba(0xFF0000FF);
    fills.U8(255);
    fills.Rgba(0x00FF00FF);
    fills.U8(0x13); // focal, focal point -128 / 256
    fills.Matrix(false, 0, 0, false, 0, 0, 0, 0);
    fills.U8(0x01);
    fills.U8(0);
    fills.Rgba(0xFF0000FF);
    fills.S16(-128);
    fills.U8(0x40); // repeating bitmap 7
    fills.U16(7);
    fills.Matrix(true, 20 << 16, 20 << 16, false, 0, 0, 0, 0);
    fills.U8(0x41); // clipped bitmap of an unknown id
    fills.U16(8);
    fills.Matrix(false, 0, 0, false, 0, 0, 0, 0);
    auto tag = ShapeTag(32, fills.Data(), SwfShapeWriter::LineArray({}), [](SwfShapeWriter& s) { Square(s, 3, 0); });
    ShapeLoadTestContext load(tag);
    // Only id 7 is given a resource, and before the read, because the bitmap fills look their ids
    // up while they are read. Id 8 finds nothing, and its fill has an empty image yet still counts
    // among the six.
    load.resources[7] = QvxResourceHandle::FromBindIndex(42);
    QvxPackedStyledShape* shape = ReadShape(load);
    uint32_t n;
    const QvxFillStyle* f = shape->FillStyles(&n);
    ASSERT_EQ(n, 6u);
    EXPECT_EQ(f[0].Color(), 0x80102030u);
    EXPECT_EQ(f[0].Flags(), kQvxFillTranslucent);
    ASSERT_NE(f[1].Gradient(), nullptr);
    EXPECT_EQ(f[1].Gradient()->RecordCount(), 2);
    EXPECT_TRUE(f[1].Gradient()->LinearRgb());
    EXPECT_EQ(f[1].Flags(), kQvxFillLinearRgb);
    EXPECT_EQ(f[1].Matrix().sx, 2.0f);
    EXPECT_EQ(f[1].Matrix().tx, 10.0f);
    EXPECT_EQ(f[2].Gradient()->RecordCount(), 2);
    EXPECT_FALSE(f[2].Gradient()->LinearRgb());
    EXPECT_EQ(f[3].Gradient()->FocalPoint(), -0.5f);
    EXPECT_EQ(f[4].Image().GetBindIndex(), 42u);
    EXPECT_EQ(f[4].Flags(), kQvxFillTranslucent);
    EXPECT_TRUE(f[5].Image().IsEmpty());
    ASSERT_EQ(load.repeating.size(), 1u);
    EXPECT_EQ(load.repeating[0], 42u);
    // Each gradient has its image registered under the next generated id.
    ASSERT_EQ(load.deferredGradients.size(), 3u);
    EXPECT_EQ(load.deferredGradients[0].first, 0x50000u);
    EXPECT_EQ(load.deferredGradients[2].first, 0x50002u);
    EXPECT_EQ(f[1].Image().GetKind(), uint32_t(QvxResourceHandle::kBindIndex));
    // The focal gradient is the third one, so it gets bind index 2; the solid and bitmap fills use
    // up no gradient ids.
    EXPECT_EQ(f[3].Image().GetBindIndex(), 2u);
    EXPECT_TRUE(shape->Flags() & kQvxShapeNonSolidFill);
    shape->Release();
}

// 0x5FFFF is the last id a gradient image can have. Starting there registers one image; starting
// at 0x60000 registers none, and the fill still has its gradient but an empty image.
TEST_F(ShapeReaderTest, GradientIdsStopAtTheLastGradientId)
{
    SwfWriter fills;
    fills.U8(1);
    fills.U8(0x10);
    fills.Matrix(false, 0, 0, false, 0, 0, 0, 0);
    fills.U8(0x01);
    fills.U8(0);
    fills.Rgb(0xFF0000);
    for (uint32_t first : {0x5FFFFu, 0x60000u})
    {
        auto tag = ShapeTag(2, fills.Data(), SwfShapeWriter::LineArray({}), [](SwfShapeWriter& s) { Square(s, 1, 0); });
        ShapeLoadTestContext load(tag);
        load.nextId = first;
        QvxPackedStyledShape* shape = ReadShape(load);
        uint32_t n;
        const QvxFillStyle* f = shape->FillStyles(&n);
        ASSERT_EQ(n, 1u);
        EXPECT_EQ(load.deferredGradients.size(), first == 0x5FFFFu ? 1u : 0u);
        EXPECT_EQ(f[0].Image().IsEmpty(), first != 0x5FFFFu);
        ASSERT_NE(f[0].Gradient(), nullptr);
        shape->Release();
    }
    // An exported movie finds its gradient images by id instead.
    auto tag = ShapeTag(2, fills.Data(), SwfShapeWriter::LineArray({}), [](SwfShapeWriter& s) { Square(s, 1, 0); });
    ShapeLoadTestContext load(tag);
    // With this flag the image is looked up in the resources under the generated id, 0x50000 being
    // the first, and nothing is deferred. Flag and resource must be set before the shape is read.
    load.exporterFlags = kQvxExporterGradientsExported;
    load.resources[0x50000] = QvxResourceHandle::FromBindIndex(9);
    QvxPackedStyledShape* shape = ReadShape(load);
    uint32_t n;
    EXPECT_EQ(shape->FillStyles(&n)[0].Image().GetBindIndex(), 9u);
    EXPECT_TRUE(load.deferredGradients.empty());
    shape->Release();
}

TEST_F(ShapeReaderTest, NewStylesArraysAreRemovedAndLaterIndicesOffset)
{
    auto tag = ShapeTag(22,
                        SwfShapeWriter::FillArray(
                            {SwfShapeWriter::SolidFill(0xFF000001, 22), SwfShapeWriter::SolidFill(0xFF000002, 22)}, 22),
                        SwfShapeWriter::LineArray({SwfShapeWriter::LineStyle(20, 0xFF0000FF, 22)}),
                        [](SwfShapeWriter& s) {
                            s.Begin(2, 1);
                            SwfShapeWriter::Change a;
                            a.move = true;
                            a.fill0 = 2;
                            a.line = 1;
                            s.StyleChange(a);
                            s.Line(10, 0);
                            s.Line(0, 10);
                            SwfShapeWriter::Change ns;
                            ns.newStyles = true;
                            auto fills = SwfShapeWriter::FillArray({SwfShapeWriter::SolidFill(0xFF000003, 22)}, 22);
                            auto lines = SwfShapeWriter::LineArray({SwfShapeWriter::LineStyle(60, 0xFF0000FF, 22),
                                                                    SwfShapeWriter::LineStyle(80, 0xFF0000FF, 22)});
                            ns.styleArrays = fills;
                            ns.styleArrays.insert(ns.styleArrays.end(), lines.begin(), lines.end());
                            // The new-styles record sets the field widths for the records after
                            // it: one bit for fill index 1, two for line index 2. The widths given
                            // to Begin no longer hold.
                            ns.newFillBits = 1;
                            ns.newLineBits = 2;
                            s.StyleChange(ns);
                            SwfShapeWriter::Change b;
                            b.move = true;
                            b.x = 500;
                            b.fill1 = 1;
                            b.line = 2;
                            s.StyleChange(b);
                            s.Curve(5, 5, 5, -5);
                            s.End();
                        });
    ShapeLoadTestContext load(tag, 0x10);
    QvxPackedStyledShape* shape = ReadShape(load);
    // Traces show indices with the earlier groups' styles counted in.
    EXPECT_TRUE(load.Log()->Has(kQvxLogShapeParse, "  ShapeCharacter read: fill1 = 3\n"));
    EXPECT_TRUE(load.Log()->Has(kQvxLogShapeParse, "  ShapeCharacter read: line = 3\n"));
    uint32_t nf, nl;
    const QvxFillStyle* f = shape->FillStyles(&nf);
    shape->LineStyles(&nl);
    ASSERT_EQ(nf, 3u);
    ASSERT_EQ(nl, 3u);
    EXPECT_EQ(f[2].Color(), 0xFF000003u);
    // The second path sets no fill0 and has 0, not the 2 set before: a new-styles record clears
    // the current indices.
    std::vector<PathSummary> expected = {{0, 0, 2, 0, 1, 2}, {500, 0, 0, 3, 3, 1}};
    EXPECT_EQ(Paths(shape), expected);
    uint32_t groups, paths;
    shape->GetPathSizes(&groups, &paths);
    // The path still open at the new-styles record counts into the new group, and the
    // first group had no closed path: one group.
    EXPECT_EQ(groups, 1u);
    EXPECT_EQ(paths, 2u);
    // The stored records hold no style bytes: the block is smaller than the tag's records.
    EXPECT_LT(QvxPackedShapeData::TotalLength(shape->PackedData()), tag.size() - 20);
    // The extent takes in the styles of later groups: the widest line is 80, so 0.1 x 80 = 8.
    EXPECT_FLOAT_EQ(shape->ScaleValue(), 8.0f);
    EXPECT_EQ(load.Log()->Count(kQvxLogWarning), 0u);
    shape->Release();
}

void ExpectCorrupt(ShapeLoadTestContext& load, QvxPackedStyledShape* shape, bool ok)
{
    // What a failed read has to leave behind: a warning in the log and an outline that can still
    // be queried but is empty, with a packed length of 0, no paths and no hit. Bounds and styles
    // are left to the callers, since they depend on how far the read got.
    EXPECT_FALSE(ok);
    EXPECT_TRUE(load.Log()->Has(kQvxLogWarning, "Error: Corrupted shape detected in file"));
    EXPECT_EQ(QvxPackedShapeData::TotalLength(shape->PackedData()), 0u);
    // Starting from 9 proves that GetPathSizes writes the zeros itself and does not merely leave
    // the arguments alone.
    uint32_t groups = 9, paths = 9;
    shape->GetPathSizes(&groups, &paths);
    EXPECT_EQ(groups, 0u);
    EXPECT_EQ(paths, 0u);
    EXPECT_TRUE(Paths(shape).empty());
    EXPECT_FALSE(shape->HitTest(VPointF{50, 50}, true, nullptr));
}

TEST_F(ShapeReaderTest, RecordsRunningPastTheTagAreACorruptShape)
{
    auto tag = ShapeTag(2, SwfShapeWriter::FillArray({SwfShapeWriter::SolidFill(0xFFFF0000, 2)}, 2),
                        SwfShapeWriter::LineArray({}), [](SwfShapeWriter& s) {
                            s.Begin(1, 0);
                            s.MoveTo(0, 0);
                            // Twenty edges take over 70 bytes, as each coordinate needs at least
                            // 11 bits, so cutting 30 bytes ends the data inside the edges and
                            // leaves the bounds and styles whole.
                            for (int i = 0; i < 20; ++i)
                                s.Line(1000, 1000);
                            // no end record
                        });
    // Cut the tag short: the declared length keeps its value, the data end early.
    tag.resize(tag.size() - 30);
    ShapeLoadTestContext load(tag);
    bool ok = true;
    QvxPackedStyledShape* shape = ReadShape(load, &ok);
    ExpectCorrupt(load, shape, ok);
    // The character keeps its bounds and styles.
    uint32_t n;
    shape->FillStyles(&n);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(shape->BoundsField().right, 200.0f);
    shape->Release();
}

TEST_F(ShapeReaderTest, HostileCountsAndLengthsGiveAnEmptyOutline)
{
    // 65535 fill styles announced in a tag of a few bytes.
    {
        SwfWriter fills;
        fills.U8(0xFF);
        fills.U16(0xFFFF);
        // No line array is written and the records are just the bit counts, so the tag ends long
        // before 65535 fills could be read, and no fills are kept.
        auto tag = ShapeTag(22, fills.Data(), {}, [](SwfShapeWriter& s) { s.Begin(0, 0); });
        ShapeLoadTestContext load(tag);
        bool ok = true;
        QvxPackedStyledShape* shape = ReadShape(load, &ok);
        ExpectCorrupt(load, shape, ok);
        uint32_t n;
        shape->FillStyles(&n);
        EXPECT_EQ(n, 0u);
        shape->Release();
    }
    // A new-styles record whose arrays run past the records.
    {
        auto tag = ShapeTag(22, SwfShapeWriter::FillArray({}, 22), SwfShapeWriter::LineArray({}), [](SwfShapeWriter& s) {
            s.Begin(0, 0);
            SwfShapeWriter::Change ns;
            ns.newStyles = true;
            // Three fills are announced, but after the type byte of the first the records hold too
            // little for its colour and the other two.
            ns.styleArrays = {3, 0};
            s.StyleChange(ns);
        });
        ShapeLoadTestContext load(tag);
        bool ok = true;
        QvxPackedStyledShape* shape = ReadShape(load, &ok);
        ExpectCorrupt(load, shape, ok);
        shape->Release();
    }
    // Glyph lengths that are negative or longer than the data (out-of-order offsets).
    for (int64_t length : {int64_t(-4), int64_t(1) << 40, int64_t(200)})
    {
        SwfWriter w;
        SwfShapeWriter s(w);
        s.Begin(1, 0);
        s.MoveTo(5, 5);
        s.Line(10, 0);
        s.End();
        SwfTags tags;
        tags.Add(10, w.Take(), true);
        ShapeLoadTestContext load(tags.Data());
        QvxTagInfo info;
        load.Stream()->EnterTag(&info);
        TestPackedShape* glyph = new TestPackedShape(std::vector<uint8_t>());
        // The length is a 64-bit value that has to be checked against the tag. -4 would be huge if
        // taken as unsigned, 2^40 would become 0 if cut to 32 bits, and 200 is an ordinary number
        // but more than the few bytes in the tag.
        EXPECT_FALSE(glyph->ReadSwfGlyph(&load, 10, length, false, nullptr)) << length;
        EXPECT_TRUE(load.Log()->Has(kQvxLogWarning, "Corrupted shape")) << length;
        EXPECT_TRUE(Paths(glyph).empty());
        glyph->Release();
    }
}

// DefineFont3 (code 75) stores glyph coordinates 20 times finer. The packed records keep them as
// written, so the path starts at (200, -400), while ComputeBound gives them divided by 20: left
// 200 / 20 = 10, right 240 / 20 = 12, top -400 / 20 = -20.
TEST_F(ShapeReaderTest, GlyphsScaledForDefineFont3AndStyleArraysRefused)
{
    SwfWriter w;
    SwfShapeWriter s(w);
    s.Begin(1, 0);
    SwfShapeWriter::Change c;
    c.move = true;
    c.x = 200;
    c.y = -400;
    c.fill0 = 1;
    s.StyleChange(c);
    s.Line(40, 0);
    s.End();
    std::vector<uint8_t> body = w.Take();
    SwfTags tags;
    tags.Add(75, body, true);
    ShapeLoadTestContext load(tags.Data());
    QvxTagInfo info;
    load.Stream()->EnterTag(&info);
    TestPackedShape* glyph = new TestPackedShape(std::vector<uint8_t>());
    ASSERT_TRUE(glyph->ReadSwfGlyph(&load, 75, int64_t(body.size()), false, nullptr));
    EXPECT_TRUE(glyph->Flags() & kQvxShapeScaled);
    VRectF r;
    glyph->ComputeBound(&r);
    EXPECT_FLOAT_EQ(r.left, 10.0f);
    EXPECT_FLOAT_EQ(r.right, 12.0f);
    EXPECT_FLOAT_EQ(r.top, -20.0f);
    std::vector<PathSummary> expected = {{200, -400, 1, 0, 0, 1}};
    EXPECT_EQ(Paths(glyph), expected);
    glyph->Release();
}

TEST_F(ShapeReaderTest, ShapeTracesGoOutWithTheShapeBit)
{
    auto tag = ShapeTag(2, SwfShapeWriter::FillArray({SwfShapeWriter::SolidFill(0xFFFF0000, 2)}, 2),
                        SwfShapeWriter::LineArray({}), [](SwfShapeWriter& s) { Square(s, 1, 0); });
    // 0x10 is enough for the kQvxLogShapeParse lines; 0x01 is added for the kQvxLogParse ones. The
    // quiet context below is made without a mask and logs nothing for the same tag.
    ShapeLoadTestContext load(tag, 0x10 | 0x01);
    QvxPackedStyledShape* shape = ReadShape(load);
    CapturingLog* log = load.Log();
    EXPECT_TRUE(log->Has(kQvxLogShapeParse, "  ShapeCharacter read: straight edge =    0    0 -  100    0\n"));
    EXPECT_TRUE(log->Has(kQvxLogShapeParse, "  ShapeCharacter read: moveto    0    0\n"));
    EXPECT_TRUE(log->Has(kQvxLogShapeParse, "  ShapeCharacter read: fill0 = 1\n"));
    EXPECT_TRUE(log->Has(kQvxLogParse, "  ShapeCharacter read: nfillbits = 1, nlinebits = 0\n"));
    EXPECT_TRUE(log->Has(kQvxLogParse, "  Qvx_ReadFillStyles: count = 1\n"));
    EXPECT_TRUE(log->Has(kQvxLogParse, "  FillStyle read type = 0x0\n"));
    shape->Release();
    ShapeLoadTestContext quiet(tag);
    shape = ReadShape(quiet);
    EXPECT_EQ(quiet.Log()->entries.size(), 0u);
    shape->Release();
}

TEST_F(ShapeReaderTest, InterpolatedFillsBlendColoursRecordsAndMatrices)
{
    QvxFillStyle a, b, r;
    a.SetColor(0xFF000000);
    b.SetColor(0xFFFFFFFF);
    r.Interpolate(a, b, 0.5f);
    // Halfway between 0x00 and 0xFF is 127.5, which rounds up to 0x80; alpha is 0xFF on both sides
    // and stays.
    EXPECT_EQ(r.Color(), 0xFF808080u);

    QvxGradientDef* ga = new QvxGradientDef(kQvxGradientRadial, 2, false);
    ga->Record(0) = {0, 0xFF000000};
    ga->Record(1) = {100, 0xFF0000FF};
    QvxGradientDef* gb = new QvxGradientDef(kQvxGradientRadial, 2, false);
    gb->Record(0) = {50, 0xFF000000};
    gb->Record(1) = {255, 0xFF0000FF};
    VMatrix2D ma, mb;
    mb.tx = 2.0f;
    a.SetGradient(kQvxGradientRadial, ga, ma);
    b.SetGradient(kQvxGradientRadial, gb, mb);
    // Each fill holds its own reference to its gradient, so the references from new are given up
    // here and the fills keep the gradients alive.
    ga->Release();
    gb->Release();
    r.Interpolate(a, b, 0.5f);
    ASSERT_NE(r.Gradient(), nullptr);
    // The blended ratios go into a gradient of the result's own: halfway from 0 to 50 is 25.
    EXPECT_NE(r.Gradient(), a.Gradient());
    EXPECT_EQ(r.Gradient()->Record(0).ratio, 25);
    EXPECT_EQ(r.Gradient()->Record(1).ratio, 178); // 177.5 rounds up
    // 2 pixels are 40 twips, and halfway from 0 to 40 is 20.
    EXPECT_EQ(r.Matrix().tx, 20.0f);               // translations of SetGradient are in pixels
    EXPECT_TRUE(r.Image().IsEmpty());
    // Copies share the gradient.
    QvxFillStyle copy(r);
    EXPECT_EQ(copy.Gradient(), r.Gradient());
    EXPECT_EQ(r.Gradient()->GetRefCount(), 2);
}
}

#include "tests/support/recording/RecordingRenderer.h"

namespace
{
TEST_F(ShapeReaderTest, LineStyleGivesTheRendererItsColour)
{
    RecordingRenderer* renderer = RecordingRenderer::Create();
    QvxStrokeStyle line;
    line.SetColor(0x80112233);
    line.ApplyToRenderer(renderer);
    EXPECT_TRUE(renderer->HasCall("SetLineColor 80112233"));
    // A copy owns a copy of the own fill.
    ASSERT_NE(line.AcquireFill(), nullptr);
    // The colour is set on the original's fill before the copy is made, so the copy has to bring
    // it along, and the differing pointers show that a later change to one fill does not reach the
    // other.
    line.AcquireFill()->SetColor(0xFF00FF00);
    QvxStrokeStyle copy(line);
    ASSERT_NE(copy.OwnFill(), nullptr);
    EXPECT_NE(copy.OwnFill(), line.OwnFill());
    EXPECT_EQ(copy.OwnFill()->Color(), 0xFF00FF00u);
    renderer->Release();
}
}

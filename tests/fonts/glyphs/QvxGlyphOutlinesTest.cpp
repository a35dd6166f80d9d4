/*
 * Reads the same glyph records through the one-pass functions and through the general shape
 * reader, turns every result into text or numbers, and requires them to be equal. The inputs are a
 * table of hand-written cases, random bytes from fixed seeds, and the font tags of a corpus. Each
 * reading gets a fresh load context, so stream position and messages belong to that reading alone.
 * Further tests pin what corrupt glyphs give, that skipping records ends where reading them does,
 * and when a typeface answers with the bounds it was given.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fonts/QvxFontTagReaders.h"
#include "fonts/QvxSwfTypeface.h"
#include "fonts/glyphs/QvxGlyphOutlines.h"
#include "fonts/glyphs/QvxGlyphRecordWalker.h"
#include "loader/QvxPathPagePool.h"
#include "loader/tags/QvxTagCode.h"
#include "render/mesh/QvxFlatPathSet.h"
#include "render/shape/QvxPackedShape.h"
#include "render/shape/QvxShapePathData.h"
#include "render/shape/QvxShapePathIterator.h"
#include "tests/support/Corpus.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/fakes/ShapeLoadTestContext.h"
#include "tests/support/swf/MovieTags.h"
#include "tests/support/swf/SwfShapeWriter.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
// The glyph outlines must come out exactly as the general shape reader and the shape's
// own walks make them: the packed block, the flags, the bounds (to the bit), the stream
// position, the messages and the flattened paths.

std::string BlockBytes(const QvxPackedShape* shape)
{
    // A missing shape and a shape without a block both give "null", so two readers that fail
    // differently in this respect still compare equal.
    const uint8_t* block = shape ? shape->PackedData() : nullptr;
    if (!block)
        return "null";
    // A total length of zero marks the empty block, which has no length of its own to go by; its
    // bytes are then counted by the size of kEmptyBlock.
    uint32_t total = QvxPackedShapeData::TotalLength(block);
    if (total == 0)
        total = sizeof QvxPackedShapeData::kEmptyBlock;
    std::ostringstream out;
    // The cast to int prints numbers; a uint8_t would be written as a character.
    for (uint32_t i = 0; i < total; ++i)
        out << int(block[i]) << ' ';
    return out.str();
}

std::string RectBits(const VRectF& r)
{
    // Comparing bit patterns tells 0 from -0, which a float comparison takes as equal, and lets a
    // NaN equal itself. The copy takes the first 16 bytes of the rectangle as its four floats.
    uint32_t bits[4];
    std::memcpy(bits, &r, sizeof bits);
    std::ostringstream out;
    out << std::hex << bits[0] << ' ' << bits[1] << ' ' << bits[2] << ' ' << bits[3];
    return out.str();
}

std::string FlatPaths(const QvxFlatPathSet& set)
{
    std::ostringstream out;
    out << "flag " << int(set.m_tessellationFlag) << ": ";
    for (uint32_t i = 0; i < set.PathCount(); ++i)
    {
        const QvxFlatPath& path = set.Path(i);
        out << "[" << path.leftFill << ',' << path.rightFill << ',' << path.lineStyle << ':';
        // A path owns no points: first and count select its run in the point array shared by the
        // set.
        for (uint32_t k = 0; k < path.count; ++k)
        {
            const VPointF& p = set.Point(path.first + k);
            out << ' ' << p.x << ',' << p.y;
        }
        out << "] ";
    }
    return out.str();
}

// What one reading of a glyph gave.
struct GlyphReading
{
    std::string block;
    int flags = 0;
    std::string bounds;
    // Where the stream stands after the reading; both readers must leave it at the same place even
    // for corrupt records.
    int64_t position = 0;
    std::string log;
    std::string flattened;
};

// Reads `length` bytes of `records` as glyph records of `shapeCode`, through the one-pass
// reader or through the shape reader and the shape's walks.
GlyphReading ReadGlyph(const std::vector<uint8_t>& records, uint32_t shapeCode, int64_t length, bool onePass,
                       uint32_t parseFlags = 0)
{
    ShapeLoadTestContext context(records, parseFlags);
    GlyphReading reading;
    VRectF bounds;
    QvxPackedShape* shape = nullptr;
    if (onePass)
    {
        // The buffer goes out of scope before the shape is examined below, so the block that is
        // compared must not depend on it.
        QvxGlyphRecordBuffer buffer;
        shape = Qvx_ReadGlyphOutline(&context, shapeCode, length, &buffer, &bounds);
    }
    else
    {
        shape = new QvxPackedShape();
        // Unlike the one-pass reader, the shape reader gives no bounds, so they take a second walk
        // over the finished block.
        shape->ReadSwfGlyph(&context, shapeCode, length, false, nullptr);
        shape->ComputeBound(&bounds);
    }
    EXPECT_NE(shape, nullptr);
    // The check above only records the failure; this return keeps the null shape from being used
    // below.
    if (!shape)
        return reading;
    reading.block = BlockBytes(shape);
    reading.flags = shape->Flags();
    reading.bounds = RectBits(bounds);
    reading.position = context.Stream()->Tell();
    reading.log = context.Log()->Text();
    QvxFlatPathSet* set = new QvxFlatPathSet();
    // Both ways get the same third argument, 0.25f, as the flattened points can only be compared
    // under equal settings.
    if (onePass)
        Qvx_CollectGlyphPaths(shape, set, 0.25f);
    else
        shape->CollectPaths(set, 0.25f);
    reading.flattened = FlatPaths(*set);
    delete set;
    shape->Release();
    return reading;
}

// Writes the paths a sink receives as text.
class RecordingSink final : public QvxGlyphPathSink
{
public:
    // Each call becomes a letter and its coordinates, so a call that is missing, extra or out of
    // order changes the string.
    void MoveTo(float x, float y) override { out << "M" << x << ',' << y << ' '; }
    void LineTo(float x, float y) override { out << "L" << x << ',' << y << ' '; }
    void CurveTo(float cx, float cy, float x, float y) override
    {
        out << "C" << cx << ',' << cy << ',' << x << ',' << y << ' ';
    }

    std::ostringstream out;
};

// The paths of `length` bytes of glyph records as the compactor receives them, through
// the one-pass walk or through the shape reader and the path iterator, with the
// messages and the stream position after.
std::string WalkGlyph(const std::vector<uint8_t>& records, uint32_t shapeCode, int64_t length, bool onePass,
                      uint32_t parseFlags)
{
    ShapeLoadTestContext context(records, parseFlags);
    QvxPathPagePool pool;
    QvxPackedShape* scratch = new QvxPackedShape();
    RecordingSink sink;
    if (onePass)
    {
        QvxGlyphRecordBuffer buffer;
        // The sink is called during the walk itself, while the other branch first builds the whole
        // shape in scratch and then iterates over it.
        Qvx_WalkGlyphOutline(&context, shapeCode, length, &buffer, scratch, &pool, &sink);
    }
    else
    {
        scratch->ReadSwfGlyph(&context, shapeCode, length, false, &pool);
        QvxShapePathIterator paths(scratch);
        while (paths.NextPath())
        {
            QvxShapeEdgeIterator edges(paths);
            float x, y;
            // The iterator reports no move of its own: the pen position before the first edge is
            // where the path starts, so it is read here, before NextEdge is called.
            edges.PenPosition(&x, &y);
            sink.MoveTo(x, y);
            QvxShapeEdge edge;
            while (edges.NextEdge(&edge, false))
            {
                if (edge.curve)
                    sink.CurveTo(edge.controlX, edge.controlY, edge.anchorX, edge.anchorY);
                else
                    sink.LineTo(edge.anchorX, edge.anchorY);
            }
        }
    }
    // The shape was read with the pool, so it is released while the pool still exists; the pool is
    // destroyed only on return.
    scratch->Release();
    return sink.out.str() + "| at " + std::to_string(context.Stream()->Tell()) + " | " + context.Log()->Text();
}

// Reads the input four times, twice for the stored shape and twice for the path calls, each in its
// own context. The checks do not stop at the first mismatch, so one bad input shows all the
// results that differ; callers that loop over many inputs test HasFailure themselves.
void ExpectSameReading(const std::vector<uint8_t>& records, uint32_t shapeCode, int64_t length,
                       uint32_t parseFlags, const std::string& what)
{
    const GlyphReading fast = ReadGlyph(records, shapeCode, length, true, parseFlags);
    const GlyphReading general = ReadGlyph(records, shapeCode, length, false, parseFlags);
    EXPECT_EQ(fast.block, general.block) << what;
    EXPECT_EQ(fast.flags, general.flags) << what;
    EXPECT_EQ(fast.bounds, general.bounds) << what;
    EXPECT_EQ(fast.position, general.position) << what;
    EXPECT_EQ(fast.log, general.log) << what;
    EXPECT_EQ(fast.flattened, general.flattened) << what;
    EXPECT_EQ(WalkGlyph(records, shapeCode, length, true, parseFlags),
              WalkGlyph(records, shapeCode, length, false, parseFlags))
        << what;
}

using RecordWriter = std::function<void(SwfShapeWriter&)>;

// The callback must write the whole glyph from Begin to End, as nothing is added here.
std::vector<uint8_t> Records(const RecordWriter& write)
{
    SwfWriter w;
    SwfShapeWriter shape(w);
    write(shape);
    return w.Data();
}

SwfShapeWriter::Change Styles(int fill0, int fill1, int line, bool move = false, int32_t x = 0, int32_t y = 0)
{
    SwfShapeWriter::Change c;
    c.fill0 = fill0;
    c.fill1 = fill1;
    c.line = line;
    c.move = move;
    c.x = x;
    c.y = y;
    return c;
}

struct GlyphCase
{
    // Goes into the failure messages, as the only hint to which row of the table failed.
    const char* name;
    RecordWriter write;
    // Whether the outline is corrupt: 1 yes, 0 no, -1 left to the shape reader.
    int corrupt = 0;
    // Bytes added to or taken from the length handed over.
    int64_t lengthChange = 0;
    // Bytes cut from the end of the records, and bytes of other data after them.
    size_t cut = 0;
    // These bytes count towards the length handed over, so the reader has to stop at the end
    // record and not at the length.
    size_t trailing = 0;
};

// The bytes of a case and the length handed to the readers.
std::vector<uint8_t> CaseBytes(const GlyphCase& c, int64_t* length)
{
    std::vector<uint8_t> bytes = Records(c.write);
    // The sizes are unsigned, so a cut longer than the records would wrap to a huge size in the
    // resize below.
    EXPECT_GT(bytes.size(), c.cut) << c.name;
    bytes.resize(bytes.size() - c.cut);
    bytes.insert(bytes.end(), c.trailing, 0xA5);
    *length = int64_t(bytes.size()) + c.lengthChange;
    return bytes;
}

std::vector<GlyphCase> GlyphCases()
{
    // Rows that stop after the callback are sound glyphs; the numbers after it are corrupt,
    // lengthChange, cut and trailing, in that order.
    return {
        {"box", [](SwfShapeWriter& s) {
             s.Begin(1, 0);
             s.StyleChange(Styles(-1, 1, -1, true, 10, 20));
             s.Box(300, 700);
             s.End();
         }},
        {"curves reaching past their anchors", [](SwfShapeWriter& s) {
             // The control points swing wide of the anchors, so readers that treated them
             // differently in the bounds would disagree here.
             s.Begin(1, 0);
             s.StyleChange(Styles(-1, 1, -1, true, -40, 15));
             s.Curve(200, -300, 150, 310);
             s.Curve(-90, 400, -260, -410);
             s.Line(0, -5);
             s.End();
         }},
        {"edges before any move start at the origin", [](SwfShapeWriter& s) {
             // No move comes before the first line, so both readers must take 0,0 as the start of
             // the path.
             s.Begin(1, 1);
             s.Line(50, 0);
             s.Curve(10, 10, -10, 10);
             s.End();
         }},
        {"style changes without a move split paths at the pen", [](SwfShapeWriter& s) {
             s.Begin(2, 1);
             s.StyleChange(Styles(1, 2, -1, true, 5, 5));
             s.Line(100, 0);
             // This change carries no move, so the next path begins at the pen. Starting from 5,5
             // the three lines end at 105,5, then 105,105, then 5,5 again, and each is a path with
             // its own styles.
             s.StyleChange(Styles(3, -1, 1));
             s.Line(0, 100);
             s.StyleChange(Styles(-1, -1, 0));
             s.Line(-100, -100);
             s.End();
         }},
        {"moves without edges make no path", [](SwfShapeWriter& s) {
             s.Begin(1, 0);
             // Neither this move nor the last one is followed by an edge, so 1000,1000 and
             // 2000,2000 must stay out of the paths and the bounds; the only path runs from -7,9
             // to -4,13.
             s.MoveTo(1000, 1000);
             s.MoveTo(-7, 9);
             s.Line(3, 4);
             s.MoveTo(2000, 2000);
             s.End();
         }},
        {"wide deltas and far moves", [](SwfShapeWriter& s) {
             s.Begin(1, 0);
             // Both coordinates still fit the 31 signed bits a move can have, which end at
             // 1073741823. The lines use 17 bits, the widest an edge record allows, and reach both
             // ends of that range, -65536 and 65535; the last one moves nowhere at full width.
             s.MoveTo(-1000000000, 1000000000);
             s.LineWithBits(65535, -65536, 17);
             s.Curve(-65536, 65535, 65535, -65536);
             s.LineWithBits(0, 0, 17);
             s.End();
         }},
        {"glyph without edges", [](SwfShapeWriter& s) {
             s.Begin(1, 0);
             s.End();
         }},
        {"many edges need a two-byte length", [](SwfShapeWriter& s) {
             s.Begin(1, 0);
             s.MoveTo(0, 0);
             // The delta 5 needs four signed bits, so a curve takes at least 6 + 4 * 4 = 22 bits
             // and 200 of them 550 bytes, more than the 255 one byte can count.
             for (int i = 0; i < 200; ++i)
                 s.Curve(i % 7 - 3, 5, 4, i % 5 - 2);
             s.End();
         }},
        {"many paths need two-byte counts", [](SwfShapeWriter& s) {
             s.Begin(1, 0);
             // Each move is followed by one line, which makes 300 paths, past the 255 that fit in
             // one byte.
             for (int i = 0; i < 300; ++i)
             {
                 s.MoveTo(i * 3, -i);
                 s.Line(2, 1);
             }
             s.End();
         }},
        {"records of a large page", [](SwfShapeWriter& s) {
             s.Begin(1, 0);
             s.MoveTo(0, 0);
             // A line of 17 bits takes 41 bits with its header, so 12000 of them fill 61500 bytes.
             // The sideways steps cancel in pairs, which keeps x between -40000 and 0.
             for (int i = 0; i < 12000; ++i)
                 s.LineWithBits(i % 2 ? 40000 : -40000, 3, 17);
             s.End();
         }},
        {"bytes after the end record are not kept", [](SwfShapeWriter& s) {
             s.Begin(1, 0);
             s.MoveTo(1, 2);
             s.Box(3, 4);
             s.End();
         },
         0, 0, 0, 5},
        {"no end record", [](SwfShapeWriter& s) {
             // The cut of one byte takes the closing zero bits away, so the records run out before
             // an end is found.
             s.Begin(1, 0);
             s.MoveTo(1, 2);
             s.Box(30, 40);
             s.End();
         },
         1, 0, 1},
        {"an edge cut by the length", [](SwfShapeWriter& s) {
             // The stream keeps all its bytes and only the length is 3 short. Those 24 bits cover
             // the end record's 6 and at most 7 of padding, so the rest comes out of the second
             // line.
             s.Begin(1, 0);
             s.MoveTo(1, 2);
             s.LineWithBits(30000, 30000, 17);
             s.LineWithBits(30000, 30000, 17);
             s.End();
         },
         1, -3},
        {"a length past the stream", [](SwfShapeWriter& s) {
             s.Begin(1, 0);
             s.MoveTo(1, 2);
             s.Box(30, 40);
             s.End();
         },
         1, 100},
        {"new styles in a glyph", [](SwfShapeWriter& s) {
             s.Begin(1, 0);
             s.MoveTo(1, 2);
             s.Line(10, 0);
             SwfShapeWriter::Change c = Styles(-1, 1, -1, true, 50, 60);
             // New style arrays in the middle of the records are what the one-pass walk hands back
             // to the shape reader. The row is marked -1, so the tests that pin an outcome pass
             // over it while the comparisons still include it.
             c.newStyles = true;
             c.styleArrays = {1, 0x00, 0xFF, 0x00, 0x00, 0};
             c.newFillBits = 1;
             s.StyleChange(c);
             s.Line(0, 10);
             s.End();
         },
         -1},
    };
}

// Random record bytes from a fixed seed, the same from run to run. Input `i` mostly starts
// with the NumFillBits/NumLineBits of glyphs, so that records follow, and every other one
// ends in zeros, which end the records wherever the walk stands; the length handed to the
// reader is now and then a few bytes short of the input.
class RandomRecords
{
public:
    explicit RandomRecords(uint32_t seed) : m_seed(seed) {}
    std::vector<uint8_t> Next(int i, int64_t* length)
    {
        // Between 1 and 48 bytes. The draws follow one another from a single state, so changing
        // their number or order changes all later inputs too.
        std::vector<uint8_t> bytes(1 + Draw() % 48);
        for (uint8_t& b : bytes)
            b = uint8_t(Draw());
        if (i % 4 != 0)
            bytes[0] = uint8_t(0x10 | (Draw() & 0x01));
        // Inputs of 8 bytes or fewer keep their random ending, so not every even input is closed
        // by zeros.
        if (i % 2 == 0 && bytes.size() > 8)
            bytes[bytes.size() - 1] = bytes[bytes.size() - 2] = 0;
        *length = int64_t(bytes.size()) - int64_t(Draw() % 3 == 0 ? Draw() % 4 : 0);
        return bytes;
    }

private:
    uint32_t Draw()
    {
        // The product wraps at 32 bits, which is well defined for unsigned numbers. The top byte
        // is returned because the low bits of such a generator repeat after short periods.
        m_seed = m_seed * 1664525u + 1013904223u;
        return m_seed >> 24;
    }
    uint32_t m_seed;
};

class QvxGlyphOutlinesTest : public KernelTest
{
};

TEST_F(QvxGlyphOutlinesTest, OnePassReadingGivesTheShapeReadersBlockBoundsMessagesAndPaths)
{
    for (const GlyphCase& c : GlyphCases())
    {
        int64_t length = 0;
        const std::vector<uint8_t> records = CaseBytes(c, &length);
        // The tag code decides how records are read, so every case runs under each of the three
        // codes that glyphs are read with here.
        for (uint32_t code : {uint32_t(kQvxTagDefineShape), uint32_t(kQvxTagDefineShape2), uint32_t(kQvxTagDefineFont3)})
        {
            for (uint32_t parseFlags : {0u, 0x10u})
                ExpectSameReading(records, code, length, parseFlags,
                                  std::string(c.name) + ", tag " + std::to_string(code) + ", flags " +
                                      std::to_string(parseFlags));
        }
    }
}

TEST_F(QvxGlyphOutlinesTest, ArbitraryBytesReadAsTheShapeReaderReadsThem)
{
    // Random bytes reach every record kind, cut records, new-styles records and bits
    // past the end; a fixed seed keeps the inputs the same from run to run.
    struct NoPaths
    {
        // Walk reports what it finds to an object with these three methods; empty ones leave just
        // the result and the count of bytes read to compare.
        void Path(uint32_t, uint32_t, uint32_t, int32_t, int32_t) {}
        void Line(int32_t, int32_t) {}
        void Curve(int32_t, int32_t, int32_t, int32_t) {}
    };
    // Counted by the value of the walk's result, so the three results must have the values 0 to 2.
    int results[3] = {};
    RandomRecords random(12345);
    for (int i = 0; i < 1500; ++i)
    {
        int64_t length = 0;
        const std::vector<uint8_t> bytes = random.Next(i, &length);
        // The tag goes round in threes while the generator varies the first byte in fours, so each
        // tag meets both kinds of start.
        const uint32_t code = i % 3 == 0 ? uint32_t(kQvxTagDefineShape)
                              : i % 3 == 1 ? uint32_t(kQvxTagDefineShape2)
                                           : uint32_t(kQvxTagDefineFont3);
        ExpectSameReading(bytes, code, length, 0, "input " + std::to_string(i));
        // Stops at the first input that fails, whose number is in the message, instead of
        // reporting hundreds of later ones.
        if (HasFailure())
            return;
        // A one-byte input shortened by up to 3 gives a length of zero or less, which must not be
        // turned into a size_t.
        if (length > 0)
        {
            NoPaths none;
            QvxGlyphRecordWalker walker(bytes.data(), size_t(length), 0);
            const QvxGlyphRecordWalker::Result walked = walker.Walk(none, true);
            ++results[walked];
            // Passing over the records measures them from their headers: the same end,
            // the same bytes read.
            QvxGlyphRecordWalker skipper(bytes.data(), size_t(length), 0);
            EXPECT_EQ(skipper.Skip(), walked) << "input " << i;
            EXPECT_EQ(skipper.BytesRead(), walker.BytesRead()) << "input " << i;
        }
    }
    // The inputs reach all three ends of a walk.
    EXPECT_GT(results[QvxGlyphRecordWalker::kDone], 100);
    EXPECT_GT(results[QvxGlyphRecordWalker::kCorrupt], 100);
    EXPECT_GT(results[QvxGlyphRecordWalker::kNewStyles], 100);
}

TEST_F(QvxGlyphOutlinesTest, CorruptGlyphsAreEmptyWithTheReadersWarning)
{
    // The table above compares with the shape reader; this pins what both must do.
    for (const GlyphCase& c : GlyphCases())
    {
        if (c.corrupt < 0)
            continue;
        int64_t length = 0;
        const std::vector<uint8_t> records = CaseBytes(c, &length);
        const GlyphReading reading = ReadGlyph(records, kQvxTagDefineFont3, length, true);
        const bool corrupt = c.corrupt == 1;
        // Checked in both directions: a corrupt glyph must give the six zero bytes of the empty
        // block, and a sound one must not, even the glyph that has no edges.
        EXPECT_EQ(reading.block == "0 0 0 0 0 0 ", corrupt) << c.name;
        EXPECT_EQ(reading.log.find("Corrupted shape detected") != std::string::npos, corrupt) << c.name;
    }
}

// Passes over the records as a load whose glyph shapes no one reads; whether they were
// skipped. Skipped records must end and warn where the one-pass reading does; others
// must be left untouched for the caller to read in full.
bool ExpectSkippedAsRead(const std::vector<uint8_t>& records, uint32_t code, int64_t length, uint32_t parseFlags,
                         const std::string& name)
{
    ShapeLoadTestContext context(records, parseFlags);
    QvxGlyphRecordBuffer buffer;
    const bool skipped = Qvx_SkipGlyphOutline(&context, length, &buffer);
    if (!skipped)
    {
        // The context is new, so an untouched stream stands at 0 and its log is empty. A caller
        // can then start the full reading from the same place.
        EXPECT_EQ(context.Stream()->Tell(), 0) << name;
        EXPECT_EQ(context.Log()->Text(), "") << name;
        return false;
    }
    const GlyphReading full = ReadGlyph(records, code, length, true, parseFlags);
    EXPECT_EQ(context.Stream()->Tell(), full.position) << name;
    EXPECT_EQ(context.Log()->Text(), full.log) << name;
    return true;
}

TEST_F(QvxGlyphOutlinesTest, SkippedOutlinesEndAndWarnWhereTheOnePassReadingDoes)
{
    for (const GlyphCase& c : GlyphCases())
    {
        int64_t length = 0;
        const std::vector<uint8_t> records = CaseBytes(c, &length);
        for (uint32_t code : {uint32_t(kQvxTagDefineShape2), uint32_t(kQvxTagDefineFont3)})
        {
            for (uint32_t parseFlags : {0u, 0x10u})
            {
                const std::string name = std::string(c.name) + ", tag " + std::to_string(code) + ", flags " +
                                         std::to_string(parseFlags);
                const bool skipped = ExpectSkippedAsRead(records, code, length, parseFlags, name);
                // Three outcomes are told apart: a nonzero parse flag must refuse the skip, a
                // pinned row whose length lies within its bytes must be skipped, and for the
                // others, such as a length 100 past the stream, either answer is accepted.
                if (parseFlags != 0)
                    EXPECT_FALSE(skipped) << name << ": traced shapes go through the shape reader";
                else if (c.corrupt >= 0 && length >= 0 && length <= int64_t(records.size()))
                    EXPECT_TRUE(skipped) << name << ": only what the one-pass walk leaves goes to the shape reader";
                if (skipped && parseFlags == 0 && c.corrupt >= 0)
                {
                    // Skips once more in a fresh context, because the helper keeps its log to
                    // itself and only compares it with the reading's.
                    ShapeLoadTestContext context(records);
                    QvxGlyphRecordBuffer buffer;
                    Qvx_SkipGlyphOutline(&context, length, &buffer);
                    EXPECT_EQ(context.Log()->Text().find("Corrupted shape detected") != std::string::npos,
                              c.corrupt == 1)
                        << name;
                }
            }
        }
    }

    // Random bytes reach cut records, new-styles records and bits past the end; a fixed
    // seed keeps the inputs the same from run to run.
    int skipped = 0;
    RandomRecords random(2024);
    for (int i = 0; i < 600; ++i)
    {
        int64_t length = 0;
        const std::vector<uint8_t> bytes = random.Next(i, &length);
        const uint32_t code = i % 2 == 0 ? uint32_t(kQvxTagDefineShape2) : uint32_t(kQvxTagDefineFont3);
        // Adds one for each input that was skipped. The floor after the loop shows that the
        // comparison with the full reading really took place, as a skip that always refused would
        // pass the checks inside it.
        skipped += ExpectSkippedAsRead(bytes, code, length, 0, "input " + std::to_string(i));
        if (HasFailure())
            return;
    }
    EXPECT_GT(skipped, 100);
}

TEST_F(QvxGlyphOutlinesTest, OutlineBoundsAnsweredForAnotherShapeAreThatShapes)
{
    const std::vector<uint8_t> box = Records([](SwfShapeWriter& s) {
        s.Begin(1, 0);
        s.MoveTo(10, 20);
        s.Box(300, 700);
        s.End();
    });
    ShapeLoadTestContext context(box);
    QvxGlyphRecordBuffer buffer;
    VRectF bounds;
    QvxPackedShape* glyph = Qvx_ReadGlyphOutline(&context, kQvxTagDefineShape2, int64_t(box.size()), &buffer, &bounds);
    ASSERT_NE(glyph, nullptr);
    // The box starts at 10,20 and reaches 300 and 700 further, so its far corner is 310,720.
    EXPECT_EQ(RectBits(bounds), RectBits(VRectF{10, 20, 310, 720}));

    QvxSwfTypeface* font = new QvxSwfTypeface();
    ASSERT_TRUE(font->ResizeGlyphs(2));
    // Bounds given with the shape are kept as given; without, the shape's are found.
    font->SetGlyphShape(0, glyph, VRectF{1, 2, 3, 4});
    // Both slots hold the same shape, but the bounds given for slot 0 are plainly not its own, so
    // the answers below show whether kept or computed bounds were used.
    font->SetGlyphShape(1, glyph);
    VRectF answer;
    font->GlyphOutlineBoundsOf(0, glyph, &answer);
    EXPECT_EQ(RectBits(answer), RectBits(VRectF{1, 2, 3, 4}));
    font->GlyphOutlineBoundsOf(1, glyph, &answer);
    EXPECT_EQ(RectBits(answer), RectBits(bounds));

    // A shape that is not the glyph's own (a substitute outline) is walked.
    const std::vector<uint8_t> line = Records([](SwfShapeWriter& s) {
        s.Begin(1, 0);
        s.MoveTo(-5, -6);
        s.Line(100, 0);
        s.End();
    });
    ShapeLoadTestContext other(line);
    VRectF otherBounds;
    QvxPackedShape* stranger = Qvx_ReadGlyphOutline(&other, kQvxTagDefineShape2, int64_t(line.size()), &buffer, &otherBounds);
    ASSERT_NE(stranger, nullptr);
    // Slot 0 still keeps 1,2,3,4, but for its own shape only. The line runs from -5,-6 to 95,-6,
    // and those are the bounds expected, also for index 7, which lies outside the table of two.
    font->GlyphOutlineBoundsOf(0, stranger, &answer);
    EXPECT_EQ(RectBits(answer), RectBits(VRectF{-5, -6, 95, -6}));
    font->GlyphOutlineBoundsOf(7, stranger, &answer);
    EXPECT_EQ(RectBits(answer), RectBits(VRectF{-5, -6, 95, -6}));

    // Shrinking the glyph table forgets the glyphs past it.
    ASSERT_TRUE(font->ResizeGlyphs(1));
    // Slot 1 no longer exists, so the bounds are found from the shape passed in, which the test
    // still holds a reference to.
    font->GlyphOutlineBoundsOf(1, glyph, &answer);
    EXPECT_EQ(RectBits(answer), RectBits(bounds));
    stranger->Release();
    glyph->Release();
    font->Release();
}

TEST_F(QvxGlyphOutlinesTest, EveryCorpusGlyphReadsAsTheShapeReaderReadsIt)
{
    size_t glyphs = 0;
    for (const Corpus::ManifestEntry& entry : Corpus::Manifest())
    {
        // ZWS marks files compressed with LZMA, which this test leaves out.
        if (entry.signature == "ZWS")
            continue;
        for (const MovieTag& tag : ReadMovieTags(Corpus::Dir() + "/" + entry.file))
        {
            if (tag.code != kQvxTagDefineFont && tag.code != kQvxTagDefineFont2 && tag.code != kQvxTagDefineFont3)
                continue;
            SwfTags tags;
            // The tag is wrapped into a stream of its own, so the font reader meets it as it would
            // in a movie, without the tags around it.
            tags.Add(uint16_t(tag.code), tag.body, true);
            ShapeLoadTestContext context(tags.Data());
            QvxStream* stream = context.Stream();
            QvxTagInfo info;
            ASSERT_EQ(stream->EnterTag(&info), tag.code);
            // The font's id comes first in the tag and has to be consumed before the font reader
            // takes over.
            stream->ReadU16();
            QvxSwfTypeface* font = new QvxSwfTypeface();
            Qvx_ReadDefineFont(font, &context, info);
            stream->LeaveTag();
            const uint32_t shapeCode = tag.code == kQvxTagDefineFont    ? uint32_t(kQvxTagDefineShape)
                                       : tag.code == kQvxTagDefineFont2 ? uint32_t(kQvxTagDefineShape2)
                                                                        : uint32_t(kQvxTagDefineFont3);
            for (uint32_t g = 0; g < font->GlyphCount(); ++g)
            {
                QvxPackedShape* shape = font->PackedShapeAt(g);
                if (!shape)
                    continue;
                ++glyphs;
                const std::string where = entry.file + " tag " + std::to_string(tag.code) + " glyph " + std::to_string(g);
                VRectF kept;
                // The bounds kept while the font was loaded must match, to the bit, those of a
                // fresh walk over the stored block.
                font->GlyphOutlineBoundsOf(int32_t(g), shape, &kept);
                VRectF walked;
                shape->ComputeBound(&walked);
                EXPECT_EQ(RectBits(kept), RectBits(walked)) << where;

                // The records the block keeps, read again by both readers.
                const uint8_t* block = shape->PackedData();
                const uint32_t total = QvxPackedShapeData::TotalLength(block);
                // An empty block has no records to read again; its bounds were compared above.
                if (total == 0)
                    continue;
                const uint32_t offset = QvxPackedShapeData::RecordsOffset(block);
                // Two fields of equal size close the block, and its first byte tells how wide they
                // are. With an offset of 4, a total of 30 and fields of one byte, the records
                // would be bytes 4 to 27.
                const uint32_t tail = 2 * QvxPackedShapeData::TailFieldSize(block[0]);
                // If the header and tail did not fit, the range below would run backwards, so the
                // test ends here instead.
                ASSERT_GE(total, offset + tail) << where;
                const std::vector<uint8_t> records(block + offset, block + total - tail);
                ExpectSameReading(records, shapeCode, int64_t(records.size()), 0, where);
            }
            font->Release();
        }
    }
    // Guards against a missing or nearly empty corpus, with which the loops would pass without
    // comparing much.
    EXPECT_GT(glyphs, 1000u);
}
}

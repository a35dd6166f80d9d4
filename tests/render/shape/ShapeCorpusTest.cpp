/*
 * Loads corpus movies and checks that the shape and morph loaders agree with a separate reference
 * parser run over the same bytes. WalkMovie uncompresses a file, steps over the movie header and
 * hands the stream to a Walker, which goes through the tags and compares each shape or morph as it
 * meets it. Stream positions double as indices into the byte vector, so both must hold the same
 * image. The counts in Totals let the tests assert that the corpus really contained the tag kinds
 * they cover.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/shape/QvxMorphCharacterDef.h"
#include "render/shape/QvxShapeCharacter.h"
#include "render/shape/QvxShapePathIterator.h"
#include "tests/render/shape/ReferenceShapeParser.h"
#include "tests/support/Corpus.h"
#include "tests/support/Inflate.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/fakes/ShapeLoadTestContext.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
class ShapeCorpusTest : public KernelTest
{
};

// The movie file as it is uncompressed (header included); empty for LZMA movies, which
// the loader refuses.
std::vector<uint8_t> Uncompressed(const std::string& path)
{
    std::vector<uint8_t> file = ReadBytesFromFile(path);
    // The size test comes first, so file[0] is not read from an empty vector. A file under 8 bytes
    // goes to InflateMovie too, whose limit here is 64 << 20, or 67,108,864.
    if (file.size() >= 8 && file[0] == 'F')
        return file;
    return InflateMovie(file, 64u << 20);
}

struct Totals
{
    // codes is indexed by tag code and must stay longer than the highest code Walker::Tags
    // dispatches: 84 fits in 90 entries.
    int shapes = 0, morphs = 0, corrupt = 0, codes[90] = {};
};

// Holds references only, so the context, bytes, name and totals must outlive it.
struct Walker
{
    ShapeLoadTestContext& load;
    const std::vector<uint8_t>& bytes;
    const std::string& name;
    Totals& totals;

    // Needs the stream at the start of the tag's data, just after EnterTag. The 16-bit id is
    // consumed here because both parsers start behind it: with data at 100 and a length of 50,
    // bodyStart is 102 and bodySize 48.
    void Shape(const QvxTagInfo& info)
    {
        QvxStream* stream = load.Stream();
        stream->ReadU16();
        size_t bodyStart = size_t(stream->Tell());
        size_t bodySize = size_t(info.TagDataOffset + info.TagLength) - bodyStart;
        ReferenceShape::Shape ref = ReferenceShape::DefineShape(bytes.data() + bodyStart, bodySize, int(info.TagType));
        // The log is shared by the whole movie, so only the difference across this load counts:
        // none for a good shape, exactly one for a corrupt one.
        size_t warnings = load.Log()->Count(kQvxLogWarning);
        QvxPackedShapeCharacter* def = new QvxPackedShapeCharacter();
        bool ok = def->Read(&load, info.TagType, stream->TagBytesLeft());
        std::string where = name + " shape at " + std::to_string(info.TagOffset);
        EXPECT_EQ(ok, ref.ok) << where;
        EXPECT_EQ(load.Log()->Count(kQvxLogWarning) - warnings, ref.ok ? 0u : 1u) << where;
        ++totals.shapes;
        ++totals.codes[info.TagType];
        QvxPackedStyledShape& shape = def->Shape();
        // Compared before the corrupt branch, so a failed load must still report the reference's
        // rectangle.
        VRectF bounds = def->Bounds();
        EXPECT_EQ(bounds.left, float(ref.bounds[0])) << where;
        EXPECT_EQ(bounds.top, float(ref.bounds[1])) << where;
        EXPECT_EQ(bounds.right, float(ref.bounds[2])) << where;
        EXPECT_EQ(bounds.bottom, float(ref.bounds[3])) << where;
        if (!ref.ok)
        {
            ++totals.corrupt;
            EXPECT_EQ(QvxPackedShapeData::TotalLength(shape.PackedData()), 0u) << where;
            def->Release();
            return;
        }
        uint32_t fills, lines;
        shape.FillStyles(&fills);
        shape.LineStyles(&lines);
        EXPECT_EQ(fills, ref.fills) << where;
        EXPECT_EQ(lines, ref.lines) << where;
        EXPECT_FLOAT_EQ(shape.ScaleValue(), ref.extent) << where;
        uint32_t groups, paths;
        shape.GetPathSizes(&groups, &paths);
        EXPECT_EQ(paths, ref.paths.size()) << where;
        QvxShapePathIterator it(&shape);
        size_t i = 0;
        while (it.NextPath())
        {
            // An ASSERT, since the next line indexes ref.paths. That line also advances i, so the
            // messages number paths from 1.
            ASSERT_LT(i, ref.paths.size()) << where;
            const ReferenceShape::Path& p = ref.paths[i++];
            EXPECT_EQ(it.PenX(), p.x) << where << " path " << i;
            EXPECT_EQ(it.PenY(), p.y) << where << " path " << i;
            EXPECT_EQ(it.Fill0(), p.fill0) << where << " path " << i;
            EXPECT_EQ(it.Fill1(), p.fill1) << where << " path " << i;
            EXPECT_EQ(it.Line(), p.line) << where << " path " << i;
            EXPECT_EQ(it.CountEdges(), p.edges) << where << " path " << i;
        }
        // Catches an iterator that stops early, which the loop alone would not notice.
        EXPECT_EQ(i, ref.paths.size()) << where;
        // The outline lies inside the bounds (strokes may reach past them, edges not).
        if (!ref.paths.empty())
        {
            VRectF edges;
            shape.ComputeBound(&edges);
            EXPECT_GE(edges.left, bounds.left - 1.0f) << where;
            EXPECT_LE(edges.right, bounds.right + 1.0f) << where;
        }
        def->Release();
    }

    // Follows the same steps as Shape, but compares counts of styles, paths and edges instead of
    // single paths. A corrupt morph must end with no render paths.
    void Morph(const QvxTagInfo& info)
    {
        QvxStream* stream = load.Stream();
        stream->ReadU16();
        size_t bodyStart = size_t(stream->Tell());
        size_t bodySize = size_t(info.TagDataOffset + info.TagLength) - bodyStart;
        ReferenceShape::Morph ref =
            ReferenceShape::DefineMorphShape(bytes.data() + bodyStart, bodySize, int(info.TagType));
        QvxMorphCharacterDef* def = new QvxMorphCharacterDef();
        bool ok = def->Read(&load, info.TagType);
        std::string where = name + " morph at " + std::to_string(info.TagOffset);
        EXPECT_EQ(ok, ref.ok) << where;
        ++totals.morphs;
        ++totals.codes[info.TagType];
        if (!ref.ok)
        {
            ++totals.corrupt;
            EXPECT_TRUE(def->RenderPaths().IsEmpty()) << where;
            def->Release();
            return;
        }
        EXPECT_EQ(def->StartFills().Size(), ref.fills) << where;
        EXPECT_EQ(def->StartLines().Size(), ref.lines) << where;
        uint32_t groups, paths;
        def->StartShape()->GetPathSizes(&groups, &paths);
        EXPECT_EQ(paths, ref.start.paths.size()) << where;
        def->EndShape()->GetPathSizes(&groups, &paths);
        EXPECT_EQ(paths, ref.end.paths.size()) << where;
        // The render paths pair every edge of the longer outline once.
        uint32_t edges = 0;
        for (const QvxMorphRenderPath& p : def->RenderPaths())
            edges += p.edges.Size();
        // With 5 edges at the start and 8 at the end the sum must be 8; a lost edge makes it
        // smaller, one paired twice larger.
        EXPECT_EQ(edges, std::max(ref.start.edges, ref.end.edges)) << where;
        def->Release();
    }

    // Walks tags up to end or the first tag of code 0. A sprite (39) holds its own tag list,
    // walked by one recursive call; depth 1 keeps a sprite inside a sprite from being entered.
    void Tags(int64_t end, int depth)
    {
        QvxStream* stream = load.Stream();
        while (stream->Tell() < end)
        {
            QvxTagInfo info;
            uint32_t code = stream->EnterTag(&info);
            if (code == 2 || code == 22 || code == 32 || code == 83)
                Shape(info);
            else if (code == 46 || code == 84)
                Morph(info);
            else if (code == 39 && depth == 0)
            {
                // The sprite's id and frame count come before its nested tags.
                stream->ReadU16();
                stream->ReadU16();
                Tags(info.TagDataOffset + info.TagLength, 1);
            }
            // Pairs with EnterTag for every tag, handled or not, and runs before the break so that
            // the end tag is left as well.
            stream->LeaveTag();
            if (code == 0)
                break;
        }
    }
};

void WalkMovie(const std::string& path, Totals& totals)
{
    std::vector<uint8_t> bytes = Uncompressed(path);
    if (bytes.empty())
        return;
    ShapeLoadTestContext load(bytes);
    QvxStream* stream = load.Stream();
    // The rectangle starts after the 8 bytes of signature, version and length; frame rate and
    // frame count follow it, then the first tag.
    stream->Seek(8);
    VRectF frame;
    stream->ReadRectangle(&frame);
    stream->ReadU16();
    stream->ReadU16();
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is kept.
    std::string name = path.substr(path.find_last_of('/') + 1);
    Walker walker{load, bytes, name, totals};
    walker.Tags(int64_t(bytes.size()), 0);
}

TEST_F(ShapeCorpusTest, ShapeTagsLoadAsTheReferenceReaderSees)
{
    Totals totals;
    for (const std::string& path : Corpus::Files("tags"))
        WalkMovie(path, totals);
    // DefineShape, 3 and 4, DefineMorphShape and DefineMorphShape2 are all there.
    for (int code : {2, 32, 83, 46, 84})
        EXPECT_GT(totals.codes[code], 0) << code;
    EXPECT_EQ(totals.corrupt, 0);
}

// Unlike the tags corpus, corrupt shapes are allowed here as long as both parsers reject them;
// their number is only recorded.
TEST_F(ShapeCorpusTest, ShapesOfEveryMovieLoadAsTheReferenceReaderSees)
{
    Totals totals;
    for (const std::string& path : Corpus::Files("movies"))
        WalkMovie(path, totals);
    for (int code : {2, 22, 32, 83, 46, 84})
        EXPECT_GT(totals.codes[code], 0) << code;
    EXPECT_GT(totals.shapes, 100);
    RecordProperty("shapes", totals.shapes);
    RecordProperty("morphs", totals.morphs);
    RecordProperty("corrupt", totals.corrupt);
}
}

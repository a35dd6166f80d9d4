/*
 * Runs ExportedMovieWriter on movies built in memory and on the corpus, and compares the
 * destination file byte for byte with a movie assembled tag by tag. A test fills the settings, the
 * record tables and the hooks, then calls Export, which writes the source file, records its tags
 * into the shared lists, runs the writer and reads the result back. Info and ExportedMovie build
 * the expected side from the same settings, so settings must be in place before either side is
 * made. The tables persist across the exports of one test, which lets a test change one record and
 * export again.
 */
#include "tool/writer/ExportedMovieWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/file/VFile.h"
#include "platform/VPlatformProcess.h"
#include "tests/support/Corpus.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/swf/SwfWriter.h"
#include "tests/tool/TagRecordingSupport.h"
#include "tool/args/ExportSettings.h"
#include "tool/reports/GeneratedFileList.h"
#include "tool/run/SwfSourceFile.h"
#include "tool/writer/ExportedImage.h"
#include "tool/writer/ExportedSound.h"
#include "tool/writer/ExporterTags.h"

namespace
{
// Keeps the low 16 bits, low byte first: 0x0102 gives 02 01. Higher bits are dropped silently.
std::vector<uint8_t> Le16(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const std::vector<uint8_t>& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Answers an empty vector when zlib refuses the data, so a damaged stream shows up as a mismatch
// in the caller's comparison.
std::vector<uint8_t> Inflate(const uint8_t* data, size_t size, size_t expected)
{
    // The spare byte lets a stream one byte longer than expected still inflate and be seen as too
    // long; anything beyond that fails in uncompress. It also keeps the buffer from being empty
    // when expected is 0.
    std::vector<uint8_t> out(expected + 1);
    // uncompress reads the buffer's capacity from length and leaves the number of bytes produced
    // in it, hence the resize below.
    uLongf length = uLongf(out.size());
    if (uncompress(out.data(), &length, data, uLong(size)) != Z_OK)
        return {};
    out.resize(length);
    return out;
}

// The whole uncompressed movie, read the way the writer reads it.
std::vector<uint8_t> UncompressedMovie(const std::string& path)
{
    SwfSourceFile source;
    if (source.Open(path.c_str()) != SwfSourceFile::kOpened)
        return {};
    // Opening the source has already taken the 8 header bytes off the file, so they are put back
    // in front; offsets in the result then count from the start of the movie.
    std::vector<uint8_t> bytes(source.Header(), source.Header() + 8);
    uint8_t chunk[65536];
    for (;;)
    {
        const int32_t got = source.File()->ReadBytes(chunk, sizeof chunk);
        if (got <= 0)
            break;
        // The size is checked after the append, so the result can pass 64 MB by up to one chunk
        // before the loop stops.
        bytes.insert(bytes.end(), chunk, chunk + got);
        // Malformed corpus files may declare more than they hold; their data is what counts.
        if (bytes.size() > (64u << 20))
            break;
    }
    return bytes;
}

// Records and answers what the writer asks of the rest of the converter.
class TestHooks : public ExportedMovieHooks
{
public:
    bool GetCompactedFont(uint32_t fontId, VArray<uint8_t>* out) override
    {
        // A font missing from the map answers false and leaves out untouched; the writer is then
        // expected to keep the font's own tag.
        auto it = compacted.find(fontId);
        if (it == compacted.end())
            return false;
        for (uint8_t b : it->second)
            out->PushBack(b);
        return true;
    }
    bool HasImageRecorder() override { return recorder; }
    // Compares addresses only. While offered is unset, a null holder matches it too.
    bool WasOfferedForPacking(QvxImageHolder* holder) override { return holder == offered; }
    bool RewritesTag(uint32_t code) override { return plugin && (code == 37 || code == 57 || code == 71); }
    bool RewriteTag(const TagRecord& r, SwfSourceFile& source, VFile* destination) override
    {
        // Logged before any decision, so the list also holds the tags this hook declines, such as
        // 37.
        rewritten.push_back(r.TagType);
        // False means nothing was written for the tag; the writer is then expected to copy it
        // unchanged.
        if (r.TagType != 57 && r.TagType != 71)
            return false;
        ImportAssetsTag tag;
        if (!ReadImportAssets(source, r, &tag))
            return false;
        // Only the url changes. Both import codes, 57 and 71, come out as tag 71, so the imported
        // ids and names have to survive the change of tag form.
        tag.url = "lib.qvx";
        TagBody body;
        BuildImportAssets2(body, tag);
        return WriteTag(destination, 71, body);
    }

    std::map<uint32_t, std::vector<uint8_t>> compacted;
    bool recorder = false;
    QvxImageHolder* offered = nullptr;
    bool plugin = false;
    std::vector<uint32_t> rewritten;
};

// Owns everything the writer's input points to. Members are initialised in declaration order, so
// tables has to stay above the references that bind to its contents; those references are dead
// once TearDown has deleted tables.
class ExportedMovieWriterTest : public KernelTest
{
protected:
    void SetUp() override
    {
        // The base class goes first because the settings hold kernel strings; TearDown undoes the
        // two steps in the opposite order.
        KernelTest::SetUp();
        settings.reset(new ExportSettings());
    }
    // The tables hold kernel strings: they go before the kernel does.
    void TearDown() override
    {
        settings.reset();
        delete tables;
        tables = nullptr;
        KernelTest::TearDown();
    }

    // Writes the movie as the source file (plain or compressed), records its tags as a
    // load would and runs the writer. Answers the destination's bytes.
    std::vector<uint8_t> Export(const SwfMovie& movie, char signature = 'F', bool* ok = nullptr)
    {
        const std::string source = dir / "movie.swf";
        EXPECT_TRUE(movie.WriteFile(source, signature));
        // The recording is made from the uncompressed bytes whatever the signature, so tag offsets
        // count from the start of the uncompressed movie. For a 'C' source the writer has to reach
        // those same offsets in the inflated data.
        return ExportFile(source, movie.Build('F'), ok);
    }

    std::vector<uint8_t> ExportFile(const std::string& source, const std::vector<uint8_t>& uncompressed,
                                    bool* ok = nullptr)
    {
        // Which tags get recorded depends on these options, and the writer acts on what was
        // recorded. They are derived from the settings and hooks on each call, so a test must set
        // both before it exports.
        TagRecordingOptions options;
        options.soundExport = settings->soundExport;
        options.fontTags = settings->exportFonts || settings->glyphsStripped || settings->compactFonts;
        options.pluginLoaded = hooks.plugin;
        options.hasTagLoader = TestHasTagLoader;
        RecordMovieTags(uncompressed, options, &lists);

        ExportedMovieInput input;
        input.settings = settings.get();
        // Info puts the same 13 into the expected ExporterInfo; the two must change together.
        input.imageFormatCode = 13;
        input.tags = &lists;
        input.images = &images;
        input.gradients = &gradients;
        input.fontTextures = &fontTextures;
        input.sounds = &sounds;
        input.hooks = &hooks;
        input.generatedFiles = &generated;
        ExportedMovieWriter writer(input);
        const std::string destination = dir / "movie.qvx";
        // A test may export several times to this path. Without the removal, a write that fails
        // early would leave the previous output to be read back and pass for the new one.
        std::remove(destination.c_str());
        // The name "movie" is fixed for corpus files too, and Info expects it in the ExporterInfo.
        const bool written = writer.Write(source.c_str(), destination.c_str(), "movie");
        if (ok)
            *ok = written;
        return ReadBytesFromFile(destination);
    }

    // What the writer must produce: "QVX", the source's version, the length, the rest of
    // the source header, then the tags.
    static std::vector<uint8_t> ExportedMovie(const SwfMovie& source, const SwfTags& tags)
    {
        // Copying the source carries over its version, frame count and other header fields; only
        // the tags are replaced.
        SwfMovie out = source;
        out.tags = tags;
        return out.BuildWithSignature("QVX");
    }

    // The ExporterInfo the writer makes for these settings and DoAction offsets.
    std::vector<uint8_t> Info(const std::vector<uint32_t>& offsets = {}) const
    {
        // Read from the settings at the time of the call. Exported fonts with exported gradients
        // give 1 | 2 = 3, and stripped glyphs alone give 0x10.
        const uint32_t flags = (settings->exportFonts ? 1 : 0) | (settings->exportGradients ? 2 : 0) |
                               (settings->glyphsStripped ? 0x10 : 0);
        return ExporterInfoBody(0x036F, flags, 13, settings->prefix.ToCStr(), "movie", offsets);
    }

    // Body of tag 1009: a 32-bit id, three 16-bit numbers, two short strings and the standalone
    // byte. The id needs 32 bits here because whole textures have ids such as 0x90000.
    static std::vector<uint8_t> Image2(uint32_t id, const ExportedImage& image, uint8_t standalone)
    {
        SwfWriter w;
        w.U32(id);
        w.U16(image.formatCode);
        w.U16(image.width);
        w.U16(image.height);
        w.ShortString(image.exportName.ToCStr());
        w.ShortString(image.fileName.ToCStr());
        // The tests expect 1 for an image that stays on its own and 0 for one that may share a
        // texture, was offered for packing or is a texture itself.
        w.U8(standalone);
        return w.Take();
    }

    static ExportedImage ImageRecord(const char* fileName, uint32_t width, uint32_t height)
    {
        ExportedImage image;
        image.fileName = fileName;
        image.formatCode = 13;
        image.width = width;
        image.height = height;
        return image;
    }

    // The offset of the first body byte of the n-th top-level tag with this code.
    static uint32_t BodyStart(const std::vector<uint8_t>& movie, uint32_t code, int nth = 0)
    {
        // Records the movie afresh into a local list, so the fixture's lists stay as the last
        // export left them.
        ExportTagLists all;
        TagRecordingOptions noLoaders;
        RecordMovieTags(movie, noLoaders, &all);
        // nth goes down only on a matching code, and the count carries on into the second loop.
        // With nth = 1 the first match lowers it to 0 and the second match is answered.
        for (const TagRecord& r : all.ActionTags())
            if (r.TagType == code && nth-- == 0)
                return uint32_t(r.TagDataOffset);
        for (const TagRecord& r : all.Recorded())
            if (r.TagType == code && nth-- == 0)
                return uint32_t(r.TagDataOffset);
        // Zero can't be a real answer, since a movie starts with an 8-byte header.
        return 0;
    }

    // The kernel containers are made and destroyed while the kernel runs.
    struct Tables
    {
        ExportTagLists lists;
        ExportedImageTable images;
        GradientTable gradients;
        FontTextureTable fontTextures;
        ExportedSoundTable sounds;
        GeneratedFileList generated;
    };
    // A plain pointer, so that TearDown can destroy the tables at a chosen moment; members with
    // destructors would live until the fixture object goes, after TearDown.
    Tables* tables = new Tables();

    TempDir dir;
    std::unique_ptr<ExportSettings> settings;
    ExportTagLists& lists = tables->lists;
    ExportedImageTable& images = tables->images;
    GradientTable& gradients = tables->gradients;
    FontTextureTable& fontTextures = tables->fontTextures;
    ExportedSoundTable& sounds = tables->sounds;
    GeneratedFileList& generated = tables->generated;
    TestHooks hooks;
};

SwfMovie PlainMovie()
{
    SwfMovie movie;
    movie.version = 9;
    movie.frameCount = 2;
    movie.tags.Add(9, {0x10, 0x20, 0x30});
    // A short tag header has six bits for the length and uses 63 as the mark for a 32-bit length
    // behind it, so 70 bytes force the six-byte header.
    movie.tags.Add(2, std::vector<uint8_t>(70, 0x44)); // a long header
    movie.tags.Add(26, {0x06, 1, 0, 1, 0});
    movie.tags.Add(12, {0x07, 0});
    movie.tags.ShowFrame();
    movie.tags.Add(12, {0x06, 0});
    movie.tags.ShowFrame();
    movie.tags.End();
    return movie;
}
} // namespace

TEST_F(ExportedMovieWriterTest, MovieWithoutResourcesIsItsSourceWithExporterInfo)
{
    const SwfMovie movie = PlainMovie();
    const std::vector<uint8_t> source = movie.Build('F');
    const std::vector<uint8_t> out = Export(movie);

    SwfTags expected;
    // The offsets point into the source, not into the output. Tags start at 21; tags 9, 2 and 26
    // take 5, 76 and 7 bytes, so the first DoAction header is at 109 and its body at 111. The
    // second body is at 117.
    expected.Add(1000, Info({BodyStart(source, 12, 0), BodyStart(source, 12, 1)}));
    // Every source tag but the End, then the writer's own End.
    const size_t firstTag = 8 + 9 + 4;
    expected.AddRaw(std::vector<uint8_t>(source.begin() + firstTag, source.end() - 2));
    expected.End();
    EXPECT_EQ(out, ExportedMovie(movie, expected));
    ASSERT_GE(out.size(), 8u);
    EXPECT_EQ(out[3], 9);
    // The length field is little-endian and counts the whole file, header included.
    EXPECT_EQ(uint32_t(out[4] | out[5] << 8 | out[6] << 16 | out[7] << 24), out.size());
    ASSERT_EQ(generated.Paths().Size(), 1u);
    EXPECT_EQ(std::string(generated.Paths()[0].ToCStr()), dir / "movie.qvx");
}

TEST_F(ExportedMovieWriterTest, CompressedSourceGivesTheSameMovieAsItsUncompressedTwin)
{
    SwfMovie movie = PlainMovie();
    // Enough bytes that the inflating reader refills its window between records.
    movie.tags = SwfTags();
    // Tags 6 and 200 are left out of the output, as no image record exists and 200 is unknown.
    // They sit between kept tags, so the writer must alternate between copying and skipping all
    // the way through.
    for (int i = 0; i < 200; ++i)
    {
        movie.tags.Add(2, std::vector<uint8_t>(300 + i, uint8_t(i)));
        movie.tags.Add(i % 2 ? 6 : 200, {uint8_t(i), 0, 1, 2, 3});
        movie.tags.Add(12, {uint8_t(i), 0});
    }
    movie.tags.End();
    const std::vector<uint8_t> plain = Export(movie, 'F');
    const std::vector<uint8_t> compressed = Export(movie, 'C');
    // Guards the test's own premise: the tag 2 bodies alone add up to 79,900 bytes, so a much
    // smaller output would mean that little of the source was read.
    ASSERT_GT(plain.size(), 60000u);
    EXPECT_EQ(compressed, plain);
}

TEST_F(ExportedMovieWriterTest, CompressedOutputInflatesToTheUncompressedBody)
{
    const SwfMovie movie = PlainMovie();
    const std::vector<uint8_t> plain = Export(movie);
    settings->doCompress = true;
    const std::vector<uint8_t> packed = Export(movie);
    ASSERT_GT(packed.size(), 8u);
    EXPECT_EQ(std::string(packed.begin(), packed.begin() + 3), "CVX");
    // Version and length match the plain movie: the length field gives the uncompressed size even
    // when the file is packed.
    EXPECT_EQ(std::vector<uint8_t>(packed.begin() + 3, packed.begin() + 8),
              std::vector<uint8_t>(plain.begin() + 3, plain.begin() + 8));
    // Only what follows the 8-byte header is compressed. The plain size is 8 more than the body
    // needs, so there is room to spare.
    const std::vector<uint8_t> body = Inflate(packed.data() + 8, packed.size() - 8, plain.size());
    EXPECT_EQ(body, std::vector<uint8_t>(plain.begin() + 8, plain.end()));
    // The compressed movie is built under this temporary name, which must be gone after a
    // successful export.
    EXPECT_FALSE(std::filesystem::exists(dir / "movie.qvx###"));
}

TEST_F(ExportedMovieWriterTest, FailedCompressionKeepsTheWholeUncompressedMovie)
{
    // Bytes that do not compress: the compressed movie is larger than the plain one.
    SwfMovie movie;
    movie.version = 9;
    std::vector<uint8_t> noise(3000);
    // A fixed seed gives the same noise on every run. Bits 16 to 23 are taken because the low bits
    // of such a generator repeat after short periods and would compress.
    uint32_t seed = 12345;
    for (uint8_t& b : noise)
    {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    movie.tags.Add(2, noise);
    movie.tags.ShowFrame();
    movie.tags.End();
    const std::vector<uint8_t> plain = Export(movie);
    settings->doCompress = true;
    // Files may be as large as the plain movie and no larger: every write of the
    // compressed one fails at its end, as on a full disk.
    ASSERT_TRUE(VPlatformProcess::LimitFileSize((long long)plain.size()));
    testing::internal::CaptureStderr();
    // Uses the movie.swf left by the first export, so the source isn't written again under the
    // limit.
    const std::vector<uint8_t> kept = ExportFile(dir / "movie.swf", movie.Build('F'));
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(VPlatformProcess::LimitFileSize(-1));
    EXPECT_EQ(kept, plain);
    EXPECT_NE(err.find("Error: Can't write"), std::string::npos) << err;
    EXPECT_NE(err.find(dir / "movie.qvx"), std::string::npos) << err;
    // No temporary is left beside it.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"movie.qvx", "movie.swf"}));
}

TEST_F(ExportedMovieWriterTest, BitmapsBecomeExternalImageOrRegionTagsAndJpegTablesGo)
{
    // The array only supplies a distinct non-null address. The hooks compare the pointer and never
    // look behind it, so no real holder is needed.
    int holders[3];
    QvxImageHolder* offered = reinterpret_cast<QvxImageHolder*>(&holders[2]);
    SwfMovie movie;
    // The JPEG tables have no id of their own and serve only tag 6. Once the bitmaps are external
    // nothing needs them, so no expected list contains them.
    movie.tags.Add(8, {0xFF, 0xD8, 0xFF, 0xD9});
    movie.tags.Add(6, {1, 0, 0xFF, 0xD8});
    movie.tags.Add(20, {2, 0, 5, 1, 0, 1, 0});
    movie.tags.Add(21, {3, 0, 0xFF, 0xD8});
    movie.tags.Add(35, {4, 0, 2, 0, 0, 0, 0xFF, 0xD8});
    movie.tags.Add(36, {5, 0, 5, 1, 0, 1, 0});
    movie.tags.ShowFrame();
    movie.tags.End();

    ExportedImage first = ImageRecord("movie_I1.tga", 16, 8);
    ExportedImage packed;
    // This record has no file of its own: it is a 16 by 8 region, from (2, 3) to (18, 11), of a
    // texture. The texture gets its own record only for the second export, yet the region tag is
    // expected both times.
    packed.textureId = 0x90000;
    packed.x1 = 2;
    packed.y1 = 3;
    packed.x2 = 18;
    packed.y2 = 11;
    ExportedImage named = ImageRecord("logo.tga", 4, 4);
    named.exportName = "logo";
    ExportedImage offeredImage = ImageRecord("movie_I5.tga", 1, 1);
    offeredImage.holder = offered;
    images.Set(1, first);
    images.Set(2, packed);
    images.Set(4, named);
    images.Set(5, offeredImage);
    hooks.recorder = true;
    hooks.offered = offered;

    SwfTags expected;
    expected.Add(1000, Info());
    expected.Add(1009, Image2(1, first, 1));
    // The last eight bytes are the corners 2, 3, 18 and 11 as 16-bit values, low byte first.
    expected.Add(1008, {2, 0, 0, 0, 2, 0, 3, 0, 18, 0, 11, 0});
    // Id 3 has no written image: its tag is left out.
    expected.Add(1009, Image2(4, named, 1));
    // With packing off, the offered holder alone turns the standalone byte to 0; the other images
    // have no such holder and keep 1.
    expected.Add(1009, Image2(5, offeredImage, 0));
    expected.ShowFrame();
    expected.End();
    EXPECT_EQ(Export(movie), ExportedMovie(movie, expected));

    // With -pack every image may share a texture, and the whole textures come first.
    settings->packImages = true;
    ExportedImage texture = ImageRecord("movie_I2.tga", 64, 64);
    texture.isTexture = true;
    // The isTexture mark brings this image out right after the ExporterInfo although no source tag
    // has its id. The images behind it still follow the order of the source tags.
    images.Set(0x90000, texture);
    SwfTags packedExpected;
    packedExpected.Add(1000, Info());
    packedExpected.Add(1009, Image2(0x90000, texture, 0));
    packedExpected.Add(1009, Image2(1, first, 0));
    packedExpected.Add(1008, {2, 0, 0, 0, 2, 0, 3, 0, 18, 0, 11, 0});
    packedExpected.Add(1009, Image2(4, named, 0));
    packedExpected.Add(1009, Image2(5, offeredImage, 0));
    packedExpected.ShowFrame();
    packedExpected.End();
    EXPECT_EQ(Export(movie), ExportedMovie(movie, packedExpected));
}

TEST_F(ExportedMovieWriterTest, GradientImagesAreNamedForEveryIdThatShowsThem)
{
    settings->exportGradients = true;
    ExportedImage image = ImageRecord("movie_G0.tga", 256, 1);
    images.Set(0x50000, image);
    // One image stands for two gradients: it is stored under 0x50000 and must also be named for
    // the shared id 0x50002.
    GradientEntry shared;
    shared.id = 0x50000;
    shared.sharedIds.PushBack(0x50002);
    gradients.PushBack(shared);
    GradientEntry unwritten;
    // No image is stored under this id, so the gradient gets no tag.
    unwritten.id = 0x50001;
    gradients.PushBack(unwritten);
    SwfMovie movie;
    movie.tags.ShowFrame();
    movie.tags.End();

    auto gradientTag = [](uint32_t id) {
        SwfWriter w;
        // Only the low 16 bits of a gradient id are written: 0x50000 becomes 0 and 0x50002 becomes
        // 2.
        w.U16(id);
        w.U16(13);
        w.U16(256);
        w.ShortString("movie_G0.tga");
        return w.Take();
    };
    SwfTags expected;
    expected.Add(1000, Info());
    expected.Add(1003, gradientTag(0));
    expected.Add(1003, gradientTag(2));
    expected.ShowFrame();
    expected.End();
    EXPECT_EQ(Export(movie), ExportedMovie(movie, expected));
}

TEST_F(ExportedMovieWriterTest, SpritesAreCopiedWholeWithTheTagsRecordedInsideThem)
{
    // At the top level this record would replace the bitmap tag. Inside the sprite the tag must
    // stay as it is, which is what the test is after.
    images.Set(9, ImageRecord("movie_I9.tga", 2, 2));
    SwfMovie movie;
    SwfTags inner;
    inner.Add(6, {9, 0, 0xFF, 0xD8});
    inner.Add(200, {1, 2, 3});
    inner.Add(12, {0});
    inner.ShowFrame();
    movie.tags.AddSprite(3, 1, inner);
    // The same unknown code appears inside the sprite, where it is kept, and here at the top
    // level, where it is dropped.
    movie.tags.Add(200, {4, 5});
    movie.tags.ShowFrame();
    movie.tags.End();
    const std::vector<uint8_t> source = movie.Build('F');

    SwfTags sprite;
    sprite.AddSprite(3, 1, inner);
    SwfTags expected;
    // The movie's only DoAction is inside the sprite, and its source offset must still reach the
    // ExporterInfo.
    expected.Add(1000, Info({BodyStart(source, 12)}));
    expected.AddRaw(sprite.Data());
    expected.ShowFrame();
    expected.End();
    EXPECT_EQ(Export(movie), ExportedMovie(movie, expected));
}

TEST_F(ExportedMovieWriterTest, BytesAfterTheLastRecordOfAMovieWithoutEndTagAreKept)
{
    struct Case
    {
        const char* name;
        bool endTag;
        std::vector<uint8_t> trailer;
    };
    const Case cases[] = {
        {"no End tag", false, {}},
        // Bytes behind the End tag are not part of the movie.
        {"junk after End", true, {0x55, 0x66, 0x77}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SwfMovie movie;
        movie.tags.Add(9, {1, 2, 3});
        movie.tags.Add(200, {9});
        movie.tags.Add(2, {7, 7, 7, 7});
        movie.tags.ShowFrame();
        if (c.endTag)
            movie.tags.End();
        movie.tags.AddRaw(c.trailer);

        SwfTags expected;
        expected.Add(1000, Info());
        expected.Add(9, {1, 2, 3});
        expected.Add(2, {7, 7, 7, 7});
        expected.ShowFrame();
        expected.End();
        EXPECT_EQ(Export(movie), ExportedMovie(movie, expected));
    }
}

TEST_F(ExportedMovieWriterTest, SoundTagsBecomeExternalSoundsAndUnexportedSoundsKeepTheirTags)
{
    // Four outcomes are covered: a sound or stream with a file is replaced, one without a record
    // keeps its tags, and a stream record without a file loses its head with nothing in its place.
    // Stream records are stored under the sprite's id, or under kMainTimelineSoundId for the main
    // timeline.
    settings->soundExport = true;
    ExportedSound event;
    event.fileName = "movie_S1.wav";
    event.formatCode = 20;
    event.bits = 16;
    event.channels = 1;
    event.sampleRate = 22050;
    event.sampleCount = 1000;
    sounds.Set(1, event);
    ExportedSound mainStream = event;
    mainStream.fileName = "movie_S10001_streamsound.wav";
    mainStream.sampleCount = 4410;
    mainStream.firstFrame = 0;
    mainStream.lastFrame = 1;
    sounds.Set(kMainTimelineSoundId, mainStream);
    ExportedSound spriteStream = event;
    spriteStream.fileName = "movie_S3_streamsound.wav";
    spriteStream.seekSamples = 576;
    spriteStream.lastFrame = 2;
    sounds.Set(3, spriteStream);
    ExportedSound noData; // a stream record without a file: the timeline had no data
    sounds.Set(5, noData);

    // The sample count E8 03 00 00 is 1000, as in the event record. Only id 1 has a record, so the
    // second sound must come through unchanged.
    const std::vector<uint8_t> defineSound1 = {1, 0, 0x3E, 0xE8, 3, 0, 0, 1, 2, 3};
    const std::vector<uint8_t> defineSound2 = {2, 0, 0x3E, 0xE8, 3, 0, 0, 4, 5, 6};
    const std::vector<uint8_t> head = {0x3E, 0x3E, 0x40, 0x01};
    SwfMovie movie;
    movie.frameCount = 2;
    movie.tags.Add(14, defineSound1);
    movie.tags.Add(14, defineSound2);
    movie.tags.Add(18, head);
    movie.tags.Add(19, {1, 2, 3, 4});
    movie.tags.ShowFrame();
    // Large enough for the six-byte tag header, so dropping the block also has to skip a header of
    // the other size.
    movie.tags.Add(19, std::vector<uint8_t>(80, 9));
    SwfTags streamed;
    streamed.Add(12, {0});
    streamed.Add(45, head);
    streamed.Add(19, std::vector<uint8_t>(70, 1));
    streamed.ShowFrame();
    streamed.Add(19, {2, 2});
    streamed.ShowFrame();
    movie.tags.AddSprite(3, 2, streamed);
    SwfTags unexported;
    unexported.Add(18, head);
    unexported.Add(19, {3});
    unexported.ShowFrame();
    movie.tags.AddSprite(4, 1, unexported);
    SwfTags silent;
    silent.Add(18, head);
    silent.ShowFrame();
    movie.tags.AddSprite(5, 1, silent);
    movie.tags.ShowFrame();
    movie.tags.End();
    const std::vector<uint8_t> source = movie.Build('F');

    // The bodies come from the tag builders, so this test checks which record is used and where
    // each tag lands, not how the bodies are laid out.
    TagBody eventBody, mainBody, spriteBody;
    BuildExternalSound(eventBody, 1, event);
    BuildExternalStreamSound(mainBody, mainStream);
    BuildExternalStreamSound(spriteBody, spriteStream);
    auto bytesOf = [](const TagBody& b) { return std::vector<uint8_t>(b.Data(), b.Data() + b.Size()); };

    // The sprite's head becomes its stream tag, its blocks go, its length follows.
    SwfTags rewrittenInner;
    rewrittenInner.Add(12, {0});
    rewrittenInner.Add(1007, bytesOf(spriteBody));
    rewrittenInner.ShowFrame();
    rewrittenInner.ShowFrame();
    rewrittenInner.End();
    SwfTags silentInner;
    silentInner.ShowFrame();
    silentInner.End();
    SwfTags unexportedSprite;
    unexportedSprite.AddSprite(4, 1, unexported);

    SwfTags expected;
    // The offset is still the one in the source, although the sprite around the DoAction is
    // rewritten with a different size.
    expected.Add(1000, Info({BodyStart(source, 12)}));
    expected.Add(1006, bytesOf(eventBody));
    expected.Add(14, defineSound2);
    expected.Add(1007, bytesOf(mainBody));
    expected.ShowFrame();
    // Assembled by hand from id, frame count and inner tags, because the sprite's length must be
    // worked out anew. The inner list therefore carries its own End tag, unlike the lists handed
    // to AddSprite.
    expected.Add(39, Cat({Le16(3), Le16(2), rewrittenInner.Data()}));
    expected.AddRaw(unexportedSprite.Data());
    expected.Add(39, Cat({Le16(5), Le16(1), silentInner.Data()}));
    expected.ShowFrame();
    expected.End();
    EXPECT_EQ(Export(movie), ExportedMovie(movie, expected));

    // Without a record for the main timeline its stream keeps its head and blocks.
    sounds.Remove(kMainTimelineSoundId);
    const std::vector<uint8_t> out = Export(movie);
    SwfTags head18;
    head18.Add(18, head);
    head18.Add(19, {1, 2, 3, 4});
    const std::vector<uint8_t>& kept = head18.Data();
    // Finding both tags as one run of bytes shows that the head is kept and that its first block
    // still follows directly.
    EXPECT_NE(std::search(out.begin(), out.end(), kept.begin(), kept.end()), out.end());
}

TEST_F(ExportedMovieWriterTest, StrippedFontShapesKeepTheCodeTableAndWhatFollows)
{
    settings->glyphsStripped = true;
    // DefineFont3 with 3 glyphs, narrow and wide offsets.
    auto font3 = [](bool wide) {
        SwfWriter w;
        w.U16(7);
        // Bit 0x08 selects 32-bit offsets; the remaining 0x84 announces layout data and 16-bit
        // character codes.
        w.U8(wide ? 0x8C : 0x84);
        w.U8(1);
        w.U8(4);
        w.Bytes("Sans", 4);
        w.U16(3);
        const uint32_t entry = wide ? 4 : 2;
        // Offsets count from the start of the offset table, which holds three glyph offsets and
        // this one. Narrow, the table takes 8 bytes, glyphs start at 8, 11 and 14 and the codes at
        // 17; wide, they start at 16, 19 and 22 and the codes at 25.
        const uint32_t codeTable = entry * 4 + 9;
        for (uint32_t i = 0; i < 3; ++i)
            wide ? w.U32(entry * 4 + 3 * i) : w.U16(entry * 4 + 3 * i);
        wide ? w.U32(codeTable) : w.U16(codeTable);
        w.Bytes(std::vector<uint8_t>(9, 0xAA)); // glyph shapes
        std::vector<uint8_t> rest = {'a', 0, 'b', 0, 'c', 0, 0x10, 0, 0x20, 0, 0x30, 0};
        w.Bytes(rest);
        return std::make_pair(w.Take(), rest);
    };
    const auto narrow = font3(false);
    const auto wide = font3(true);
    SwfMovie movie;
    movie.tags.Add(75, narrow.first);
    movie.tags.Add(75, wide.first);
    movie.tags.Add(10, {8, 0, 6, 0, 1, 1, 1, 1});
    movie.tags.Add(10, {9, 0, 0, 0});
    movie.tags.Add(48, {10, 0, 0, 0, 1, 'x', 0, 0});
    movie.tags.ShowFrame();
    movie.tags.End();

    auto stripped = [](const std::vector<uint8_t>& rest, uint8_t flags) {
        SwfWriter w;
        w.U16(7);
        w.U8(flags);
        w.U8(1);
        w.U8(4);
        w.Bytes("Sans", 4);
        // The glyph count stays 3 because the code table that follows still has three entries.
        w.U16(3);
        // One zero offset replaces the three glyph offsets, and the code table offset is 4: just
        // the size of these two 16-bit values. Both are narrow, so the wide font must also lose
        // bit 0x08 from its flags.
        w.U16(0);
        w.U16(4);
        w.Bytes(rest);
        return w.Take();
    };
    SwfTags expected;
    expected.Add(1000, Info());
    expected.Add(75, stripped(narrow.second, 0x84));
    expected.Add(75, stripped(wide.second, 0x84));
    // In tag 10 the first offset gives the glyph count, 6 / 2 = 3, so it is kept and a single zero
    // follows in place of the rest. For font 9 the offset is 0, which means no glyphs, and the tag
    // doesn't change.
    expected.Add(10, {8, 0, 6, 0, 0, 0});
    expected.Add(10, {9, 0, 0, 0});
    // No glyphs: the tag stays as it is.
    expected.Add(48, {10, 0, 0, 0, 1, 'x', 0, 0});
    expected.ShowFrame();
    expected.End();
    EXPECT_EQ(Export(movie), ExportedMovie(movie, expected));
}

TEST_F(ExportedMovieWriterTest, FontTextureInfoFollowsTheLastFontTagThatUsesItsTexture)
{
    settings->exportFonts = true;
    auto addTexture = [&](uint32_t key, std::vector<uint32_t> fonts) {
        FontTextureEntry texture;
        texture.width = 256;
        texture.height = 128;
        TexGlyphUv glyph;
        glyph.right = 0.5f;
        texture.glyphs.PushBack(glyph);
        for (uint32_t id : fonts)
        {
            FontTextureFont font;
            font.fontId = id;
            font.pairs.PushBack(FontGlyphPair{id, 0});
            texture.fonts.PushBack(font);
        }
        fontTextures.Set(key, texture);
        char name[32];
        std::snprintf(name, sizeof name, "movie_F%X.tga", key & 0xFFFF);
        // The image is stored under the same key as the texture. The info lambda below
        // dereferences the results of both lookups, so each key needs both entries.
        images.Set(key, ImageRecord(name, 256, 128));
    };
    // Texture 0x60000 serves fonts 1 and 2 and must wait for the second font tag; 0x60001 serves
    // font 1 only and comes right behind the first, ahead of the unrelated tag 2.
    addTexture(0x60000, {1, 2});
    addTexture(0x60001, {1});
    const std::vector<uint8_t> font1 = {1, 0, 0, 0, 1, 'a', 0, 0};
    const std::vector<uint8_t> font2 = {2, 0, 0, 0, 1, 'b', 0, 0};
    SwfMovie movie;
    movie.tags.Add(48, font1);
    movie.tags.Add(2, {5, 5});
    movie.tags.Add(48, font2);
    movie.tags.ShowFrame();
    movie.tags.End();

    auto info = [&](uint32_t key) {
        TagBody body;
        BuildFontTextureInfo(body, key, 13, images.Find(key)->fileName.ToCStr(), *fontTextures.Find(key), 3, 48);
        return std::vector<uint8_t>(body.Data(), body.Data() + body.Size());
    };
    SwfTags expected;
    expected.Add(1000, Info());
    expected.Add(48, font1);
    expected.Add(1002, info(0x60001));
    expected.Add(2, {5, 5});
    expected.Add(48, font2);
    expected.Add(1002, info(0x60000));
    expected.ShowFrame();
    expected.End();
    EXPECT_EQ(Export(movie), ExportedMovie(movie, expected));
}

TEST_F(ExportedMovieWriterTest, CompactFontsReplaceFontsThatHaveACompactedForm)
{
    settings->compactFonts = true;
    hooks.compacted[1] = {0xC0, 0xFF, 0xEE};
    const std::vector<uint8_t> font2 = {2, 0, 0, 0, 1, 'b', 0, 0};
    SwfMovie movie;
    movie.tags.Add(48, {1, 0, 0, 0, 1, 'a', 0, 0});
    movie.tags.Add(75, font2);
    movie.tags.End();
    SwfTags expected;
    expected.Add(1000, Info());
    // The font's 16-bit id comes first, then the bytes from the hook as they are.
    expected.Add(1005, {1, 0, 0xC0, 0xFF, 0xEE});
    // Without a compacted form the font keeps its tag.
    expected.Add(75, font2);
    expected.End();
    EXPECT_EQ(Export(movie), ExportedMovie(movie, expected));
}

TEST_F(ExportedMovieWriterTest, PluginRewritesImportsAndUnchangedTagsAreCopied)
{
    hooks.plugin = true;
    SwfWriter import;
    import.String("lib.swf");
    import.U16(1);
    import.U16(4);
    import.String("clip");
    const std::vector<uint8_t> editText = {6, 0, 0, 0, 0, 0};
    SwfMovie movie;
    movie.tags.Add(57, import.Take());
    movie.tags.Add(37, editText);
    movie.tags.End();

    SwfWriter rewritten;
    rewritten.String("lib.qvx");
    // Tag 71 has two fixed bytes, 1 and 0, between the url and the count, which tag 57 lacks.
    rewritten.U8(1);
    rewritten.U8(0);
    rewritten.U16(1);
    rewritten.U16(4);
    rewritten.String("clip");
    SwfTags expected;
    expected.Add(1000, Info());
    expected.Add(71, rewritten.Take());
    expected.Add(37, editText);
    expected.End();
    EXPECT_EQ(Export(movie), ExportedMovie(movie, expected));
    // Both tags were offered, in source order. Tag 37 was declined, which is why it appears
    // unchanged above.
    EXPECT_EQ(hooks.rewritten, (std::vector<uint32_t>{57, 37}));
}

TEST_F(ExportedMovieWriterTest, OpenFailuresArePrintedAndLeaveNoFile)
{
    // The other inputs keep their defaults, as neither write gets past opening its files.
    ExportedMovieInput input;
    input.settings = settings.get();
    input.tags = &lists;
    input.generatedFiles = &generated;
    ExportedMovieWriter writer(input);

    testing::internal::CaptureStderr();
    const std::string missing = dir / "missing.swf";
    EXPECT_FALSE(writer.Write(missing.c_str(), (dir / "a.qvx").c_str(), "missing"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Can't open source file '" + missing + "' to read from: No such file or directory\n");

    const std::string source = dir / "movie.swf";
    ASSERT_TRUE(PlainMovie().WriteFile(source));
    // The source opens this time, so the failure comes from the destination, whose directory
    // doesn't exist.
    const std::string unwritable = dir / "no/such/dir/a.qvx";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writer.Write(source.c_str(), unwritable.c_str(), "movie"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Can't open destination file '" + unwritable + "' to write to: No such file or directory\n");
    // A destination is listed as generated only when it was written.
    EXPECT_EQ(generated.Paths().Size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "a.qvx"));
}

// Every corpus movie, with nothing exported: the writer's output is the source with the
// recorded top-level tags left out (bitmaps without records, unknown tags, End), sprites
// copied whole, the ExporterInfo in front and an End tag at the end.
TEST_F(ExportedMovieWriterTest, CorpusMoviesKeepEveryTagTheyDoNotReplace)
{
    int checked = 0;
    for (const char* folder : {"tags", "movies", "sound"})
    {
        for (const std::string& path : Corpus::Files(folder))
        {
            const std::vector<uint8_t> source = UncompressedMovie(path);
            // Also skips files that didn't open, for which the vector is empty, and makes sure
            // that the header bytes read below exist.
            if (source.size() < 21 || (source[0] != 'F' && source[0] != 'C') || source[1] != 'W')
                continue;
            SCOPED_TRACE(path);
            bool ok = false;
            const std::vector<uint8_t> out = ExportFile(path, source, &ok);
            ASSERT_TRUE(ok);

            const uint32_t declared = source[4] | source[5] << 8 | source[6] << 16 | uint32_t(source[7]) << 24;
            // The declared length may be larger than the data, so the smaller of the two marks the
            // end.
            const int64_t end = std::min<int64_t>(declared, int64_t(source.size()));
            int64_t position = lists.HeaderEnd();
            // Works the end of the header out from the frame rectangle: its first five bits give
            // the width of four fields. A width of 15 makes 5 + 60 = 65 bits, or 9 bytes, and with
            // 4 more for rate and frame count the tags start at 21.
            if (position < 8)
                position = 8 + (5 + 4 * (source[8] >> 3) + 7) / 8 + 4;
            std::vector<uint8_t> body(source.begin() + 8, source.begin() + position);
            std::vector<uint32_t> offsets;
            for (const TagRecord& r : lists.ActionOffsets())
                offsets.push_back(uint32_t(r.TagDataOffset));
            SwfTags realInfo;
            realInfo.Add(1000, Info(offsets));
            body.insert(body.end(), realInfo.Data().begin(), realInfo.Data().end());
            bool endTag = false;
            for (const TagRecord& r : lists.Recorded())
            {
                // Position has already passed this record, as for tags recorded inside a sprite
                // that was copied whole. Skipping it also keeps a sprite's inner End from being
                // taken for the movie's.
                if (r.TagOffset < position)
                    continue;
                // Whatever lies between two records wasn't recorded and is copied as it stands;
                // the record itself is left out unless it is a sprite.
                body.insert(body.end(), source.begin() + position, source.begin() + r.TagOffset);
                if (r.TagType == 39)
                    body.insert(body.end(), source.begin() + r.TagOffset, source.begin() + TagRecordEnd(r));
                position = TagRecordEnd(r);
                // Overwritten for each record that isn't skipped, so after the loop it tells
                // whether the last one was the End tag.
                endTag = r.TagType == 0;
            }
            if (!endTag && position < end)
                body.insert(body.end(), source.begin() + position, source.begin() + end);
            // An End tag is code 0 with length 0: two zero bytes.
            body.push_back(0);
            body.push_back(0);
            std::vector<uint8_t> expected = {'Q', 'V', 'X', source[3]};
            // The body starts behind the 8 bytes of signature, version and length, which the
            // length field counts as well.
            const uint32_t size = uint32_t(body.size() + 8);
            for (int i = 0; i < 4; ++i)
                expected.push_back(uint8_t(size >> (8 * i)));
            expected.insert(expected.end(), body.begin(), body.end());
            EXPECT_EQ(out, expected);
            ++checked;
        }
    }
    // Keeps the test from passing on an empty or mostly skipped corpus.
    EXPECT_GT(checked, 150);
}

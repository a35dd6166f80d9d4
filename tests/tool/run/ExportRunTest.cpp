/*
 * Tests whole conversion runs, mostly by starting the converter on small movies in a temporary
 * directory and comparing its output, its messages and the files it leaves. Expected movies are
 * computed from the source bytes: new signature, a record tag behind the header, corrected length.
 * Other tests load the result back through the project's loader to prove that it still works as a
 * movie. A few call the loading step in process, to see which tags, images and glyph shapes it
 * keeps under given settings.
 */
#include "fonts/QvxFontResource.h"
#include "fonts/QvxTypeface.h"
#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxJpegSystem.h"
#include "loader/loading/QvxFileOpener.h"
#include "loader/loading/QvxLoader.h"
#include "loader/movie/QvxMovieData.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/movie/QvxMovieHeader.h"
#include "loader/states/QvxZlibState.h"
#include "render/shape/QvxShapeBase.h"
#include "tests/support/FileLoader.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"
#include "tests/support/swf/SwfFontWriter.h"
#include "tests/support/swf/SwfShapeWriter.h"
#include "tests/support/swf/SwfWriter.h"
#include "tool/args/ExportSettings.h"
#include "tool/run/ImageCollectState.h"
#include "tool/run/MovieLoadForExport.h"
#include "tool/run/PluginHost.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Adds no terminating zero. Callers append '\0' themselves where a tag holds a string, as the
// frame labels do, while raw byte code is passed as it is.
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An empty sprite of one frame.
SwfTags OneFrame()
{
    SwfTags nested;
    nested.ShowFrame();
    return nested;
}

// An empty DefineShape.
std::vector<uint8_t> ShapeBody(uint16_t id)
{
    SwfWriter w;
    w.U16(id);
    w.Rect(0, 200, 0, 200);
    w.U8(0); // fill styles
    w.U8(0); // line styles
    SwfShapeWriter shape(w);
    shape.Begin(0, 0);
    shape.End();
    return w.Take();
}

// A DefineBitsLossless2 body: a w x h image of opaque grey ARGB pixels.
std::vector<uint8_t> LosslessBody(uint16_t id, uint16_t width, uint16_t h)
{
    std::vector<uint8_t> pixels(size_t(width) * h * 4, 0x80);
    return LosslessArgbBody(id, width, h, pixels);
}

// An ExportAssets body: a 16-bit count, then for each asset its character id and its
// zero-terminated name.
std::vector<uint8_t> ExportAssetsBody(const std::vector<std::pair<uint16_t, std::string>>& assets)
{
    SwfWriter w;
    w.U16(uint16_t(assets.size()));
    for (const auto& asset : assets)
    {
        w.U16(asset.first);
        w.String(asset.second);
    }
    return w.Take();
}

// DoAction with one Stop action.
const std::vector<uint8_t> kStopAction = {0x07, 0x00};

// A movie with no resource the converter writes: two sprites, an exported shape, a
// label, DoAction on the main timeline and in a sprite, three frames.
SwfMovie PlainMovie()
{
    SwfMovie movie;
    // Must match the three ShowFrame calls on the main timeline below; the sprite's two frames do
    // not count towards it.
    movie.frameCount = 3;
    SwfTags spriteTags;
    spriteTags.Add(12, kStopAction);
    spriteTags.ShowFrame();
    spriteTags.ShowFrame();
    movie.tags.AddSprite(1, 2, spriteTags);
    movie.tags.AddSprite(2, 1, OneFrame());
    movie.tags.Add(2, ShapeBody(3));
    movie.tags.Add(56, ExportAssetsBody({{3, "Clip"}}));
    movie.tags.Add(43, Bytes(std::string("intro") + '\0'));
    movie.tags.Add(12, kStopAction);
    movie.tags.ShowFrame();
    movie.tags.Add(43, Bytes(std::string("outro") + '\0'));
    movie.tags.ShowFrame();
    movie.tags.ShowFrame();
    movie.tags.End();
    return movie;
}

// The body start offsets of every DoAction tag of an uncompressed movie, sprites included.
std::vector<uint32_t> DoActionOffsets(const std::vector<uint8_t>& movie)
{
    // Walks the tags of a movie's raw bytes and notes where each DoAction body begins, counted
    // from the start of the file. The input must be built with 'F', as a compressed body cannot be
    // walked.
    std::vector<uint32_t> offsets;
    const uint32_t bits = movie[8] >> 3;
    // The header is 8 bytes, a rectangle of 5 + 4 * bits bits rounded up to whole bytes, then 4
    // bytes for frame rate and frame count. With 15 bits per coordinate the rectangle takes (5 +
    // 60 + 7) / 8 = 9 bytes, so the first tag starts at 8 + 9 + 4 = 21.
    size_t at = 8 + (5 + 4 * bits + 7) / 8 + 4;
    std::vector<size_t> spriteEnds;
    // An End tag does not stop the walk, since a sprite closes with one too and the main timeline
    // goes on behind it. It runs until no whole tag word is left.
    while (at + 2 <= movie.size())
    {
        // The low six bits hold the length and the rest the tag code. A DoAction with two bytes is
        // 12 * 64 + 2 = 0x0302, stored as 02 03. A length of 0x3F means that the real one follows
        // in four bytes, which moves the body from at + 2 to at + 6.
        const uint32_t word = movie[at] | movie[at + 1] << 8;
        uint32_t length = word & 0x3F;
        size_t body = at + 2;
        if (length == 0x3F)
        {
            length = movie[at + 2] | movie[at + 3] << 8 | movie[at + 4] << 16 | uint32_t(movie[at + 5]) << 24;
            body = at + 6;
        }
        const uint32_t code = word >> 6;
        if (code == 12)
            offsets.push_back(uint32_t(body));
        // Enter sprites behind their id and frame count.
        at = code == 39 ? body + 4 : body + length;
    }
    return offsets;
}

// The tag that the converter puts behind the header: ExporterInfo with its header.
std::vector<uint8_t> ExporterInfoTag(const std::string& swfName, const std::vector<uint32_t>& offsets,
                                     uint16_t imageFormat = 13, const std::string& prefix = "")
{
    // The offsets are written as given, counted in the source movie. They are not shifted by the
    // room this tag takes in the output.
    const std::vector<uint8_t> body = ExporterInfoBody(0x036F, 0, imageFormat, prefix, swfName, offsets);
    SwfTags tag;
    tag.Add(1000, body);
    return tag.Data();
}

// What a movie without resources becomes: "QVX", the source's version, the length of the
// output, the rest of the header, ExporterInfo, and the source's tags.
std::vector<uint8_t> ExpectedPlainOutput(const std::vector<uint8_t>& source, const std::string& swfName)
{
    const uint32_t bits = source[8] >> 3;
    const size_t headerEnd = 8 + (5 + 4 * bits + 7) / 8 + 4;
    std::vector<uint8_t> out(source.begin(), source.begin() + long(headerEnd));
    // Replaces just the three signature bytes. The version byte behind them stays the source's.
    out[0] = 'Q';
    out[1] = 'V';
    out[2] = 'X';
    out = Concat(out, ExporterInfoTag(swfName, DoActionOffsets(source)));
    out.insert(out.end(), source.begin() + long(headerEnd), source.end());
    // The length can be filled in only after the tag and the remaining source bytes are in place,
    // because it counts them. It is stored lowest byte first: 300 would become 2C 01 00 00.
    const uint32_t size = uint32_t(out.size());
    for (int i = 0; i < 4; ++i)
        out[4 + i] = uint8_t(size >> (8 * i));
    return out;
}

std::vector<uint8_t> Inflate(const std::vector<uint8_t>& compressed, size_t expectedSize)
{
    // Sixteen spare bytes let a body that is slightly too long unpack, so the caller's comparison
    // shows the difference. A longer one does not fit, uncompress fails, and the empty result
    // fails the comparison as well.
    std::vector<uint8_t> out(expectedSize + 16);
    uLongf size = uLongf(out.size());
    if (uncompress(out.data(), &size, compressed.data(), uLong(compressed.size())) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

// Splits at line breaks and drops them. A break at the very end adds no empty last line, while
// empty lines in between are kept: "a\n\nb" gives three entries.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Loads movies back through the project's loader, as a player of exported movies would.
class LoadBack
{
public:
    LoadBack()
    {
        m_loader = NewFileLoader();
    }
    // The loader is owned here, so tests release the definitions they got from it before this
    // object goes out of scope.
    ~LoadBack() { delete m_loader; }

    // A bound definition (one reference) or null.
    QvxMovieDefinition* Load(const std::string& path, bool imports = false)
    {
        // Imports are left out unless asked for, so a movie can be read back without its libraries
        // being present. The reference returned is the caller's to release.
        return m_loader->LoadMovie(path.c_str(), uint32_t(kQvxLoaderRunNow) | (imports ? 0u : uint32_t(kQvxLoaderNoImports)));
    }

private:
    QvxLoader* m_loader;
};

class ExportRunTest : public KernelTest
{
};
} // namespace

TEST_F(ExportRunTest, MovieWithoutResourcesGivesItsSourceBytesWithExporterInfo)
{
    TempDir dir;
    const SwfMovie movie = PlainMovie();
    const std::vector<uint8_t> source = movie.Build('F');
    ASSERT_TRUE(WriteBytesToFile(dir / "a.swf", source));

    // With -q a successful run is silent on both streams, so these checks also catch stray
    // messages.
    ProgramResult r = RunConverter({"a.swf", "-q"}, dir.Path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const std::vector<uint8_t> written = ReadBytesFromFile(dir / "a.qvx");
    EXPECT_EQ(written, ExpectedPlainOutput(source, "a"));
    // Both DoAction tags, the sprite's included, are listed.
    EXPECT_EQ(DoActionOffsets(source).size(), 2u);
}

TEST_F(ExportRunTest, CompressedTwinGivesTheSameBodyAndCvxInflatesToIt)
{
    TempDir dir;
    const SwfMovie movie = PlainMovie();
    ASSERT_TRUE(movie.WriteFile(dir / "plain.swf", 'F'));
    ASSERT_TRUE(movie.WriteFile(dir / "packed.swf", 'C'));

    ProgramResult r = RunConverter({"*.swf", "-q"}, dir.Path());
    EXPECT_EQ(r.err, "");
    std::vector<uint8_t> plain = ReadBytesFromFile(dir / "plain.qvx");
    std::vector<uint8_t> packed = ReadBytesFromFile(dir / "packed.qvx");
    ASSERT_GT(plain.size(), 20u);
    // Only the SWF name in ExporterInfo differs.
    EXPECT_EQ(plain, ExpectedPlainOutput(movie.Build('F'), "plain"));
    // The source was compressed, but without -c the output is not. That is why the expectation is
    // built from the uncompressed form of the same movie.
    EXPECT_EQ(packed, ExpectedPlainOutput(movie.Build('F'), "packed"));

    r = RunConverter({"plain.swf", "-q", "-c", "-d", "c"}, dir.Path());
    EXPECT_EQ(r.err, "");
    const std::vector<uint8_t> compressed = ReadBytesFromFile(dir / "c/plain.qvx");
    ASSERT_GT(compressed.size(), 8u);
    // Only what follows the first eight bytes is compressed. Bytes 3 to 7, the version and the
    // length, equal those of the plain output, so the length still tells the unpacked size of the
    // whole movie. The zlib stream starts at byte 8.
    EXPECT_EQ(std::string(compressed.begin(), compressed.begin() + 3), "CVX");
    // Version and the uncompressed size stay in the header.
    EXPECT_TRUE(std::equal(compressed.begin() + 3, compressed.begin() + 8, plain.begin() + 3));
    const std::vector<uint8_t> body = Inflate(std::vector<uint8_t>(compressed.begin() + 8, compressed.end()),
                                              plain.size() - 8);
    EXPECT_EQ(body, std::vector<uint8_t>(plain.begin() + 8, plain.end()));
    // No temporary file is left.
    EXPECT_FALSE(fs::exists(dir / "c/plain.qvx###"));
}

TEST_F(ExportRunTest, WrittenMovieReadsBackWithFramesExportsLabelsAndExporterRecord)
{
    TempDir dir;
    const SwfMovie movie = PlainMovie();
    // A compressed source makes the offset check below meaningful: positions in the packed file
    // would differ from those in the unpacked one.
    const std::vector<uint8_t> source = movie.Build('C');
    fs::create_directories(dir / "In");
    ASSERT_TRUE(WriteBytesToFile(dir / "In/Movie.swf", source));
    ProgramResult r = RunConverter({"In/Movie.swf", "-q", "-p", "pre", "-d", "Out", "-c"}, dir.Path());
    ASSERT_EQ(r.err, "");

    LoadBack loader;
    QvxMovieDefinition* definition = loader.Load(dir / "Out/Movie.qvx");
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->FrameCount(), 3u);
    EXPECT_EQ(definition->FramesBound(), 3u);
    // Starts at a value that no frame of this movie has, so the 0 expected for "intro" must have
    // been written by the lookup.
    uint32_t frame = 99;
    EXPECT_TRUE(definition->MovieData()->FrameByLabel("intro", &frame));
    EXPECT_EQ(frame, 0u);
    EXPECT_TRUE(definition->MovieData()->FrameByLabel("outro", &frame));
    EXPECT_EQ(frame, 1u);
    EXPECT_NE(definition->ExportedResourceByName("Clip"), nullptr);
    const VarArerazerInfo* info = definition->ExporterInfoRecord();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->exporterVersion, 0x036F);
    EXPECT_STREQ(info->prefix.ToCStr(), "pre");
    EXPECT_STREQ(info->swfName.ToCStr(), "Movie");
    EXPECT_EQ(info->imageFormat, 13);
    // The offsets count in the uncompressed source.
    const std::vector<uint32_t> expected = DoActionOffsets(movie.Build('F'));
    ASSERT_EQ(info->offsets.Size(), expected.size());
    for (uint32_t i = 0; i < info->offsets.Size(); ++i)
        EXPECT_EQ(info->offsets[i], expected[i]);
    definition->Release();
}

TEST_F(ExportRunTest, ProgressLinesAndTotalsFollowQuietAndProgressOptions)
{
    TempDir dir;
    SwfMovie movie;
    movie.frameCount = 2;
    movie.tags.ShowFrame();
    movie.tags.ShowFrame();
    movie.tags.End();
    fs::create_directories(dir / "In");
    ASSERT_TRUE(movie.WriteFile(dir / "In/a.swf"));
    // A pattern that matches no file makes the program print its banner and nothing else on this
    // stream. Taking the text from such a run keeps it out of the test's expectations.
    const std::string banner = RunConverter({"none*.swf"}, dir.Path()).out;
    ASSERT_FALSE(banner.empty());

    const std::string rest = "Processing 0 images - 100%\n"
                             "Total images written: 0\n"
                             "Saving stripped SWF file as 'In/a.qvx'\n";
    ProgramResult r = RunConverter({"In/a.swf", "-x"}, dir.Path());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, banner + "Loading SWF file: In/a.swf - \n" + rest);

    r = RunConverter({"In/a.swf"}, dir.Path());
    // Each of the two frames reports its share, padded to four characters and then wiped with four
    // backspaces, so the next figure overwrites it: " 50%" after the first and "100%" after the
    // second. With -x the same line carries no figures.
    EXPECT_EQ(r.out, banner + "Loading SWF file: In/a.swf -  50%\b\b\b\b100%\b\b\b\b\n" + rest);

    r = RunConverter({"In/a.swf", "-q"}, dir.Path());
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(fs::exists(dir / "In/a.qvx"));
}

TEST_F(ExportRunTest, GlyphSizeTheTexturePackerCorrectsIsWarnedOnceAndKept)
{
    TempDir dir;
    SwfMovie movie;
    movie.tags.ShowFrame();
    movie.tags.End();
    ASSERT_TRUE(movie.WriteFile(dir / "a.swf"));
    ASSERT_TRUE(movie.WriteFile(dir / "b.swf"));
    // Warnings go to standard error even with -q. The size is corrected while the first movie is
    // handled, and the corrected value must carry over to the second, or the line would appear
    // twice.
    ProgramResult r = RunConverter({"a.swf", "b.swf", "-q", "-fonts", "-fns", "2"}, dir.Path());
    // Later files use the corrected size and are not warned again.
    EXPECT_EQ(r.err, "Warning: Glyph size is corrected to 4\n");
    // The exported movies say that fonts were exported.
    const std::vector<uint8_t> written = ReadBytesFromFile(dir / "b.qvx");
    // The second argument is 0x01 here and 0 for runs without fonts. The record is searched for as
    // a block of bytes, so its place in the file does not matter.
    const std::vector<uint8_t> info = ExporterInfoBody(0x036F, 0x01, 13, "", "b");
    EXPECT_NE(std::search(written.begin(), written.end(), info.begin(), info.end()), written.end());

    // Without -fonts the same size draws no warning, so it is not corrected merely because the
    // option was given.
    r = RunConverter({"a.swf", "-q", "-fns", "2"}, dir.Path());
    EXPECT_EQ(r.err, "");
}

TEST_F(ExportRunTest, InfoMeasuresTheStrippedMovieAndLeavesNoFile)
{
    TempDir dir;
    const SwfMovie movie = PlainMovie();
    ASSERT_TRUE(movie.WriteFile(dir / "a.swf"));
    ProgramResult r = RunConverter({"a.swf", "-q", "-d", "real"}, dir.Path());
    // A real conversion gives the size that the estimate must match to the byte. It goes to a
    // directory of its own so that the later checks for leftover files beside the input stay
    // meaningful.
    const uintmax_t size = fs::file_size(dir / "real/a.qvx");

    r = RunConverter({"a.swf", "-info", "-list", "-x"}, dir.Path());
    EXPECT_EQ(r.err, "");
    char sizeText[32];
    // The report right-aligns the size in nine columns. A size of 245 would be printed behind six
    // blanks.
    std::snprintf(sizeText, sizeof sizeText, "%9ju", size);
    const std::string banner = RunConverter({"none*.swf"}, dir.Path()).out;
    EXPECT_EQ(r.out, banner +
                         "Loading SWF file: a.swf - \n"
                         "Images                    : 0 \n"
                         "Gradient textures         : 0 \n"
                         "Total images : 0 \n"
                         "Estimated total size (bytes)" +
                         std::string(29, ' ') + " :         0\n\nEstimated qvx file size (bytes)" + std::string(26, ' ') +
                         " : " + sizeText +
                         "\n"
                         "\n"
                         "Saving list of generated files as 'a.lst'\n");
    EXPECT_FALSE(fs::exists(dir / "a.qvx"));
    EXPECT_FALSE(fs::exists(dir / "a.qvx$$$"));
    // The measuring file is gone, so the list names nothing.
    EXPECT_EQ(ReadFileText(dir / "a.lst"), "");
}

TEST_F(ExportRunTest, DestinationOptionsPlaceTheStrippedMovieAndTheList)
{
    TempDir dir;
    SwfMovie movie;
    movie.tags.ShowFrame();
    movie.tags.End();
    fs::create_directories(dir / "In");
    ASSERT_TRUE(movie.WriteFile(dir / "In/MyMovie.swf"));
    struct Case
    {
        std::vector<std::string> args;
        std::string movie; // where the stripped movie goes
        std::string list;  // where the list goes
    };
    // With -o the stripped movie moves but the list stays beside the input, whereas -d moves both
    // and -sd adds a directory named after the movie. The case options change the movie's file
    // name and extension but not the directories or the list's name, and lower case wins when both
    // are given.
    const Case cases[] = {
        {{}, "In/MyMovie.qvx", "In/MyMovie.lst"},
        {{"-d", "Out"}, "Out/MyMovie.qvx", "Out/MyMovie.lst"},
        {{"-d", "Out/"}, "Out/MyMovie.qvx", "Out/MyMovie.lst"},
        {{"-d", "Out", "-sd"}, "Out/MyMovie/MyMovie.qvx", "Out/MyMovie/MyMovie.lst"},
        {{"-o", "Stripped"}, "Stripped/MyMovie.qvx", "In/MyMovie.lst"},
        {{"-lwr"}, "In/mymovie.qvx", "In/MyMovie.lst"},
        {{"-upr", "-d", "Up"}, "Up/MYMOVIE.QVX", "Up/MyMovie.lst"},
        {{"-lwr", "-upr", "-d", "Both"}, "Both/mymovie.qvx", "Both/MyMovie.lst"},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> args = {"In/MyMovie.swf", "-q", "-list"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.movie);
        ProgramResult r = RunConverter(args, dir.Path());
        EXPECT_EQ(r.err, "");
        const std::string& movieFile = c.movie;
        EXPECT_TRUE(fs::exists(dir / movieFile));
        // Several cases write the same list file, so expecting exactly one line also shows that a
        // run replaces an earlier list instead of adding to it.
        EXPECT_EQ(ReadFileText(dir / c.list), movieFile + "\n");
        // Some cases share an output path, such as "Out" and "Out/". Removing the movie makes sure
        // that the next case finds a file it wrote itself.
        fs::remove(dir / movieFile);
    }
    // An absolute destination is made from the root.
    const std::string absolute = dir / "abs/deep";
    ProgramResult r = RunConverter({"In/MyMovie.swf", "-q", "-d", absolute}, dir.Path());
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists(absolute + "/MyMovie.qvx"));
}

TEST_F(ExportRunTest, FailedFilesAreReportedAndTheRunGoesOn)
{
    TempDir dir;
    SwfMovie movie;
    movie.tags.ShowFrame();
    movie.tags.End();
    ASSERT_TRUE(movie.WriteFile(dir / "good.swf"));
    SwfMovie exported;
    // This record tag is what earlier exports leave in a movie. Together with the QVX signature it
    // makes done.qvx look like a finished export, which the converter must refuse as input.
    exported.tags.Add(1000, ExporterInfoBody(0x036F, 0, 13, "", "done"));
    exported.tags.ShowFrame();
    exported.tags.End();
    ASSERT_TRUE(WriteBytesToFile(dir / "done.qvx", exported.BuildWithSignature("QVX")));
    dir.WriteFile("junk.swf", "this is no movie");

    // The loader's reason comes first, once, then the run's own line.
    ProgramResult r = RunConverter({"junk.swf", "-q"}, dir.Path());
    EXPECT_EQ(r.err, "Error: QvxLoader read failed - file does not start with a SWF header\n"
                     "Error: Failed to get info about 'junk.swf'\n"
                     "Error: 1 of 1 files failed\n");
    r = RunConverter({"done.qvx", "-q"}, dir.Path());
    EXPECT_EQ(r.err, "Error: 'done.qvx' is already stripped, varareraz requires SWF files\n"
                     "Error: 1 of 1 files failed\n");
    r = RunConverter({"missing.swf", "-q"}, dir.Path());
    EXPECT_EQ(r.err, "Error: QvxLoader failed to open 'missing.swf': No such file or directory\n"
                     "Error: Failed to get info about 'missing.swf'\n"
                     "Error: 1 of 1 files failed\n");

    // In one run the good movie behind the refused ones is still converted, and a movie
    // given twice is converted the same way twice.
    // A movie named like its own stripped movie is not overwritten.
    ASSERT_TRUE(movie.WriteFile(dir / "odd.qvx"));
    r = RunConverter({"./odd.qvx", "-q"}, dir.Path());
    EXPECT_EQ(r.err, "Error: './odd.qvx' would overwrite the input './odd.qvx', skipping\n"
                     "Error: 1 of 1 files failed\n");
    EXPECT_EQ(ReadBytesFromFile(dir / "odd.qvx"), movie.Build('F'));
    fs::remove(dir / "odd.qvx");

    // Removing a file that does not exist is no error for fs::remove, so this line needs no check
    // before it.
    fs::remove(dir / "good.qvx");
    // The pattern takes in good, finished and broken inputs at once. The failures of done.qvx and
    // junk.swf must not keep good.swf from its full output in Out.
    r = RunConverter({"*", "-q", "-d", "Out"}, dir.Path());
    EXPECT_NE(r.err.find("Error: 'done.qvx' is already stripped"), std::string::npos);
    EXPECT_NE(r.err.find("Error: Failed to get info about 'junk.swf'"), std::string::npos);
    EXPECT_EQ(ReadBytesFromFile(dir / "Out/good.qvx"), ExpectedPlainOutput(movie.Build('F'), "good"));
    EXPECT_FALSE(fs::exists(dir / "Out/done.qvx.qvx"));
    EXPECT_FALSE(fs::exists(dir / "Out/junk.qvx"));
}

TEST_F(ExportRunTest, TagListsOfAFailedLoadAreEmptied)
{
    TempDir dir;
    const SwfMovie movie = PlainMovie();
    ASSERT_TRUE(movie.WriteFile(dir / "a.swf"));
    ExportSettings settings;
    settings.quiet = true;
    PluginHost plugin;
    // One object serves all three loads below. That is the point of the test: what the first load
    // recorded must not survive a failed one.
    MovieLoadForExport load(&settings, &plugin, 0);
    QvxMovieDefinition* definition = load.Load((dir / "a.swf").c_str());
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(load.Tags().ActionOffsets().Size(), 2u);
    EXPECT_GT(load.Tags().HeaderEnd(), 8);
    EXPECT_NE(load.ImageRecorder(), nullptr);
    definition->Release();

    // The failed load reports an error. Capturing it keeps that expected message out of the test's
    // own output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(load.Load((dir / "missing.swf").c_str()), nullptr);
    testing::internal::GetCapturedStderr();
    // Offsets left over from the first movie would otherwise be taken for those of a movie that
    // was never read.
    EXPECT_EQ(load.Tags().Recorded().Size(), 0u);
    EXPECT_EQ(load.Tags().ActionOffsets().Size(), 0u);
    EXPECT_EQ(load.Tags().HeaderEnd(), 0);

    // Loading the same file again reports its tags again.
    definition = load.Load((dir / "a.swf").c_str());
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(load.Tags().ActionOffsets().Size(), 2u);
    definition->Release();
}

TEST_F(ExportRunTest, GlyphShapesAreBuiltOnlyForOptionsWhoseOutputsReadThem)
{
    TempDir dir;
    SwfMovie movie;
    movie.tags.Add(48, SampleSwfTestFont().DefineFont2(48));
    movie.tags.ShowFrame();
    movie.tags.End();
    ASSERT_TRUE(movie.WriteFile(dir / "a.swf"));

    struct Case
    {
        const char* name;
        void (*set)(ExportSettings&);
        bool shapes;
    };
    // Each setter changes a fresh settings object, so the cases do not build on one another. The
    // first three leave glyph shapes unread, and the other five each need them on their own.
    const Case cases[] = {
        {"defaults", [](ExportSettings&) {}, false},
        {"-pack -strip_images", [](ExportSettings& s) { s.packImages = s.justStripImages = true; }, false},
        {"-gradients -s", [](ExportSettings& s) { s.exportGradients = s.soundExport = true; }, false},
        {"-fonts", [](ExportSettings& s) { s.exportFonts = true; }, true},
        {"-fc", [](ExportSettings& s) { s.compactFonts = true; }, true},
        {"-strip_font_shapes", [](ExportSettings& s) { s.glyphsStripped = true; }, true},
        {"-fntlst", [](ExportSettings& s) { s.exportFontList = true; }, true},
        {"-det", [](ExportSettings& s) { s.defaultTextReport = true; }, true},
    };
    for (const Case& c : cases)
    {
        ExportSettings settings;
        settings.quiet = true;
        c.set(settings);
        // The prediction is checked first without and then with a plug-in, which always asks for
        // outlines. The load below then shows that the loader really acts on the settings.
        EXPECT_EQ(GlyphOutlinesRead(settings, false), c.shapes) << c.name;
        EXPECT_TRUE(GlyphOutlinesRead(settings, true)) << c.name << ": a plug-in may read them";

        PluginHost plugin;
        MovieLoadForExport load(&settings, &plugin, 0);
        QvxMovieDefinition* definition = load.Load((dir / "a.swf").c_str());
        ASSERT_NE(definition, nullptr) << c.name;
        struct Visitor : QvxResourceVisitor
        {
            void Visit(QvxMovieDefinition*, QvxResource* resource, uint32_t, const char*) override
            {
                // The high byte of the type code tells the kind of resource, so masking with
                // 0xFF00 accepts every font type. The cast below relies on this check.
                if ((resource->TypeCode() & 0xFF00) != kQvxResourceFont)
                    return;
                const QvxTypeface* typeface = static_cast<QvxFontResource*>(resource)->Typeface();
                if (!typeface)
                    return;
                ++fonts;
                glyphs += typeface->GlyphCount();
                for (int32_t glyph = 0; glyph < int32_t(typeface->GlyphCount()); ++glyph)
                {
                    // A shape that is handed out carries a reference for the caller and has to be
                    // released. A glyph without an outline gives null.
                    if (QvxShapeBase* shape = typeface->GlyphShapeAt(glyph))
                    {
                        ++shapes;
                        shape->Release();
                    }
                }
            }
            uint32_t fonts = 0;
            uint32_t glyphs = 0;
            uint32_t shapes = 0;
        } visitor;
        definition->ForEachResource(&visitor, QvxMovieDefinition::kVisitFonts);
        definition->Release();
        // The font and its glyph count must be there in every case. Leaving out the shapes saves
        // the outlines but must not lose the font itself.
        EXPECT_EQ(visitor.fonts, 1u) << c.name;
        EXPECT_GT(visitor.glyphs, 0u) << c.name;
        // The space of the sample font has no outline in any case.
        if (c.shapes)
            EXPECT_GT(visitor.shapes, 0u) << c.name;
        else
            EXPECT_EQ(visitor.shapes, 0u) << c.name;
    }
}

TEST_F(ExportRunTest, ImagesOfferedForPackingAreRecordedWithoutPack)
{
    TempDir dir;
    SwfMovie movie;
    // Tag 36 is DefineBitsLossless2 and tag 56 ExportAssets. The two images differ in id and
    // export name alone, so the "-nopack" ending is what decides whether one is offered.
    movie.tags.Add(36, LosslessBody(1, 4, 4));
    movie.tags.Add(36, LosslessBody(2, 4, 4));
    movie.tags.Add(56, ExportAssetsBody({{1, "Packed"}, {2, "Alone-nopack"}}));
    movie.tags.ShowFrame();
    movie.tags.End();
    ASSERT_TRUE(movie.WriteFile(dir / "a.swf"));

    ExportSettings settings;
    settings.quiet = true;
    PluginHost plugin;
    MovieLoadForExport load(&settings, &plugin, 0);
    QvxMovieDefinition* definition = load.Load((dir / "a.swf").c_str());
    ASSERT_NE(definition, nullptr);
    const ImageCollectState* recorder = load.ImageRecorder();
    ASSERT_NE(recorder, nullptr);

    struct Visitor : QvxResourceVisitor
    {
        void Visit(QvxMovieDefinition*, QvxResource* resource, uint32_t, const char* exportName) override
        {
            // Images without an export name are passed over because the name serves as the key of
            // the map.
            if ((resource->TypeCode() & 0xFF00) == kQvxResourceImage && exportName)
                offered[exportName] = recorder->WasOffered(static_cast<QvxBitmapResource*>(resource)->GetImageInfo());
        }
        const ImageCollectState* recorder = nullptr;
        std::map<std::string, bool> offered;
    } visitor;
    visitor.recorder = recorder;
    definition->ForEachResource(&visitor, QvxMovieDefinition::kVisitBitmaps);
    // The bitmaps stay bitmaps; the one named "-nopack" was not offered.
    EXPECT_EQ(visitor.offered, (std::map<std::string, bool>{{"Packed", true}, {"Alone-nopack", false}}));
    EXPECT_EQ(recorder->OfferedCount(), 1u);
    definition->Release();

    // With -pack the loader's own packing state is used.
    settings.packImages = true;
    definition = load.Load((dir / "a.swf").c_str());
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(load.ImageRecorder(), nullptr);
    definition->Release();
}

TEST_F(ExportRunTest, ByteCodeFilesGoBesideTheOutputsUnderTheInputsFileName)
{
    TempDir dir;
    SwfMovie movie;
    movie.version = 9;
    // A DoABC body is a 32-bit flags word, a zero-terminated name and then the byte code. Only the
    // byte code may end up in the .abc file.
    SwfWriter first;
    first.U32(1);
    first.String("frame1");
    first.Bytes(Bytes("ABC-ONE"));
    SwfWriter second;
    second.U32(0);
    second.String("");
    second.Bytes(Bytes("ABC-TWO"));
    SwfWriter unsafe;
    unsafe.U32(0);
    unsafe.String("../escape");
    unsafe.Bytes(Bytes("ABC-THREE"));
    movie.tags.Add(82, first.Take());
    movie.tags.Add(82, second.Take());
    movie.tags.Add(82, unsafe.Take());
    movie.tags.ShowFrame();
    movie.tags.End();
    fs::create_directories(dir / "In");
    ASSERT_TRUE(movie.WriteFile(dir / "In/movie.swf"));

    // The number in a file name is the tag's place counted from zero, with named tags counted as
    // well. The first tag uses its name, so the unnamed second one becomes _1 and the third, whose
    // name is refused, becomes _2.
    ProgramResult r = RunConverter({"In/movie.swf", "-as3", "-q"}, dir.Path());
    EXPECT_EQ(ReadFileText(dir / "In/movie.swf_frame1.abc"), "ABC-ONE");
    EXPECT_EQ(ReadFileText(dir / "In/movie.swf_1.abc"), "ABC-TWO");
    // A name that would leave the directory gives the numbered name, with a warning.
    EXPECT_EQ(ReadFileText(dir / "In/movie.swf_2.abc"), "ABC-THREE");
    EXPECT_FALSE(fs::exists(dir / "escape.abc"));
    EXPECT_NE(r.err.find("Warning: The byte-code name '../escape'"), std::string::npos);

    r = RunConverter({"In/movie.swf", "-as3", "-d", "Out", "-q"}, dir.Path());
    EXPECT_EQ(ReadFileText(dir / "Out/movie.swf_frame1.abc"), "ABC-ONE");
    // The list names every file the run wrote for the movie, the byte-code files too.
    r = RunConverter({"In/movie.swf", "-as3", "-list", "-q"}, dir.Path());
    EXPECT_EQ(ReadFileText(dir / "In/movie.lst"),
              "In/movie.qvx\nIn/movie.swf_frame1.abc\nIn/movie.swf_1.abc\nIn/movie.swf_2.abc\n");
}

TEST_F(ExportRunTest, PluginFollowsTheRunAndItsRewrittenImportsReadBackWithEveryAsset)
{
    TempDir dir;
    // The library exports two shapes.
    SwfMovie library;
    library.tags.Add(2, ShapeBody(1));
    library.tags.Add(2, ShapeBody(2));
    library.tags.Add(56, ExportAssetsBody({{1, "First"}, {2, "Second"}}));
    library.tags.ShowFrame();
    library.tags.End();
    ASSERT_TRUE(library.WriteFile(dir / "lib.swf"));

    // The main movie imports both through ImportAssets2 and once more through
    // ImportAssets, and has an edit text with a font class and an initial text.
    SwfMovie main;
    SwfWriter import2;
    import2.String("lib.swf");
    // ImportAssets2 has two extra bytes between the URL and the count, here 1 and 0. ImportAssets
    // goes straight on to the count, so a rewrite has to treat the two tags differently to keep
    // their assets.
    import2.U8(1);
    import2.U8(0);
    import2.U16(2);
    import2.U16(10);
    import2.String("First");
    import2.U16(11);
    import2.String("Second");
    SwfWriter import1;
    import1.String("lib.swf");
    import1.U16(1);
    import1.U16(12);
    import1.String("Second");
    SwfWriter edit;
    edit.U16(20);
    edit.Rect(0, 2000, 0, 400);
    edit.U8(0x80);       // HasText
    edit.U8(0x80);       // HasFontClass
    edit.String("Arial"); // font class
    edit.U16(240);       // height
    edit.String("title");
    edit.String("Old text");
    // The body is kept in a variable because the expected rewritten tag is derived from it at the
    // end of the test.
    const std::vector<uint8_t> editBody = edit.Take();
    main.tags.Add(71, import2.Take());
    main.tags.Add(57, import1.Take());
    main.tags.Add(37, editBody);
    main.tags.ShowFrame();
    main.tags.End();
    ASSERT_TRUE(main.WriteFile(dir / "main.swf"));

    ProgramResult r = RunConverter({"lib.swf", "main.swf", "-q", "-dll", VARARERAZ_TEST_PLUGIN, "name=lib.swf>lib.qvx",
                                    "text=title>New"},
                                   dir.Path());
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = Lines(r.out);
    // The order is part of the contract: options are handed over before Begin, files follow the
    // command line, and EndRun comes before Release. The name is translated once for each import
    // tag, hence twice, and the text after that because its tag follows them in the movie.
    const std::vector<std::string> expected = {
        "plugin: Create VarAreraz_Plugin 1",
        "plugin: HandleOption name=lib.swf>lib.qvx -> accepted",
        "plugin: HandleOption text=title>New -> accepted",
        "plugin: Begin -> go",
        "plugin: BeginFile lib.swf",
        "plugin: EndFile",
        "plugin: BeginFile main.swf",
        "plugin: TranslateName 1 lib.swf (null)",
        "\"lib.swf\" -> \"lib.qvx\"",
        "plugin: TranslateName 1 lib.swf (null)",
        "\"lib.swf\" -> \"lib.qvx\"",
        "plugin: TranslateText title Old text",
        "plugin: EndFile",
        "plugin: EndRun",
        "plugin: Release",
    };
    EXPECT_EQ(lines, expected);

    // The imports name the exported library and keep every asset: the movie finds both
    // imported shapes in lib.qvx.
    LoadBack loader;
    // Imports are switched on for this load, so it succeeds in full only if the rewritten URL
    // leads to the exported library beside the movie.
    QvxMovieDefinition* definition = loader.Load(dir / "main.qvx", true);
    ASSERT_NE(definition, nullptr);
    for (uint32_t id : {10u, 11u, 12u})
    {
        SCOPED_TRACE(id);
        QvxResource* character = nullptr;
        QvxMovieDefinition* owner = nullptr;
        ASSERT_TRUE(definition->LookupCharacter(id, &character, &owner));
        // An owner other than the main movie proves that the character came through the import.
        // The address of that owner must end in "lib.qvx", which is seven characters long.
        EXPECT_NE(owner, definition);
        EXPECT_EQ(std::string(owner->SourceUrl()).substr(std::string(owner->SourceUrl()).size() - 7), "lib.qvx");
        // The lookup hands out a reference to both the character and its owner, so each is
        // released before the main definition is.
        character->Release();
        owner->Release();
    }
    definition->Release();

    // The edit text keeps its font class and takes the new text.
    const std::vector<uint8_t> written = ReadBytesFromFile(dir / "main.qvx");
    // The last nine bytes are "Old text" and its terminating zero. Everything before them, the
    // font class included, has to come through unchanged.
    std::vector<uint8_t> expectedEdit(editBody.begin(), editBody.end() - 9);
    expectedEdit = Concat(expectedEdit, Bytes(std::string("New") + '\0'));
    SwfTags editTag;
    // Building the whole tag puts the new, shorter length into its header, so the search also
    // proves that the converter corrected the length and not just the text.
    editTag.Add(37, expectedEdit);
    EXPECT_NE(std::search(written.begin(), written.end(), editTag.Data().begin(), editTag.Data().end()),
              written.end());
}

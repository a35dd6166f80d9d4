// The converter program and the files around it: inputs are never overwritten, links in
// the output directory are not followed, only regular files are read, the exported movie
// names only files that were written, and a refused movie says why.

#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"
#include "tests/support/swf/SwfWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// A DefineBitsLossless2 body: a w x h picture of opaque pixels.
std::vector<uint8_t> LosslessBody(uint16_t id, uint16_t width, uint16_t height)
{
    std::vector<uint8_t> argb;
    for (uint32_t i = 0; i < uint32_t(width) * height; ++i)
    {
        argb.push_back(0xFF);
        argb.push_back(uint8_t(i * 40));
        argb.push_back(uint8_t(i * 7));
        argb.push_back(uint8_t(i));
    }
    return LosslessArgbBody(id, width, height, argb);
}

// A DefineSound body: 16-bit mono uncompressed samples at 22050 Hz.
std::vector<uint8_t> SoundBody(uint16_t id)
{
    std::vector<uint8_t> pcm(200);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = uint8_t(i * 7);
    SwfWriter w;
    w.U16(id);
    w.Bits(3, 4);
    w.Bits(2, 2);
    w.Bits(1, 1);
    w.Bits(0, 1);
    w.U32(uint32_t(pcm.size() / 2));
    w.Bytes(pcm);
    return w.Take();
}

// One bitmap (id 1) and one sound (id 2), both exported under `name`; a dynamic text
// field gives -det something to list.
SwfMovie MovieWithAssets(const std::string& name)
{
    SwfMovie movie;
    movie.tags.Add(36, LosslessBody(1, 4, 4));
    movie.tags.Add(14, SoundBody(2));
    SwfWriter both;
    both.U16(2);
    both.U16(1);
    both.String(name);
    both.U16(2);
    both.String(name);
    movie.tags.Add(56, both.Take());
    movie.tags.ShowFrame();
    movie.tags.End();
    return movie;
}

std::vector<std::string> FilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    if (fs::is_directory(dir))
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}
} // namespace

// Every way of naming an input as an output is caught by the file's identity, not the
// text of its path: the input keeps its bytes and the run says which output it refused.
TEST(ConverterSafetyProgramTest, OutputThatNamesAnInputInAnySpellingIsRefused)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> args;
        const char* input; // the file that must keep its bytes
    };
    const Case cases[] = {
        {"a sound exported under the movie's own name with -s swf", {"movie.swf", "-q", "-s", "swf"}, "movie.swf"},
        {"a bitmap exported under the name of the input pic.tga", {"pic.tga", "-q"}, "pic.tga"},
        {"-list meeting an input movie.lst", {"movie.swf", "movie.lst", "-q", "-list"}, "movie.lst"},
        {"-det meeting an input movie.det", {"movie.swf", "movie.det", "-q", "-det"}, "movie.det"},
        {"-d with the absolute working directory", {"movie.qvx", "-q", "-d", "<pwd>"}, "movie.qvx"},
        {"-d sub/..", {"movie.qvx", "-q", "-d", "sub/.."}, "movie.qvx"},
        {"-d ../samedir", {"movie.qvx", "-q", "-d", "../<name>"}, "movie.qvx"},
        {"-d through a linked directory", {"movie.qvx", "-q", "-d", "alias"}, "movie.qvx"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(MovieWithAssets("movie").WriteFile(dir / "movie.swf"));
        ASSERT_TRUE(MovieWithAssets("pic").WriteFile(dir / "pic.tga"));
        ASSERT_TRUE(MovieWithAssets("movie").WriteFile(dir / "movie.qvx"));
        dir.WriteFile("movie.lst", "list input");
        dir.WriteFile("movie.det", "det input");
        fs::create_directory(dir / "sub");
        fs::create_directory_symlink(dir.Path(), dir / "alias");
        const std::string before = ReadFileText(dir / c.input);

        std::vector<std::string> args = c.args;
        for (std::string& arg : args)
        {
            if (arg == "<pwd>")
                arg = dir.Path();
            else if (arg == "../<name>")
                arg = "../" + fs::path(dir.Path()).filename().string();
        }
        ProgramResult r = RunProgram(VARARERAZ_PROGRAM, args, dir.Path());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(ReadFileText(dir / c.input), before);
        EXPECT_NE(r.err.find("would overwrite the input '" + std::string(c.input) + "'"), std::string::npos) << r.err;
    }
}

// A link planted in the output directory is replaced by the written file, never followed:
// the file it points at, outside the directory, keeps its bytes.
TEST(ConverterSafetyProgramTest, LinkPlantedAtAnOutputPathIsNotFollowed)
{
    TempDir dir;
    ASSERT_TRUE(MovieWithAssets("Logo").WriteFile(dir / "movie.swf"));
    dir.WriteFile("secret.txt", "keep me");
    fs::create_directory(dir / "out");
    for (const char* name : {"movie.qvx", "Logo.tga", "Logo.wav", "movie.lst"})
        fs::create_symlink(dir / "secret.txt", dir / (std::string("out/") + name));

    ProgramResult r = RunConverter({"movie.swf", "-q", "-d", "out", "-s", "wav", "-list"}, dir.Path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFileText(dir / "secret.txt"), "keep me");
    for (const char* name : {"movie.qvx", "Logo.tga", "Logo.wav", "movie.lst"})
    {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / (std::string("out/") + name))));
    }
    // No temporary is left behind.
    EXPECT_EQ(FilesIn(dir / "out"), (std::vector<std::string>{"Logo.tga", "Logo.wav", "movie.lst", "movie.qvx"}));
}

// A FIFO would block the run forever and a directory is no movie: both are refused with
// a message, as is a FIFO met among the -share_images candidates, and the run goes on.
TEST(ConverterSafetyProgramTest, OnlyRegularFilesAreRead)
{
    TempDir dir;
    ASSERT_TRUE(MovieWithAssets("Logo").WriteFile(dir / "good.swf"));
    fs::create_directory(dir / "folder.swf");
    fs::create_directory(dir / "out");
    ASSERT_EQ(RunProgram("/usr/bin/mkfifo", {dir / "pipe.swf", dir / "out/other.tga"}).exitCode, 0);

    ProgramResult r =
        RunConverter({"pipe.swf", "folder.swf", "good.swf", "-q", "-d", "out", "-share_images"}, dir.Path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "Error: 'pipe.swf' is not a regular file, skipping\n"
                     "Error: 'folder.swf' is a directory, skipping\n"
                     "Error: 2 of 3 files failed\n");
    EXPECT_TRUE(fs::is_regular_file(dir / "out/good.qvx"));
    EXPECT_TRUE(fs::is_regular_file(dir / "out/Logo.tga"));
}

// When an image cannot be written the exported movie keeps the bitmap's own tag rather
// than name a file that is not there.
TEST(ConverterSafetyProgramTest, FailedImageWriteKeepsTheSourceBitmapTag)
{
    TempDir dir;
    const SwfMovie movie = MovieWithAssets("Logo");
    ASSERT_TRUE(movie.WriteFile(dir / "movie.swf"));
    // A directory where the image goes: the file cannot take its place.
    fs::create_directories(dir / "out/Logo.tga/inside");

    ProgramResult r = RunConverter({"movie.swf", "-q", "-d", "out"}, dir.Path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("Logo.tga"), std::string::npos) << r.err;
    const std::string qvx = ReadFileText(dir / "out/movie.qvx");
    ASSERT_FALSE(qvx.empty());
    const std::vector<uint8_t> body = LosslessBody(1, 4, 4);
    EXPECT_NE(qvx.find(std::string(body.begin(), body.end())), std::string::npos);
    EXPECT_EQ(qvx.find("Logo.tga"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(dir / "out/Logo.tga/inside"));
}

// A lossless bitmap of an unknown format has no pixel data: it is no image (a warning),
// not a blank picture of the size it declares written out as a file.
TEST(ConverterSafetyProgramTest, LosslessBitmapOfUnknownFormatWritesNoImage)
{
    TempDir dir;
    SwfMovie movie;
    SwfWriter w;
    w.U16(1);
    w.U8(7); // no such format
    w.U16(300);
    w.U16(200);
    movie.tags.Add(20, w.Take());
    movie.tags.ShowFrame();
    movie.tags.End();
    ASSERT_TRUE(movie.WriteFile(dir / "tiny.swf"));

    ProgramResult r = RunConverter({"tiny.swf", "-q", "-d", "out"}, dir.Path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("Warning: bitmap 1 has an unknown format 7 - image not loaded\n"), std::string::npos) << r.err;
    EXPECT_EQ(FilesIn(dir / "out"), (std::vector<std::string>{"tiny.qvx"}));
}

// A refused movie says why, in the loader's words, once, before the run's own line.
TEST(ConverterSafetyProgramTest, RefusedMovieSaysWhyOnce)
{
    struct Case
    {
        const char* file;
        std::string bytes;
        std::string reason;
    };
    const Case cases[] = {
        {"empty.swf", "", "Error: QvxLoader read failed - file does not start with a SWF header\n"},
        {"text.swf", "hello, world\n", "Error: QvxLoader read failed - file does not start with a SWF header\n"},
        {"lzma.swf", std::string("ZWS\x0d\x10\x00\x00\x00", 8) + "abcdefgh",
         "Error: QvxLoader read failed - LZMA-compressed SWF files (ZWS) are not supported\n"},
        {"damaged.swf", std::string("CWS\x09\x40\x00\x00\x00\x78\x9c\xff\xff\xff\xff\xff\xff", 16),
         "Warning: QvxLoader - the data ends at offset 13, before the end of the tag stream at 64\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        TempDir dir;
        dir.WriteFile(c.file, c.bytes);
        ProgramResult r = RunConverter({c.file, "-q"}, dir.Path());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err.rfind(c.reason, 0), 0u) << r.err;
        EXPECT_EQ(Count(r.err, c.reason), 1u) << r.err;
    }

    // A cut movie: its header's length and frame count promise more than it holds.
    TempDir dir;
    const std::vector<uint8_t> whole = MovieWithAssets("Logo").Build('F');
    ASSERT_TRUE(WriteBytesToFile(dir / "cut.swf", std::vector<uint8_t>(whole.begin(), whole.begin() + 30)));
    ProgramResult r = RunConverter({"cut.swf", "-q"}, dir.Path());
    EXPECT_EQ(Count(r.err, "Warning: QvxLoader - the file ends at offset 30, before the end of its tag stream"), 1u)
        << r.err;
}

// Names taken from the movie or the file system reach the terminal with their control
// characters escaped, on standard output as on standard error.
TEST(ConverterSafetyProgramTest, ControlCharactersOfMovieNamesArePrintedEscaped)
{
    TempDir dir;
    ASSERT_TRUE(MovieWithAssets("\x1b]0;pwned\x07/x").WriteFile(dir / "movie.swf"));
    ProgramResult r = RunConverter({"movie.swf", "-q", "-d", "out"}, dir.Path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("'\\x1B]0;pwned\\x07/x'"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.err.find('\x07'), std::string::npos);

    ASSERT_TRUE(MovieWithAssets("Logo").WriteFile(dir / "e\x1b[2J.swf"));
    r = RunConverter({"e\x1b[2J.swf", "-list", "-fstree"}, dir.Path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Loading SWF file: e\\x1B[2J.swf - "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Saving stripped SWF file as 'e\\x1B[2J.qvx'"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

// Two outputs of one run never share a name unseen: the later resource file takes its
// id-based name with a warning, and the exported movie names the file it got.
TEST(ConverterSafetyProgramTest, OutputsOfOneRunDoNotReplaceEachOther)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> files; // in out/
        std::string warning;
        std::string named; // a file name the exported movie holds
    };
    const Case cases[] = {
        {"two bitmaps with one export name",
         {"twins.swf", "-q", "-d", "out"},
         {"Logo.tga", "twins.qvx", "twins_I2.tga"},
         "Warning: 'out/Logo.tga' is another output of this run; image is saved as 'twins_I2.tga'.",
         "twins_I2.tga"},
        {"a sound meeting the exported movie with -s qvx",
         {"movie.swf", "-q", "-d", "out", "-s", "qvx"},
         {"movie.qvx", "movie.tga", "movie_S2.qvx"},
         "Warning: 'movie.qvx' is another output of this run; sound is saved as 'movie_S2.qvx'.",
         "movie_S2.qvx"},
        {"a sound meeting the file list with -s lst",
         {"movie.swf", "-q", "-d", "out", "-s", "lst", "-list"},
         {"movie.lst", "movie.qvx", "movie.tga", "movie_S2.lst"},
         "Warning: 'movie.lst' is another output of this run; sound is saved as 'movie_S2.lst'.",
         "movie_S2.lst"},
        {"two movies giving the same names in one directory",
         {"movie.swf", "other.swf", "-q", "-d", "out"},
         {"movie.qvx", "movie.tga", "other.qvx", "other_I1.tga"},
         "Warning: 'out/movie.tga' is another output of this run; image is saved as 'other_I1.tga'.",
         "other_I1.tga"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(MovieWithAssets("movie").WriteFile(dir / "movie.swf"));
        ASSERT_TRUE(MovieWithAssets("movie").WriteFile(dir / "other.swf"));
        SwfMovie twins;
        twins.tags.Add(36, LosslessBody(1, 4, 4));
        twins.tags.Add(36, LosslessBody(2, 2, 2));
        SwfWriter both;
        both.U16(2);
        both.U16(1);
        both.String("Logo");
        both.U16(2);
        both.String("Logo");
        twins.tags.Add(56, both.Take());
        twins.tags.ShowFrame();
        twins.tags.End();
        ASSERT_TRUE(twins.WriteFile(dir / "twins.swf"));

        ProgramResult r = RunConverter(c.args, dir.Path());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(FilesIn(dir / "out"), c.files);
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        const std::string qvxName = c.args[0].substr(0, c.args[0].size() - 4) + ".qvx";
        const std::string lastQvx = c.args[1].size() > 4 && c.args[1].substr(c.args[1].size() - 4) == ".swf"
                                        ? c.args[1].substr(0, c.args[1].size() - 4) + ".qvx"
                                        : qvxName;
        EXPECT_NE(ReadFileText(dir / ("out/" + lastQvx)).find(c.named), std::string::npos);
        // The exported movie is a movie, not a sound.
        EXPECT_EQ(ReadFileText(dir / ("out/" + qvxName)).substr(0, 3), "QVX");
    }
}

namespace
{
void PngChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data)
{
    const uint32_t size = uint32_t(data.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        png.push_back(uint8_t(size >> shift));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    const uint32_t crc = uint32_t(crc32(0, typed.data(), uInt(typed.size())));
    for (int shift = 24; shift >= 0; shift -= 8)
        png.push_back(uint8_t(crc >> shift));
}

// An RGB PNG file of width x height black pixels.
std::vector<uint8_t> BlackPng(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(uint8_t(v >> shift));
    header.insert(header.end(), {8, 2, 0, 0, 0});
    PngChunk(png, "IHDR", header);
    const std::vector<uint8_t> rows(size_t(height) * (1 + size_t(width) * 3), 0);
    std::vector<uint8_t> packed(compressBound(uLong(rows.size())));
    uLongf size = uLongf(packed.size());
    compress2(packed.data(), &size, rows.data(), uLong(rows.size()), 9);
    packed.resize(size);
    PngChunk(png, "IDAT", packed);
    PngChunk(png, "IEND", {});
    return png;
}
} // namespace

// The exported movie's image tags hold 16-bit sizes: a wider or taller picture keeps its
// bitmap tag with a warning instead of being named with a wrapped size.
TEST(ConverterSafetyProgramTest, ImageLargerThanTheExportTagsCanDescribeKeepsItsTag)
{
    TempDir dir;
    for (const auto& size : {std::pair<uint32_t, uint32_t>{65536, 1}, {1, 65536}})
    {
        SCOPED_TRACE(size.first);
        SwfMovie movie;
        SwfWriter body;
        body.U16(1);
        body.Bytes(BlackPng(size.first, size.second));
        const std::vector<uint8_t> bitmap = body.Take();
        movie.tags.Add(21, bitmap);
        movie.tags.ShowFrame();
        movie.tags.End();
        ASSERT_TRUE(movie.WriteFile(dir / "wide.swf"));
        fs::remove_all(dir / "out");

        ProgramResult r = RunConverter({"wide.swf", "-q", "-d", "out"}, dir.Path());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.err.find("Warning: Image I1 is " + std::to_string(size.first) + " x " + std::to_string(size.second) +
                             " pixels, larger than an exported image can be; its bitmap tag is kept."),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(FilesIn(dir / "out"), (std::vector<std::string>{"wide.qvx"}));
        EXPECT_NE(ReadFileText(dir / "out/wide.qvx").find(std::string(bitmap.begin(), bitmap.end())), std::string::npos);
    }
}

// Such a picture is refused by the size its header declares: its pixels are not decoded,
// so damage in them goes unseen and the size refusal is what is printed. With -pack the
// picture is decoded as before (a packed page is made for it), and the damage shows.
TEST(ConverterSafetyProgramTest, DamagedPixelsOfAnImageTooLargeToExportGetTheSizeRefusal)
{
    TempDir dir;
    std::vector<uint8_t> png = BlackPng(70000, 2);
    png[png.size() - 20] ^= 0x55; // inside the pixel data, whose checksum no longer holds
    SwfMovie movie;
    SwfWriter body;
    body.U16(1);
    body.Bytes(png);
    const std::vector<uint8_t> bitmap = body.Take();
    movie.tags.Add(21, bitmap);
    movie.tags.ShowFrame();
    movie.tags.End();
    ASSERT_TRUE(movie.WriteFile(dir / "damaged.swf"));
    const std::string tag(bitmap.begin(), bitmap.end());

    ProgramResult r = RunConverter({"damaged.swf", "-q", "-d", "out"}, dir.Path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("Warning: Image I1 is 70000 x 2 pixels, larger than an exported image can be; its bitmap tag "
                         "is kept."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("has no pixels"), std::string::npos) << r.err;
    EXPECT_EQ(FilesIn(dir / "out"), (std::vector<std::string>{"damaged.qvx"}));
    EXPECT_NE(ReadFileText(dir / "out/damaged.qvx").find(tag), std::string::npos);

    ProgramResult packed = RunConverter({"damaged.swf", "-q", "-pack", "-d", "packed"}, dir.Path());
    EXPECT_EQ(packed.exitCode, 0);
    EXPECT_NE(packed.err.find("Warning: Image I1 has no pixels and is not exported."), std::string::npos) << packed.err;
    EXPECT_EQ(packed.err.find("larger than an exported image"), std::string::npos) << packed.err;
}

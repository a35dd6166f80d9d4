// The converter program writing images and sounds of generated movies, option by option.

#include "kernel/file/VOsFile.h"
#include "loader/image/QvxImage.h"
#include "tests/support/Corpus.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"
#include "tests/support/swf/SwfWriter.h"
#include "tests/tool/ImageExportTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// A DefineBitsLossless2 body: a w x h picture whose pixels follow `seed`.
std::vector<uint8_t> LosslessBody(uint16_t id, uint16_t width, uint16_t height, uint8_t seed)
{
    std::vector<uint8_t> argb;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            argb.push_back(0xFF);
            argb.push_back(uint8_t(seed + x * 40));
            argb.push_back(uint8_t(seed + y * 50));
            argb.push_back(uint8_t(seed * 3 + x + y));
        }
    return LosslessArgbBody(id, width, height, argb);
}

std::vector<uint8_t> ExportAssetsBody(uint16_t id, const std::string& name)
{
    SwfWriter w;
    w.U16(1);
    w.U16(id);
    w.String(name);
    return w.Take();
}

// Bitmaps 1 and 2 hold the same picture; bitmap 3 another, exported as "Logo". The main
// timeline streams 2 x 101 bytes of 8-bit samples.
SwfMovie TestMovie()
{
    SwfMovie movie;
    movie.frameCount = 2;
    movie.tags.Add(36, LosslessBody(1, 4, 4, 10));
    movie.tags.Add(36, LosslessBody(2, 4, 4, 10));
    movie.tags.Add(36, LosslessBody(3, 6, 3, 99));
    movie.tags.Add(56, ExportAssetsBody(3, "Logo"));
    movie.tags.Add(45, PcmStreamHeadBody());
    for (int frame = 0; frame < 2; ++frame)
    {
        std::vector<uint8_t> block(101);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = uint8_t(128 + frame * 20 + i);
        movie.tags.Add(19, block);
        movie.tags.ShowFrame();
    }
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

std::string Joined(const std::vector<std::string>& args)
{
    std::string text;
    for (const std::string& arg : args)
        text += (text.empty() ? "" : " ") + arg;
    return text;
}

class ExportStagesProgramTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        ASSERT_TRUE(TestMovie().WriteFile(m_dir / "movie.swf"));
    }

    ProgramResult Run(std::vector<std::string> args)
    {
        fs::remove_all(m_dir / "out");
        args.insert(args.begin(), {"movie.swf", "-d", "out", "-x"});
        return RunConverter(args, m_dir.Path());
    }

    QvxImage* ReadTga(const std::string& relative)
    {
        VOsFile* file = new VOsFile((m_dir / relative).c_str(), kFileOpenRead | kFileOpenBuffered);
        QvxImage* image = file->IsOpen() ? QvxImage::ReadTga(file, 0) : nullptr;
        file->Release();
        return image;
    }

    TempDir m_dir;
};
} // namespace

// What each option makes of the movie's images and sounds: the files written, and a text
// the run prints.
TEST_F(ExportStagesProgramTest, OptionsDecideTheFilesWritten)
{
    const std::vector<std::string> all = {"Logo.tga", "movie.qvx", "movie_I1.tga", "movie_I2.tga"};
    struct Case
    {
        std::vector<std::string> args;
        std::vector<std::string> files;
        std::string printed;
    } cases[] = {
        {{}, all, "Total images written: 3\n"},
        {{"-ne"}, {"movie.qvx", "movie_I1.tga", "movie_I2.tga", "movie_I3.tga"}, ""},
        {{"-p", "pre"}, {"Logo.tga", "movie.qvx", "pre_I1.tga", "pre_I2.tga"}, ""},
        {{"-lwr"}, {"logo.tga", "movie.qvx", "movie_i1.tga", "movie_i2.tga"}, ""},
        {{"-upr"}, {"LOGO.TGA", "MOVIE.QVX", "MOVIE_I1.TGA", "MOVIE_I2.TGA"}, ""},
        {{"-i", "dds"}, {"Logo.dds", "movie.qvx", "movie_I1.dds", "movie_I2.dds"}, ""},
        {{"-strip_images"}, {"movie.qvx"}, "Total images written: 0\n"},
        {{"-share_images"}, {"Logo.tga", "movie.qvx", "movie_I1.tga"}, "Total images shared: 1\n"},
        {{"-pack"}, {"movie.qvx", "movie_F0.tga"}, "Total images written: 1\n"},
        {{"-info"}, {}, "estimated size (bytes) :        64\n"},
        {{"-list"}, {"Logo.tga", "movie.lst", "movie.qvx", "movie_I1.tga", "movie_I2.tga"}, ""},
        {{"-s", "wav"}, {"Logo.tga", "movie.qvx", "movie_I1.tga", "movie_I2.tga", "movie_S10001_streamsound.wav"},
         "Total stream sounds written: 1\n"},
        {{"-s", "mp3"}, {"Logo.tga", "movie.qvx", "movie_I1.tga", "movie_I2.tga", "movie_S10001_streamsound.mp3"}, ""},
        {{"-s", "wav", "-info"}, {}, "  movie_S10001_streamsound.wav"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Joined(c.args));
        ProgramResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(FilesIn(m_dir / "out"), c.files) << r.out << r.err;
        EXPECT_NE(r.out.find(c.printed), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
    }
}

// The exported movie names the files that were written, and the WAV file holds the
// stream's samples made unsigned, the pad byte counted; -s mp3 writes the same WAV
// content under ".mp3".
TEST_F(ExportStagesProgramTest, ExportedMovieNamesTheWrittenFiles)
{
    for (const char* extension : {"wav", "mp3"})
    {
        SCOPED_TRACE(extension);
        ProgramResult r = Run({"-s", extension, "-list"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string qvx = ReadFileText(m_dir / "out/movie.qvx");
        const std::string wavName = std::string("movie_S10001_streamsound.") + extension;
        for (const std::string& name : {std::string("Logo.tga"), std::string("movie_I1.tga"), wavName})
            EXPECT_NE(qvx.find(name), std::string::npos) << name;
        const std::string wav = ReadFileText(m_dir / ("out/" + wavName));
        ASSERT_EQ(wav.size(), 44u + 202u);
        EXPECT_EQ(wav.compare(0, 4, "RIFF"), 0);
        for (size_t i = 0; i < 202; ++i)
        {
            const uint8_t expected = uint8_t(128 + (i / 101) * 20 + i % 101);
            ASSERT_EQ(uint8_t(wav[44 + i]), expected) << i;
        }
        // The list names every file written, the movie last.
        const std::string list = ReadFileText(m_dir / "out/movie.lst");
        EXPECT_EQ(list, "out/movie_I1.tga\nout/movie_I2.tga\nout/Logo.tga\nout/" + wavName + "\nout/movie.qvx\n");
    }
}

// Pixels reach the files as the movie holds them; -rescale resizes them; -replace_images
// takes a substitute of the same size from -id by the export name.
TEST_F(ExportStagesProgramTest, PixelsRescaleAndSubstitution)
{
    ASSERT_EQ(Run({}).exitCode, 0);
    QvxImage* logo = ReadTga("out/Logo.tga");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->GetWidth(), 6u);
    EXPECT_EQ(logo->GetHeight(), 3u);
    ASSERT_EQ(logo->GetFormat(), uint32_t(Image_RGBA));
    // Pixel (x, y) of picture 99: R = 99 + 40x, G = 99 + 50y, B = 297 + x + y.
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 6; ++x)
        {
            const uint8_t* p = logo->Row(y) + x * 4;
            EXPECT_EQ(p[0], uint8_t(99 + x * 40));
            EXPECT_EQ(p[1], uint8_t(99 + y * 50));
            EXPECT_EQ(p[2], uint8_t(297 + x + y));
            EXPECT_EQ(p[3], 0xFF);
        }

    ASSERT_EQ(Run({"-rescale", "hi"}).exitCode, 0);
    QvxImage* scaled = ReadTga("out/Logo.tga");
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->GetWidth(), 8u);
    EXPECT_EQ(scaled->GetHeight(), 4u);
    scaled->Release();

    // A substitute of the movie's size, as PNG.
    fs::create_directories(m_dir / "subst");
    QvxImage* substitute = QvxImage::Create(Image_RGBA, 6, 3);
    for (uint32_t y = 0; y < 3; ++y)
        std::fill(substitute->Row(y), substitute->Row(y) + 24, uint8_t(0x33));
    VOsFile* png = new VOsFile((m_dir / "subst/Logo.png").c_str(), kFileOpenWrite | kFileOpenCreate | kFileOpenTruncate);
    ASSERT_TRUE(substitute->WritePng(png));
    png->Release();
    ProgramResult r = Run({"-replace_images", "-id", "subst"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    QvxImage* replaced = ReadTga("out/Logo.tga");
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->Row(1)[5], 0x33);
    replaced->Release();
    substitute->Release();
    logo->Release();
}

// The corpus's MP3 stream movies: -s wav writes their stream as a 16-bit WAV file at the
// movie's rate and channel count, every decoded MPEG frame kept, and the exported movie
// names it.
TEST_F(ExportStagesProgramTest, CorpusMp3StreamsBecomeWavFiles)
{
    const struct
    {
        const char* file;
        uint32_t rate, channels, samples; // samples: what the movie's blocks declare
    } rows[] = {
        {"mp3-stream-mono-11025", 11025, 1, 17856},
        {"mp3-stream-mono-22050", 22050, 1, 34560},
        {"mp3-stream-stereo-44100", 44100, 2, 67968},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.file);
        const std::string source = Corpus::Dir() + "/sound/" + row.file + ".swf";
        ProgramResult r = RunConverter({source, "-q", "-s", "wav", "-d", "out"}, m_dir.Path());
        ASSERT_EQ(r.exitCode, 0);
        // These movies end before the length and frame count their headers declare; the
        // loader's warnings say so, and nothing fails.
        EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Warning: QvxLoader - the file ends at offset"), std::string::npos) << r.err;
        const std::string wavName = std::string(row.file) + "_S10001_streamsound.wav";
        const std::string wav = ReadFileText(m_dir / ("out/" + wavName));
        ASSERT_GE(wav.size(), 44u);
        auto u32 = [&](size_t at) {
            return uint32_t(uint8_t(wav[at])) | uint32_t(uint8_t(wav[at + 1])) << 8 |
                   uint32_t(uint8_t(wav[at + 2])) << 16 | uint32_t(uint8_t(wav[at + 3])) << 24;
        };
        EXPECT_EQ(u32(24), row.rate);
        EXPECT_EQ(uint32_t(uint8_t(wav[22])), row.channels);
        EXPECT_EQ(uint32_t(uint8_t(wav[34])), 16u);
        EXPECT_EQ(u32(40), row.samples * row.channels * 2);
        EXPECT_EQ(u32(4), uint32_t(wav.size() - 8));
        EXPECT_NE(ReadFileText(m_dir / ("out/" + std::string(row.file) + ".qvx")).find(wavName), std::string::npos);
    }
}

// Event sounds: an uncompressed one becomes a WAV file named by its export name and a
// DefineExternalSound tag in place of its DefineSound; a Nellymoser one is reported and
// keeps its DefineSound tag.
TEST_F(ExportStagesProgramTest, EventSoundsAreWrittenOrKeepTheirTags)
{
    auto defineSound = [](uint16_t id, uint32_t format, const std::vector<uint8_t>& data) {
        SwfWriter w;
        w.U16(id);
        w.Bits(format, 4);
        w.Bits(2, 2); // 22050 Hz
        w.Bits(1, 1); // 16-bit
        w.Bits(0, 1); // mono
        w.U32(uint32_t(data.size() / 2));
        w.Bytes(data);
        return w.Take();
    };
    std::vector<uint8_t> pcm(300);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = uint8_t(i * 7);
    SwfMovie movie;
    movie.tags.Add(14, defineSound(4, 3, pcm));
    movie.tags.Add(14, defineSound(5, 6, std::vector<uint8_t>(64, 0x55)));
    movie.tags.Add(56, ExportAssetsBody(4, "Boom"));
    movie.tags.ShowFrame();
    movie.tags.End();
    ASSERT_TRUE(movie.WriteFile(m_dir / "sounds.swf"));

    ProgramResult r = RunConverter({"sounds.swf", "-x", "-s", "wav", "-d", "out"}, m_dir.Path());
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("Warning: Sound 'sounds_S5.wav' is not exported"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Total sounds written: 1\n"), std::string::npos) << r.out;
    EXPECT_EQ(FilesIn(m_dir / "out"), (std::vector<std::string>{"Boom.wav", "sounds.qvx"}));
    const std::string wav = ReadFileText(m_dir / "out/Boom.wav");
    ASSERT_EQ(wav.size(), 44u + pcm.size());
    EXPECT_EQ(wav.substr(44), std::string(pcm.begin(), pcm.end()));

    const std::string qvx = ReadFileText(m_dir / "out/sounds.qvx");
    std::vector<uint32_t> codes;
    const std::vector<uint8_t> bytes(qvx.begin(), qvx.end());
    for (const QvxTagInfo& info : imgtest::TagInfosOf(bytes))
        codes.push_back(info.TagType);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 1006u), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 14u), 1);
    EXPECT_NE(qvx.find("Boom.wav"), std::string::npos);
}

#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"
#include "tests/support/swf/SwfWriter.h"
#include "tool/args/Banner.h"
#include "tool/formats/ImageFileFormatFactory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
std::string BannerText()
{
    testing::internal::CaptureStdout();
    PrintBanner();
    return testing::internal::GetCapturedStdout();
}

std::string UsageText() { return ReadFileText(VARARERAZ_SOURCE_DIR "/tests/tool/data/ExporterUsage.txt"); }

// A run that gets past the options checks the -i name against the registered formats;
// while none is registered even the default "tga" is reported once.
std::string ImageFormatLine()
{
    return ImageFormatFactoryCount() == 0 ? "Unknown image format: tga. Using default TGA format instead...\n" : "";
}

std::string Joined(const std::vector<std::string>& args)
{
    std::string text;
    for (const std::string& arg : args)
        text += (text.empty() ? "" : " ") + arg;
    return text;
}
}

TEST(ConverterProgramTest, UsageErrorsAndConflictsPrintTheirTextsWithTheirExitCodes)
{
    const std::string usage = BannerText() + UsageText();
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{}, 255, usage, ""},
        {{"-help"}, 0, usage, ""},
        {{"-q", "-help"}, 0, usage, ""},
        {{"-zz"}, 0, usage, "Unknown option : zz \n"},
        {{"-I", "dds"}, 0, usage, "Unknown option : I \n"},
        {{"-c", "-i"}, 0, usage, "Option \"i\" must have arguments.\n"},
        {{"-dll"}, 0, usage, "Option \"dll\" must have arguments.\n"},
        {{"-packsize", "12x"}, 0, usage,
         "Error: Cannot convert \"12x\" to integer\nCannot parse parameter for \"packsize\" \n"},
        {{"a.swf", "-c", "b.swf"}, 0, usage, "Unknown positional value \"b.swf\"\n"},
        {{"-fonts", "-fc", "-strip_font_shapes"}, 0, BannerText(),
         ImageFormatLine() + "Error: Compact Fonts can not be exported.\n"
                             "Error:  strip_font_shapes is not compatible with Compact Fonts \n"},
        {{"-q", "-d1", "-fonts", "-fc"}, 0, "-d1 option is deprecated, please use -d1c instead\n",
         ImageFormatLine() + "Error: Compact Fonts can not be exported.\n"},
        {{"-q", "-fcl", "0"}, 0, "",
         ImageFormatLine() +
             "Error: Invalid compact fonts normalized size is specified: 0. It must be between 1 and 8192; using 256 "
             "instead.\n"},
    };
    TempDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Joined(c.args));
        ProgramResult r = RunConverter(c.args, dir.Path());
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    // Nothing was written.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(ConverterProgramTest, RunMakesDestinationDirectoriesBeforeLoading)
{
    namespace fs = std::filesystem;
    TempDir dir;
    dir.WriteFile("movie.swf");
    dir.WriteFile("blocker");

    ProgramResult r = RunConverter({"movie.swf", "-q", "-d", "out/deep", "-sd"}, dir.Path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(fs::is_directory(dir / "out/deep/movie"));
    // An empty file is no movie: the load says why, and the run that it failed.
    EXPECT_EQ(r.err, ImageFormatLine() +
                         "Error: QvxLoader read failed - file does not start with a SWF header\n"
                         "\nError: Failed to get info about 'movie.swf'\n");

    // An output directory for the stripped movies that cannot be made ends the run
    // before the first file.
    r = RunConverter({"movie.swf", "-q", "-o", "blocker/qvx"}, dir.Path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, ImageFormatLine() + "Failed to create or open destination path 'blocker/qvx/'\n");

    // Without -q the run begins with the banner.
    r = RunConverter({"none*.swf"}, dir.Path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, BannerText());
    EXPECT_EQ(r.err, ImageFormatLine());
}

TEST(ConverterProgramTest, ModStampSkipsMoviesWhoseStrippedFileIsNewerEvenWhenQuiet)
{
    namespace fs = std::filesystem;
    TempDir dir;
    SwfMovie movie;
    movie.tags.ShowFrame();
    movie.tags.End();
    dir.WriteFile("In/old.swf", "x");
    ASSERT_TRUE(movie.WriteFile(dir / "In/new.swf"));
    dir.WriteFile("In/old.qvx", "y");
    dir.WriteFile("In/new.qvx", "y");
    const fs::file_time_type now = fs::last_write_time(dir / "In/old.swf");
    fs::last_write_time(dir / "In/old.qvx", now + std::chrono::seconds(60));
    fs::last_write_time(dir / "In/new.swf", now);
    fs::last_write_time(dir / "In/new.qvx", now);

    ProgramResult r = RunConverter({"In/old.swf", "In/new.swf", "-q", "-modstamp"}, dir.Path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Existing In/old.qvx is newer then swf file, skipping... \n");
    // Equal times do not skip: the movie is converted.
    EXPECT_EQ(r.err, ImageFormatLine());
    EXPECT_EQ(ReadFileText(dir / "In/new.qvx").substr(0, 3), "QVX");
    // The skipped file is not touched.
    EXPECT_EQ(ReadFileText(dir / "In/old.qvx"), "y");
}

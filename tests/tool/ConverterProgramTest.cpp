#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"
#include "tests/support/swf/SwfWriter.h"
#include "tool/args/Banner.h"
#include "tool/formats/ImageFileFormatFactory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
    return ImageFormatFactoryCount() == 0 ? "Warning: Unknown image format: tga. Using default TGA format instead...\n"
                                          : "";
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
        {{"-zz"}, 255, usage, "Error: Unknown option : zz \n"},
        {{"-I", "dds"}, 255, usage, "Error: Unknown option : I \n"},
        {{"-c", "-i"}, 255, usage, "Error: Option \"i\" must have arguments.\n"},
        {{"-dll"}, 255, usage, "Error: Option \"dll\" must have arguments.\n"},
        {{"-packsize", "12x"}, 255, usage,
         "Error: Cannot convert \"12x\" to integer\nError: Cannot parse parameter for \"packsize\" \n"},
        {{"a.swf", "-c", "b.swf"}, 255, usage, "Error: Unknown positional value \"b.swf\"\n"},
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
                         "Error: Failed to get info about 'movie.swf'\n"
                         "Error: 1 of 1 files failed\n");

    // An output directory for the stripped movies that cannot be made ends the run
    // before the first file, which counts as failed.
    r = RunConverter({"movie.swf", "-q", "-o", "blocker/qvx"}, dir.Path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, ImageFormatLine() +
                         "Error: Failed to create or open destination path 'blocker/qvx/': Not a directory\n"
                         "Error: 1 of 1 files failed\n");

    // Without -q the run begins with the banner.
    r = RunConverter({"none*.swf"}, dir.Path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, BannerText());
    EXPECT_EQ(r.err, "Warning: no file matches 'none*.swf'\n" + ImageFormatLine());
}

namespace
{
// How a row of the table below runs the converter.
enum class RunAs
{
    Caller,
    // Without the rights that let the superuser read and write anything, so that a file
    // without read permission and a directory without write permission refuse it too.
    Unprivileged,
    // Under a limit of 16 KB a file: a longer write fails with "File too large".
    SmallFiles,
};

// `privileged`: the test runs with rights that read and write anything.
ProgramResult RunConverterAs(RunAs as, bool privileged, const std::vector<std::string>& args,
                             const std::string& directory)
{
    std::vector<std::string> command;
    if (as == RunAs::Unprivileged && privileged)
        command = {"--reuid=65534", "--regid=65534", "--clear-groups", VARARERAZ_PROGRAM};
    else if (as == RunAs::SmallFiles)
    {
        // Ignored, the limit's signal leaves the write to fail with its error.
        std::string line = "trap '' XFSZ; ulimit -f 32; exec '" + std::string(VARARERAZ_PROGRAM) + "'";
        for (const std::string& arg : args)
            line += " '" + arg + "'";
        return RunProgram("/bin/sh", {"-c", line}, directory);
    }
    else
        return RunConverter(args, directory);
    command.insert(command.end(), args.begin(), args.end());
    return RunProgram("/usr/bin/setpriv", command, directory);
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string LastLine(const std::string& text)
{
    const std::string body = text.empty() || text.back() != '\n' ? text : text.substr(0, text.size() - 1);
    const size_t start = body.rfind('\n');
    return start == std::string::npos ? body : body.substr(start + 1);
}
} // namespace

// What a script sees of each kind of bad command line or input: a command line that
// cannot be read attempts nothing and ends with 255; a run that tried its files ends with
// 0, says what went wrong first (with the system's reason where the system refused), and
// ends with the count of the files that failed.
TEST(ConverterProgramTest, BadCommandLinesAndInputsGiveTheirExitCodeAndFirstErrorLine)
{
    namespace fs = std::filesystem;
    TempDir dir;
    SwfMovie movie;
    // A DoAction of 64 KB that does nothing: copied into the exported movie as it is.
    movie.tags.Add(12, std::vector<uint8_t>(64 * 1024, 0));
    movie.tags.ShowFrame();
    movie.tags.End();
    ASSERT_TRUE(movie.WriteFile(dir / "movie.swf"));
    ASSERT_TRUE(movie.WriteFile(dir / "locked.swf"));
    fs::create_directory(dir / "folder.swf");
    fs::create_directory(dir / "readonly");
    dir.WriteFile("blocker");
    // The unprivileged runs work in the directory and read the movie.
    fs::permissions(dir.Path(), fs::perms::all);
    fs::permissions(dir / "movie.swf", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir / "locked.swf", fs::perms::none);
    fs::permissions(dir / "readonly", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const bool privileged = std::ifstream(dir / "locked.swf").is_open();

    struct Case
    {
        std::vector<std::string> args;
        RunAs as;
        int exitCode;
        const char* firstError;
        const char* lastError;
    };
    const char* kOneFailed = "Error: 1 of 1 files failed";
    const Case cases[] = {
        {{"movie.swf", "-zz"}, RunAs::Caller, 255, "Error: Unknown option : zz ", nullptr},
        {{"movie.swf", "-c", "other.swf"}, RunAs::Caller, 255, "Error: Unknown positional value \"other.swf\"",
         nullptr},
        {{"movie.swf", "-packsize", "12x"}, RunAs::Caller, 255, "Error: Cannot convert \"12x\" to integer", nullptr},
        {{"none*.swf", "-q"}, RunAs::Caller, 0, "Warning: no file matches 'none*.swf'", nullptr},
        {{"missing.swf", "-q"}, RunAs::Caller, 0,
         "Error: QvxLoader failed to open 'missing.swf': No such file or directory", kOneFailed},
        {{"folder.swf", "-q"}, RunAs::Caller, 0, "Error: 'folder.swf' is a directory, skipping", kOneFailed},
        {{"locked.swf", "-q"}, RunAs::Unprivileged, 0,
         "Error: QvxLoader failed to open 'locked.swf': Permission denied", kOneFailed},
        {{"movie.swf", "-q", "-d", "readonly"}, RunAs::Unprivileged, 0,
         "Error: Can't open destination file 'readonly/movie.qvx' to write to: Permission denied", kOneFailed},
        {{"movie.swf", "-q", "-d", "blocker/out"}, RunAs::Caller, 0,
         "Error: Failed to create or open destination path 'blocker/out/': Not a directory", kOneFailed},
        {{"movie.swf", "locked.swf", "-q", "-d", "big"}, RunAs::SmallFiles, 0,
         "Error: Can't write to 'big/movie.qvx': File too large", "Error: 2 of 2 files failed"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Joined(c.args));
        ProgramResult r = RunConverterAs(c.as, privileged, c.args, dir.Path());
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(FirstLine(r.err), c.firstError) << r.err;
        if (c.lastError)
            EXPECT_EQ(LastLine(r.err), c.lastError) << r.err;
        else // no file was tried, or none failed: no count
            EXPECT_EQ(r.err.find("files failed"), std::string::npos) << r.err;
    }
    // A failed write leaves no exported movie behind, and the run says nothing of saving it.
    ProgramResult r = RunConverterAs(RunAs::SmallFiles, privileged, {"movie.swf", "-d", "big"}, dir.Path());
    EXPECT_EQ(r.out.find("Saving stripped SWF file"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "big/movie.qvx"));
    EXPECT_EQ(r.err.find("\n\n"), std::string::npos) << "no empty line: " << r.err;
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

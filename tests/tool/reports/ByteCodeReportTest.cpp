/*
 * Checks the dump of ActionScript 3 byte-code from movies into .abc files: their names, their
 * contents and the messages printed. A test builds a movie in memory and hands it to Dump, which
 * writes it below a temporary directory, records its tags and calls WriteAbcFiles from inside that
 * directory with both output streams captured. The test then compares the captured text and looks
 * at the files left behind.
 */
#include "tool/reports/ByteCodeReport.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/VPlatformProcess.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/swf/SwfWriter.h"
#include "tests/tool/TagRecordingSupport.h"

namespace
{
class ByteCodeReportTest : public KernelTest
{
protected:
    // Builds the body of a DoABC tag (number 82): a 32-bit flags field, the name, then the
    // byte-code up to the end of the body.
    static std::vector<uint8_t> DoAbc(const std::string& name, const std::vector<uint8_t>& code)
    {
        SwfWriter w;
        w.U32(1);
        w.String(name);
        w.Bytes(code);
        return w.Take();
    }

    // Writes the movie, records its tags and dumps its byte-code; answers what was printed.
    // With `fileSizeCap`, no file may grow past that many bytes while the byte-code is
    // written, as on a full disk.
    std::pair<std::string, std::string> Dump(const SwfMovie& movie, char signature, const std::string& relativePath,
                                             const std::string& directory, long long fileSizeCap = -1)
    {
        std::filesystem::create_directories(std::filesystem::path(dir / relativePath).parent_path());
        EXPECT_TRUE(movie.WriteFile(dir / relativePath, signature));
        ExportTagLists* lists = new ExportTagLists();
        TagRecordingOptions options;
        options.hasTagLoader = TestHasTagLoader;
        // The tags are recorded from the uncompressed form even when the file on disk is
        // compressed, so the same list has to serve for both.
        RecordMovieTags(movie.Build('F'), options, lists);
        const std::string cwd = std::filesystem::current_path();
        // The paths given to WriteAbcFiles are relative, so they resolve below the temporary
        // directory and the messages stay free of its name.
        std::filesystem::current_path(dir.Path());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        if (fileSizeCap >= 0)
        {
            // Set only after the movie is on disk, since the movie can be larger than the cap: one
            // test pairs 5000 bytes of byte-code with a cap of 1000.
            EXPECT_TRUE(VPlatformProcess::LimitFileSize(fileSizeCap));
        }
        WriteAbcFiles(lists->DoAbcTags(), relativePath.c_str(), directory.c_str(), false);
        if (fileSizeCap >= 0)
        {
            EXPECT_TRUE(VPlatformProcess::LimitFileSize(-1));
        }
        std::pair<std::string, std::string> printed(testing::internal::GetCapturedStdout(),
                                                    testing::internal::GetCapturedStderr());
        // The working directory belongs to the whole process, so a change left in place would
        // carry over into later tests.
        std::filesystem::current_path(cwd);
        delete lists;
        return printed;
    }

    TempDir dir;
};
} // namespace

TEST_F(ByteCodeReportTest, EachDoAbcTagIsWrittenUnderTheMovieFileNameInTheOutputDirectory)
{
    const std::vector<uint8_t> first(100, 0x11);
    const std::vector<uint8_t> second = {1, 2, 3};
    SwfMovie movie;
    movie.tags.Add(82, DoAbc("frame1", first));
    movie.tags.ShowFrame();
    // Without a name, the tag's position among the DoABC tags is used, counted from 0. The
    // ShowFrame in between does not count, hence movie.swf_1.abc.
    movie.tags.Add(82, DoAbc("", second));
    movie.tags.End();
    for (char signature : {'F', 'C'})
    {
        SCOPED_TRACE(signature);
        // A movie below a directory, dumped into that directory: the names carry only the
        // movie's file name.
        auto printed = Dump(movie, signature, "In/movie.swf", "In/");
        EXPECT_EQ(printed.first, "Exporting AS3 byte-code from 'In/movie.swf'\n");
        EXPECT_EQ(printed.second, "");
        EXPECT_EQ(ReadFileText(dir / "In/movie.swf_frame1.abc"), std::string(first.begin(), first.end()));
        EXPECT_EQ(ReadFileText(dir / "In/movie.swf_1.abc"), std::string(second.begin(), second.end()));
        EXPECT_FALSE(std::filesystem::exists(dir / "In/In"));
    }
}

TEST_F(ByteCodeReportTest, NamesThatAreNotSafeFileNamesGiveNumberedFiles)
{
    SwfMovie movie;
    movie.tags.Add(82, DoAbc("../../escape", {7}));
    movie.tags.Add(82, DoAbc("a/b", {8}));
    movie.tags.Add(82, DoAbc("fine", {9}));
    movie.tags.End();
    std::filesystem::create_directories(dir / "out");
    auto printed = Dump(movie, 'F', "movie.swf", "out/");
    EXPECT_EQ(ReadFileText(dir / "out/movie.swf_0.abc"), "\x07");
    EXPECT_EQ(ReadFileText(dir / "out/movie.swf_1.abc"), "\x08");
    EXPECT_EQ(ReadFileText(dir / "out/movie.swf_fine.abc"), "\x09");
    EXPECT_NE(printed.second.find("Warning: The byte-code name '../../escape' is not a safe file name"),
              std::string::npos)
        << printed.second;
    EXPECT_NE(printed.second.find("'a/b'"), std::string::npos);
    // Nothing lands outside the output directory.
    EXPECT_FALSE(std::filesystem::exists(dir / "escape.abc"));
    EXPECT_FALSE(std::filesystem::exists(dir / "movie.swf_../../escape.abc"));
}

TEST_F(ByteCodeReportTest, MovieWithoutDoAbcWritesNothingAndAMissingDirectoryEndsTheDump)
{
    SwfMovie plain;
    plain.tags.ShowFrame();
    plain.tags.End();
    auto printed = Dump(plain, 'F', "plain.swf", "");
    EXPECT_EQ(printed.first, "Exporting AS3 byte-code from 'plain.swf'\n");
    EXPECT_EQ(printed.second, "");

    SwfMovie movie;
    movie.tags.Add(82, DoAbc("x", {1}));
    movie.tags.Add(82, DoAbc("y", {2}));
    movie.tags.End();
    // The whole error text is compared, so the single message also shows that the dump stopped at
    // the first tag: a try at the second would have added one for movie.swf_y.abc.
    printed = Dump(movie, 'F', "movie.swf", "nowhere/");
    EXPECT_EQ(printed.second,
              "Error: Can't open destination file 'nowhere/movie.swf_x.abc' to write to: No such file or directory\n");
}

TEST_F(ByteCodeReportTest, FailedWriteLeavesNoPartialByteCodeFile)
{
    SwfMovie movie;
    movie.tags.Add(82, DoAbc("big", std::vector<uint8_t>(5000, 0x5A)));
    movie.tags.Add(82, DoAbc("small", {1, 2, 3}));
    movie.tags.End();
    // The cap cuts the first file part way, while the 3-byte one fits. Unlike a file that can't be
    // opened, a failed write does not end the dump.
    auto printed = Dump(movie, 'F', "movie.swf", "", 1000);
    EXPECT_NE(printed.second.find("Error: Can't write to destination file 'movie.swf_big.abc'"), std::string::npos)
        << printed.second;
    // The cut file is gone, no temporary is left, and the next tag is still written.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    // The order of a directory listing is unspecified, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"movie.swf", "movie.swf_small.abc"}));
}

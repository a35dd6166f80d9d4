#include "tool/run/OutputFile.h"

#include "kernel/file/VFile.h"
#include "kernel/file/VOsFile.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
class OutputFileTest : public KernelTest
{
};

std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Writes `body`, then goes back and patches its first bytes, as the exported-movie
// writer does with the length in its header.
bool WriteAndPatch(VFile* file, const std::string& body, const std::string& patch)
{
    return file->WriteBytes(body.data(), int32_t(body.size())) == int32_t(body.size()) &&
           file->SetPosition64(0, kFileOriginStart) == 0 &&
           file->WriteBytes(patch.data(), int32_t(patch.size())) == int32_t(patch.size()) &&
           file->SetPosition64(0, kFileOriginEnd) == int64_t(body.size());
}
}

// What stands at the path before the write (nothing, an older and longer file, a link to
// a file outside, a link to a file outside that does not exist yet) must never show
// through: the path ends up a regular file holding exactly the bytes written, with the
// patch applied in place, nothing outside is made or changed, and no temporary is left.
TEST_F(OutputFileTest, CommittedFileHoldsExactlyTheWrittenBytesWhateverStoodAtThePath)
{
    enum class Before
    {
        Nothing,
        LongerFile,
        LinkOutside,
        DanglingLinkOutside,
    };
    const std::vector<Before> befores{Before::Nothing, Before::LongerFile, Before::LinkOutside,
                                      Before::DanglingLinkOutside};
    for (size_t row = 0; row < befores.size() * 2; ++row)
    {
        const Before before = befores[row % befores.size()];
        // Buffered or not, the committed file is the same.
        const bool buffered = row >= befores.size();
        SCOPED_TRACE(int(before));
        SCOPED_TRACE(buffered);
        TempDir dir;
        fs::create_directories(dir / "out");
        dir.WriteFile("outside.txt", "do not touch");
        const std::string path = dir / "out/movie.qvx";
        if (before == Before::LongerFile)
            dir.WriteFile("out/movie.qvx", std::string(300, 'x'));
        if (before == Before::LinkOutside)
            fs::create_symlink(dir / "outside.txt", path);
        if (before == Before::DanglingLinkOutside)
            fs::create_symlink(dir / "planted.txt", path);

        OutputFile out(VString(path.c_str()));
        ASSERT_TRUE(out.Open(buffered));
        ASSERT_NE(out.File(), nullptr);
        EXPECT_TRUE(out.File()->CanWrite());
        ASSERT_TRUE(WriteAndPatch(out.File(), "QVX-body-of-the-movie", "qvx"));
        ASSERT_TRUE(out.Commit());

        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        EXPECT_EQ(ReadFileText(path), "qvx-body-of-the-movie");
        EXPECT_EQ(ReadFileText(dir / "outside.txt"), "do not touch");
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "planted.txt")));
        EXPECT_EQ(Names(dir / "out"), std::vector<std::string>{"movie.qvx"});
    }
}

TEST_F(OutputFileTest, AbandonedOrUnwritableOutputLeavesThePathAndDirectoryAsTheyWere)
{
    TempDir dir;
    dir.WriteFile("out/movie.qvx", "older");
    {
        OutputFile out(VString((dir / "out/movie.qvx").c_str()));
        ASSERT_TRUE(out.Open());
        ASSERT_TRUE(WriteAndPatch(out.File(), "newer bytes", "N"));
        out.Abandon();
    }
    {
        // Destroyed without a commit.
        OutputFile out(VString((dir / "out/movie.qvx").c_str()));
        ASSERT_TRUE(out.Open());
        ASSERT_TRUE(WriteAndPatch(out.File(), "newest", "N"));
    }
    EXPECT_EQ(ReadFileText(dir / "out/movie.qvx"), "older");
    EXPECT_EQ(Names(dir / "out"), std::vector<std::string>{"movie.qvx"});

    // Where nothing stood, the file being written goes again: abandoned, destroyed
    // without a commit, or closed by the writer and then abandoned.
    for (int way = 0; way < 3; ++way)
    {
        SCOPED_TRACE(way);
        OutputFile out(VString((dir / "out/new.tga").c_str()));
        ASSERT_TRUE(out.Open(way == 1));
        ASSERT_TRUE(WriteAndPatch(out.File(), "pixels", "P"));
        if (way == 2)
            out.File()->CloseFile();
        if (way != 1)
            out.Abandon();
    }
    EXPECT_EQ(Names(dir / "out"), std::vector<std::string>{"movie.qvx"});

    // A directory that does not exist: no file, and Commit has nothing to move.
    OutputFile missing(VString((dir / "no/such/dir/movie.qvx").c_str()));
    EXPECT_FALSE(missing.Open());
    EXPECT_EQ(missing.File(), nullptr);
    EXPECT_FALSE(missing.Commit());
    EXPECT_FALSE(fs::exists(dir / "no"));
}

// Within a run every committed output is known as written, however its path is spelt
// later (through "." or another hard link), whether it was made in place or over an
// older file, buffered or not; a file the run did not write is not taken, nor is
// anything outside a run.
TEST_F(OutputFileTest, CommittedOutputIsTakenUnderAnySpellingOfItsPath)
{
    TempDir dir;
    fs::create_directories(dir / "out");
    dir.WriteFile("out/older.tga", "older");
    dir.WriteFile("out/stranger.tga", "not ours");
    RunInputs::Begin();
    struct Row
    {
        const char* name;
        bool buffered;
    };
    const Row rows[] = {{"fresh.tga", false}, {"fresh-buffered.tga", true}, {"older.tga", true}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string path = dir / (std::string("out/") + row.name);
        OutputFile out(VString(path.c_str()));
        ASSERT_TRUE(out.Open(row.buffered));
        ASSERT_TRUE(WriteAndPatch(out.File(), "pixels", "P"));
        ASSERT_TRUE(out.Commit());
        fs::create_hard_link(path, path + ".link");
        EXPECT_TRUE(RunOutputs::IsTaken(path.c_str()));
        EXPECT_TRUE(RunOutputs::IsTaken((dir / (std::string("out/./") + row.name)).c_str()));
        EXPECT_TRUE(RunOutputs::IsTaken((path + ".link").c_str()));
    }
    EXPECT_FALSE(RunOutputs::IsTaken((dir / "out/stranger.tga").c_str()));
    EXPECT_FALSE(RunOutputs::IsTaken((dir / "out/never.tga").c_str()));
    RunInputs::Clear();
    EXPECT_FALSE(RunOutputs::IsTaken((dir / "out/fresh.tga").c_str()));
}

// A directory the run made held no input when it was made, so a file directly in it is
// no input without a look at it; but an input added later (an image read back from
// there) and any path outside the directory's own spelling are still looked at, and an
// output over such an input is still refused. A name planted there later that links to
// an input is replaced by the output, never written through.
TEST_F(OutputFileTest, InputIsFoundWhateverDirectoryTheRunMade)
{
    TempDir dir;
    dir.WriteFile("movie.swf", "input movie");
    RunInputs::Begin();
    RunInputs::Add((dir / "movie.swf").c_str());
    fs::create_directories(dir / "made");
    const std::string made = dir / "made/";
    RunOutputs::NoteMadeDirectory(VString(made.c_str()));
    // Planted after the run made the directory.
    fs::create_hard_link(dir / "movie.swf", dir / "made/planted.swf");
    fs::create_hard_link(dir / "movie.swf", dir / "made/replaced.swf");
    dir.WriteFile("made/pic.tga", "an image the run reads back");

    struct Row
    {
        const char* path;     // below the temporary directory
        const char* addFirst; // an input added before the question, or null
        const char* input;    // the input named, or null
    };
    const Row rows[] = {
        {"made/new.qvx", nullptr, nullptr},
        {"made/planted.swf", nullptr, nullptr},
        {"made/./planted.swf", nullptr, "movie.swf"},
        {"made//planted.swf", nullptr, "movie.swf"},
        {"made/../movie.swf", nullptr, "movie.swf"},
        {"movie.swf", nullptr, "movie.swf"},
        {"made/pic.tga", "made/pic.tga", "made/pic.tga"},
        {"made/planted.swf", nullptr, "movie.swf"},
        {"made/new.qvx", nullptr, nullptr},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.path);
        if (row.addFirst)
            RunInputs::Add((dir / row.addFirst).c_str());
        VString input;
        const std::string path = dir / row.path;
        EXPECT_EQ(RunInputs::Names(path.c_str(), &input), row.input != nullptr);
        if (!row.input)
            continue;
        EXPECT_EQ(std::string(input.ToCStr()), dir / row.input);
        // The output is refused in the run's words and the input keeps its bytes.
        const std::string before = ReadFileText(dir / row.input);
        OutputFile out(VString(path.c_str()));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(out.Open(true));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Error: '" + path + "' would overwrite the input '" + (dir / row.input) + "', not written\n");
        EXPECT_EQ(ReadFileText(dir / row.input), before);
    }
    RunInputs::Clear();

    // The same, with the planted link written over while no input lies in the directory.
    RunInputs::Begin();
    RunInputs::Add((dir / "movie.swf").c_str());
    RunOutputs::NoteMadeDirectory(VString(made.c_str()));
    OutputFile out(VString((dir / "made/replaced.swf").c_str()));
    ASSERT_TRUE(out.Open(true));
    ASSERT_TRUE(WriteAndPatch(out.File(), "output", "O"));
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(ReadFileText(dir / "made/replaced.swf"), "Output");
    EXPECT_EQ(ReadFileText(dir / "movie.swf"), "input movie");
    RunInputs::Clear();
}

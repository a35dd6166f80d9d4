/*
 * Runs the converter program over three corpus folders, one process each, then loads every
 * exported movie beside its source and compares the two. Each folder writes to its own
 * subdirectory of a temporary directory. The program's error text is used twice: searched as a
 * whole for sanitizer output, and then for the name of each file that has no export.
 */
#include "loader/image/QvxJpegSystem.h"
#include "loader/loading/QvxFileOpener.h"
#include "loader/loading/QvxLoader.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/movie/QvxMovieHeader.h"
#include "loader/states/QvxZlibState.h"
#include "tests/support/Corpus.h"
#include "tests/support/FileLoader.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
class ConvertCorpusTest : public KernelTest
{
};

// Splits without keeping the newlines: "a\n" gives just "a", while "a\n\nb" gives "a", an empty
// line and "b".
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        // A last line without a newline ends at the text's end; start then passes the size and the
        // loop stops.
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
} // namespace

// Every movie of the corpus goes through the converter in one run per folder: no crash,
// no sanitizer report, and each file either gives an exported movie that the loader reads
// back with the source's frame count and the converter's record, or one error line that
// names it.
TEST_F(ConvertCorpusTest, EveryMovieConvertsAndReadsBackOrIsRefusedWithAClearError)
{
    QvxLoader* loader = NewFileLoader();

    TempDir dir;
    int converted = 0;
    for (const char* folder : {"tags", "movies", "sound"})
    {
        SCOPED_TRACE(folder);
        const std::vector<std::string> files = Corpus::Files(folder);
        ASSERT_FALSE(files.empty());
        const std::string out = dir / folder;
        ProgramResult r = RunConverter({Corpus::Dir() + "/" + folder + "/*.swf", "-q", "-d", out});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "");
        // Undefined-behaviour reports can be printed without ending the process, so the exit code
        // alone would not reveal them.
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        for (const std::string& line : Lines(r.err))
        {
            // Searching backwards from position 0 can match only at the start of the line, which
            // makes this a prefix test.
            if (!line.empty())
                EXPECT_TRUE(line.rfind("Error: ", 0) == 0 || line.rfind("Warning: ", 0) == 0) << line;
        }

        for (const std::string& file : files)
        {
            SCOPED_TRACE(file);
            const std::string base = fs::path(file).stem().string();
            const std::string qvx = out + "/" + base + ".qvx";
            if (!fs::exists(qvx))
            {
                // The quotes keep the path from matching inside a longer one.
                EXPECT_NE(r.err.find("'" + file + "'"), std::string::npos) << "no movie and no error";
                continue;
            }
            ++converted;
            QvxMovieDefinition* source = loader->LoadMovie(file.c_str(), kQvxLoaderRunNow | kQvxLoaderNoImports);
            QvxMovieDefinition* back = loader->LoadMovie(qvx.c_str(), kQvxLoaderRunNow | kQvxLoaderNoImports);
            ASSERT_NE(back, nullptr);
            // A source the loader cannot read skips the comparison only; the exported movie must
            // still load and carry its record.
            if (source)
            {
                EXPECT_EQ(back->FrameCount(), source->FrameCount());
                EXPECT_EQ(back->FramesBound(), source->FramesBound());
                EXPECT_EQ(back->SwfVersion(), source->SwfVersion());
                source->Release();
            }
            const VarArerazerInfo* info = back->ExporterInfoRecord();
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->swfName.ToCStr(), base);
            back->Release();
        }
    }
    // Nearly all of them convert; the refused ones are the LZMA movies.
    EXPECT_GT(converted, 200);
    delete loader;
}

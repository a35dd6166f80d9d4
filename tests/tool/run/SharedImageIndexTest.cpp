/*
 * Checks the search that finds, for a newly written image file, an identical file already on disk.
 * Each test writes small TGA pictures into a temporary directory and then asks the fixture's index
 * for a match at a given place, a path whose directory and extension decide which files are looked
 * at. The index remembers the files it has read, so the order of searches within a test matters:
 * an earlier search can supply the match for a later one.
 */
#include "tool/run/SharedImageIndex.h"

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kernel/file/VOsFile.h"
#include "tests/loader/image/ImageTestSupport.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/tool/ImageExportTestSupport.h"
#include "tool/formats/DdsFileFormat.h"
#include "tool/formats/TgaFileFormat.h"

namespace
{
class SharedImageIndexTest : public KernelTest
{
protected:
    void TearDown() override
    {
        // The index has to go before the kernel fixture is torn down; left to its destructor it
        // would outlive that call.
        index.reset();
        KernelTest::TearDown();
    }

    // A TGA file of a picture whose pixels depend on `seed`.
    void WriteTga(const std::string& path, uint32_t seed, uint32_t format = Image_RGBA)
    {
        HeldImage image(imgtest::Picture(format, 9, 7));
        // Only the first byte of the picture changes, so two files of one format with different
        // seeds have the same size and differ in a single pixel byte.
        image->Row(0)[0] = uint8_t(seed);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        Held<VOsFile> file(new VOsFile(path.c_str(), kFileOpenWrite | kFileOpenCreate | kFileOpenTruncate));
        ASSERT_TRUE(image->WriteTga(file.get()));
    }

    std::string Find(const std::string& newPath, const std::string& place)
    {
        VString matched;
        // An empty string stands for no match, so one comparison covers both outcomes.
        return index->Find(&tga, newPath.c_str(), place.c_str(), &matched) ? matched.ToCStr() : "";
    }

    TempDir dir;
    TgaFileFormat tga;
    std::unique_ptr<SharedImageIndex> index{new SharedImageIndex};
};
}

TEST_F(SharedImageIndexTest, PatternEscapesTheDirectoryAndTakesTheExtension)
{
    struct Case
    {
        const char* place;
        const char* expected;
    };
    const Case cases[] = {
        {"out/movie_I1.tga", "out/*.tga"},
        {"movie_I1.tga", "./*.tga"},
        {"out/", "out/*.tga"},         // no extension: the format's
        {"out.d/", "out.d/*.tga"},     // a dot in the directory is no extension
        {"", "./*.tga"},
        {"we[ird]*/x.dds", "we\\[ird\\]\\*/*.dds"},
        {"a{b,c}/?.tga", "a\\{b,c\\}/*.tga"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(SharedImagePattern(c.place, "tga").ToCStr(), c.expected) << c.place;
}

TEST_F(SharedImageIndexTest, IdenticalFileIsFoundAndOthersAreNot)
{
    WriteTga(dir / "a.tga", 1);
    WriteTga(dir / "b.tga", 2);
    WriteTga(dir / "c.tga", 2, Image_RGB); // same pixels in another format: not identical
    // The ".$$$" extension keeps the new file out of the "*.tga" search.
    WriteTga(dir / "new.$$$", 2);
    EXPECT_EQ(Find(dir / "new.$$$", dir / "new.tga"), dir / "b.tga");
    WriteTga(dir / "other.$$$", 3);
    EXPECT_EQ(Find(dir / "other.$$$", dir / "other.tga"), "");
    // The new file never matches itself, even under the searched extension.
    WriteTga(dir / "self.tga", 4);
    EXPECT_EQ(Find(dir / "self.tga", dir / "self.tga"), "");
}

TEST_F(SharedImageIndexTest, FilesReadOnceAreFoundThroughTheIndex)
{
    TempDir other;
    WriteTga(dir / "b.tga", 2);
    WriteTga(dir / "new.$$$", 2);
    ASSERT_EQ(Find(dir / "new.$$$", dir / "new.tga"), dir / "b.tga");
    const uint32_t indexed = index->IndexedFiles();
    // Searching an empty directory still finds the file read before.
    WriteTga(other / "next.$$$", 2);
    EXPECT_EQ(Find(other / "next.$$$", other / "next.tga"), dir / "b.tga");
    // The count stays the same because the second search takes b.tga from the index instead of
    // reading it again.
    EXPECT_EQ(index->IndexedFiles(), indexed);
    index->Clear();
    EXPECT_EQ(Find(other / "next.$$$", other / "next.tga"), "");
}

TEST_F(SharedImageIndexTest, DirectoriesWithPatternCharactersAreSearchedLiterally)
{
    const std::string weird = dir / "we[ird]{a,b}*";
    WriteTga(weird + "/b.tga", 2);
    WriteTga(dir / "wei/x.tga", 2); // would match an unescaped "we[ird]" pattern
    WriteTga(weird + "/new.$$$", 2);
    EXPECT_EQ(Find(weird + "/new.$$$", weird + "/new.tga"), weird + "/b.tga");
}

TEST_F(SharedImageIndexTest, PlacesAreTriedInOrder)
{
    TempDir first, second;
    WriteTga(second / "s.tga", 5);
    WriteTga(first / "new.$$$", 5);
    // The second place ends in a slash and so names only a directory; its extension comes from the
    // format. The first directory holds no ".tga" file, so the match has to come from the second.
    const std::string a = first / "new.tga", b = second.Path() + "/";
    const char* places[] = {a.c_str(), b.c_str()};
    VString matched;
    ASSERT_TRUE(index->Find(&tga, (first / "new.$$$").c_str(), places, 2, &matched));
    EXPECT_EQ(std::string(matched.ToCStr()), second / "s.tga");
    // An unreadable new file matches nothing.
    EXPECT_FALSE(index->Find(&tga, (first / "missing.$$$").c_str(), places, 2, &matched));
}

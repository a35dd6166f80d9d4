/*
 * Pins down how a path string is split into directory, file name and bare name, and how a
 * directory gets its closing separator. Both tests walk tables of literal strings.
 */
#include "tool/run/PathNames.h"

#include "tests/support/KernelFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class PathNamesTest : public KernelTest
{
};

std::string Text(const VString& s) { return s.ToCStr(); }
}

TEST_F(PathNamesTest, NamesDirectoriesAndExtensionsSplitAtTheLastSeparatorOrDot)
{
    struct Case
    {
        const char* path;
        const char* fileName;
        // Keeps its closing separator, so directory plus fileName gives the path back: "In/" and
        // "a.swf" make "In/a.swf".
        const char* directory;
        const char* fileNameWithoutExtension;
    };
    const Case cases[] = {
        {"In/a.swf", "a.swf", "In/", "a"},
        {"/abs/dir.v2/movie.swf", "movie.swf", "/abs/dir.v2/", "movie"},
        {"movie", "movie", "", "movie"},
        {"movie.tar.swf", "movie.tar.swf", "", "movie.tar"},
        {"dir/", "", "dir/", ""},
        // A backslash is part of a name on this system.
        {"C:\\movies\\a.swf", "C:\\movies\\a.swf", "", "C:\\movies\\a"},
        {"", "", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        const VString name = FileNameOf(c.path);
        EXPECT_EQ(Text(name), c.fileName);
        EXPECT_EQ(Text(DirectoryOf(c.path)), c.directory);
        // Takes the result of FileNameOf, so the dot in "/abs/dir.v2/" does not reach it.
        // "movie.tar.swf" loses just its last extension.
        EXPECT_EQ(Text(StripExtension(name.ToCStr())), c.fileNameWithoutExtension);
    }
    EXPECT_EQ(Text(FileNameOf(nullptr)), "");
    EXPECT_EQ(Text(StripExtension(nullptr)), "");
    EXPECT_EQ(Text(DirectoryOf(nullptr)), "");
}

TEST_F(PathNamesTest, TrailingSeparatorIsAddedOnlyWhenMissing)
{
    struct Case
    {
        const char* text;
        bool endsWithSeparator;
        const char* withSeparator;
    };
    // The empty text stays empty: a separator added there would turn a relative path into one from
    // the root.
    const Case cases[] = {
        {"out", false, "out/"}, {"out/", true, "out/"}, {"/", true, "/"}, {"", false, ""}, {"out\\", false, "out\\/"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EndsWithSeparator(VString(c.text)), c.endsWithSeparator);
        EXPECT_EQ(Text(WithTrailingSeparator(VString(c.text))), c.withSeparator);
    }
}

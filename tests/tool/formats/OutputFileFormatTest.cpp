/*
 * Checks that OutputFileFormat builds file names and paths by plain joining, using a small
 * subclass that supplies only the extension.
 */
#include "tool/formats/OutputFileFormat.h"

#include "tests/support/KernelFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class DdsLikeFormat : public OutputFileFormat
{
public:
    VString GetExtension() override { return VString("dds"); }
};

class OutputFileFormatTest : public KernelTest
{
};

std::string Text(const VString& s) { return s.ToCStr(); }
}

TEST_F(OutputFileFormatTest, NamesAndPathsJoinWithoutAddingSeparators)
{
    DdsLikeFormat format;
    EXPECT_EQ(Text(format.MakeFileName("movie_I1")), "movie_I1.dds");
    EXPECT_EQ(Text(format.MakeFileName("movie_", "I1")), "movie_I1.dds");
    // With both parts empty the dot and the extension still follow, so the result is not an empty
    // name.
    EXPECT_EQ(Text(format.MakeFileName("", "")), ".dds");
    // The directory already ends with its separator; nothing is inserted.
    EXPECT_EQ(Text(format.MakePath("out/", "movie_I1.dds")), "out/movie_I1.dds");
    EXPECT_EQ(Text(format.MakePath("", "movie_I1.dds")), "movie_I1.dds");
}

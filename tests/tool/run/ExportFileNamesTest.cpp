/*
 * Tests how the converter chooses file names for exported resources. One table of names drives two
 * tests: the first checks which names are accepted, the second that each accepted name, with an
 * image extension added, also passes the loader's own check, so the two rules cannot drift apart.
 * The last test covers the choice between a movie's export name and a name made from a prefix or
 * the movie name and the resource id.
 */
#include "tool/run/ExportFileNames.h"

#include <string>

#include <gtest/gtest.h>

#include "loader/loading/QvxUrl.h"
#include "tests/support/KernelFixture.h"

namespace
{
class ExportFileNamesTest : public KernelTest
{
};

struct SafetyCase
{
    std::string name;
    bool safe;
};

// The limits lie at 200 bytes, still accepted, and 201. Two dots in a row are refused anywhere,
// even in "a..b", and so are both kinds of slash and control characters including 0x7F. A colon is
// refused just behind a single leading letter, so "c:logo" fails while "1:x" and "scene:1" pass.
const SafetyCase kSafetyCases[] = {
    {"logo", true},
    {"logo.final", true},
    {"Hintergrund_\xC3\xBC", true}, // UTF-8 is fine
    {".hidden", true},
    {std::string(200, 'a'), true},
    {"", false},
    {std::string(201, 'a'), false},
    {"../escape", false},
    {"..", false},
    {"a..b", false},
    {"dir/name", false},
    {"/abs", false},
    {"dir\\name", false},
    {"C:\\name", false},
    {"tab\tname", false},
    {"new\nline", false},
    {"del\x7F", false},
    {"esc\x1B[2J", false},
    {"scene:1", true}, // ':' elsewhere is an ordinary character
    {"1:x", true},
    {"c:logo", false}, // a drive letter
    {"Z:", false},
};
} // namespace

TEST_F(ExportFileNamesTest, UnsafeExportNamesAreRefused)
{
    for (const SafetyCase& c : kSafetyCases)
        EXPECT_EQ(IsSafeExportFileName(c.name.c_str()), c.safe) << "'" << c.name << "'";
    EXPECT_FALSE(IsSafeExportFileName(nullptr));
}

TEST_F(ExportFileNamesTest, EveryNameWrittenIsOneTheLoaderReadsBack)
{
    // A name the converter writes but the loader refuses leaves an exported movie
    // unable to load its own bitmaps.
    for (const SafetyCase& c : kSafetyCases)
    {
        if (IsSafeExportFileName(c.name.c_str()))
        {
            EXPECT_TRUE(Qvx_IsConfinedFileName((c.name + ".tga").c_str())) << "'" << c.name << "'";
        }
    }
}

TEST_F(ExportFileNamesTest, NameIsExportNameOrPrefixedId)
{
    struct Case
    {
        const char* exportName;
        bool noExportNames;
        const char* prefix;
        const char* expected;
        bool refused;
    };
    const Case cases[] = {
        {"logo", false, "", "logo", false},
        {"logo", false, "pre", "logo", false},      // the prefix does not touch export names
        {"logo", true, "", "movie_I1F", false},     // -ne
        {"logo", true, "pre", "pre_I1F", false},
        {nullptr, false, "", "movie_I1F", false},
        {"", false, "pre", "pre_I1F", false},
        {"../../etc/passwd", false, "", "movie_I1F", true},
        {"../../etc/passwd", true, "", "movie_I1F", false}, // -ne: nothing was refused
        {"a/b", false, "pre", "pre_I1F", true},
    };
    for (const Case& c : cases)
    {
        // Starts as the opposite of the expected answer, so a call that left the flag untouched
        // would fail the test.
        bool refused = !c.refused;
        VString name = ResourceFileName(c.exportName, c.noExportNames, c.prefix, "movie", "I1F", &refused);
        EXPECT_STREQ(name.ToCStr(), c.expected) << (c.exportName ? c.exportName : "(null)");
        EXPECT_EQ(refused, c.refused) << (c.exportName ? c.exportName : "(null)");
    }
}

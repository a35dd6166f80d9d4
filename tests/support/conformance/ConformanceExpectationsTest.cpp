/*
 * Checks the settings parser, the line splitter and the trace comparison, first on short texts
 * written in place and at the end on the settings of the real conformance folders. Most tests are
 * tables of rows walked by one loop, with the row's name or text in the failure message. The
 * Settings helper feeds parsed settings both to the parser tests and to the comparison table, so
 * that table also depends on the parser working.
 */
#include "tests/support/conformance/ConformanceExpectations.h"

#include <gtest/gtest.h>

#include "platform/VPlatformFileSearch.h"
#include "tests/support/Corpus.h"
#include "tests/support/TempDir.h"

namespace {

// For texts that must parse. A failure is recorded but does not stop the test, and the settings
// are returned as far as they were filled.
ConformanceSettings Settings(const char* toml)
{
    ConformanceSettings s;
    std::string error;
    EXPECT_TRUE(ParseConformanceSettings(toml, &s, &error)) << error;
    return s;
}

TEST(ConformanceExpectationsTest, SettingsReadTheKeysTheFoldersUseAndIgnoreTheRest)
{
    // The ignored entries still have to be read correctly: a table over several lines with a
    // trailing comma, a key with a quoted part, and a [[...]] header. An error in one of them
    // would stop the reader before the approximations at the end. The pattern is escaped twice,
    // once for C++ and once for TOML, and arrives as (\d+\.\d+).
    ConformanceSettings s = Settings(
        "num_frames = 30 # comment\n"
        "known_failure = true\n"
        "optimizations = {\n  promote_variables_to_registers = true,\n}\n"
        "image_comparisons.\"output.01a\".trigger = 3\n"
        "[player_options]\n"
        "with_renderer = { optional = true, quality = \"low\" }\n"
        "viewport_dimensions = { width = 1100, height = 800, scale_factor = 2.0 }\n"
        "[[compilers]]\nscripts = [\"test.as\"]\n"
        "[approximations]\n"
        "epsilon = 1e-14 # roughly 50 ulps\n"
        "number_patterns = [\"(\\\\d+\\\\.\\\\d+)\"]\n");
    EXPECT_EQ(s.numFrames, 30u);
    EXPECT_EQ(s.numTicks, 0u);
    EXPECT_TRUE(s.hasViewport);
    EXPECT_EQ(s.viewportWidth, 1100u);
    EXPECT_EQ(s.viewportHeight, 800u);
    EXPECT_DOUBLE_EQ(s.viewportScale, 2.0);
    EXPECT_TRUE(s.approximate);
    EXPECT_DOUBLE_EQ(s.epsilon, 1e-14);
    EXPECT_FALSE(s.bareNumbers);
    ASSERT_EQ(s.numberPatterns.size(), 1u);
    EXPECT_EQ(s.numberPatterns[0], "(\\d+\\.\\d+)");

    EXPECT_EQ(Settings("num_ticks=60\n").numTicks, 60u);
    EXPECT_DOUBLE_EQ(s.maxExecutionDuration, 0.0) << "none given";
}

// The script time limit, as a duration table or a plain number of seconds.
TEST(ConformanceExpectationsTest, MaxExecutionDurationIsReadInSeconds)
{
    const struct
    {
        const char* toml;
        double seconds;
    } rows[] = {
        {"[player_options]\nmax_execution_duration = { secs = 3, nanos = 0 }\n", 3.0},
        {"[player_options]\nmax_execution_duration = { secs = 0, nanos = 250000000 }\n", 0.25},
        {"[player_options]\nmax_execution_duration = 1.5\n", 1.5},
        {"max_execution_duration = 7\n", 0.0}, // not a player option
    };
    for (const auto& row : rows)
        EXPECT_DOUBLE_EQ(Settings(row.toml).maxExecutionDuration, row.seconds) << row.toml;
}

// The headless host's memory ceiling, in whole bytes.
TEST(ConformanceExpectationsTest, MemoryCeilingIsReadInBytes)
{
    // The first row also covers digit separators. A key outside [player_options] is ignored
    // without an error and leaves the ceiling at 0.
    const struct
    {
        const char* toml;
        uint64_t bytes;
    } rows[] = {
        {"[player_options]\nmemory_ceiling = 67_108_864\n", 67108864u},
        {"[player_options]\nmemory_ceiling = 8388608\nmax_execution_duration = 1\n", 8388608u},
        {"memory_ceiling = 8388608\n", 0u}, // not a player option
        {"num_frames = 1\n", 0u},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Settings(row.toml).memoryCeiling, row.bytes) << row.toml;
}

TEST(ConformanceExpectationsTest, MalformedSettingsAreRefusedWithAReason)
{
    // The rows fail at different stages: some in the reader, such as the open string, the header
    // without ']' and the key without '='; some in the checks of a value's kind or range, such as
    // the memory ceiling of 1000, which is below 1048576; and the lone "(" when the pattern is
    // compiled.
    const char* bad[] = {
        "num_frames = \"3\"\n",
        "num_frames = -1\n",
        "num_frames = 3\nname = \"open\n",
        "[approximations]\nnumber_patterns = [\"(\"]\n",
        "[approximations\nepsilon = 1\n",
        "num_frames\n",
        "[player_options]\nmax_execution_duration = \"3s\"\n",
        "[player_options]\nmax_execution_duration = { secs = 0, nanos = 0 }\n",
        "[player_options]\nmax_execution_duration = { minutes = 1 }\n",
        "[player_options]\nmemory_ceiling = \"64M\"\n",
        "[player_options]\nmemory_ceiling = 1000\n",
        "[player_options]\nmemory_ceiling = 8388608.5\n",
    };
    for (const char* text : bad)
    {
        ConformanceSettings s;
        std::string error;
        EXPECT_FALSE(ParseConformanceSettings(text, &s, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(ConformanceExpectationsTest, TraceLinesSplitOnNewlinesAndKeepTracedEmptyLines)
{
    using Lines = std::vector<std::string>;
    // The extra parentheses below keep the commas inside the braces from being taken as separators
    // of macro arguments.
    EXPECT_EQ(SplitTraceLines(""), Lines{});
    EXPECT_EQ(SplitTraceLines("a\nb"), (Lines{"a", "b"}));
    EXPECT_EQ(SplitTraceLines("a\nb\n"), (Lines{"a", "b"}));
    // trace("") as the last line is part of the output.
    EXPECT_EQ(SplitTraceLines("a\n\n"), (Lines{"a", ""}));
    EXPECT_EQ(SplitTraceLines("a\r\nb \n"), (Lines{"a", "b "}));
}

TEST(ConformanceExpectationsTest, ComparisonTable)
{
    ConformanceSettings exact;
    // Epsilon is a little above 0.05 because the differences are not exact in binary: 10.3 - 10.25
    // comes out slightly more than 0.05. The rows with 10.06 and 9.94 differ by about 0.06 and
    // fail.
    ConformanceSettings bare = Settings("[approximations]\nbare_numbers = true\nepsilon = 0.051\n");
    // The two sine values differ by about 1e-15, inside this epsilon. The large pair differs by
    // about 0.1 and fails, though relative to its size that is tiny.
    ConformanceSettings pattern = Settings("[approximations]\nepsilon = 1e-14\nnumber_patterns = [\"(\\\\d+\\\\.\\\\d+)\"]\n");
    struct Row
    {
        const char* name;
        const ConformanceSettings* settings;
        std::vector<std::string> expected;
        std::vector<std::string> actual;
        bool pass;
        // This and the two texts are compared only for rows that must fail; passing rows fill them
        // with 0 and empty strings.
        size_t line;
        const char* expectedText;
        const char* actualText;
    };
    const Row rows[] = {
        {"exact", &exact, {"a", "b"}, {"a", "b"}, true, 0, "", ""},
        {"differing line", &exact, {"a", "b", "c"}, {"a", "x", "c"}, false, 1, "b", "x"},
        {"extra line", &exact, {"a"}, {"a", "b"}, false, 1, "<missing>", "b"},
        {"missing line", &exact, {"a", "b"}, {"a"}, false, 1, "b", "<missing>"},
        {"traced empty line missing", &exact, {"a", ""}, {"a"}, false, 1, "", "<missing>"},
        {"trailing blank in a line", &exact, {"a"}, {"a "}, false, 0, "a", "a "},
        {"numbers are exact without approximations", &exact, {"1.0000001"}, {"1.0000002"}, false, 0, "1.0000001",
         "1.0000002"},
        {"bare number inside epsilon", &bare, {"10.25"}, {"10.3"}, true, 0, "", ""},
        {"bare number just inside", &bare, {"10"}, {"10.05"}, true, 0, "", ""},
        {"bare number inside, below", &bare, {"10"}, {"9.95"}, true, 0, "", ""},
        {"bare number past epsilon", &bare, {"10"}, {"10.06"}, false, 0, "10", "10.06"},
        {"bare number below", &bare, {"10"}, {"9.94"}, false, 0, "10", "9.94"},
        {"bare numbers do not cover text", &bare, {"x 10"}, {"x 10.01"}, false, 0, "x 10", "x 10.01"},
        {"NaN equals NaN", &bare, {"NaN"}, {"NaN"}, true, 0, "", ""},
        {"pattern number inside text", &pattern, {"sin: 0.841470984807897"}, {"sin: 0.841470984807896"}, true, 0, "",
         ""},
        {"pattern keeps the text exact", &pattern, {"sin: 0.5"}, {"cos: 0.5"}, false, 0, "sin: 0.5", "cos: 0.5"},
        {"pattern number past epsilon", &pattern, {"x 0.5"}, {"x 0.6"}, false, 0, "x 0.5", "x 0.6"},
        {"pattern skips integers", &pattern, {"x 1 0.5"}, {"x 2 0.5"}, false, 0, "x 1 0.5", "x 2 0.5"},
        {"epsilon is absolute", &pattern, {"123456789012345.5"}, {"123456789012345.6"}, false, 0,
         "123456789012345.5", "123456789012345.6"},
    };
    for (const Row& row : rows)
    {
        TraceComparison c = CompareTraceLines(row.expected, row.actual, *row.settings);
        EXPECT_EQ(c.pass, row.pass) << row.name;
        if (!row.pass)
        {
            EXPECT_EQ(c.line, row.line) << row.name;
            EXPECT_EQ(c.expected, row.expectedText) << row.name;
            EXPECT_EQ(c.actual, row.actualText) << row.name;
        }
    }
}

TEST(ConformanceExpectationsTest, EveryConformanceFolderSettingsParse)
{
    // The suite reads these files; a folder whose settings cannot be read would fail
    // silently as "no frames".
    const std::string dir = Corpus::ConformanceDir();
    VPlatformFileSearch search;
    // ASSERT ends the test here, since without a started search there is nothing to walk.
    ASSERT_TRUE(search.Start((dir + "/*/test.toml").c_str())) << "missing " << dir;
    int files = 0;
    while (const char* path = search.Next())
    {
        ConformanceSettings s;
        std::string error;
        EXPECT_TRUE(ParseConformanceSettings(ReadFileText(path), &s, &error)) << path << ": " << error;
        // Exactly one of the two counts has to be given: both, or neither, is a failure.
        EXPECT_TRUE((s.numFrames > 0) != (s.numTicks > 0)) << path;
        ++files;
    }
    // Guards against a search that finds few or no folders, in which case the loop would have
    // checked next to nothing and still passed.
    EXPECT_GT(files, 250);
}

}  // namespace

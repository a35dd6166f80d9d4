/*
 * Checks file searches by wildcard pattern over small temporary trees. A search is started, then
 * asked for paths until it answers null, and the whole ordered list is compared. One search object
 * is also reused to see that a restart or a failed start keeps nothing from before.
 */
#include "platform/VPlatformFileSearch.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A start that fails yields an empty list. Each path is copied into a string of its own before the
// next is asked for.
std::vector<std::string> Search(const std::string& pattern)
{
    std::vector<std::string> found;
    VPlatformFileSearch search;
    if (search.Start(pattern.c_str()))
    {
        while (const char* path = search.Next())
            found.push_back(path);
    }
    return found;
}
}

TEST(VPlatformFileSearchTest, PatternsListFilesOnlyWithTheirDirectoryPart)
{
    TempDir dir;
    dir.WriteFile("b.swf");
    dir.WriteFile("a.swf");
    dir.WriteFile("c.txt");
    dir.WriteFile("sub.swf/inner.swf");  // a directory whose name matches is not listed
    dir.WriteFile("sub2/d.swf");
    const std::string base = dir.Path() + "/";

    struct Case
    {
        std::string pattern;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"*.swf", {"a.swf", "b.swf"}},
        {"?.*", {"a.swf", "b.swf", "c.txt"}},
        {"[bc].*", {"b.swf", "c.txt"}},
        {"{a,c}.*", {"a.swf", "c.txt"}},
        {"sub*/*.swf", {"sub.swf/inner.swf", "sub2/d.swf"}},
        {"*.png", {}},
    };
    for (const Case& c : cases)
    {
        // Vector equality checks order as well as content: b.swf is written before a.swf, yet
        // a.swf must be found first.
        std::vector<std::string> expected;
        for (const std::string& name : c.expected)
            expected.push_back(base + name);
        EXPECT_EQ(Search(base + c.pattern), expected) << c.pattern;
    }
}

TEST(VPlatformFileSearchTest, NoMatchAndRestartLeaveNoStaleResults)
{
    TempDir dir;
    dir.WriteFile("one.swf");
    VPlatformFileSearch search;
    EXPECT_FALSE(search.Start((dir / "*.none").c_str()));
    EXPECT_EQ(search.Next(), nullptr);
    ASSERT_TRUE(search.Start((dir / "*.swf").c_str()));
    // A new search in the middle of the old one starts from its own first match.
    ASSERT_TRUE(search.Start((dir / "*.swf").c_str()));
    const char* first = search.Next();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first), dir / "one.swf");
    // Only one file matches, so a second path here would mean that results of the interrupted
    // search were kept beside the new ones.
    EXPECT_EQ(search.Next(), nullptr);
    EXPECT_FALSE(search.Start(nullptr));
    EXPECT_EQ(search.Next(), nullptr);
}

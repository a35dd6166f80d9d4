/*
 * Checks the loading of shared libraries and the lookup of their functions by name, with one test
 * plugin that exports the factory function and one that does not. A failure answers false or null
 * and leaves a text to read, which a later successful lookup empties.
 */
#include "platform/VPlatformLibrary.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

TEST(VPlatformLibraryTest, OpenedLibraryAnswersItsExportedFunction)
{
    VPlatformLibrary library;
    ASSERT_TRUE(library.Open(VARARERAZ_TEST_PLUGIN)) << library.GetError();
    EXPECT_TRUE(library.IsOpen());
    EXPECT_NE(library.FindFunction("CreateVarArerazPlugin"), nullptr);
    EXPECT_STREQ(library.GetError(), "");
}

TEST(VPlatformLibraryTest, MissingFunctionIsNullWithTheSystemsText)
{
    VPlatformLibrary library;
    ASSERT_TRUE(library.Open(VARARERAZ_TEST_PLUGIN_NO_FACTORY)) << library.GetError();
    EXPECT_EQ(library.FindFunction("CreateVarArerazPlugin"), nullptr);
    // Only the function's name is looked for, since the rest of the wording is the system's.
    EXPECT_NE(std::string(library.GetError()).find("CreateVarArerazPlugin"), std::string::npos) << library.GetError();
    // A later success clears the text.
    EXPECT_NE(library.FindFunction("TestPluginWithoutFactory"), nullptr);
    EXPECT_STREQ(library.GetError(), "");
}

TEST(VPlatformLibraryTest, FilesThatAreNoLibraryFailWithTheSystemsText)
{
    TempDir dir;
    dir.WriteFile("text.so", "not a shared object");
    const std::string cases[] = {dir / "missing.so", dir / "text.so", dir.Path(), ""};
    for (const std::string& path : cases)
    {
        SCOPED_TRACE(path);
        // A fresh object for each path, so no error text or open state carries over from the case
        // before.
        VPlatformLibrary library;
        EXPECT_FALSE(library.Open(path.c_str()));
        EXPECT_FALSE(library.IsOpen());
        EXPECT_STRNE(library.GetError(), "");
        EXPECT_EQ(library.FindFunction("CreateVarArerazPlugin"), nullptr);
    }
    VPlatformLibrary library;
    EXPECT_FALSE(library.Open(nullptr));
}

TEST(VPlatformLibraryTest, BareNameIsFoundInTheWorkingDirectory)
{
    namespace fs = std::filesystem;
    TempDir dir;
    // A name of its own, so that the system cannot have loaded it already under that name.
    fs::copy_file(VARARERAZ_TEST_PLUGIN, dir / "bare-name-plugin.so");
    const fs::path previous = fs::current_path();
    fs::current_path(dir.Path());
    VPlatformLibrary library;
    // The result is kept and the working directory put back before asserting, because a failed
    // ASSERT returns from the test at once and would leave later tests in this process running in
    // the temporary directory.
    const bool opened = library.Open("bare-name-plugin.so");
    fs::current_path(previous);
    ASSERT_TRUE(opened) << library.GetError();
    EXPECT_NE(library.FindFunction("CreateVarArerazPlugin"), nullptr);
}

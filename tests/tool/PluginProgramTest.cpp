/*
 * Runs the converter with the -dll option and compares its exit code, output streams and the files
 * it leaves behind with exact expectations. The test plugin prints a "plugin: " line for the calls
 * it receives, so the expected r.out is an ordered trace of the plugin's life, from Create to
 * Release. Each test works in its own TempDir, and relative paths in the arguments are checked
 * against that directory.
 */
#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"
#include "tool/formats/ImageFileFormatFactory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
// A run that gets past the options checks the -i name against the registered formats;
// while none is registered even the default "tga" is reported once.
std::string ImageFormatLine()
{
    // Once a format is registered this is empty, and the exact comparisons of r.err then expect no
    // warning.
    return ImageFormatFactoryCount() == 0 ? "Warning: Unknown image format: tga. Using default TGA format instead...\n"
                                          : "";
}
}

TEST(PluginProgramTest, PluginHearsItsOptionsAndTheRunInOrderAndIsReleasedAtTheEnd)
{
    // A refused option does not end the run: "bogus" is turned down, yet Begin follows and the
    // exit code stays 0. The -q after it never shows up as a HandleOption call.
    TempDir dir;
    ProgramResult r = RunConverter({"none.swf", "-dll", VARARERAZ_TEST_PLUGIN, "twice", "bogus", "-q"}, dir.Path());
    EXPECT_EQ(r.exitCode, 0);
    // A file that does not load reaches no per-file call.
    EXPECT_EQ(r.out, "plugin: Create VarAreraz_Plugin 1\n"
                     "plugin: HandleOption twice -> accepted\n"
                     "plugin: HandleOption bogus -> refused\n"
                     "plugin: Begin -> go\n"
                     "plugin: EndRun\n"
                     "plugin: Release\n");
    EXPECT_EQ(r.err.find("plugin"), std::string::npos) << r.err;
}

TEST(PluginProgramTest, RefusingPluginStopsTheRunBeforeTheFirstFileWithoutAMessage)
{
    TempDir dir;
    dir.WriteFile("In/movie.swf");
    ProgramResult r = RunConverter({"In/movie.swf", "-q", "-d", "Out", "-dll", VARARERAZ_TEST_PLUGIN, "refuse"},
                                   dir.Path());
    // A refusal in Begin still counts as success, and it skips EndRun but not Release.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "plugin: Create VarAreraz_Plugin 1\n"
                     "plugin: HandleOption refuse -> accepted\n"
                     "plugin: Begin -> refused\n"
                     "plugin: Release\n");
    EXPECT_EQ(r.err, ImageFormatLine());
    // The file was not touched: not even its destination directory was made.
    EXPECT_FALSE(std::filesystem::exists(dir / "Out"));
}

TEST(PluginProgramTest, RunThatEndsBeforeItsStartTellsThePluginNothing)
{
    TempDir dir;
    // A plain file in the place of a parent directory makes creating "blocker/qvx" fail, after the
    // plugin is created but before Begin.
    dir.WriteFile("blocker");
    ProgramResult r =
        RunConverter({"movie.swf", "-q", "-o", "blocker/qvx", "-dll", VARARERAZ_TEST_PLUGIN}, dir.Path());
    EXPECT_EQ(r.out, "plugin: Create VarAreraz_Plugin 1\n"
                     "plugin: Release\n");
    EXPECT_EQ(r.err, ImageFormatLine() +
                         "Error: Failed to create or open destination path 'blocker/qvx/': Not a directory\n"
                         "Error: 1 of 1 files failed\n");
}

TEST(PluginProgramTest, PluginThatCannotLoadIsReportedAndTheRunGoesOnWithoutIt)
{
    TempDir dir;
    ProgramResult r = RunConverter({"-q", "-dll", "missing.so", "opt", "-o", "Qvx"}, dir.Path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    const std::string head = "Error: could not load dll 'missing.so' (";
    ASSERT_EQ(r.err.substr(0, head.size()), head) << r.err;
    // One line with the system's reason, then the run goes on.
    const size_t end = r.err.find(")!\n");
    // Must stop the test here: npos + 3 would wrap round to 2 and the substr below would compare
    // the wrong text.
    ASSERT_NE(end, std::string::npos) << r.err;
    // An empty reason, "()", would put end exactly at head.size().
    EXPECT_GT(end, head.size());
    EXPECT_EQ(r.err.substr(end + 3), ImageFormatLine());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Qvx"));

    r = RunConverter({"-q", "-dll", VARARERAZ_TEST_PLUGIN_NO_FACTORY}, dir.Path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("Error: could not find the function CreateVarArerazPlugin in ") +
                         VARARERAZ_TEST_PLUGIN_NO_FACTORY + "!\n" + ImageFormatLine());

    r = RunConverter({"-q", "-dll", VARARERAZ_TEST_PLUGIN_NO_OBJECT, "opt"}, dir.Path());
    // Without an object there is nothing to take "opt" or to release, so the trace ends at Create.
    EXPECT_EQ(r.out, "plugin: Create VarAreraz_Plugin 1\n");
    EXPECT_EQ(r.err, "Error: Could not create the plugin object \n" + ImageFormatLine());
}

TEST(PluginProgramTest, PluginNamedWithoutDirectoryIsTakenFromTheWorkingDirectory)
{
    TempDir dir;
    std::filesystem::copy_file(VARARERAZ_TEST_PLUGIN, dir / "myplugin.so");
    ProgramResult r = RunConverter({"-q", "-dll", "myplugin.so"}, dir.Path());
    EXPECT_EQ(r.out, "plugin: Create VarAreraz_Plugin 1\n"
                     "plugin: Begin -> go\n"
                     "plugin: EndRun\n"
                     "plugin: Release\n");
    EXPECT_EQ(r.err, ImageFormatLine());
}

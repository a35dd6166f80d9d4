/*
 * Drives a plug-in host against a test plug-in that reports its calls on stdout, so the printed
 * text proves which calls arrived, in what order and with which arguments. Capture collects both
 * streams around a step, and LoadedHost uses it to swallow the lines of loading and release,
 * leaving a test with the calls it makes itself. The last two tests reach the same kind of host
 * through the exporter's command line instead.
 */
#include "tool/run/PluginHost.h"

#include "tests/support/KernelFixture.h"
#include "tool/MovieExporter.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace
{
struct Printed
{
    std::string out;
    std::string err;
};

// Runs `step` and keeps what it (and the plug-in) printed.
Printed Capture(const std::function<void()>& step)
{
    // The test framework allows one capture per stream at a time, so steps must not nest: a
    // LoadedHost, which captures in its constructor and destructor, has to be created and
    // destroyed outside any other Capture.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    step();
    Printed printed;
    printed.out = testing::internal::GetCapturedStdout();
    printed.err = testing::internal::GetCapturedStderr();
    return printed;
}

// A host with the test plug-in loaded and given option texts. What loading printed, and
// the plug-in's release at the end, stay out of the test's output.
class LoadedHost
{
public:
    // Options are handed over in list order once the plug-in is loaded. Their answers are not
    // checked here, only the load is.
    explicit LoadedHost(std::initializer_list<const char*> options)
    {
        Capture([&] {
            EXPECT_TRUE(m_host.emplace().Load(VARARERAZ_TEST_PLUGIN));
            for (const char* option : options)
                m_host->HandleOption(option);
        });
    }
    ~LoadedHost()
    {
        // Destroys the host while the capture is running. Left to the member's own destruction,
        // the "plugin: Release" line would be printed after the capture had ended.
        Capture([&] { m_host.reset(); });
    }
    PluginHost& operator*() { return *m_host; }
    PluginHost* operator->() { return &*m_host; }

private:
    // Optional so that the host can be both built and destroyed inside a capture. It holds a value
    // from the constructor's end until the destructor, which is what the two access operators rely
    // on.
    std::optional<PluginHost> m_host;
};
}

class PluginHostTest : public KernelTest
{
};

TEST_F(PluginHostTest, EveryCallReachesThePluginInOrderWithItsArguments)
{
    // The host is local to the step, so its destruction also falls inside the capture and the
    // expected text can end with the release.
    Printed printed = Capture([] {
        PluginHost host;
        EXPECT_TRUE(host.Load(VARARERAZ_TEST_PLUGIN));
        EXPECT_TRUE(host.IsLoaded());
        // HandleOption has three answers: 1 for an accepted option, -1 for a refused one and, as a
        // later test shows, 0 when no plug-in is loaded.
        EXPECT_EQ(host.HandleOption("twice"), 1);
        EXPECT_EQ(host.HandleOption("no such option"), -1);
        host.PrintUsage();
        EXPECT_TRUE(host.Begin());
        host.BeginFile("In/a.swf");
        VString name;
        // No name= or text= option was given, so these three calls change nothing and no rename
        // line appears in the output. The kind is printed as its number, and a null extra text as
        // "(null)".
        host.TranslateName(PluginHost::kNameImageFile, "Out/a_I1.tga", "hero", &name);
        host.TranslateName(PluginHost::kNameImportUrl, "lib.swf", nullptr, &name);
        host.TranslateText("score", "0", &name);
        host.EndFile();
        host.BeginFile("b.swf");
        host.EndFile();
        host.EndRun();
        // The host's end releases the plug-in object.
    });
    EXPECT_EQ(printed.out, "plugin: Create VarAreraz_Plugin 1\n"
                           "plugin: HandleOption twice -> accepted\n"
                           "plugin: HandleOption no such option -> refused\n"
                           "Test plug-in options: refuse, name=FROM>TO, text=VAR>TEXT, twice, silent-yes\n"
                           "plugin: Begin -> go\n"
                           "plugin: BeginFile In/a.swf\n"
                           "plugin: TranslateName 0 Out/a_I1.tga hero\n"
                           "plugin: TranslateName 1 lib.swf (null)\n"
                           "plugin: TranslateText score 0\n"
                           "plugin: EndFile\n"
                           "plugin: BeginFile b.swf\n"
                           "plugin: EndFile\n"
                           "plugin: EndRun\n"
                           "plugin: Release\n");
    EXPECT_EQ(printed.err, "");
}

TEST_F(PluginHostTest, RefusingPluginStopsTheRun)
{
    // "refuse" is given during the hidden setup, so the capture holds the line of Begin alone.
    LoadedHost host({"refuse"});
    Printed printed = Capture([&] { EXPECT_FALSE(host->Begin()); });
    EXPECT_EQ(printed.out, "plugin: Begin -> refused\n");
}

TEST_F(PluginHostTest, LoadFailuresPrintOneLineAndLeaveNoPlugin)
{
    struct Case
    {
        const char* path;
        std::string err; // what stands before the system's own text, if any
        // True where the operating system's reason follows err. Its wording can vary, so just the
        // start and the end of the line are compared; otherwise err is the complete output.
        bool systemText;
        const char* out; // what the plug-in printed
    };
    // Each row fails one step later: the library cannot be opened, it lacks the factory function,
    // or the factory yields no object. Only the last one runs plug-in code, hence its Create line.
    const Case cases[] = {
        {"/nonexistent/missing.so", "Error: could not load dll '/nonexistent/missing.so' (", true, ""},
        {VARARERAZ_TEST_PLUGIN_NO_FACTORY,
         std::string("Error: could not find the function CreateVarArerazPlugin in ") +
             VARARERAZ_TEST_PLUGIN_NO_FACTORY + "!\n",
         false, ""},
        {VARARERAZ_TEST_PLUGIN_NO_OBJECT, "Error: Could not create the plugin object \n", false,
         "plugin: Create VarAreraz_Plugin 1\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        PluginHost host;
        Printed printed = Capture([&] { EXPECT_FALSE(host.Load(c.path)); });
        EXPECT_EQ(printed.out, c.out);
        if (c.systemText)
        {
            // The system's reason follows, and the line ends as the converter's own do.
            ASSERT_EQ(printed.err.substr(0, c.err.size()), c.err);
            // The ending ")!\n" takes three characters, so being longer than prefix plus 3 means
            // at least one character of reason stands between the parentheses.
            EXPECT_GT(printed.err.size(), c.err.size() + 3);
            EXPECT_EQ(printed.err.substr(printed.err.size() - 3), ")!\n");
            // The first line break is also the last character, which makes the message exactly one
            // line.
            EXPECT_EQ(printed.err.find('\n'), printed.err.size() - 1);
        }
        else
        {
            EXPECT_EQ(printed.err, c.err);
        }
        EXPECT_FALSE(host.IsLoaded());
        // Every call is skipped and answers as no plug-in would.
        Printed calls = Capture([&] {
            EXPECT_EQ(host.HandleOption("refuse"), 0);
            // True here means go on: a run without a plug-in must not be stopped as if one had
            // refused.
            EXPECT_TRUE(host.Begin());
            // Filled beforehand, so that a call which answers false but still clears or overwrites
            // the text is noticed.
            VString out("kept");
            EXPECT_FALSE(host.TranslateName(PluginHost::kNameImportUrl, "lib.swf", nullptr, &out));
            EXPECT_FALSE(host.TranslateText("v", "t", &out));
            EXPECT_EQ(out, "kept");
            host.PrintUsage();
            host.BeginFile("a.swf");
            host.EndFile();
            host.EndRun();
        });
        EXPECT_EQ(calls.out, "");
        EXPECT_EQ(calls.err, "");
    }
}

TEST_F(PluginHostTest, SecondPluginReplacesAndReleasesTheFirstAndAFailedLoadKeepsIt)
{
    Printed printed = Capture([] {
        PluginHost host;
        ASSERT_TRUE(host.Load(VARARERAZ_TEST_PLUGIN));
        ASSERT_EQ(host.HandleOption("refuse"), 1);
        ASSERT_TRUE(host.Load(VARARERAZ_TEST_PLUGIN));
        // The new object has not heard the first one's options.
        EXPECT_TRUE(host.Begin());
        EXPECT_FALSE(host.Load(VARARERAZ_TEST_PLUGIN_NO_OBJECT));
        EXPECT_TRUE(host.IsLoaded());
        host.EndRun();
    });
    // The second Create stands before the first Release: the new object is made before the old one
    // is let go. That order is what lets the third load fail and leave the current plug-in in
    // place, still receiving EndRun and released once at the end.
    EXPECT_EQ(printed.out, "plugin: Create VarAreraz_Plugin 1\n"
                           "plugin: HandleOption refuse -> accepted\n"
                           "plugin: Create VarAreraz_Plugin 1\n"
                           "plugin: Release\n"
                           "plugin: Begin -> go\n"
                           "plugin: Create VarAreraz_Plugin 1\n"
                           "plugin: EndRun\n"
                           "plugin: Release\n");
    EXPECT_EQ(printed.err, "Error: Could not create the plugin object \n");
}

TEST_F(PluginHostTest, RenamesImagesAndImportUrlsAndPrintsEachRename)
{
    struct Case
    {
        // The list does not own its elements. They live as long as the cases array because the
        // rows are initialised in place; a row copied out of it must not outlive the array.
        std::initializer_list<const char*> options;
        int32_t kind;
        const char* name;
        const char* extra;
        bool renamed;
        const char* expected; // the name afterwards
        const char* seenExtra; // the extra text as the plug-in saw it
    };
    const Case cases[] = {
        {{"name=Out/a_I1.tga>hero.tga"}, PluginHost::kNameImageFile, "Out/a_I1.tga", "hero", true, "hero.tga", "hero"},
        {{"name=lib.swf>lib.qvx"}, PluginHost::kNameImportUrl, "lib.swf", nullptr, true, "lib.qvx", "(null)"},
        // An empty extra text reaches the plug-in as no text.
        {{"name=a.tga>b.tga"}, PluginHost::kNameImageFile, "a.tga", "", true, "b.tga", "(null)"},
        // The last text given to the sink counts.
        {{"twice", "name=lib.swf>lib.qvx"}, PluginHost::kNameImportUrl, "lib.swf", nullptr, true, "lib.qvx", "(null)"},
        {{"name=other.swf>x.qvx"}, PluginHost::kNameImportUrl, "lib.swf", nullptr, false, "unchanged", "(null)"},
        // A yes without a name, or with an empty one, would leave the movie naming nothing.
        {{"silent-yes"}, PluginHost::kNameImportUrl, "lib.swf", nullptr, false, "unchanged", "(null)"},
        {{"name=lib.swf>"}, PluginHost::kNameImportUrl, "lib.swf", nullptr, false, "unchanged", "(null)"},
    };
    for (const Case& c : cases)
    {
        // Reads the first option without a check, so each row needs at least one.
        SCOPED_TRACE(std::string(c.name) + " " + *c.options.begin());
        LoadedHost host(c.options);
        VString out("unchanged");
        bool renamed = false;
        Printed printed = Capture([&] { renamed = host->TranslateName(c.kind, c.name, c.extra, &out); });
        EXPECT_EQ(renamed, c.renamed);
        EXPECT_EQ(out, c.expected);
        // For the first row this gives "plugin: TranslateName 0 Out/a_I1.tga hero", followed by
        // the line "Out/a_I1.tga" -> "hero.tga" with its quotes. A row that is not renamed must
        // print the first line alone, even when the plug-in said yes.
        std::string expectedOut = "plugin: TranslateName " + std::to_string(c.kind) + " " + c.name + " " + c.seenExtra + "\n";
        if (c.renamed)
            expectedOut += std::string("\"") + c.name + "\" -> \"" + c.expected + "\"\n";
        EXPECT_EQ(printed.out, expectedOut);
    }
}

TEST_F(PluginHostTest, ReplacesEditTextsIncludingWithAnEmptyText)
{
    struct Case
    {
        std::initializer_list<const char*> options;
        const char* variable;
        bool replaced;
        const char* expected;
    };
    // Unlike a name, an empty text is a valid replacement: "text=score>" answers true and empties
    // the output, while "name=lib.swf>" counts as no rename.
    const Case cases[] = {
        {{"text=score>Punkte"}, "score", true, "Punkte"},
        {{"twice", "text=score>Punkte"}, "score", true, "Punkte"},
        {{"text=score>"}, "score", true, ""},
        {{"text=score>Punkte"}, "lives", false, "unchanged"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.variable);
        LoadedHost host(c.options);
        VString out("unchanged");
        bool replaced = false;
        Printed printed = Capture([&] { replaced = host->TranslateText(c.variable, "Score", &out); });
        EXPECT_EQ(replaced, c.replaced);
        EXPECT_EQ(out, c.expected);
        // Texts are not announced.
        EXPECT_EQ(printed.out, std::string("plugin: TranslateText ") + c.variable + " Score\n");
    }
}

TEST_F(PluginHostTest, OnlyEditTextAndImportTagsGoToALoadedPlugin)
{
    // Without a plug-in even the three codes that a loaded host takes are declined.
    PluginHost none;
    for (uint32_t code : {37u, 57u, 71u, 0u, 21u, 1001u})
        EXPECT_FALSE(none.HandlesTag(code)) << code;
    LoadedHost host({});
    // Sweeps 0 to 1099 instead of sampling, so a code wrongly accepted anywhere in that range
    // fails and is named in the message.
    for (uint32_t code = 0; code < 1100; ++code)
        EXPECT_EQ(host->HandlesTag(code), code == 37 || code == 57 || code == 71) << code;
}

TEST_F(PluginHostTest, MissingFunctionsActAsAPluginThatChangesNothing)
{
    // After "bare" the other two options must have no effect: otherwise TranslateName would rename
    // lib.swf and Begin would answer false.
    LoadedHost host({"bare", "name=lib.swf>lib.qvx", "refuse"});
    Printed printed = Capture([&] {
        // The plug-in is loaded but does not take the option, so the answer is -1 and not the 0 of
        // an empty host.
        EXPECT_EQ(host->HandleOption("twice"), -1);
        host->PrintUsage();
        EXPECT_TRUE(host->Begin());
        host->BeginFile("a.swf");
        VString out("kept");
        EXPECT_FALSE(host->TranslateName(PluginHost::kNameImportUrl, "lib.swf", nullptr, &out));
        EXPECT_FALSE(host->TranslateText("v", "t", &out));
        EXPECT_EQ(out, "kept");
        host->EndFile();
        host->EndRun();
    });
    EXPECT_EQ(printed.out, "");
    EXPECT_EQ(printed.err, "");
}

class ExporterPluginTest : public KernelTest
{
};

TEST_F(ExporterPluginTest, UsageOfTheExporterEndsWithThePluginsOwn)
{
    // The exporter's own usage is recorded without a plug-in and used as the expected middle part,
    // so this test does not depend on its wording.
    Printed usage = Capture([] {
        MovieExporter exporter;
        exporter.PrintUsage();
    });
    Printed printed = Capture([] {
        MovieExporter exporter;
        const char* argv[] = {"varareraz", "-q", "-dll", VARARERAZ_TEST_PLUGIN};
        // The count includes the program name. The plug-in is loaded while the arguments are
        // parsed, which is why its Create line comes before the usage text.
        ASSERT_TRUE(exporter.ParseArgs(4, argv));
        exporter.PrintUsage();
    });
    EXPECT_EQ(printed.out, "plugin: Create VarAreraz_Plugin 1\n" + usage.out +
                               "Test plug-in options: refuse, name=FROM>TO, text=VAR>TEXT, twice, silent-yes\n"
                               "plugin: Release\n");
}

TEST_F(ExporterPluginTest, RefusedRunEndsBeforeTheFirstFileAndTheRunCanMakeThePerFileCalls)
{
    Printed printed = Capture([] {
        MovieExporter exporter;
        // The words after the plug-in path reach HandleOption in order, as the two accepted lines
        // show.
        const char* argv[] = {"varareraz", "-q", "-dll", VARARERAZ_TEST_PLUGIN, "refuse", "name=a.tga>b.tga"};
        ASSERT_TRUE(exporter.ParseArgs(6, argv));
        EXPECT_FALSE(exporter.ExportFiles());
        // What the per-file run calls, through the exporter's host.
        exporter.Plugin().BeginFile("a.swf");
        VString name;
        EXPECT_TRUE(exporter.Plugin().TranslateName(PluginHost::kNameImageFile, "a.tga", nullptr, &name));
        EXPECT_EQ(name, "b.tga");
        exporter.Plugin().EndFile();
    });
    // Nothing stands between the refused Begin and the BeginFile made by hand, so ExportFiles
    // started no file; it made no EndRun call either.
    EXPECT_EQ(printed.out, "plugin: Create VarAreraz_Plugin 1\n"
                           "plugin: HandleOption refuse -> accepted\n"
                           "plugin: HandleOption name=a.tga>b.tga -> accepted\n"
                           "plugin: Begin -> refused\n"
                           "plugin: BeginFile a.swf\n"
                           "plugin: TranslateName 0 a.tga (null)\n"
                           "\"a.tga\" -> \"b.tga\"\n"
                           "plugin: EndFile\n"
                           "plugin: Release\n");
}

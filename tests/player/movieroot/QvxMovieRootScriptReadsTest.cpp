// Where a movie's script loads may read when the host keeps the SDK's own file opener and
// URL rule: movies written with the SWF writer load variables files and movies by names
// that stay in the movie's directory, leave it (absolute paths, "..", "file://", links)
// or name no regular file (a FIFO, a device, a directory). Each refused name is logged
// with its reason and nothing of it reaches the movie; a host widens the rule with one
// setting. Every case runs without and with a task manager.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "player/movieroot/QvxMovieRoot.h"
#include "tests/loader/LoaderTestSupport.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/fakes/TestTaskManager.h"
#include "tests/support/headless/HeadlessHost.h"
#include "tests/support/swf/ActionAssembler.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
namespace fs = std::filesystem;
using Item = ActionAssembler::Item;
using Lines = std::vector<std::string>;

// Four frames: the second runs `load`, the fourth traces the variable "got" and stops.
// The load comes after the host's first frame so that a setting the test makes after
// opening governs it.
SwfMovie LoadingMovie(ActionAssembler load)
{
    SwfMovie movie;
    movie.frameCount = 4;
    movie.tags.ShowFrame();
    load.End();
    movie.tags.Add(12, load.Bytes());
    movie.tags.ShowFrame();
    movie.tags.ShowFrame();
    ActionAssembler last;
    last.TraceVariableNamed("got");
    last.Action(0x07);
    last.End();
    movie.tags.Add(12, last.Bytes());
    movie.tags.ShowFrame();
    movie.tags.End();
    return movie;
}

ActionAssembler LoadVariables(const std::string& name)
{
    ActionAssembler a;
    a.Push({Item::String(name), Item::String("_level0")});
    a.GetUrl2(0x80 | 0x40);
    return a;
}

// The movie directory "movie" holds the test movie, two variables files (one in a
// sub-directory), a FIFO, a link to it, a directory, a link to a file outside and a link
// to the directory above; beside it lies the file no movie may read.
class ScriptReadsTest : public KernelTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        root = fs::canonical(dir.Path()).string();
        movieDir = root + "/movie";
        dir.WriteFile("secret.txt", "got=secret");
        dir.WriteFile("movie/vars.txt", "got=inside");
        dir.WriteFile("movie/sub/vars.txt", "got=sub");
        fs::create_directories(movieDir + "/folder");
        ASSERT_EQ(RunProgram("/usr/bin/mkfifo", {movieDir + "/pipe"}).exitCode, 0);
        fs::create_symlink(movieDir + "/pipe", movieDir + "/pipe-link");
        fs::create_symlink("../secret.txt", movieDir + "/out-link.txt");
        fs::create_symlink("..", movieDir + "/up");
        SwfMovie child;
        ActionAssembler a;
        a.Push({Item::String("outside ran")});
        a.Trace();
        a.Action(0x07);
        a.End();
        child.tags.Add(12, a.Bytes());
        child.tags.ShowFrame();
        child.tags.End();
        ASSERT_TRUE(child.WriteFile(root + "/outside.swf"));
    }
    void TearDown() override
    {
        EXPECT_EQ(host.Close(), "") << "the movie left memory or atoms behind";
        if (manager)
        {
            manager->Shutdown();
            manager->Release();
        }
        KernelTest::TearDown();
    }

    // Plays the movie to its end with the SDK's own file rules, confined or not; answers
    // the traces and keeps the errors.
    Lines Play(ActionAssembler load, bool confined = true)
    {
        if (!LoadingMovie(load).WriteFile(movieDir + "/test.swf"))
            return {"cannot write the movie"};
        host.sdkFileRules = true;
        if (!host.Open(movieDir, "test.swf"))
            return {"cannot open: " + host.Error()};
        host.Root()->SetScriptReadsConfined(confined);
        UseMode();
        return PlaySteps(5);
    }

    // Gives the open movie the task manager of the mode, when it has one.
    void UseMode()
    {
        if (!GetParam())
            return;
        manager = new TestTaskManager(2, false);
        host.Root()->PutState(kQvxStateTaskManager, manager);
    }

    // Plays `count` frames once the task manager is idle; answers their traces and keeps
    // their errors.
    Lines PlaySteps(int count)
    {
        Lines traces;
        for (int i = 0; i < count; ++i)
        {
            if (manager)
                manager->WaitIdle();
            const HeadlessStep step = host.Step();
            traces.insert(traces.end(), step.traces.begin(), step.traces.end());
            errors.insert(errors.end(), step.errors.begin(), step.errors.end());
        }
        return traces;
    }

    // Closes the movie and lets its task manager go; answers the leaks.
    std::string CloseRun()
    {
        const std::string leaks = host.Close();
        if (manager)
        {
            manager->Shutdown();
            manager->Release();
            manager = nullptr;
        }
        return leaks;
    }

    TempDir dir;
    std::string root;
    std::string movieDir;
    HeadlessHost host;
    TestTaskManager* manager = nullptr;
    Lines errors;
};

INSTANTIATE_TEST_SUITE_P(Modes, ScriptReadsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("WithTaskManager") : std::string("Synchronous");
                         });

struct Row
{
    std::string name;
    bool confined;
    std::string got;     // what the movie's "got" holds afterwards
    std::string reason;  // the refusal logged; empty when the file is read
};

std::vector<Row> Rows(const std::string& root)
{
    const std::string secret = root + "/secret.txt";
    const std::string absolute = "is an absolute path outside the movie's directory";
    const std::string link = "leads out of the movie's directory through a link";
    const std::string irregular = "is not a regular file";
    return {
        {"vars.txt", true, "inside", ""},
        {"sub/vars.txt", true, "sub", ""},
        {"sub/../vars.txt", true, "inside", ""},
        {secret, true, "undefined", absolute},
        {"/dev/zero", true, "undefined", absolute},
        {"../secret.txt", true, "undefined", "leaves the movie's directory"},
        {"sub/../../secret.txt", true, "undefined", "leaves the movie's directory"},
        {"file://" + secret, true, "undefined", "is a URL, not a file in the movie's directory"},
        {"out-link.txt", true, "undefined", link},
        {"up/secret.txt", true, "undefined", link},
        {"pipe", true, "undefined", irregular},
        {"pipe-link", true, "undefined", irregular},
        {"folder", true, "undefined", "is a directory"},
        // Widened by the host: anywhere, but still regular files only.
        {secret, false, "secret", ""},
        {"../secret.txt", false, "secret", ""},
        {"up/secret.txt", false, "secret", ""},
        {"/dev/zero", false, "undefined", irregular},
        {"pipe", false, "undefined", irregular},
        {"folder", false, "undefined", "is a directory"},
    };
}
} // namespace

TEST_P(ScriptReadsTest, VariablesLeavingTheMovieDirectoryOrNoRegularFileAreRefusedWithTheirReason)
{
    for (const Row& row : Rows(root))
    {
        SCOPED_TRACE(row.name + (row.confined ? " (confined)" : " (widened)"));
        errors.clear();
        const Lines traces = Play(LoadVariables(row.name), row.confined);
        EXPECT_EQ(traces, Lines{row.got});
        const Lines expected =
            row.reason.empty() ? Lines{} : Lines{"error: Error: '" + row.name + "' " + row.reason + ", not loaded"};
        EXPECT_EQ(errors, expected);
        EXPECT_EQ(CloseRun(), "");
    }
}

// A movie outside the directory is not loaded (its script never runs) and the level stays
// empty; the same movie loads once the host widens the rule.
TEST_P(ScriptReadsTest, AMovieOutsideTheDirectoryLoadsOnlyWhenTheHostWidensTheRule)
{
    ActionAssembler load;
    load.GetUrl("../outside.swf", "_level1");
    EXPECT_EQ(Play(load), Lines{"undefined"});
    bool reasoned = false;
    for (const std::string& e : errors)
        reasoned |= e == "error: Error: '../outside.swf' leaves the movie's directory, not loaded";
    EXPECT_TRUE(reasoned) << ::testing::PrintToString(errors);
    EXPECT_EQ(host.Root()->FindLevelSprite(1), nullptr);
    EXPECT_EQ(CloseRun(), "");

    errors.clear();
    const Lines traces = Play(load, false);
    EXPECT_EQ(traces.front(), "outside ran") << ::testing::PrintToString(traces);
    EXPECT_EQ(errors, Lines{});
}

namespace
{
// A library exporting "clip", a sprite whose frame traces "<text>".
SwfMovie Library(const std::string& text)
{
    SwfTags clip;
    ActionAssembler a;
    a.Push({Item::String(text)});
    a.Trace();
    a.End();
    clip.Add(12, a.Bytes());
    clip.ShowFrame();
    SwfMovie movie;
    movie.tags.AddSprite(1, 1, clip);
    movie.tags.Add(56, LoaderMovies::Exports({{1, "clip"}}));
    movie.tags.ShowFrame();
    movie.tags.End();
    return movie;
}

// Frame 1 traces "frame 1"; frame 2 imports "clip" from `url` as character 5, places it
// and stops.
SwfMovie Importing(const std::string& url)
{
    SwfMovie movie;
    movie.frameCount = 2;
    ActionAssembler first;
    first.Push({Item::String("frame 1")});
    first.Trace();
    first.End();
    movie.tags.Add(12, first.Bytes());
    movie.tags.ShowFrame();
    movie.tags.Add(57, LoaderMovies::Imports(url, {{5, "clip"}}));
    movie.tags.PlaceNamed(1, 5, "imported");
    ActionAssembler second;
    second.Action(0x07);
    second.End();
    movie.tags.Add(12, second.Bytes());
    movie.tags.ShowFrame();
    movie.tags.End();
    return movie;
}
} // namespace

// The imports of a played movie, and of the movies its scripts load, are read under the
// rule of its script loads: a library in the directory is imported and its sprite's
// script runs; one outside is refused with its reason (the only line said), the movie
// that imports it is not loaded, and nothing of the library runs.
TEST_P(ScriptReadsTest, ImportsOfThePlayedMovieReadOnlyInItsDirectory)
{
    ASSERT_TRUE(Library("inside ran").WriteFile(movieDir + "/lib.swf"));
    ASSERT_TRUE(Library("outside ran").WriteFile(root + "/lib.swf"));
    ASSERT_TRUE(Importing("lib.swf").WriteFile(movieDir + "/child.swf"));
    ASSERT_TRUE(Importing("../lib.swf").WriteFile(movieDir + "/outside-child.swf"));
    const std::string outside = "error: Error: '../lib.swf' leaves the movie's directory, not loaded";
    const struct
    {
        std::string imported;  // the URL the played movie imports, or empty
        std::string loaded;    // the movie its script loads into level 1, or empty
        Lines traces;          // no "frame 1": the played movie was not loaded
        Lines errors;
    } rows[] = {
        {"lib.swf", "", {"frame 1", "inside ran"}, {}},
        {"../lib.swf", "", {}, {outside}},
        {root + "/lib.swf", "", {},
         {"error: Error: '" + root + "/lib.swf' is an absolute path outside the movie's directory, not loaded"}},
        {"", "child.swf", {"frame 1", "inside ran"}, {}},
        {"", "outside-child.swf", {}, {outside, "error: Error loading URL \"outside-child.swf\""}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.imported + row.loaded);
        SwfMovie movie = row.imported.empty() ? SwfMovie() : Importing(row.imported);
        if (row.imported.empty())
        {
            ActionAssembler load;
            load.GetUrl(row.loaded, "_level1");
            load.Action(0x07);
            load.End();
            movie.frameCount = 3;
            movie.tags.Add(12, load.Bytes());
            movie.tags.ShowFrame();
            movie.tags.ShowFrame();
            movie.tags.ShowFrame();
            movie.tags.End();
        }
        ASSERT_TRUE(movie.WriteFile(movieDir + "/test.swf"));
        host.sdkFileRules = true;
        if (!host.Open(movieDir, "test.swf"))
        {
            EXPECT_TRUE(row.traces.empty()) << host.Error();
            Lines said;
            for (const CapturingLog::Entry& e : host.Log()->entries)
                said.push_back("error: " + e.text.substr(0, e.text.size() - 1));
            EXPECT_EQ(said, row.errors);
            continue;
        }
        UseMode();
        Lines traces = host.FirstStep().traces;
        errors = host.FirstStep().errors;
        const Lines later = PlaySteps(3);
        traces.insert(traces.end(), later.begin(), later.end());
        EXPECT_EQ(traces, row.traces);
        EXPECT_EQ(errors, row.errors);
        EXPECT_EQ(CloseRun(), "");
    }
}

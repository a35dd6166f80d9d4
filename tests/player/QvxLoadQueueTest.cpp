// The load queue end to end: movies written with the SWF writer ask for other movies and
// variables files in the same folder, played in the headless host with and without a
// task manager whose jobs the test holds back and releases.

#include "player/QvxLoadQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "loader/movie/QvxMovieDefinition.h"
#include "loader/loading/QvxLoaderTask.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "render/shape/QvxShapeCharacter.h"
#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/values/VASVariant.h"
#include "tests/support/swf/ActionAssembler.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/fakes/FakeImageLoader.h"
#include "tests/support/headless/HeadlessHost.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/swf/SwfWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/TestTaskManager.h"

namespace
{
using Item = ActionAssembler::Item;
using Lines = std::vector<std::string>;

// The assembler comes in by value, so the End added here closes a copy and the caller's own code
// can still grow. Tag 12 is the SWF DoAction tag, whose code runs when its frame is shown.
void DoAction(SwfTags& tags, ActionAssembler a)
{
    a.End();
    tags.Add(12, a.Bytes());
}

// The code comes back without its End action, so a caller can append to it, as TracingMovie does
// with its stop, before DoAction closes it.
ActionAssembler TraceCode(const std::string& text)
{
    ActionAssembler a;
    a.Push({Item::String(text)});
    a.Trace();
    return a;
}

// A movie of one frame that traces `text` and stops.
SwfMovie TracingMovie(const std::string& text)
{
    SwfMovie movie;
    ActionAssembler a = TraceCode(text);
    a.Action(0x07); // stop
    DoAction(movie.tags, a);
    // No End tag is added here. Write appends it, and the exported-format test first has to put an
    // ExporterInfo tag in front of these tags.
    movie.tags.ShowFrame();
    return movie;
}

SwfMovie ChildMovie(ActionAssembler code);

// A movie whose second frame runs `code`, then stops: the first frame plays while the
// host opens the movie, before the test installs its task manager.
SwfMovie ActionMovie(ActionAssembler code, void (*firstFrame)(SwfTags&) = nullptr)
{
    SwfMovie movie;
    movie.frameCount = 2;
    // What the hook adds goes in before the first ShowFrame. A clip placed by PlaceHolder is
    // therefore already on the stage when `code` runs in the second frame and names it as a
    // target.
    if (firstFrame)
        firstFrame(movie.tags);
    movie.tags.ShowFrame();
    // The stop holds the movie on its second frame. Without it the two-frame timeline would loop
    // and `code` would ask for its loads again, which would upset the counts of submitted jobs and
    // the expected traces.
    code.Action(0x07);
    DoAction(movie.tags, code);
    movie.tags.ShowFrame();
    return movie;
}

// A movie of one frame that runs `code` and stops (a loaded movie).
SwfMovie ChildMovie(ActionAssembler code)
{
    SwfMovie movie;
    code.Action(0x07);
    DoAction(movie.tags, code);
    movie.tags.ShowFrame();
    return movie;
}

// Places an empty sprite (id 1) named "holder" at depth 1.
void PlaceHolder(SwfTags& tags)
{
    const std::string name = "holder";
    // The nested timeline is a single bare ShowFrame: the clip exists to be found by name and
    // replaced by a load, so it needs no content.
    SwfTags nested;
    nested.ShowFrame();
    tags.AddSprite(1, 1, nested);
    tags.PlaceNamed(1, 1, name);
}

struct Event
{
    std::string name;
    std::string detail;
    std::string listener;
};

// Shared by the notifier, which is a plain function and cannot reach the fixture. SetUp empties
// it, and a test that checks several loads in turn clears it between them.
std::vector<Event> g_events;

// Records what the load queue tells a MovieClipLoader: the event and, for errors, the
// error text, for progress the byte counts.
void RecordEvent(VASRunContext& ctx, const VASVariant& listener, const char* event, const VASVariant* args,
                 uint32_t count)
{
    std::string detail;
    // The first argument is left out and the rest are joined by commas. Progress with 512 of 512
    // bytes gives "512,512", an error gives its text alone, and an event with one argument or none
    // gives an empty detail.
    for (uint32_t i = 1; i < count; ++i)
    {
        if (i > 1)
            detail += ",";
        detail += args[i].ToAtom(ctx).GetText();
    }
    // The listener is kept as text. A test that passes the number 2 as its listener can later
    // compare with "2" to learn which load an event belonged to.
    g_events.push_back({event, detail, listener.ToAtom(ctx).GetText()});
}

// A CSS loader that records what it was asked to do.
class RecordingCssLoader : public QvxCssLoader
{
public:
    explicit RecordingCssLoader(std::string name) : m_name(std::move(name)) {}
    void Load(const char* url, QvxFileOpener* opener) override
    {
        // A null URL is stored as an empty string, since a std::string must not be built from a
        // null pointer.
        loaded = url ? url : "";
        hadOpener = opener != nullptr;
    }
    // Keeps the bare pointer for comparing identity and takes no reference, so the sheet stays the
    // test's to release.
    void Apply(VASRunContext&, VASScriptObject* styleSheet) override { applied.push_back(styleSheet); }

    std::string loaded;
    bool hadOpener = false;
    std::vector<VASScriptObject*> applied;

private:
    std::string m_name;
};

// This list and g_decodedInto grow together in RecordDecode: the same index in both gives one
// call's text and the object it was meant for.
std::vector<std::string> g_decoded;
std::vector<VASScriptObject*> g_decodedInto;

void RecordDecode(VASRunContext&, VASScriptObject* object, const char* text)
{
    // A null text is recorded as a visible marker, so that it cannot be mistaken for an empty
    // variables file.
    g_decoded.push_back(text ? text : "<null>");
    g_decodedInto.push_back(object);
}

// Holds the movie folder, the headless host and, in threaded mode, the task manager. A derived
// class sets m_threaded in its SetUp; a test then writes its movies, calls Open to start the main
// one and Run to step it, and reads the traces, errors and recorded events. TearDown closes the
// host first and fails the test if anything leaked.
class LoadQueueFixture : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        g_events.clear();
        g_decoded.clear();
        g_decodedInto.clear();
        // The notifier is installed through a static function and belongs to no single movie, so
        // TearDown takes it out again before the next test.
        QvxLoadQueue::InstallListenerNotifier(RecordEvent);
        // Saved in every test, whether or not it swaps in the decode double, so that TearDown can
        // restore the services without asking.
        m_savedServices = VAS_GetClassServices();
    }
    void TearDown() override
    {
        // The host closes before the manager shuts down, so the movie goes while the manager it
        // was given still exists. The returned text lists what was left behind and must be empty.
        const std::string leaks = host.Close();
        EXPECT_EQ(leaks, "") << "the movie left memory or atoms behind";
        if (manager)
        {
            // Shutdown comes before the release of the reference that `new` gave the fixture. The
            // pointer is null in synchronous mode, and also when a test has already done this
            // itself.
            manager->Shutdown();
            manager->Release();
        }
        QvxLoadQueue::InstallListenerNotifier(nullptr);
        VAS_SetClassServices(m_savedServices);
        KernelTest::TearDown();
    }

    bool Threaded() const { return m_threaded; }

    void Write(SwfMovie movie, const std::string& name)
    {
        // `movie` is a copy, so the End tag does not reach the caller's movie.
        movie.tags.End();
        ASSERT_TRUE(movie.WriteFile(dir / name));
    }

    // Opens the main movie; with a task manager (holding its jobs when `hold`) when the
    // test runs threaded.
    bool Open(SwfMovie movie, bool hold = false)
    {
        Write(movie, "test.swf");
        if (!host.Open(dir.Path(), "test.swf"))
        {
            // Records the host's message and returns false, so that the ASSERT_TRUE around the
            // call ends the test; a fatal assertion could not be used in a function that returns a
            // value.
            ADD_FAILURE() << host.Error();
            return false;
        }
        if (Threaded())
        {
            // With `hold` the submitted jobs wait for ReleaseTask or ReleaseAll, which lets a test
            // look at the root while its loads are outstanding. In synchronous mode there is no
            // manager and `hold` has no effect.
            manager = new TestTaskManager(2, hold);
            host.Root()->PutState(kQvxStateTaskManager, manager);
        }
        return true;
    }

    // The same for a movie in the exported format (an ExporterInfo tag first).
    bool OpenExported(SwfMovie movie)
    {
        SwfTags tags;
        // The ExporterInfo tag has to come first, so a new tag list is begun with it, the movie's
        // tags are copied behind it, and the End tag is added last.
        tags.Add(1000, ExporterInfoBody(0x036F, 0, 13, "", "test"));
        tags.AddRaw(movie.tags.Data());
        movie.tags = tags;
        movie.tags.End();
        if (!WriteBytesToFile(dir / "test.qvx", movie.BuildWithSignature("QVX")) || !host.Open(dir.Path(), "test.qvx"))
        {
            ADD_FAILURE() << host.Error();
            return false;
        }
        if (Threaded())
        {
            manager = new TestTaskManager(2, false);
            host.Root()->PutState(kQvxStateTaskManager, manager);
        }
        return true;
    }

    // Steps until no load is outstanding (at most `limit` steps), collecting traces.
    Lines Run(int limit = 6)
    {
        // Makes exactly `limit` steps and returns the traces of this call alone, while errors pile
        // up in the member across calls. The limit must leave enough steps for a load to be asked
        // for, installed and played.
        Lines traces;
        for (int i = 0; i < limit; ++i)
        {
            // Lets released jobs finish on their threads before the step that picks up their
            // results, so the outcome does not hang on timing. Jobs still held back do not count
            // as busy, or a step with held loads could not go on.
            if (manager)
                manager->WaitIdle();
            const HeadlessStep step = host.Step();
            traces.insert(traces.end(), step.traces.begin(), step.traces.end());
            for (const std::string& e : step.errors)
                errors.push_back(e);
        }
        return traces;
    }

    // Gives the last part of the loaded movie's source URL, so "some/dir/first.swf" becomes
    // "first.swf" whatever the temporary folder is called. A level without a sprite or a movie
    // definition gives an empty string, which matches no expected name.
    std::string LevelUrl(int level)
    {
        QvxSprite* sprite = host.Root()->FindLevelSprite(level);
        if (!sprite || !sprite->GetMovieDefinition())
            return "";
        const std::string url = sprite->GetMovieDefinition()->SourceUrl();
        const size_t slash = url.find_last_of('/');
        return slash == std::string::npos ? url : url.substr(slash + 1);
    }

    // Resolves the path as script in level 0 would, using that sprite's own context. It gives null
    // once level 0 is gone, and callers also expect null for a clip that has been removed.
    VASScriptTarget* Find(const char* path)
    {
        QvxSprite* level0 = host.Root()->GetLevel0Sprite();
        if (!level0)
            return nullptr;
        VASRunContext* ctx = level0->GetOwnRunContext();
        return ctx->FindTarget(VASAtom(host.Root()->GetAtomTable()->InternCStr(path)), VASVariableRequest::kQuiet);
    }

    void InstallDecodeDouble()
    {
        // Changes one entry in a copy of the current services and installs the copy, so the other
        // services keep working. TearDown puts the saved set back.
        VASClassServices services = VAS_GetClassServices();
        services.loadVarsDecodeUrlEncoded = RecordDecode;
        VAS_SetClassServices(services);
    }

    // Declared before the host and so destroyed after it: the folder outlives the movie that reads
    // from it.
    TempDir dir;
    HeadlessHost host;
    // Null in synchronous mode, which is what the tests branch on. Otherwise the fixture holds a
    // reference and must shut the manager down and release it.
    TestTaskManager* manager = nullptr;
    Lines errors;
    VASClassServices m_savedServices;
    // Must be set before the movie is opened, since Open and OpenExported read it to decide on a
    // manager. The derived fixtures set it before they call this class's SetUp.
    bool m_threaded = false;
};

// Each case once without and once with a task manager.
class LoadQueueTest : public LoadQueueFixture, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        m_threaded = GetParam();
        LoadQueueFixture::SetUp();
    }
};

// Cases that only loads on other threads have.
class ThreadedLoadQueueTest : public LoadQueueFixture
{
protected:
    void SetUp() override
    {
        m_threaded = true;
        LoadQueueFixture::SetUp();
    }
};

// Looks for `text` inside a line, not for an equal line, so a fragment of a longer error message
// is enough.
bool Contains(const Lines& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}
} // namespace

// The free functions need the kernel for their strings.
class LoadQueueFunctionsTest : public KernelTest
{
};

// Names the two modes, so a failing case shows in its own name whether it ran with a task manager.
INSTANTIATE_TEST_SUITE_P(Modes, LoadQueueTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("WithTaskManager") : std::string("Synchronous");
                         });

TEST_P(LoadQueueTest, LoadMovieNumTwiceOnOneLevelLeavesOnlyTheSecondMovie)
{
    Write(TracingMovie("first loaded"), "first.swf");
    Write(TracingMovie("second loaded"), "second.swf");
    ActionAssembler a;
    a.GetUrl("first.swf", "_level3");
    a.GetUrl("second.swf", "_level3");
    ASSERT_TRUE(Open(ActionMovie(a), true));
    // One step reaches the second frame, which asks for both loads. With the manager both jobs are
    // now held; without it they may already have been carried out, so these traces are kept and
    // joined with the later ones.
    Lines all = Run(1);
    if (manager)
    {
        // The second request does not take back the first one's job: both are submitted and both
        // tasks stay counted until the released jobs have been dealt with.
        ASSERT_EQ(manager->SubmittedCount(), 2u);
        EXPECT_EQ(host.Root()->GetLoadTaskCount(), 2u);
        manager->ReleaseAll();
    }
    const Lines later = Run();
    all.insert(all.end(), later.begin(), later.end());
    EXPECT_EQ(LevelUrl(3), "second.swf");
    EXPECT_TRUE(Contains(all, "second loaded"));
    EXPECT_FALSE(Contains(all, "first loaded")) << "the superseded movie played a frame";
    // The queue counts loads given to the task manager apart from pending ones that run without
    // it. Both must be empty, whichever way this mode used.
    EXPECT_EQ(host.Root()->GetLoadTaskCount(), 0u);
    EXPECT_EQ(host.Root()->GetPendingLoadCount(), 0u);
}

// A movie loaded by a URL with a query is read from the file part, and the query's pairs,
// decoded as a variables file is, are variables of its root when its first frame runs;
// the root that loaded it gets none of them.
TEST_P(LoadQueueTest, QueryVariablesReachTheLoadedMovieBeforeItsFirstFrame)
{
    ActionAssembler child;
    for (const char* name : {"var1", "var2", "n", "c"})
    {
        child.Push({Item::String(name)});
        child.GetVariable();
        child.Trace();
    }
    Write(ChildMovie(child), "child.swf");
    for (const char* target : {"holder", "_level2"})
    {
        ActionAssembler a;
        // A query that is not UTF-8 is Windows-1252, as a variables file is.
        a.GetUrl("child.swf?var1=test&var2=http%3A%2F%2Fexample.com%2F&n=%E2%82%AC10&c=\x93" "caf\xE9\x94", target);
        // The loading movie reads var1 from its own root straight after the request. Its
        // "undefined" is the first expected trace and shows that the query's variables did not
        // land there.
        a.Push({Item::String("var1")});
        a.GetVariable();
        a.Trace();
        ASSERT_TRUE(Open(ActionMovie(a, PlaceHolder))) << target;
        const Lines traces = Run();
        // The order of decoding shows here. The raw bytes 93 and E9 make the query invalid UTF-8,
        // so it is first read as Windows-1252; only then is %E2%82%AC turned into its three bytes,
        // which form a euro sign. Done the other way round, those three bytes would be taken for
        // three code-page characters.
        EXPECT_EQ(traces, (Lines{"undefined", "test", "http://example.com/", "\xE2\x82\xAC" "10",
                                 "\xE2\x80\x9C" "caf\xC3\xA9\xE2\x80\x9D"}))
            << target;
        // Closed inside the loop because the next target opens the same host again. The manager is
        // set to null after its release, so that neither TearDown nor a later check uses the old
        // one.
        EXPECT_EQ(host.Close(), "");
        if (manager)
        {
            manager->Shutdown();
            manager->Release();
            manager = nullptr;
        }
    }
}

TEST_F(ThreadedLoadQueueTest, AFinishedLaterTaskWaitsForTheEarlierOne)
{
    Write(TracingMovie("one"), "one.swf");
    Write(TracingMovie("two"), "two.swf");
    ActionAssembler a;
    a.GetUrl("one.swf", "_level1");
    a.GetUrl("two.swf", "_level2");
    ASSERT_TRUE(Open(ActionMovie(a), true));
    Run(1);
    ASSERT_EQ(manager->SubmittedCount(), 2u);
    // Tasks are numbered in the order they were submitted: 1 is the load of two.swf, which now
    // finishes while one.swf is still held.
    ASSERT_TRUE(manager->ReleaseTask(1));
    ASSERT_TRUE(manager->WaitIdle());
    Run(2);
    EXPECT_EQ(host.Root()->FindLevelSprite(2), nullptr) << "a later load was installed before an earlier one";
    // The finished task stays in the count, because it waits in the queue behind the held one and
    // is not dropped or installed early.
    EXPECT_EQ(host.Root()->GetLoadTaskCount(), 2u);
    ASSERT_TRUE(manager->ReleaseTask(0));
    Lines traces = Run(2);
    EXPECT_EQ(LevelUrl(1), "one.swf");
    EXPECT_EQ(LevelUrl(2), "two.swf");
    // Both are installed in the same round; which level's frame runs first is the play
    // list's business.
    std::sort(traces.begin(), traces.end());
    EXPECT_EQ(traces, (Lines{"one", "two"}));
}

TEST_P(LoadQueueTest, ImageUrlGoesThroughThePendingListEvenWithATaskManager)
{
    ActionAssembler a;
    a.GetUrl("img://picture", "_level2");
    ASSERT_TRUE(Open(ActionMovie(a)));
    Run(2);
    // Checked after the steps that ran the request, so a zero means the image load took another
    // way and not that it had yet to start.
    if (manager)
        EXPECT_EQ(manager->SubmittedCount(), 0u) << "an image load was handed to the task manager";
    // No image loader is installed: the pending entry ran and said so.
    EXPECT_TRUE(Contains(errors, "LoadMovieImageCallback failed to load image \"img://picture\""));
    EXPECT_EQ(host.Root()->FindLevelSprite(2), nullptr);
}

TEST_P(LoadQueueTest, ImageUrlShowsTheImageAsAShapeOfItsSizeWithTheUrlsSmoothing)
{
    struct Case
    {
        const char* url;
        int level;
        uint8_t fill;
    };
    const Case cases[] = {
        {"img://picture", 2, kQvxFillClippedBitmap},
        {"imgps://picture", 3, kQvxFillClippedBitmapHard},
    };
    ActionAssembler a;
    for (const Case& c : cases)
        a.GetUrl(c.url, ("_level" + std::to_string(c.level)).c_str());
    ASSERT_TRUE(Open(ActionMovie(a)));
    FakeImageLoader* images = new FakeImageLoader(7, 3);
    // Installed after Open and before Run: the requests sit in the second frame, which has not
    // played yet, so the loader is there when they are carried out.
    host.Root()->PutState(kQvxStateImageLoader, images);
    // Gives up the test's reference at once; the root's state keeps the loader alive for the steps
    // that follow.
    images->Release();
    Run(3);
    EXPECT_FALSE(Contains(errors, "LoadMovieImageCallback")) << "the image loader's image was refused";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url);
        QvxSprite* level = host.Root()->FindLevelSprite(c.level);
        ASSERT_NE(level, nullptr) << "the image movie was not installed";
        ASSERT_EQ(level->GetChildren().Size(), 1u);
        QvxCharacter* image = level->GetChildren().GetAtDepth(1);
        ASSERT_NE(image, nullptr) << "the image shape is not at depth 1";
        EXPECT_EQ(image->GetId(), 1u);
        QvxCharacterDefinition* definition = image->GetDefinition();
        ASSERT_NE(definition, nullptr);
        ASSERT_EQ(definition->TypeCode(), uint16_t(kQvxResourceShape));
        // The cast relies on the type code asserted just above. A definition of another kind ends
        // the test before it can be read as a shape.
        QvxShapeCharacterDef* shape = static_cast<QvxShapeCharacterDef*>(definition);
        ASSERT_TRUE(shape->GetShape()->Flags() & kQvxShapeImageRect);
        const QvxPathStyledShape& rectangle = static_cast<QvxPathShapeCharacter*>(shape)->Shape();
        ASSERT_EQ(rectangle.Fills().Size(), 1u);
        EXPECT_EQ(rectangle.Fills()[0].Type(), c.fill);
        // 7 x 3 pixels at 20 twips each.
        VRectF bounds;
        image->GetBounds(&bounds, VMatrix2D());
        EXPECT_EQ(bounds.left, 0.0f);
        EXPECT_EQ(bounds.top, 0.0f);
        EXPECT_EQ(bounds.right, 140.0f);
        EXPECT_EQ(bounds.bottom, 60.0f);
    }
}

TEST_P(LoadQueueTest, UnloadingLevelZeroLogsThatPlaybackEnds)
{
    ActionAssembler a;
    // An empty URL aimed at a level unloads it. For level 0 this leaves the root without its main
    // sprite, which is why the fixture's lookups check for null.
    a.GetUrl("", "_level0");
    ASSERT_TRUE(Open(ActionMovie(a)));
    Run(2);
    EXPECT_TRUE(Contains(errors, "error: _level0 unloaded - no further playback possible"));
    EXPECT_EQ(host.Root()->GetLevel0Sprite(), nullptr);
}

TEST_P(LoadQueueTest, LoadMovieIntoAClipKeepsTheClipName)
{
    // The loaded movie traces the name of its own root.
    ActionAssembler child;
    child.Push({Item::String("_name")});
    child.GetVariable();
    child.Trace();
    Write(ChildMovie(child), "child.swf");

    ActionAssembler a;
    // CallMethod takes its operands from the top down: method name, object, argument count,
    // arguments. They are therefore pushed in reverse, and GetVariable turns the name "holder"
    // into the clip before the method name goes on top. The final Pop drops the call's result.
    a.Push({Item::String("child.swf"), Item::Int(1), Item::String("holder")});
    a.GetVariable();
    a.Push({Item::String("loadMovie")});
    a.CallMethod();
    a.Pop();
    ASSERT_TRUE(Open(ActionMovie(a, PlaceHolder)));
    const Lines traces = Run();
    EXPECT_EQ(traces, Lines{"holder"});
    VASScriptTarget* holder = Find("_level0.holder");
    ASSERT_NE(holder, nullptr) << "the loaded movie did not take the clip's name";
    QvxMovieDefinition* movie = static_cast<QvxScriptCharacter*>(holder)->GetMovieDefinition();
    ASSERT_NE(movie, nullptr);
    // The name alone would also fit the empty clip that was there before, so the source URL proves
    // that the movie behind it is the loaded one.
    EXPECT_NE(std::string(movie->SourceUrl()).find("child.swf"), std::string::npos);
}

TEST_P(LoadQueueTest, MovieClipLoaderHearsEveryStageInOrderOrTheError)
{
    Write(TracingMovie("child"), "child.swf");
    ASSERT_TRUE(Open(ActionMovie(ActionAssembler(), PlaceHolder)));
    Run(1);

    struct Row
    {
        const char* url;
        std::vector<std::string> events;
    };
    // The rows run in turn on one open movie. A successful load gives the four stages; a missing
    // file and an empty URL give a single error each, with different texts.
    const Row rows[] = {
        {"child.swf", {"onLoadStart", "onLoadProgress", "onLoadComplete", "onLoadInit"}},
        {"missing.swf", {"onLoadError:URLNotFound"}},
        {"", {"onLoadError:Unknown error"}},
    };
    VASVariant listener;
    listener.SetNumber(1.0);
    for (const Row& row : rows)
    {
        g_events.clear();
        // Looked up again for each row, because a successful load puts a new movie in the clip's
        // place and a pointer from the row before could be stale.
        VASScriptTarget* holder = Find("_level0.holder");
        ASSERT_NE(holder, nullptr) << row.url;
        host.Root()->QueueLoadForCharacter(holder, row.url, 0, &listener);
        Run(2);
        std::vector<std::string> got;
        for (const Event& e : g_events)
            got.push_back(e.name == "onLoadError" ? e.name + ":" + e.detail : e.name);
        EXPECT_EQ(got, row.events) << "url \"" << row.url << "\"";
        if (!g_events.empty() && g_events[0].name == "onLoadStart" && g_events.size() > 1)
        {
            // Progress reports the file's length as both loaded and total.
            const std::string size = std::to_string(ReadFileText(dir / "child.swf").size());
            // The second event of the successful row is the progress event, so its detail must be
            // the file's size twice, with a comma between.
            EXPECT_EQ(g_events[1].detail, size + "," + size);
        }
    }
}

TEST_P(LoadQueueTest, AnExportedMovieTriesTheExportedFileBeforeTheSwf)
{
    Write(TracingMovie("from swf"), "child.swf");
    SwfMovie exported = TracingMovie("from qvx");
    SwfTags tags;
    tags.Add(1000, ExporterInfoBody(0x036F, 0, 13, "", "child"));
    tags.AddRaw(exported.tags.Data());
    exported.tags = tags;
    exported.tags.End();
    ASSERT_TRUE(WriteBytesToFile(dir / "child.qvx", exported.BuildWithSignature("QVX")));
    // This movie has no exported twin, so the request for it has to fall back to the SWF, while
    // child.swf exists in both formats with different traces that show which one was read.
    Write(TracingMovie("only swf"), "other.swf");
    ActionAssembler a;
    a.GetUrl("child.swf", "_level1");
    a.GetUrl("other.swf", "_level2");
    ASSERT_TRUE(OpenExported(ActionMovie(a)));
    Lines traces = Run(3);
    // Sorted because the two movies sit on different levels and their order of play is not what is
    // being checked.
    std::sort(traces.begin(), traces.end());
    EXPECT_EQ(traces, (Lines{"from qvx", "only swf"})) << ::testing::PrintToString(errors);
    // The missing exported twin of other.swf is not reported.
    EXPECT_FALSE(Contains(errors, "other.qvx"));
}

TEST_F(ThreadedLoadQueueTest, AClipThatWentWhileItsMovieLoadedReportsError)
{
    Write(TracingMovie("child"), "child.swf");
    ASSERT_TRUE(Open(ActionMovie(ActionAssembler(), PlaceHolder), true));
    Run(1);
    VASScriptTarget* holder = Find("_level0.holder");
    ASSERT_NE(holder, nullptr);
    VASVariant listener;
    listener.SetNumber(1);
    host.Root()->QueueLoadForCharacter(holder, "child.swf", 0, &listener);
    QvxScriptCharacter* clip = static_cast<QvxScriptCharacter*>(holder);
    // The clip is taken off the display list while its load is held, so the job will finish with
    // no clip to put the movie in.
    host.Root()->GetLevel0Sprite()->RemoveDisplayObject(clip->QvxCharacter::GetDepth(), clip->QvxCharacter::GetId());
    Run(1);
    ASSERT_EQ(Find("_level0.holder"), nullptr);
    manager->ReleaseAll();
    const Lines traces = Run(2);
    EXPECT_TRUE(traces.empty());
    // One event in total: the listener hears the error and none of the stages, not even a start.
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].name, "onLoadError");
    EXPECT_EQ(g_events[0].detail, "Error");
}

TEST_P(LoadQueueTest, AMovieLoadedIntoALevelForALoaderRunsItsFirstFrameOnce)
{
    Write(TracingMovie("child"), "child.swf");
    ASSERT_TRUE(Open(ActionMovie(ActionAssembler())));
    Run(1);
    VASVariant listener;
    listener.SetNumber(1);
    host.Root()->QueueLoadByPath(nullptr, "_level4", "child.swf", &listener, 0);
    // Three steps leave room for a first frame run once on installation and again in a later step;
    // a second "child" in the traces would show it.
    const Lines traces = Run(3);
    EXPECT_EQ(traces, Lines{"child"});
    std::vector<std::string> got;
    for (const Event& e : g_events)
        got.push_back(e.name);
    EXPECT_EQ(got, (std::vector<std::string>{"onLoadStart", "onLoadProgress", "onLoadComplete", "onLoadInit"}));
    EXPECT_EQ(LevelUrl(4), "child.swf");
}

TEST_P(LoadQueueTest, AStyleSheetIsReadThenAppliedAndALaterLoadSupersedesAQueuedOne)
{
    ASSERT_TRUE(Open(ActionMovie(ActionAssembler()), true));
    Run(1);
    VASScriptObject* sheet = VASScriptObject::Create(*host.Root()->GetLevel0Sprite()->GetOwnRunContext());
    ASSERT_NE(sheet, nullptr);
    RecordingCssLoader* first = new RecordingCssLoader("first");
    RecordingCssLoader* second = new RecordingCssLoader("second");
    // Both loads name the same sheet, so the second supersedes the first if that is still queued.
    // In synchronous mode the first has had its turn by then, which the differing count of
    // `applied` shows.
    host.Root()->QueueStyleSheetLoad(sheet, first, "style.css", 0);
    host.Root()->QueueStyleSheetLoad(sheet, second, "style.css", 0);
    if (manager)
    {
        EXPECT_EQ(manager->SubmittedCount(), 2u);
        manager->ReleaseAll();
    }
    Run(2);
    // The queue was given the bare file name. The loader must receive it resolved against the
    // folder of the movie.
    const std::string expectedUrl = dir / "style.css";
    EXPECT_EQ(second->loaded, expectedUrl);
    EXPECT_TRUE(second->hadOpener);
    EXPECT_EQ(second->applied, std::vector<VASScriptObject*>{sheet});
    // Without a task manager both run in order; with one the first is never applied.
    EXPECT_EQ(first->applied.size(), manager ? 0u : 1u);
    // Released after the last check that reads the loaders. The sheet has to go here too, because
    // TearDown closes the host and expects nothing to be left.
    first->Release();
    second->Release();
    sheet->ReleaseChecked();
}

TEST_P(LoadQueueTest, VariablesIntoAMissingLevelMakeAnEmptyMovieThere)
{
    InstallDecodeDouble();
    dir.WriteFile("vars.txt", "a=1");
    ActionAssembler a;
    a.Push({Item::String("vars.txt"), Item::String("_level5")});
    // The two flags make this a request for variables and not for a movie. GetUrl2 takes the
    // target and then the URL from the stack, so the URL is pushed first.
    a.GetUrl2(0x80 | 0x40);
    ASSERT_TRUE(Open(ActionMovie(a)));
    Run(2);
    QvxSprite* level5 = host.Root()->FindLevelSprite(5);
    ASSERT_NE(level5, nullptr) << "no movie was made for the variables";
    ASSERT_EQ(g_decoded, Lines{"a=1"});
    // The text is decoded into the script object of the movie just made, so the variables become
    // those of level 5's root.
    EXPECT_EQ(g_decodedInto[0], level5->GetScriptObject());
}

TEST_P(LoadQueueTest, VariablesFilesWithAnyByteOrderMarkGiveTheSameText)
{
    InstallDecodeDouble();
    // "a=é&b=2%263" in each encoding; the escape is decoded before the text is split, so
    // the decoder sees the escaped '&' as a separator.
    const std::string utf8 = "a=\xC3\xA9&b=2%263";
    std::string le = "\xFF\xFE";
    std::string be = "\xFE\xFF";
    const char16_t wide[] = u"a=\u00E9&b=2%263";
    for (const char16_t* c = wide; *c; ++c)
    {
        le += char(*c & 0xFF);
        le += char(*c >> 8);
        be += char(*c >> 8);
        be += char(*c & 0xFF);
    }
    const std::string files[] = {le, be, "\xEF\xBB\xBF" + utf8, utf8};
    ActionAssembler a;
    for (int i = 0; i < 4; ++i)
    {
        const std::string name = "vars" + std::to_string(i) + ".txt";
        dir.WriteFile(name, files[i]);
        a.Push({Item::String(name), Item::String("_level0")});
        a.GetUrl2(0x80 | 0x40);
    }
    ASSERT_TRUE(Open(ActionMovie(a)));
    Run(2);
    // Four files must give four equal texts. The "%26" has become a plain '&', so "b=2%263" reads
    // "b=2&3".
    const Lines expected(4, "a=\xC3\xA9&b=2&3");
    EXPECT_EQ(g_decoded, expected);
}

TEST_F(ThreadedLoadQueueTest, ALaterLoadOfTheSameClipCancelsTheQueuedOne)
{
    Write(TracingMovie("child"), "child.swf");
    ASSERT_TRUE(Open(ActionMovie(ActionAssembler(), PlaceHolder), true));
    Run(1);
    VASScriptTarget* holder = Find("_level0.holder");
    ASSERT_NE(holder, nullptr);
    VASVariant first;
    first.SetNumber(1);
    VASVariant second;
    second.SetNumber(2);
    host.Root()->QueueLoadForCharacter(holder, "child.swf", 0, &first);
    host.Root()->QueueLoadForCharacter(holder, "child.swf", 0, &second);
    // Both jobs reach the manager even though the second request has already superseded the first,
    // so the first has to be discarded when its job is done.
    ASSERT_EQ(manager->SubmittedCount(), 2u);
    manager->ReleaseAll();
    const Lines traces = Run(2);
    EXPECT_EQ(traces, Lines{"child"}) << "the superseded load was installed as well";
    // Four events are the stages of one complete load. The superseded load adds nothing, not even
    // an error.
    ASSERT_EQ(g_events.size(), 4u);
    for (const Event& e : g_events)
        EXPECT_EQ(e.listener, "2") << e.name << " reached the listener of the superseded load";
}

TEST_F(ThreadedLoadQueueTest, RestartAndDestructionWithJobsOutstandingEndCleanly)
{
    Write(TracingMovie("late"), "late.swf");
    ActionAssembler a;
    a.GetUrl("late.swf", "_level1");
    ASSERT_TRUE(Open(ActionMovie(a), true));
    Run(1);
    ASSERT_EQ(manager->SubmittedCount(), 1u);
    EXPECT_EQ(host.Root()->GetLoadTaskCount(), 1u);
    // The restart empties the root's task list while the held job stays with the manager, so that
    // job now outlives the load it was submitted for.
    host.Restart();
    EXPECT_EQ(host.Root()->GetLoadTaskCount(), 0u) << "restart kept a task";
    // The restarted movie asks again; this time the job is let go as the root goes.
    Run(1);
    // The count runs on over the restart: one job from before it and one from the movie's second
    // request.
    ASSERT_EQ(manager->SubmittedCount(), 2u);
    manager->ReleaseAll();
    EXPECT_EQ(host.Close(), "");
    // Both jobs reach a thread after the roots that wanted them went: the abandoned ones
    // return at once, touching nothing of the movie.
    EXPECT_TRUE(manager->WaitIdle());
    // An abandoned job is still run by its thread and not removed from the manager, so both are
    // counted.
    EXPECT_EQ(manager->RanCount(), 2u);
}

TEST_F(LoadQueueFunctionsTest, ExportedMoviesTryTheExportedFileFirst)
{
    struct Row
    {
        const char* url;
        const char* alternative;
    };
    // The extension matches in any case and is replaced by a lower-case one, while the rest of the
    // path stays as written. An empty result means no alternative: the name is nothing but the
    // extension, the extension differs, or a query follows it.
    const Row rows[] = {
        {"movie.swf", "movie.qvx"}, {"dir/Movie.SWF", "dir/Movie.qvx"}, {".swf", ""},
        {"movie.swf2", ""},         {"movie", ""},                     {"a.swf?x=1", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(std::string(Qvx_ExportedAlternativeUrl(row.url).ToCStr()), row.alternative) << row.url;
}

TEST_F(LoadQueueFunctionsTest, AQueryIsSplitFromTheFileAtTheFirstQuestionMark)
{
    struct Row
    {
        const char* url;
        const char* file;
        const char* query; // null: none
    };
    // An empty query and no query are different: "dir/c.swf?" gives an empty string and
    // "child.swf" gives null. Later question marks belong to the query, so "c.swf?a=?&b" splits
    // into "c.swf" and "a=?&b".
    const Row rows[] = {
        {"child.swf?a=1&b=2", "child.swf", "a=1&b=2"}, {"child.swf", "child.swf", nullptr},
        {"dir/c.swf?", "dir/c.swf", ""},                {"c.swf?a=?&b", "c.swf", "a=?&b"},
        {"?x=1", "", "x=1"},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(std::string(Qvx_UrlFilePart(row.url).ToCStr()), row.file) << row.url;
        const char* query = Qvx_UrlQuery(row.url);
        if (row.query)
            EXPECT_STREQ(query, row.query) << row.url;
        else
            EXPECT_EQ(query, nullptr) << row.url;
    }
    EXPECT_EQ(Qvx_UrlQuery(nullptr), nullptr);
}

TEST_F(LoadQueueFunctionsTest, LevelDesignatorsParseOnlyWhenNothingIsLeft)
{
    struct Row
    {
        const char* text;
        bool caseSensitive;
        int level;
        const char* rest;
    };
    // A failed parse gives -1: no digits after the prefix, a prefix in the wrong case when case
    // counts, or a number too large for an int, such as 99999999999. Text after the digits is no
    // failure but is handed back, so "_level2.a" gives 2 and ".a", and a caller that wants a bare
    // level has to check that the rest is empty.
    const Row rows[] = {
        {"3", false, 3, ""},          {"_level12", false, 12, ""},  {"_LEVEL2", false, 2, ""},
        {"_LEVEL2", true, -1, nullptr}, {"_level2.a", true, 2, ".a"}, {"_level", false, -1, nullptr},
        {"abc", false, -1, nullptr},  {"99999999999", false, -1, nullptr},
    };
    for (const Row& row : rows)
    {
        const char* rest = nullptr;
        EXPECT_EQ(Qvx_ParseLevelNumber(row.text, &rest, row.caseSensitive), row.level) << row.text;
        // For failed parses the row has no rest, and what the function leaves in the pointer is
        // not checked.
        if (row.rest)
            EXPECT_STREQ(rest, row.rest) << row.text;
    }
}

TEST_F(LoadQueueFunctionsTest, TextBytesDecodeByTheirByteOrderMark)
{
    struct Row
    {
        std::string bytes;
        std::string text;
    };
    // Rows with NUL bytes give their length, as a string built from a literal alone would stop at
    // the first one. In the surrogate row the bytes 3D D8 00 DE are the units D83D and DE00, which
    // join to U+1F600 and its four UTF-8 bytes. The next row has D800 with no partner: it becomes
    // U+FFFD and the 'a' after it is kept.
    const Row rows[] = {
        {std::string("\xFF\xFE" "a\0b\0", 6), "ab"},
        {std::string("\xFE\xFF\0a\0b", 6), "ab"},
        // An odd last byte of UTF-16 is dropped.
        {std::string("\xFF\xFE" "a\0b", 5), "a"},
        {std::string("\xFF\xFE" "=\xD8\0\xDE", 6), "\xF0\x9F\x98\x80"},
        {std::string("\xFF\xFE\x00\xD8" "a\0", 6), "\xEF\xBF\xBD" "a"},
        {"\xEF\xBB\xBFx=1", "x=1"},
        {"plain", "plain"},
        {std::string("ab\0cd", 5), "ab"},
        {"", ""},
    };
    for (const Row& row : rows)
    {
        const VString text = Qvx_DecodeTextBytes(reinterpret_cast<const uint8_t*>(row.bytes.data()), row.bytes.size());
        EXPECT_EQ(std::string(text.ToCStr()), row.text);
    }
}

TEST_F(LoadQueueFunctionsTest, TextWithoutAMarkThatIsNotUtf8IsReadAsWindows1252NotKeptInvalid)
{
    struct Row
    {
        std::string bytes;
        std::string text;
    };
    // One bad sequence decides for the whole text: it is either kept as UTF-8 or read byte by byte
    // from the code page, never a mixture. "caf\xE9" ends in a lead byte without its trail bytes,
    // so E9 is read as the code page's é and written as C3 A9.
    const Row rows[] = {
        {"caf\xE9", "caf\xC3\xA9"},
        {"\xA3\xFF", "\xC2\xA3\xC3\xBF"},
        // 0x80-0x9F are the code page's own characters, its five undefined bytes Latin-1's.
        {"\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F",
         "\xE2\x82\xAC\xC2\x81\xE2\x80\x9A\xC6\x92\xE2\x80\x9E\xE2\x80\xA6\xE2\x80\xA0\xE2\x80\xA1"
         "\xCB\x86\xE2\x80\xB0\xC5\xA0\xE2\x80\xB9\xC5\x92\xC2\x8D\xC5\xBD\xC2\x8F"},
        {"\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9D\x9E\x9F",
         "\xC2\x90\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\xA2\xE2\x80\x93\xE2\x80\x94"
         "\xCB\x9C\xE2\x84\xA2\xC5\xA1\xE2\x80\xBA\xC5\x93\xC2\x9D\xC5\xBE\xC5\xB8"},
        // Well-formed UTF-8 stays, up to four bytes a character.
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        // An overlong form, a surrogate, a code above U+10FFFF, a lone trail byte and a
        // character cut by the end are no UTF-8: every byte is a code-page character.
        {"\xC0\x80", "\xC3\x80\xE2\x82\xAC"},
        {"\xE0\x9F\xBF", "\xC3\xA0\xC5\xB8\xC2\xBF"},
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},
        {"a\x80", "a\xE2\x82\xAC"},
        {"ab\xC3", "ab\xC3\x83"},
        // Only the text before a NUL counts.
        {std::string("caf\xC3\xA9\0\xFF", 7), "caf\xC3\xA9"},
        // A UTF-8 mark says UTF-8: the bytes stay as they are.
        {"\xEF\xBB\xBF" "caf\xE9", "caf\xE9"},
    };
    for (const Row& row : rows)
    {
        const VString text = Qvx_DecodeTextBytes(reinterpret_cast<const uint8_t*>(row.bytes.data()), row.bytes.size());
        // Compares by the reported size and not up to the first NUL, so a text that is too long or
        // has bytes behind a NUL fails as well.
        EXPECT_EQ(std::string(text.ToCStr(), text.GetSize()), row.text);
    }
    // The variables text of a query string or a file in memory: decoded, then %-decoded.
    const std::string query = "word=caf\xE9%21";
    // E9 is not valid UTF-8 here, so the code page gives é, and %21 then becomes '!'.
    const VString variables = Qvx_DecodeVariablesText(reinterpret_cast<const uint8_t*>(query.data()), query.size());
    EXPECT_EQ(std::string(variables.ToCStr(), variables.GetSize()), "word=caf\xC3\xA9!");
}

TEST_F(LoadQueueFunctionsTest, ImageUrlsAreRecognisedWithoutRegardToCase)
{
    struct Row
    {
        const char* url;
        bool image;
        bool smoothing;
    };
    const Row rows[] = {
        {"img://a", true, true}, {"IMG://a", true, true}, {"imgps://a", true, false},
        {"ImgPs://a", true, false}, {"img:/a", false, false}, {"a.swf", false, false},
    };
    for (const Row& row : rows)
    {
        // Starts as the opposite of the expected value, so a call that recognises the URL but
        // leaves the flag unset fails. For other URLs the flag is not looked at.
        bool smoothing = !row.smoothing;
        EXPECT_EQ(Qvx_IsImageUrl(row.url, &smoothing), row.image) << row.url;
        if (row.image)
            EXPECT_EQ(smoothing, row.smoothing) << row.url;
    }
}

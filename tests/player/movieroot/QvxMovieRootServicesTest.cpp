// The movie root's look-ups: characters by target path and exports across the movies a
// root has loaded, on movies written with the SWF writer and played in the headless host.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "loader/movie/QvxMovieDefinition.h"
#include "loader/states/QvxState.h"
#include "loader/resource/QvxResource.h"
#include "player/QvxCharacter.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/QvxScriptCharacter.h"
#include "player/sprite/QvxSprite.h"
#include "script/vm/values/VASAtom.h"
#include "script/vm/VASRuntime.h"
#include "tests/support/swf/ActionAssembler.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/headless/HeadlessHost.h"
#include "tests/support/recording/RecordingProfilingSink.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/swf/SwfWriter.h"
#include "tests/support/TempDir.h"

namespace
{
using Symbols = std::vector<std::pair<uint16_t, std::string>>;

// ExportAssets (56) of (id, name) pairs.
std::vector<uint8_t> ExportsBody(const Symbols& symbols)
{
    // The count goes first, then each id directly followed by its name. An empty list still gives
    // a valid body, a bare zero count.
    SwfWriter w;
    w.U16(uint16_t(symbols.size()));
    for (const auto& s : symbols)
    {
        w.U16(s.first);
        w.String(s.second);
    }
    return w.Take();
}

// ImportAssets (57) of (id, name) pairs from a URL.
std::vector<uint8_t> ImportsBody(const std::string& url, const Symbols& symbols)
{
    // The URL comes ahead of the count; the pairs after it are laid out as in ExportsBody. The ids
    // are the importer's own: the look-up test imports "Shared" as 5 although the library defines
    // it as 1.
    SwfWriter w;
    w.String(url);
    w.U16(uint16_t(symbols.size()));
    for (const auto& s : symbols)
    {
        w.U16(s.first);
        w.String(s.second);
    }
    return w.Take();
}

// PlaceObject2 of a new character with a name.
void PlaceNamed(SwfTags& tags, uint16_t depth, uint16_t id, const std::string& name)
{
    tags.PlaceNamed(depth, id, name);
}

// Adds a sprite that shows a single frame with nothing on it. The frame count given to AddSprite
// has to agree with the ShowFrame tags in the nested list, one here.
void EmptySprite(SwfTags& tags, uint16_t id)
{
    SwfTags nested;
    nested.ShowFrame();
    tags.AddSprite(id, 1, nested);
}

// The movies the root learnt about, with the one it imports.
class ImportCollector : public QvxImportVisitor
{
public:
    void Visit(QvxMovieDefinition* definition, QvxMovieDefinition* imported, const char* url) override
    {
        (void)definition;
        (void)url;
        // Only the first import visited is kept, so the collector suits movies with a single
        // import. The pointer is borrowed; no reference is taken.
        if (!found)
            found = imported;
    }
    // Stays null when no import is visited, which is how a test notices that the import was not
    // bound.
    QvxMovieDefinition* found = nullptr;
};

// A media state that records what the root offers it.
class MediaListener : public QvxState, public QvxMediaStateListener
{
public:
    // The id has to be the one the state is later put under; the tests pass the same constant to
    // PutState.
    explicit MediaListener(uint32_t id) : QvxState(id) {}
    void OnRuntimeEvent(VASRuntime* runtime, const QvxMediaStateEvent& event) override
    {
        // Each event adds one entry to both lists, so runtimes[i] and kinds[i] belong to the same
        // event.
        runtimes.push_back(runtime);
        EXPECT_EQ(event.runtime, runtime);
        kinds.push_back(event.kind);
    }
    std::vector<VASRuntime*> runtimes;
    std::vector<uint32_t> kinds;

protected:
    // Protected, so a test can neither delete a listener nor make one as a local: it goes through
    // Release.
    ~MediaListener() override = default;
};

// A state under a media id that does not listen.
class DeafState : public QvxState
{
public:
    // Derives from QvxState alone. The root therefore has to find out whether a state listens
    // before it calls it, even under a media id.
    explicit DeafState(uint32_t id) : QvxState(id) {}

protected:
    ~DeafState() override = default;
};

// The profiler's side of the hooks: every root made and gone, in order, and what the
// roots reported on the way.
std::vector<std::pair<bool, QvxMovieRoot*>> s_profiledMovies;
// These lists outlive a single test, so the test that installs the hooks empties them first.
std::vector<std::string> s_profiledNames;
std::vector<uint32_t> s_profiledFrames;
void MovieAdded(QvxMovieRoot* root)
{
    s_profiledMovies.push_back({true, root});
}
void MovieRemoved(QvxMovieRoot* root)
{
    s_profiledMovies.push_back({false, root});
}
void MovieNamed(QvxMovieRoot* root, const char* url)
{
    // A root names its movie only after it joined.
    EXPECT_FALSE(s_profiledMovies.empty());
    // EXPECT_FALSE does not stop the function, and back() on an empty vector is undefined, hence
    // the second check.
    if (!s_profiledMovies.empty())
        EXPECT_EQ(s_profiledMovies.back().second, root);
    // A std::string cannot be built from a null pointer, so a null URL is recorded as readable
    // text.
    s_profiledNames.push_back(url ? url : "(null)");
}
void FrameShown(QvxMovieRoot* root, uint32_t frame)
{
    (void)root;
    s_profiledFrames.push_back(frame);
}

// Answers the word plus one, so that a test can tell a callback that really ran from a word merely
// handed back: 41 must come out as 42.
uint32_t HostCallbackPlusOne(uint32_t userData)
{
    return userData + 1;
}

// Gives each test a temporary directory and a headless host. TearDown closes the host before the
// kernel goes, and Close answers a text that is empty when nothing leaked, so every test here is
// also a leak check. Roots or hosts a test makes itself are not covered and must be released or
// closed by that test.
class QvxMovieRootServicesTest : public KernelTest
{
protected:
    void TearDown() override
    {
        EXPECT_EQ(host.Close(), "") << "the movie left memory or atoms behind";
        KernelTest::TearDown();
    }

    // Adds the End tag itself, so callers leave it off and pass each movie only once. A movie that
    // cannot be written just answers false, while a failed open also reports the host's error.
    bool Open(SwfMovie& movie, const std::string& name = "main.swf")
    {
        movie.tags.End();
        if (!movie.WriteFile(dir / name))
            return false;
        if (!host.Open(dir.Path(), name))
        {
            ADD_FAILURE() << host.Error();
            return false;
        }
        return true;
    }

    // Interns the text in the table of the open movie's root, so Open must have succeeded before
    // this is called.
    VASAtom Atom(const char* text) { return VASAtom(host.Root()->GetAtomTable()->InternCStr(text)); }

    // The name a script sees for a character ("_level0.outer.inner"), or "null".
    std::string PathOf(QvxCharacter* character)
    {
        // Turns each outcome into text, so a failed look-up shows up as a plain mismatch in the
        // test's output instead of a null dereference.
        if (!character)
            return "null";
        QvxScriptCharacter* script = character->AsScriptCharacter();
        if (!script)
            return "not a script character";
        return script->GetTargetPath().GetText();
    }

    // Declared before the host and therefore destroyed after it, so the movie files outlast the
    // host that opened them.
    TempDir dir;
    HeadlessHost host;
};
} // namespace

// The movie nests clip 1 as "inner" in sprite 2, which is placed as "outer" on the main timeline,
// so the deepest path is _level0.outer.inner.
TEST_F(QvxMovieRootServicesTest, FindCharacterByPathWalksDottedAndSlashedPathsFromLevel0)
{
    SwfMovie movie;
    EmptySprite(movie.tags, 1);
    SwfTags outer;
    PlaceNamed(outer, 1, 1, "inner");
    outer.ShowFrame();
    movie.tags.AddSprite(2, 1, outer);
    PlaceNamed(movie.tags, 1, 2, "outer");
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));

    struct Case
    {
        const char* path;
        const char* expected;
    };
    // A path that names no level starts at level 0, so "outer.inner" and "/outer/inner" reach the
    // same clip as the full path. "_parent" climbs one step. The empty path finds nothing rather
    // than level 0 itself, and one missing part makes the whole path fail.
    const Case cases[] = {
        {"_level0", "_level0"},
        {"_level0.outer", "_level0.outer"},
        {"_level0.outer.inner", "_level0.outer.inner"},
        {"outer.inner", "_level0.outer.inner"},
        {"/outer/inner", "_level0.outer.inner"},
        {"_root.outer", "_level0.outer"},
        {"_level0.outer.inner._parent", "_level0.outer"},
        {"", "null"},
        {"missing", "null"},
        {"_level0.outer.missing", "null"},
        {"_level7", "null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathOf(host.Root()->FindCharacterByPath(Atom(c.path))), c.expected) << "path '" << c.path << "'";
    EXPECT_EQ(host.Log()->Text().find("invalid path"), std::string::npos)
        << "a host's look-up is no script error:\n"
        << host.Log()->Text();
}

TEST_F(QvxMovieRootServicesTest, FindCharacterByPathWithoutLevel0FindsNothing)
{
    SwfMovie movie;
    EmptySprite(movie.tags, 1);
    PlaceNamed(movie.tags, 1, 1, "clip");
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    // Shows that the clip can be found first, so that the nulls below are due to the unloading and
    // not to a badly built movie.
    ASSERT_NE(host.Root()->FindCharacterByPath(Atom("clip")), nullptr);
    ASSERT_TRUE(host.Root()->UnloadLevel(0));
    EXPECT_EQ(host.Root()->FindCharacterByPath(Atom("clip")), nullptr);
    EXPECT_EQ(host.Root()->FindCharacterByPath(Atom("_level0")), nullptr);
}

TEST_F(QvxMovieRootServicesTest, LookupExportFindsOwnExportsThenThoseOfMoviesImportingIt)
{
    // lib.swf exports clip 1 as "Shared"; main.swf imports it and exports its own clip 3
    // as "MainOnly".
    SwfMovie lib;
    EmptySprite(lib.tags, 1);
    lib.tags.Add(56, ExportsBody({{1, "Shared"}}));
    lib.tags.ShowFrame();
    lib.tags.End();
    ASSERT_TRUE(lib.WriteFile(dir / "lib.swf"));

    SwfMovie movie;
    movie.tags.Add(57, ImportsBody("lib.swf", {{5, "Shared"}}));
    // Two frames here against one in the library's clip; the 2 passed to AddSprite matches the two
    // ShowFrame tags.
    SwfTags clip;
    clip.ShowFrame();
    clip.ShowFrame();
    movie.tags.AddSprite(3, 2, clip);
    movie.tags.Add(56, ExportsBody({{3, "MainOnly"}}));
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));

    QvxMovieDefinition* main = host.Definition();
    ImportCollector imports;
    main->ForEachImport(&imports);
    QvxMovieDefinition* library = imports.found;
    ASSERT_NE(library, nullptr) << "the import was not bound";

    struct Case
    {
        QvxMovieDefinition* definition;
        const char* name;
        bool found;
        QvxResource* expected;
    };
    // The expected pointers are read from the definition that owns the export. The third row is
    // the indirect one: "MainOnly" is asked of the library, which does not export it, and is found
    // in main because main imports from the library. The reverse does not hold, so "Shared" asked
    // of main fails.
    const Case cases[] = {
        {main, "MainOnly", true, main->ExportedResourceByName("MainOnly")},
        {library, "Shared", true, library->ExportedResourceByName("Shared")},
        // The root's movie imports from the library and exports the name for it.
        {library, "MainOnly", true, main->ExportedResourceByName("MainOnly")},
        // An import is no export of the importer, and nobody imports from main.
        {main, "Shared", false, nullptr},
        {main, "Missing", false, nullptr},
        {main, "", false, nullptr},
        {nullptr, "MainOnly", false, nullptr},
    };
    for (const Case& c : cases)
    {
        // Starts as a non-null junk pointer, so the failing rows prove that the look-up itself
        // writes null.
        QvxResource* out = reinterpret_cast<QvxResource*>(uintptr_t(1));
        const bool found = host.Root()->LookupExport(c.definition, c.name, &out);
        EXPECT_EQ(found, c.found) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
        // Without this a row could pass with null on both sides, if the definition did not know
        // its own export.
        if (c.found)
            ASSERT_NE(c.expected, nullptr) << c.name;
        if (out)
        {
            EXPECT_EQ(out->TypeCode() & 0xFF00u, 0x8400u) << "a sprite definition: " << c.name;
            // A successful look-up hands the caller a reference, which is given back here. The
            // pointers in the table are not released, as they are only compared.
            out->Release();
        }
    }
}

TEST_F(QvxMovieRootServicesTest, MediaStatesThatListenHearOfEachNewRuntime)
{
    SwfMovie movie;
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    QvxMovieRoot* root = host.Root();
    MediaListener* sound = new MediaListener(kQvxStateSoundSupport);
    MediaListener* video = new MediaListener(kQvxStateVideoSupport);
    // The root also tells the state under this id, so this listener must hear as much as the sound
    // and video ones.
    MediaListener* other = new MediaListener(28);
    // It can listen like the others, but its id is not among the media ids: the id decides who is
    // told, not the interface alone.
    MediaListener* notMedia = new MediaListener(kQvxStateClipboard);
    DeafState* deaf = new DeafState(kQvxStateVideoSupport);
    root->PutState(kQvxStateSoundSupport, sound);
    root->PutState(kQvxStateVideoSupport, video);
    root->PutState(28, other);
    root->PutState(kQvxStateClipboard, notMedia);

    // Two announcements follow: this direct call, and the one the restart makes by itself. That is
    // why each listener must end with two entries.
    root->NotifyMediaStates();
    host.Restart();
    for (MediaListener* listener : {sound, video, other})
    {
        // An ASSERT, because the lines below index both entries.
        ASSERT_EQ(listener->runtimes.size(), 2u) << "state " << listener->GetStateId();
        // The first entry was recorded before the restart but is compared with the runtime the
        // root has after it, so the restart must leave that pointer unchanged.
        EXPECT_EQ(listener->runtimes[0], root->GetRuntime());
        EXPECT_EQ(listener->runtimes[1], root->GetRuntime());
        EXPECT_EQ(listener->kinds, (std::vector<uint32_t>{8, 8}));
    }
    EXPECT_TRUE(notMedia->runtimes.empty()) << "a state that keeps no media was told";

    // A media state that does not listen is passed over.
    root->PutState(kQvxStateVideoSupport, deaf);
    // A third announcement: sound goes from two entries to three, while video stays at two because
    // the deaf state has taken its place.
    root->NotifyMediaStates();
    EXPECT_EQ(sound->runtimes.size(), 3u);
    EXPECT_EQ(video->runtimes.size(), 2u);
    // Gives up the references the test got from new. This comes last because the listeners'
    // records are read up to here.
    for (QvxState* state : std::vector<QvxState*>{sound, video, other, notMedia, deaf})
        state->Release();
}

TEST_F(QvxMovieRootServicesTest, CharacterHostDataGoesToTheCharacterAtThePath)
{
    SwfMovie movie;
    EmptySprite(movie.tags, 1);
    PlaceNamed(movie.tags, 1, 1, "clip");
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    QvxMovieRoot* root = host.Root();
    struct Case
    {
        const char* path;
        bool found;
    };
    // The first two rows name the same clip, once in full and once from level 0. Null and empty
    // paths are refused like an unknown name.
    const Case cases[] = {{"_level0.clip", true}, {"clip", true}, {"_level0", true},
                          {"missing", false},     {"", false},    {nullptr, false}};
    uint32_t word = 40;
    for (const Case& c : cases)
    {
        // Each row gets its own word, the first one 41. The second row stores 42 on the clip that
        // already holds 41, so an answer of 43 shows that the later call replaced the earlier
        // data.
        ++word;
        EXPECT_EQ(root->SetCharacterHostData(c.path, &HostCallbackPlusOne, word), c.found)
            << (c.path ? c.path : "(null)");
        if (!c.found)
            continue;
        QvxScriptCharacter* character = root->FindCharacterByPath(Atom(c.path))->AsScriptCharacter();
        ASSERT_NE(character, nullptr);
        EXPECT_EQ(character->CallHostCallback(), word + 1) << c.path;
    }
}

TEST_F(QvxMovieRootServicesTest, ProfilerHearsOfEveryRootMadeAndGoneAndGetsItsScriptsFunctions)
{
    // Static because the root is handed only its address, which has to stay valid as long as the
    // hooks are installed.
    static const QvxMovieRoot::ProfilerHooks hooks{&MovieAdded, &MovieRemoved, &MovieNamed, &FrameShown};
    s_profiledMovies.clear();
    s_profiledNames.clear();
    s_profiledFrames.clear();
    QvxMovieRoot::InstallProfilerHooks(&hooks);

    // A bare root and a movie's root each join once and leave once.
    QvxMovieRoot* bare = QvxMovieRoot::Create(VMemory::GlobalHeap);
    ASSERT_NE(bare, nullptr);
    SwfMovie movie;
    movie.frameCount = 2;
    // A clip's own timeline is not the movie's.
    SwfTags clip;
    clip.ShowFrame();
    clip.ShowFrame();
    clip.ShowFrame();
    movie.tags.AddSprite(7, 3, clip);
    PlaceNamed(movie.tags, 1, 7, "clip");
    ActionAssembler a;
    // Defines an empty function in the first frame's script, so that the sink has a name to look
    // for.
    a.DefineFunction("profiled", {}, ActionAssembler());
    a.End();
    movie.tags.Add(12, a.Bytes());
    movie.tags.ShowFrame();
    movie.tags.ShowFrame();
    movie.tags.End();
    ASSERT_TRUE(movie.WriteFile(dir / "profiled.swf"));
    {
        // A host of its own rather than the fixture's, so that it can be closed inside the test
        // while the bare root still lives.
        HeadlessHost other;
        ASSERT_TRUE(other.Open(dir.Path(), "profiled.swf")) << other.Error();
        RecordingProfilingSink sink;
        other.Root()->SetProfilingSink(&sink);
        EXPECT_EQ(other.Root()->GetProfilingSink(), &sink);
        // What every invocation's entry reads in one call.
        EXPECT_EQ(other.Root()->GetEntryState().sink, &sink);
        EXPECT_EQ(other.Root()->GetEntryState().flags, other.Root()->GetFlags());
        // Opening came before the sink was set, so the sink can only see what these steps run. The
        // first step shows frame 1 and the second wraps to frame 0, whose script defines the
        // function.
        other.Step();
        other.Step(); // frame 1 again: the function is defined once more
        EXPECT_GE(sink.registrations, 1) << "the root's scripts reported no function";
        bool named = false;
        for (const auto& f : sink.functions)
            named = named || f.second.name == "profiled";
        EXPECT_TRUE(named);
        // The sink is declared after the host and so is destroyed before it; detaching it keeps
        // the root from holding a dangling pointer.
        other.Root()->SetProfilingSink(nullptr);
        // Kept only as an address to compare. The root is gone after Close, so this pointer must
        // not be dereferenced.
        const QvxMovieRoot* otherRoot = other.Root();
        EXPECT_EQ(other.Close(), "");
        // Released after the other root is gone and while the hooks are still installed, so its
        // removal is recorded, and recorded last.
        bare->Release();
        // The hooks are shared by all roots; left installed, they would go on recording in later
        // tests.
        QvxMovieRoot::InstallProfilerHooks(nullptr);
        const std::vector<std::pair<bool, QvxMovieRoot*>> expected = {
            {true, bare}, {true, const_cast<QvxMovieRoot*>(otherRoot)},
            {false, const_cast<QvxMovieRoot*>(otherRoot)}, {false, bare}};
        EXPECT_EQ(s_profiledMovies, expected);
        ASSERT_EQ(s_profiledNames.size(), 1u) << "only the movie root names a movie";
        EXPECT_NE(s_profiledNames[0].find("profiled.swf"), std::string::npos) << s_profiledNames[0];
        // Two steps of the two-frame movie: frame 1, then back at frame 0.
        EXPECT_EQ(s_profiledFrames, (std::vector<uint32_t>{1, 0}));
    }
}

TEST_F(QvxMovieRootServicesTest, ControllerFocusGroupsRefuseIndexesAbove15AndCountTheGroupsInUse)
{
    QvxMovieRoot* root = QvxMovieRoot::Create(VMemory::GlobalHeap);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetFocusGroupCount(), 1u);
    EXPECT_EQ(root->GetControllersInFocusGroup(0), 0xFFFFu) << "every controller starts in group 0";
    struct Case
    {
        uint32_t controller;
        uint32_t group;
        bool accepted;
        uint32_t groupsInUse;
    };
    // The count is the highest group used plus one, not the number of occupied groups: after the
    // first row only groups 0 and 3 hold controllers, yet the answer is 4. Controller 15 in group
    // 15 raises it to 16. Refused rows, with a controller or group of 16, leave it as it was.
    const Case cases[] = {
        {1, 3, true, 4}, {2, 3, true, 4}, {5, 1, true, 4}, {16, 0, false, 4},
        {0, 16, false, 4}, {15, 15, true, 16}, {1, 0, true, 16},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(root->SetControllerFocusGroup(c.controller, c.group), c.accepted)
            << c.controller << " -> " << c.group;
        EXPECT_EQ(root->GetFocusGroupCount(), c.groupsInUse) << c.controller << " -> " << c.group;
    }
    EXPECT_EQ(root->GetControllerFocusGroup(2), 3u);
    EXPECT_EQ(root->GetControllerFocusGroup(1), 0u);
    EXPECT_EQ(root->GetControllerFocusGroup(16), 0u) << "a controller above 15 answers group 0";
    // Bit n of the mask stands for controller n. Controllers 1 and 2 both joined group 3, but the
    // last row sent 1 back to group 0, so only bit 2 is left.
    EXPECT_EQ(root->GetControllersInFocusGroup(3), 1u << 2);
    EXPECT_EQ(root->GetControllersInFocusGroup(15), 1u << 15);
    EXPECT_EQ(root->GetControllersInFocusGroup(1), 1u << 5);
    EXPECT_EQ(root->GetControllersInFocusGroup(7), 0u);
    // Made by the test and unknown to the host, so TearDown would not release it.
    root->Release();
}

TEST_F(QvxMovieRootServicesTest, SoundUrlIsTheMoviesDirectoryAndNeedsAMovie)
{
    QvxMovieRoot* bare = QvxMovieRoot::Create(VMemory::GlobalHeap);
    ASSERT_NE(bare, nullptr);
    // Filled beforehand so that the failing call can be seen to empty the string.
    VString url("left over");
    EXPECT_FALSE(bare->ResolveSoundUrl(&url));
    EXPECT_EQ(url.GetSize(), 0u);
    bare->Release();

    SwfMovie movie;
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    ASSERT_TRUE(host.Root()->ResolveSoundUrl(&url));
    const std::string source = host.Definition()->SourceUrl();
    const std::string directory = url.ToCStr();
    ASSERT_FALSE(directory.empty());
    EXPECT_TRUE(directory.back() == '/' || directory.back() == '\\') << directory;
    EXPECT_EQ(source.substr(0, directory.size()), directory);
    // The directory keeps its closing separator, so directory plus file name gives the source URL
    // again with nothing added between.
    EXPECT_EQ(source.substr(directory.size()), "main.swf");
    // The definition stays with the root when level 0 is unloaded: sounds still resolve.
    ASSERT_TRUE(host.Root()->UnloadLevel(0));
    EXPECT_TRUE(host.Root()->ResolveSoundUrl(&url));
}

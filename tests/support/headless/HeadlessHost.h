#pragma once

// A host that plays a movie without a screen, for tests, the conformance runner and
// benchmarks. It loads one movie from a folder (the file opener and the URL builder
// refuse every path outside that folder, so a movie may load its siblings and nothing
// else), makes the instance advanced once (the first frame), gives it a viewport of the
// movie's size and then plays one frame time per step. Values that differ from run to
// run come from a playback state: "timer" is the frames played times the frame time,
// "random" a fixed number. FSCommand and ExternalInterface calls are recorded.
//
// Sound plays on a FakeSoundRenderer in the loader's sound support (a test may put its
// own support in loaderStates, or none): nothing reaches a sound device, and the
// renderer's channels move on by one frame time before each step, so sounds run and end
// in frame time. Loaded sound files are read from the folder for their length. On
// request the movie also gets a folder for its shared objects, a script time limit, a
// memory ceiling and the headless input method.
//
// Each step answers the trace lines (log type 34) and the errors logged during it, and a
// dump of the display list taken after it (DisplayListDump). Close tears the movie down
// and answers what it leaked: blocks left in the instance heap, atoms left in its table.
//
// Needs a running kernel; the SDK's tag loaders and classes are started on first use.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/QvxValue.h"

class CapturingLog;
class FakeSoundRenderer;
class HeadlessImeHandler;
class QvxLoader;
class QvxMovieDefinition;
class QvxMovieRoot;
class QvxSoundSupportState;
class QvxState;
class RecordingRenderer;

struct HeadlessStep
{
    std::vector<std::string> traces;
    // "error: text", "warning: text", "script error: text", "script warning: text".
    std::vector<std::string> errors;
    std::string displayList;
};

class HeadlessHost
{
public:
    struct FsCommand
    {
        std::string command;
        std::string argument;
    };
    struct ExternalCall
    {
        std::string method;
        uint32_t argumentCount;
    };

    HeadlessHost();
    ~HeadlessHost();
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    // Loads `fileName` from `folder` and makes the instance (its first frame is step 0).
    // False with `Error()` set when the movie cannot be loaded or played.
    bool Open(const std::string& folder, const std::string& fileName);
    // What step 0 (the instance's first frame) produced.
    const HeadlessStep& FirstStep() const { return m_first; }
    // One frame time of play: one advance, or in tenths with `timerSlices`.
    HeadlessStep Step();
    // After the last frame played: the time up to the next frame passes without playing
    // it, in tenths of a frame while interval timers run, so timers and the actions they
    // queue run as they would before the next frame.
    HeadlessStep PassTimeAfterFrame();
    // Restarts the movie and answers what its first frame produced.
    HeadlessStep Restart();
    // The movie torn down; answers the leaks found ("" when none). Called by the
    // destructor when the test did not.
    std::string Close();

    QvxMovieRoot* Root() const { return m_root; }
    QvxMovieDefinition* Definition() const { return m_definition; }
    CapturingLog* Log() const { return m_log; }
    RecordingRenderer* Renderer() const { return m_renderer; }
    FakeSoundRenderer* SoundRenderer() const { return m_soundRenderer; }
    // Null unless `ime` was set before Open.
    HeadlessImeHandler* Ime() const { return m_ime; }
    const std::string& Error() const { return m_error; }
    uint64_t FramesPlayed() const { return m_framesPlayed; }
    // The text "random" reads give (Math.random, random()).
    void SetRandomText(const std::string& text);
    // fscommand("quit") or fscommand("exit") was called.
    bool QuitRequested() const;

    std::vector<FsCommand> fsCommands;
    std::vector<ExternalCall> externalCalls;
    // Set before Open: the movie's images keep their pixels (as the converter loads them)
    // instead of waiting for renderer textures, which a headless load never gets; their
    // sizes are then known to scripts.
    bool keepImages = false;
    // Set before Open: more states for the loader, each under its own id (not owned), so
    // that the movie loads with them and its instance finds them (a sound support with a
    // renderer, say).
    std::vector<QvxState*> loaderStates;
    // Set before Open: false plays the movie without sound support (no Sound class, no
    // sound tags kept), as a host without audio does.
    bool sound = true;
    // Set before Open: the loader keeps the SDK's own file opener and URL rule instead of
    // the host's confining ones, so the movie reads what the SDK's defaults let it.
    bool sdkFileRules = false;
    // Set before Open: the viewport (pixels, with its scale) the instance gets before its
    // first frame runs, so scripts of that frame already see it. A width of 0 leaves the
    // movie's own size.
    int32_t viewportWidth = 0;
    int32_t viewportHeight = 0;
    float viewportScale = 1.0f;
    // Set before Open: the instance's script time limit in seconds from its first frame
    // on (0 keeps the player's own).
    float scriptTimeLimit = 0.0f;
    // Set before Open: the instance's memory ceiling in bytes from its first frame on (0
    // keeps the player's own).
    size_t memoryCeiling = 0;
    // Set before Open: shared objects are kept in this folder (a directory store); empty
    // installs no storage.
    std::string sharedObjectFolder;
    // Set before Open: the movie gets the headless input method as its IME handler.
    bool ime = false;
    // While the movie has interval timers, each step passes its frame time in tenths of a
    // frame, as a host that wakes when the root's answered wait runs out: a timer shorter
    // than a frame then runs up to ten times per frame (a timer is due at most once per
    // advance and never more often than a tenth of a frame), not once per step.
    bool timerSlices = false;

private:
    class Playback;
    class FsCommandRecorder;
    class ExternalRecorder;

    HeadlessStep Collect();
    // Up to nine tenths of a frame time, a tenth per advance, while interval timers run;
    // answers the tenths passed.
    int PassTimerSlices();
    // One frame time of the movie, in seconds.
    double FrameSeconds() const;

    std::string m_error;
    QvxLoader* m_loader = nullptr;
    QvxMovieDefinition* m_definition = nullptr;
    QvxMovieRoot* m_root = nullptr;
    CapturingLog* m_log = nullptr;
    RecordingRenderer* m_renderer = nullptr;
    FakeSoundRenderer* m_soundRenderer = nullptr;
    QvxSoundSupportState* m_soundSupport = nullptr;
    HeadlessImeHandler* m_ime = nullptr;
    Playback* m_playback = nullptr;
    FsCommandRecorder* m_fsRecorder = nullptr;
    ExternalRecorder* m_externalRecorder = nullptr;
    size_t m_logRead = 0;
    uint64_t m_framesPlayed = 0;
    HeadlessStep m_first;
};

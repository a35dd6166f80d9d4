#pragma once

// Text and the script classes reach the movie root through its roles (player/QvxMovie*.h)
// only: their libraries define this, so that the build fails when one of their sources
// compiles this header, directly or through another header.
#ifdef VARARERAZ_MOVIE_ROOT_ROLES_ONLY
#error "text and the script classes reach the movie root through its role headers (player/QvxMovie*.h), not this one"
#endif

#include <cstdarg>
#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/containers/VArray.h"
#include "kernel/math/VMatrix2D.h"
#include "kernel/math/VMatrix4x4.h"
#include "kernel/math/VPointF.h"
#include "kernel/math/VRectF.h"
#include "kernel/math/VScreenToWorld.h"
#include "kernel/text/VString.h"
#include "loader/states/QvxLogState.h"
#include "loader/states/QvxState.h"
#include "loader/states/QvxStateSet.h"
#include "player/QvxAbsentMemberChain.h"
#include "player/QvxDeferredActions.h"
#include "player/QvxHostValueBridge.h"
#include "player/QvxMovieActions.h"
#include "player/QvxMovieFocus.h"
#include "player/QvxMovieHost.h"
#include "player/QvxMovieInput.h"
#include "player/QvxMovieLevels.h"
#include "player/QvxMovieLoads.h"
#include "player/QvxMovieStage.h"
#include "player/QvxMovieText.h"
#include "player/QvxMovieTimers.h"
#include "player/input/QvxInputEvent.h"
#include "player/input/QvxInputQueue.h"
#include "player/input/QvxKeyTracker.h"
#include "player/input/QvxTabOrder.h"
#include "render/QvxRenderer.h"
#include "script/vm/VASScriptRoot.h"

class QvxCharacter;
class QvxFontSources;
class QvxFormatPoolBase;
class QvxImeHandler;
class QvxMouseListener;
class QvxLoadEnvironment;
class QvxLogGate;
class QvxCssLoader;
class QvxLoadQueue;
class QvxHostInterfaceData;
class QvxResource;
class VFile;
struct QvxLoadRequest;
struct QvxUserEvent;
class QvxDisplayPass;
class QvxLogState;
class QvxMovieDefEntry;
class QvxMovieDefinition;
class QvxMovieMemoryContext;
class QvxMovieRoot;
class QvxRendererState;
class QvxResource;
class QvxScriptCharacter;
class QvxSprite;
struct QvxMovieSoundContext;
class QvxValue;
class VASAtomTable;
class VASCycleCollector;
class VASProfilingSink;
class VCallStats;
class VStatBag;
class VASRuntime;

// What the movie root keeps of a drag: the dragged character (not counted: it clears the
// record when it leaves the display list), whether the character's centre locks to the
// mouse, the constraint rectangle (twips) and the offset of the mouse from the
// character's origin (twips).
struct QvxDragInfo
{
    VASScriptTarget* character = nullptr;
    bool lockCenter = false;
    bool constrain = false;
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
};

// The host's receiver of fscommand calls (state 8 of the root's state set).
class QvxFSCommandHandler : public QvxState
{
public:
    QvxFSCommandHandler() : QvxState(kQvxStateFSCommandHandler) {}
    virtual void Callback(QvxMovieRoot* root, const char* command, const char* argument) = 0;

protected:
    ~QvxFSCommandHandler() override = default;
};

// The host's side of ExternalInterface.call (state 9 of the root's state set): the
// method name (UTF-8, may be null) and the arguments as host values.
class QvxExternalInterfaceHandler : public QvxState
{
public:
    QvxExternalInterfaceHandler() : QvxState(kQvxStateExternalInterface) {}
    virtual void Callback(QvxMovieRoot* root, const char* methodName, const QvxValue* args, uint32_t count) = 0;

protected:
    ~QvxExternalInterfaceHandler() override = default;
};

// What the movie root tells the states that keep a movie's media (sound support, video
// support, state 28) of its script world.
struct QvxMediaStateEvent
{
    enum : uint32_t
    {
        kRuntimeCreated = 8, // a new script runtime (a root made or restarted)
    };
    VASRuntime* runtime;
    uint32_t kind;
};

// Implemented by a media state that wants to hear of the movie's script runtime (to
// register script classes of its own with it, say). The root offers each new runtime to
// its media states that implement it.
class QvxMediaStateListener
{
public:
    virtual void OnRuntimeEvent(VASRuntime* runtime, const QvxMediaStateEvent& event) = 0;

protected:
    ~QvxMediaStateListener() = default;
};

// The player instance of one movie: the object a host drives and the movie root script
// code talks to (VASScriptRoot). It owns the script runtime of the instance with its atom
// table and cycle collector, the flag word, the list of every live script character and
// the play list threaded through them, the counter of generated instance names, the
// top-most and filtered-character lists, the drag record and the log.
//
// A root made from a movie definition shows it at level 0; a root made without one (tests,
// tools) stands alone until a sprite is installed at a level. Operations that need level
// 0 answer false, 0 or nothing without it. States the host puts into the root override
// those of the movie.
//
// Counted atomically so a host may hold it from another thread; every other operation
// runs on the movie's thread.
//
// Script classes and text reach it through its roles, one small interface each (levels,
// focus, input, loads, host, timers, stage, text, actions: the QvxMovie*.h headers), and
// include only the role they use. The class is final, so the player's own calls through
// a QvxMovieRoot pointer bind directly, without a virtual call.
class QvxMovieRoot final : public VRefCounted,
                           public QvxStateSet,
                           public VASScriptRoot,
                           public QvxMovieLevels,
                           public QvxMovieFocus,
                           public QvxMovieInput,
                           public QvxMovieLoads,
                           public QvxMovieHost,
                           public QvxMovieTimers,
                           public QvxMovieStage,
                           public QvxMovieText,
                           public QvxMovieActions
{
public:
    using VRefCounted::operator new;
    // A root made on a memory context frees its block into the context's heap and only
    // then lets the context (and with it the heap) go.
    static void operator delete(void* p) noexcept;

    // Bits of the flag word beyond those the script machine names.
    enum : uint32_t
    {
        kFlagViewportSet = 0x1,
        kFlagInAdvance = 0x2,
        kFlagFramePlayed = 0x80,
        kFlagLevelsChanged = 0x100,
        kFlagAdvanced = 0x200,
        kFlagDisplayChanged = 0x400,
        kFlagBackgroundSet = 0x20000,
        kFlagFocused = 0x40000,
        kFlagRebuildPlayList = 0x80000,
        kFlagPaused = 0x100000,
        kFlagTimelineReclaims = 0x200000,  // continueAnimation: the timeline takes clips back
        kInitialFlags = 0x40180,
    };
    // The slowest frame rate timing uses: a movie that says 0 frames per second still
    // gets a finite frame time.
    static constexpr float kMinFrameRate = 1.0f / 256.0f;

    // A root in the heap (its script memory comes from the same heap) with a started
    // script runtime; null when memory ran out. One reference, for the caller.
    static QvxMovieRoot* Create(VMemoryHeap* heap);
    // A root in the context's heap showing the definition at level 0, advanced once with
    // time 0 when `advance` is set; null when memory ran out. Holds the context.
    static QvxMovieRoot* Create(QvxMovieDefinition* definition, QvxMovieMemoryContext* context, bool advance);
    // Makes QvxMovieDefinition::MakeInstance build movie roots (once per process; later
    // calls change nothing).
    static void InstallFactory();

    // The built-in script classes live above the player: the SDK's start installs their
    // factories here and every root's runtime takes them at start-up (null: none).
    using ClassFactoryLookup = VASClassFactory (*)(uint32_t builtinId);
    static void InstallScriptClasses(ClassFactoryLookup lookup);
    VASClassFactory GetClassFactory(uint32_t builtinId) override;

    // Script time. The scripts run from the end of one played frame to the end of the
    // next share one budget of this many seconds: the frame's actions and events, the
    // listeners and load callbacks, the interval timers of every Advance in between
    // (however often the host advances) and the host's calls. Once it is spent, the
    // running script stops ("Error: Script time limit reached; scripts stopped.", once)
    // and no other starts until the next played frame has ended; the interval timers not
    // reached wait, in order, for the next budget. Only the time scripts run counts: not
    // the host's time between Advance calls, nor the reading of queued loads.
    static constexpr float kDefaultScriptTimeLimit = 15.0f;
    void SetScriptTimeLimit(float seconds) { m_scriptTimeLimit = seconds; }
    float GetScriptTimeLimit() const { return m_scriptTimeLimit; }
    bool IsScriptTimeSpent() override;
    // Starts a run of scripts with a whole budget (hosts and tools that run scripts
    // outside Advance; Advance gives each played frame its own budget).
    void BeginTimedScriptRun();
    // Runaway scripts: when the time limit stopped scripts in this many of the last
    // 2 x frames - 1 played frames (3 of the last 5 by default; what runs between frames
    // counts with the frame after it), the movie's scripts stay stopped until a restart,
    // which the log says once. A script that runs away every other frame is stopped for
    // good as one that runs away in every frame. Nothing of the movie's script code runs
    // any more: frame actions, clip and button events, listeners, interval timers (which
    // go), getters and setters, host calls (Invoke answers false); the timeline still plays,
    // the display list changes with it and the movie is drawn. 0 never stops them for
    // good; counts above kMaxScriptStopFrames are taken as that.
    static constexpr uint32_t kDefaultScriptStopFrames = 3;
    static constexpr uint32_t kMaxScriptStopFrames = 32;
    void SetScriptStopFrames(uint32_t frames)
    {
        m_scriptStopFrames = frames < kMaxScriptStopFrames ? frames : kMaxScriptStopFrames;
    }
    uint32_t GetScriptStopFrames() const { return m_scriptStopFrames; }
    bool AreScriptsHalted() const { return m_scriptsHalted; }
    // The memory ceiling of the instance: its heap (scripts, display list, everything the
    // movie instance holds) never passes this many bytes. An allocation that would is
    // refused, the running script stops, and the log says so once the run ended (a
    // script error). 0: no ceiling. Only a root made on a memory context has one.
    static constexpr size_t kDefaultMemoryCeiling = size_t(1) << 30;
    void SetMemoryCeiling(size_t bytes);
    size_t GetMemoryCeiling() const { return m_memoryCeiling; }
    // The log cap: of the errors and warnings of one frame, only this many reach the
    // host's log; one line then gives the number of the rest. 0: every one is logged.
    static constexpr uint32_t kDefaultErrorsLoggedPerFrame = 1000;
    void SetErrorsLoggedPerFrame(uint32_t count);
    uint32_t GetErrorsLoggedPerFrame() const { return m_errorsLoggedPerFrame; }

    // --- Levels (QvxMovieRootLevels.cpp) ---------------------------------------------------
    // The level-0 movie definition (not counted), or null.
    QvxMovieDefinition* GetMovieDef() const override { return m_level0Definition; }
    QvxMovieMemoryContext* GetMemoryContext() const { return m_context; }
    // Puts a sprite at a level (the array stays sorted by level number); an occupied level
    // refuses it. The root holds a reference of its own.
    bool InstallLevelSprite(int level, QvxSprite* sprite);
    // Unloads the sprite at a level; level 0 unloads every level. False when absent.
    bool UnloadLevel(int level);
    QvxSprite* FindLevelSprite(int level) const override;
    QvxSprite* GetLevel0Sprite() const override { return m_level0; }
    uint32_t GetLevelCount() const { return m_levels.Size(); }
    // The level number and sprite of the n-th entry in level order.
    int GetLevelNumberAt(uint32_t index) const { return index < m_levels.Size() ? m_levels[index].level : -1; }
    QvxSprite* GetLevelSpriteAt(uint32_t index) const
    {
        return index < m_levels.Size() ? m_levels[index].sprite : nullptr;
    }
    // Back to the first frame of the level-0 movie with a fresh script world.
    void Restart();

    // --- Level-0 timeline -------------------------------------------------------------------
    uint32_t GetCurrentFrame() const;
    bool HasLooped() const;
    void GotoFrame(uint32_t frame);
    // The frame of the label plus `offset`; an unknown label is logged and changes nothing.
    bool GotoLabeledFrame(const char* label, int offset);
    // 0 playing, 1 stopped.
    void SetPlayState(uint32_t state);
    uint32_t GetPlayState() const;
    void SetVisible(bool visible);
    bool GetVisible() const;
    // The level-0 movie's URL cut after its last slash or backslash; false (and empty)
    // without level 0 or without a separator.
    bool GetBaseDirectory(VString* out) const;

    // --- Host settings --------------------------------------------------------------------
    // Copies the viewport in and recomputes the view (QvxMovieRootDisplay.cpp); Stage hears
    // of changes the movie can see.
    void SetViewport(const QvxViewport& viewport);
    const QvxViewport& GetViewport() const override { return m_viewport; }
    void SetBackgroundColor(uint32_t argb);
    uint32_t GetBackgroundColor() const { return m_backgroundColor; }
    // Alpha in 0 to 1; the stored byte is alpha x 255 truncated and limited to 255.
    void SetBackgroundAlpha(float alpha);
    float GetBackgroundAlpha() const { return float(m_backgroundColor >> 24) / 255.0f; }
    // Pausing stops Advance; getTimer does not count the paused span.
    void SetPause(bool pause);
    bool IsPaused() const { return (m_flags & kFlagPaused) != 0; }
    // The setters keep at most 4 and answer what they kept.
    uint32_t SetMouseCount(uint32_t count);
    uint32_t GetMouseCount() const override { return m_mouseCount; }
    uint32_t SetControllerCount(uint32_t count);
    uint32_t GetControllerCount() const override { return m_controllerCount; }
    uint32_t GetHostValue() const { return m_hostValue; }
    void SetHostValue(uint32_t value) { m_hostValue = value; }
    bool IsMovieFocused() const { return (m_flags & kFlagFocused) != 0; }
    void ForceCollectGarbage();

    // --- Interval timers ---------------------------------------------------------------------
    // Gives the timer the next id (ids start at 1 and are never reused) and keeps it; the
    // root destroys it. 0 when it could not be kept (the timer is destroyed).
    uint32_t RegisterIntervalTimer(QvxIntervalTimer* timer) override;
    // Deactivates the first timer with the id; the next Advance removes it.
    void CancelIntervalTimer(uint32_t id) override;
    // Destroys every timer.
    void ClearIntervalTimers();
    uint32_t GetIntervalTimerCount() const { return m_timers.Size(); }

    // --- Advance and frame timing (QvxMovieRootAdvance.cpp) ---------------------------------
    // Lets `deltaSeconds` of time pass: timers, input, and as many frames as the
    // accumulated time allows (at most frameCatchUp + 1). Answers the seconds the host may
    // wait before the next call.
    float Advance(float deltaSeconds, uint32_t frameCatchUp);
    // Advances every character of the play list (all of them on a new frame, the ones
    // that advance between frames otherwise).
    void AdvanceFrame(bool nextFrame, float framePos);
    float GetFrameTime() const { return m_frameTime; }
    float GetAccumulatedTime() const { return m_accumulatedTime; }
    // GetTimerClock: milliseconds of reported time (the clock the interval timers follow).

    // --- VASScriptRoot -----------------------------------------------------------------
    VMemoryHeap* GetHeap() override { return m_heap; }
    VASAtomTable* GetAtomTable() override { return m_atoms; }
    VASCycleCollector* GetCycleCollector() override { return m_collector; }
    VASRuntime* GetRuntime() override { return m_runtime; }
    QvxLogState* GetLog() override { return GetScriptLog(); }
    uint32_t GetFlags() const override { return m_flags; }
    void SetFlags(uint32_t bits) override { m_flags |= bits; }
    void ClearFlags(uint32_t bits) override { m_flags &= ~bits; }
    uint32_t& CallDepth() override { return m_callDepth; }
    // No levels until a movie is installed.
    VASScriptTarget* GetLevel(int level) override;
    VASScriptTarget* ResolvePathRef(QvxCharacterPathRef* ref) override;
    // getTimer: wall-clock milliseconds since the start, less the paused spans; a
    // playback state (id 36) supplies or records the value.
    uint32_t GetTimerValue() override;
    uint32_t RandomInt(uint32_t range) override;
    // Every level stops the sounds of its clips (QvxSpriteSoundState.cpp).
    void StopAllSounds() override;
    // Hands the command to the FSCommand handler state, when there is one.
    void FSCommand(VASScriptTarget* character, const char* command, const char* argument) override;
    VCallStats* GetCallStats() override { return m_advanceStats; }
    void QueueLoad(VASScriptTarget* target, int level, const char* url, int method, bool variables) override;
    void StartDrag(VASScriptTarget* character, bool lockCenter, const float* bounds) override;
    void StopDrag() override { m_drag = QvxDragInfo(); }
    uint32_t GetMouseButtons() override { return m_mouseButtons[0]; }
    void GetViewTransform(VMatrix2D* out) override { *out = m_viewMatrix; }
    void AbortScripts() override { StopScripts(); }
    void InitCharacterMemberTable(VASRuntime* runtime) override;
    // The MovieClip class (defined with it, in VASMovieClipPrototype.cpp).
    VASClosureRef MakeMovieClipClass(VASRuntime* runtime) override;
    QvxPlaybackState* GetPlaybackState() override;

    // --- State set -----------------------------------------------------------------------
    QvxStateSet* StateStore() override { return m_store; }
    // The log state (id 4): inside Advance or Display the one cached then, otherwise
    // fetched anew and cached. Not counted.
    QvxLogState* GetCachedLog();
    // The log what the movie does writes to: the cached log through the gate that holds
    // back a frame's errors past the first thousand (null without a log). Not counted.
    QvxLogState* GetScriptLog();
    // The render configuration (state 1) put into the root, or null. Not counted.
    QvxRendererState* GetRendererState();

    // --- Characters ------------------------------------------------------------------------
    // The newest of every live script character (the list runs through their links).
    QvxScriptCharacter* GetCharacterListHead() const { return m_characterList; }
    void SetCharacterListHead(QvxScriptCharacter* head) { m_characterList = head; }
    QvxScriptCharacter* GetPlayListHead() const { return m_playList; }
    void SetPlayListHead(QvxScriptCharacter* head) { m_playList = head; }

    // "instance1", "instance2", ...: the counter is incremented first.
    VASAtom GenerateInstanceName();
    uint32_t GetInstanceCounter() const { return m_instanceCounter; }

    // Characters drawn and hit-tested above all levels, in display order (counted). A
    // level's own sprite and a listed character are not added.
    bool AddTopMost(QvxCharacter* character);
    void RemoveTopMost(QvxCharacter* character);
    const VArray<QvxCharacter*>& GetTopMostList() const { return m_topMost; }
    // Characters with cached filters, each before its ancestors (not counted: a
    // character leaves the list when it is unlinked).
    VArray<QvxScriptCharacter*>& GetPrePassList() { return m_prePass; }
    bool AddToPrePass(QvxScriptCharacter* character);
    void RemoveFromPrePass(QvxScriptCharacter* character);

    const QvxDragInfo& GetDragInfo() const { return m_drag; }
    void SetDragInfo(const QvxDragInfo& drag) { m_drag = drag; }

    // --- Input state that characters read ------------------------------------------------
    // The position of a mouse (twips) and its buttons.
    VPointF GetMousePosition(uint32_t mouse) const override { return m_mousePosition[mouse < kMaxMice ? mouse : 0]; }
    void SetMousePosition(uint32_t mouse, const VPointF& position)
    {
        if (mouse < kMaxMice)
            m_mousePosition[mouse] = position;
    }
    // The focus group each controller belongs to (all start in group 0). Setting refuses
    // a controller or group above 15 and makes groups up to the given one in use.
    bool SetControllerFocusGroup(uint32_t controller, uint32_t group) override;
    uint32_t GetControllerFocusGroup(uint32_t controller) const override;
    // Bit n set: controller n is in the group.
    uint32_t GetControllersInFocusGroup(uint32_t group) const override;
    // The number of focus groups in use (at least 1).
    uint32_t GetFocusGroupCount() const override { return m_focusGroupCount; }

    // --- 3D ------------------------------------------------------------------------------
    // The stage's perspective and view matrices; null until set.
    const VMatrix4x4* GetPerspectiveMatrix3D() const { return m_hasPerspective ? &m_perspective : nullptr; }
    const VMatrix4x4* GetViewMatrix3D() const { return m_hasView ? &m_view : nullptr; }
    // Copy the host's matrix in; from then on every level draws through its own 3D matrix.
    void SetPerspective3D(const VMatrix4x4& matrix);
    void SetView3D(const VMatrix4x4& matrix);
    float GetFieldOfView() const { return m_fieldOfView; }
    // The part of the movie the viewport shows (twips); empty until a viewport is set.
    const VRectF& GetVisibleFrameRect() const override { return m_visibleFrame; }
    void SetVisibleFrameRect(const VRectF& rect) { m_visibleFrame = rect; }
    // The host's safe area (kept as given; empty until set): Stage.safeRect reads it.
    const VRectF& GetSafeRect() const override { return m_safeRect; }
    void SetSafeRect(const VRectF& rect) { m_safeRect = rect; }

    // Returns the display-changed flag, clearing it when asked.
    bool CheckDisplayChanged(bool clear);

    // === Look-ups and host services (QvxMovieRootServices.cpp) ============================
    // The character a target path names ("_level0.a.b", "/a/b", "a.b"), resolved in the
    // level-0 context as a script would; null without level 0, for an empty path or when
    // nothing is there. Not counted.
    QvxCharacter* FindCharacterByPath(const VASAtom& path);
    // The resource exported under `name`: by the definition itself first, else by another
    // movie loaded into this root that imports from it (in the order the root came to
    // know them). True with a counted resource in `out`; false (and null) when none.
    bool LookupExport(QvxMovieDefinition* definition, const char* name, QvxResource** out) override;
    // Where a movie's sound files are looked for: the level-0 movie's file path up to and
    // including its last '/' or '\'. False (and empty) without a movie or a separator.
    bool ResolveSoundUrl(VString* out) const override;
    // The font library, map and provider every font resolver of the movie shares (the
    // root's states answer them); null only when memory ran out.
    QvxFontSources* GetFontSources() const override { return m_fontSources; }
    // The format pool every text field of the movie interns its formats in (text casts
    // it to its own type), made in the root's heap on first request; null when no maker
    // is installed or memory ran out. Not counted: the root holds it while it lives.
    QvxFormatPoolBase* GetFormatPool() override;
    // The pool as made so far (null before the first request); nothing is made.
    QvxFormatPoolBase* PeekFormatPool() const { return m_formatPool; }
    // Drops the character and then the paragraph formats that only the pool still holds,
    // keeping the tables' sizes: before the collector runs to give memory back.
    void PurgeFormatPool();

    // Offers the script runtime to the states that keep media of the movie (sound
    // support, video support and state 28) when they listen for it: after the root is
    // made and after each restart.
    static constexpr uint32_t kMediaStateIds[3] = {28, kQvxStateSoundSupport, kQvxStateVideoSupport};
    void NotifyMediaStates();
    // The character at the path keeps the host's callback and its user data word; false
    // when no script character is there.
    // (The callback has the type of QvxScriptCharacter::HostCallback.)
    bool SetCharacterHostData(const char* path, uint32_t (*callback)(uint32_t userData), uint32_t userData);

    // The profiler lives above the player. It installs, once per process, what each root
    // calls when it is made and when it goes (its registration with the profiling
    // server), and hands a root the sink its scripts report functions to.
    struct ProfilerHooks
    {
        void (*movieAdded)(QvxMovieRoot* root) = nullptr;
        void (*movieRemoved)(QvxMovieRoot* root) = nullptr;
        // The path of the movie installed at level 0.
        void (*movieNamed)(QvxMovieRoot* root, const char* url) = nullptr;
        // The frame the level-0 movie shows after each step of its timeline.
        void (*frameShown)(QvxMovieRoot* root, uint32_t frame) = nullptr;
    };
    // Null removes them; the record must outlive every root.
    static void InstallProfilerHooks(const ProfilerHooks* hooks);
    // The level-0 movie's timeline moved (its sprite calls this).
    void ReportCurrentFrame(uint32_t frame);
    // Not owned: whoever sets it clears it before it goes.
    void SetProfilingSink(VASProfilingSink* sink) { m_profilingSink = sink; }
    VASProfilingSink* GetProfilingSink() override { return m_profilingSink; }
    EntryState GetEntryState() override { return {m_flags, m_profilingSink}; }
    // What the root's call timers write to: the advance side (advance, actions, input,
    // host calls, scripts) and the display side. Not owned, set and cleared like the
    // sink; null leaves the timers idle.
    void SetCallStats(VCallStats* advance, VCallStats* display)
    {
        m_advanceStats = advance;
        m_displayStats = display;
    }
    VCallStats* GetAdvanceStats() const { return m_advanceStats; }
    VCallStats* GetDisplayStats() const { return m_displayStats; }
    // Adds the timed totals of both sides (advance side first) into the bag.
    void CollectStats(VStatBag* bag, bool clear);

private:
    void NotifyProfilerOfMovie(bool added);
    void ReportMovieName();
    bool m_toldProfiler = false;

public:
    // --- Clip sounds (QvxSpriteSoundState.cpp) ----------------------------------------------
    // What a timeline's stream sound is kept in step with: the sound support and its
    // renderer, the frame time and the movie's frame-delay counter. False without sound
    // support or renderer.
    bool GetMovieSoundContext(QvxMovieSoundContext* out);
    // Frames the movie is to wait for its stream sound, as the stream synchronisation
    // last asked.
    int32_t GetSoundFrameDelay() const { return m_soundFrameDelay; }
    // Whether a stream sound has run ahead of the timeline (the synchronisation counted
    // the frames it leads by): each played frame then brings one more, and the count
    // drops by one.
    bool TakeSoundCatchUpFrame();

    // The key state of each controller, which the Key class and key events read.
    QvxKeyTrackerSet& GetKeyTrackers() override { return m_keys; }
    // The object interface of the movie's host values: conversions both ways and the
    // host's Make*Value operations.
    QvxHostValueBridge& GetHostValueBridge() { return m_hostValues; }

protected:
    explicit QvxMovieRoot(VMemoryHeap* heap);
    ~QvxMovieRoot() override;

private:
    struct LevelEntry
    {
        int32_t level;
        QvxSprite* sprite;  // counted
    };

    bool Init(QvxStateSet* parentStates);
    bool InstallFirstLevel(QvxMovieDefinition* definition);
    void RefreshCachedStates();
    // Hands the host's font states to the shared font sources; a change detaches every
    // resolved font and asks every level to format its text again.
    void RefreshFontSources();
    void ReleaseCachedStates();
    // One pass over the interval timers: each timer there when the pass begins is
    // visited once (those a timer sets are first due in a later pass), starting where the
    // last pass was cut off by the script budget.
    void RunTimers(float* waitBound);
    // Destroys the timers that went inactive and keeps the pass's cursor on its timer.
    void SweepIntervalTimers();
    // Runs of scripts inside the budget: a continued run draws on what is left of it
    // (none starts once it is spent or the scripts are halted); a pause stops its clock
    // (the end of Advance and of a host call, the reading of loads).
    void ContinueTimedScriptRun();
    void PauseScriptClock();
    // Whether the scripts may not run now: the budget is spent or they are halted.
    bool AreScriptsHeldBack() const { return m_budgetSpent || m_scriptsHalted; }
    // A new budget (after each played frame).
    void RenewScriptBudget();
    void AfterFrameWork();
    // What follows every frame step: the queued actions, the unload queue and the
    // frame's end work.
    void RunFrameActions();
    // After each played frame: notes whether the time limit stopped scripts in it (and
    // halts them when that makes enough of the last frames), renews the budget and ends
    // the log's frame.
    void EndScriptFrame();
    // Reports what stopped scripts since the last report and ends the log's frame (after
    // each frame, Advance and host call; a host call made inside Advance leaves it to
    // Advance).
    void FlushScriptReports();
    // The heap refused an allocation for passing the ceiling (inside the allocation: only
    // notes it and stops scripts).
    static void OnMemoryRefused(void* owner);
    // A line for the host's log that the frame's error count does not hold back.
    void LogUnheld(uint32_t messageType, const char* format, ...) QVX_PRINTF_FORMAT(3, 4);
    // Moves the timeline one frame at `framePos` and runs what follows it.
    void PlayFrame(float framePos);
    void DestroyLevels();
    void HandOverContext();

    VMemoryHeap* m_heap;
    QvxMovieMemoryContext* m_context = nullptr;
    VArray<LevelEntry> m_levels;
    QvxSprite* m_level0 = nullptr;
    QvxMovieDefinition* m_level0Definition = nullptr;
    QvxViewport m_viewport;
    uint32_t m_backgroundColor = 0xFF000000u;
    uint32_t m_mouseCount = 1;
    uint32_t m_controllerCount = 1;
    uint32_t m_hostValue = 0;
    uint64_t m_pauseStart = 0;
    float m_frameTime = 1.0f / 12.0f;
    int32_t m_soundFrameDelay = 0;
    float m_accumulatedTime = 0.0f;
    // The part of a millisecond of reported time not yet on the clock.
    double m_timerClockFraction = 0.0;
    // A kept timer with what a pass reads of it: with many timers, asking each scattered
    // timer object whether it is due would cost a memory wait per timer. The root keeps
    // these as the timer has them: it reads them at registration and after each Invoke,
    // and deactivates timers itself. Sixteen bytes a timer: the active state is the low
    // bit of the timer's address, which a polymorphic object never uses.
    class TimerSlot
    {
    public:
        TimerSlot() = default;
        TimerSlot(QvxIntervalTimer* timer, uint64_t next, bool active)
            : nextTime(next), m_bits(reinterpret_cast<uintptr_t>(timer) | (active ? 1u : 0u))
        {
        }
        QvxIntervalTimer* Timer() const { return reinterpret_cast<QvxIntervalTimer*>(m_bits & ~uintptr_t(1)); }
        bool IsActive() const { return (m_bits & 1u) != 0; }
        void SetActive(bool active) { m_bits = (m_bits & ~uintptr_t(1)) | (active ? 1u : 0u); }

        uint64_t nextTime = 0;

    private:
        uintptr_t m_bits = 0;
    };
    static_assert(alignof(QvxIntervalTimer) > 1, "the low bit of a timer's address is free");
    VArray<TimerSlot> m_timers;
    uint32_t m_timerIdCounter = 0;
    // Where the next timer pass starts: the timer a pass cut off by the budget did not reach.
    uint32_t m_timerCursor = 0;
    // Some timer went inactive since the last sweep: only then does a pass remove timers.
    bool m_timersToSweep = false;
    uint32_t m_collectorFrames = 0;
    uint32_t m_collectorStamp = 0;
    float m_scriptTimeLimit = kDefaultScriptTimeLimit;
    // The script time of the budget: microseconds of the runs closed so far, and the
    // start of the open one. A run opened by a script the root did not start (a check
    // outside any run) is bounded by itself but not added to the budget: when it ended
    // is not known.
    uint64_t m_budgetUsed = 0;
    uint64_t m_runStart = 0;
    bool m_runOpen = false;
    bool m_runImplicit = false;
    // The budget was found spent (and said so): no script starts until it is renewed.
    bool m_budgetSpent = false;
    uint32_t m_scriptStopFrames = kDefaultScriptStopFrames;
    // Bit n: the time limit stopped scripts in the played frame n frames back.
    uint64_t m_stoppedHistory = 0;
    bool m_timeStopNoted = false;
    bool m_scriptsHalted = false;
    // A level-0 movie was installed and its first frame not shown yet: the Advance that
    // shows it ends a frame of its own.
    bool m_level0FirstFrameDue = false;
    size_t m_memoryCeiling = kDefaultMemoryCeiling;
    bool m_memoryRefused = false;
    uint32_t m_errorsLoggedPerFrame = kDefaultErrorsLoggedPerFrame;
    QvxLogGate* m_logGate = nullptr;
    QvxFSCommandHandler* m_fsCommandHandler = nullptr;
    QvxExternalInterfaceHandler* m_externalInterface = nullptr;
    QvxPlaybackState* m_playbackState = nullptr;
    VASAtomTable* m_atoms = nullptr;
    VASCycleCollector* m_collector = nullptr;
    VASRuntime* m_runtime = nullptr;
    QvxStateStore* m_store = nullptr;
    QvxFontSources* m_fontSources = nullptr;
    QvxFormatPoolBase* m_formatPool = nullptr;
    VASProfilingSink* m_profilingSink = nullptr;
    VCallStats* m_advanceStats = nullptr;
    VCallStats* m_displayStats = nullptr;
    QvxLogState* m_cachedLog = nullptr;
    uint32_t m_flags = kInitialFlags;
    uint32_t m_callDepth = 0;
    uint32_t m_instanceCounter = 0;
    uint64_t m_startTime = 0;
    QvxScriptCharacter* m_characterList = nullptr;
    QvxScriptCharacter* m_playList = nullptr;
    VArray<QvxCharacter*> m_topMost;
    VArray<QvxScriptCharacter*> m_prePass;
    QvxDragInfo m_drag;
    VPointF m_mousePosition[kMaxMice];
    uint32_t m_mouseButtons[kMaxMice] = {};
    uint8_t m_controllerFocusGroups[kMaxControllers] = {};
    uint32_t m_focusGroupCount = 1;
    VMatrix2D m_viewMatrix;
    VMatrix4x4 m_perspective;
    VMatrix4x4 m_view;
    bool m_hasPerspective = false;
    bool m_hasView = false;
    float m_fieldOfView = 55.0f;
    VRectF m_visibleFrame;
    VRectF m_safeRect;
    QvxKeyTrackerSet m_keys;
    QvxHostValueBridge m_hostValues{this};

    // === Action queue, unload list and movie entries (QvxMovieRootActions.cpp) ============
    // Script work is queued here and run after input, after every frame and when a load
    // completes; characters removed with an unload handler wait in the unload list until
    // it ran; every movie definition the sprites play has one shared entry.
public:
    QvxDeferredActions& GetActionQueue() override { return m_actionQueue; }
    // The chain its clips' enter-frame events last found without an "onEnterFrame" member.
    QvxAbsentMemberChain& GetEnterFrameAbsence() { return m_enterFrameAbsence; }
    // Runs every queued entry, lower levels first; work queued meanwhile at a lower level
    // runs before the rest of the running level.
    void DoActions();
    // The same for the entries of one batch only; the others stay queued.
    void DoActionsForBatch(uint32_t batch);
    // Drops every queued entry without running it (restart, destruction: call before the
    // runtime goes).
    void ClearActionQueue() { m_actionQueue.Clear(); }
    // Keeps the character (a reference) until ProcessUnloadQueue finishes its removal.
    bool AddToUnloadList(QvxCharacter* character);
    // Each listed character runs its removal, leaves its parent and is released.
    void ProcessUnloadQueue();
    // A placed clip shows its first frame at once, and the clips that frame places show
    // theirs inside it. Past kFirstFrameNesting clips inside one another the deeper ones
    // wait in a list that the outermost call works through in order, so a chain of
    // thousands of clips costs no more stack than a short one.
    static constexpr uint32_t kFirstFrameNesting = 64;
    void RunFirstFrame(QvxSprite* sprite);
    // A removed clip lets its children go, which lets theirs go: past kFirstFrameNesting
    // clips inside one another the deeper clips (held) wait in a list, as first frames do.
    void ClearChildrenOf(QvxSprite* sprite);
    uint32_t GetUnloadListSize() const { return m_unloadList.Size(); }
    // The list of movie entries (QvxMovieDefEntry links itself in and out).
    QvxMovieDefEntry* GetMovieDefEntries() const { return m_movieDefEntries; }
    void SetMovieDefEntries(QvxMovieDefEntry* head) { m_movieDefEntries = head; }
    // The frame a call() ran last (-1 before any).
    int32_t GetLastCalledFrame() const { return m_lastCalledFrame; }
    void SetLastCalledFrame(int32_t frame) { m_lastCalledFrame = frame; }

    // === Viewport, view transform and display (QvxMovieRootDisplay.cpp) ===================
    // The stage (twips) maps onto the host's viewport (pixels) by the scale mode and the
    // alignment. Every value below is kept as a 32-bit float, computed step by step.
public:
    // The pixel scale an axis of scale 0 gives.
    static constexpr float kZeroAxisPixelScale = 0.005f;

    void SetViewScaleMode(uint32_t mode) override;
    uint32_t GetViewScaleMode() const override { return m_scaleMode; }
    void SetViewAlignment(uint32_t alignment) override;
    uint32_t GetViewAlignment() const override { return m_alignment; }
    // The visible frame rect in pixels: x0, y0, x1, y1.
    void GetVisibleFrameRectPixels(float (&out)[4]) const override;
    float GetViewScaleX() const { return m_viewScaleX; }
    float GetViewScaleY() const { return m_viewScaleY; }
    float GetViewOffsetX() const { return m_viewOffsetX; }
    float GetViewOffsetY() const { return m_viewOffsetY; }
    float GetPixelScale() const { return m_pixelScale; }
    const VMatrix2D& GetViewMatrix() const { return m_viewMatrix; }
    // Stores the angle; an existing stage perspective is rebuilt by the renderer.
    void SetFieldOfView(float degrees);
    // Recomputes the view from viewport, scale mode and alignment.
    void UpdateView();
    // Rebuilds the stage's 3D view and perspective for the visible rect.
    void UpdateProjection();

    // Draws the movie once: levels lowest first, the top-most characters, then the frame
    // ends. Nothing without a shown level or a renderer.
    void Display();
    // Renders the characters with cached filters off-screen, each before its ancestors.
    void DisplayPrePass();
    // The world point under a viewport point on a 3D level; false on no hit.
    bool HitTest3D(float (&out)[3], float x, float y, uint32_t controller);
    // Movie pixels of level 0 (or of the character at `path`) to viewport pixels, through
    // the view matrix, `extra` and the world matrix.
    void TranslateLocalRectToScreen(VRectF* out, const VRectF& rect, const VMatrix2D& extra);
    void TranslateLocalPointToScreen(VPointF* out, const VPointF& point, const VMatrix2D& extra) override;
    bool TranslateToScreen(const char* path, const VPointF& point, VPointF* out, const VMatrix2D& extra);
    // The top-most mouse target at the point (stage twips) for the controller: the top-most
    // list first, then the levels from the highest; null on none. `skip` (and what it
    // contains) is never the answer.
    QvxCharacter* FindMouseTarget(const VPointF& point, uint32_t controller, bool findDeepest,
                                  QvxCharacter* skip = nullptr);
    VScreenToWorld& GetScreenToWorld() { return m_screenToWorld; }

    // The drag record of startDrag: the mouse offset from the character's origin is
    // computed from the current mouse position.
    void StoreDragInfo(const QvxDragInfo& drag);

    // Sprites that have a hit area (not counted: a sprite leaves when it drops its area).
    bool AddHitAreaHolder(QvxSprite* sprite);
    void RemoveHitAreaHolder(QvxSprite* sprite);
    const VArray<QvxSprite*>& GetHitAreaHolders() const { return m_hitAreaHolders; }



private:
    void PushStageMatrices(QvxDisplayPass* pass);
    void DisplayTopMost(QvxDisplayPass* pass);
    void QueueStageResize();

    uint32_t m_scaleMode = kScaleShowAll;
    uint32_t m_alignment = kAlignCenter;
    float m_viewScaleX = 1.0f;
    float m_viewScaleY = 1.0f;
    float m_viewOffsetX = 0.0f;
    float m_viewOffsetY = 0.0f;
    float m_pixelScale = 1.0f;
    VScreenToWorld m_screenToWorld;
    VArray<QvxSprite*> m_hitAreaHolders;

private:
    void RunQueue(bool oneBatch, uint32_t batch);

    QvxDeferredActions m_actionQueue{m_heap};
    QvxAbsentMemberChain m_enterFrameAbsence;
    QvxUnloadList m_unloadList;
    QvxMovieDefEntry* m_movieDefEntries = nullptr;
    int32_t m_lastCalledFrame = -1;
    uint32_t m_firstFrameNesting = 0;
    // Clips whose first frame waits (counted), and the next one to run.
    VArray<QvxSprite*> m_waitingFirstFrames;
    uint32_t m_nextWaitingFirstFrame = 0;
    uint32_t m_clearNesting = 0;
    // Clips whose children wait to be let go (counted).
    VArray<QvxSprite*> m_waitingClears;

    // === Host variables, invoke, callbacks (QvxMovieRootHost.cpp) and the load queue
    // (QvxLoadQueue.cpp) ====================================================================
    // The host reads and writes script variables by path, calls script functions by path
    // or by an alias a script registered, and receives fscommand and ExternalInterface
    // calls. Every entry point answers false, 0 or nothing for a null path or without a
    // level-0 movie. Scripts never load while they run: loads are queued and carried out
    // after each frame, on other threads when the host installed a task manager.
public:
    // How a write that cannot be done now is remembered.
    enum : uint32_t
    {
        kSetNormal = 0,
        kSetSticky = 1,    // remembered until a character appears at the target path
        kSetPermanent = 2, // remembered and applied to every character made at that path
    };
    // Element types of the array operations.
    enum : uint32_t
    {
        kArrayInt = 0,
        kArrayDouble = 1,
        kArrayFloat = 2,
        kArrayUtf8 = 3,      // const char* per element
        kArrayUtf16 = 4,     // const char16_t* per element
        kArrayValue = 5,     // QvxValue per element
    };

    bool SetVariable(const char* path, const QvxValue& value, uint32_t setType);
    bool GetVariable(QvxValue* out, const char* path);
    bool SetVariableArray(uint32_t type, const char* path, uint32_t first, const void* data, uint32_t count,
                          uint32_t setType);
    bool SetVariableArraySize(const char* path, uint32_t size, uint32_t setType);
    uint32_t GetVariableArraySize(const char* path);
    // String pointers handed out stay valid until the next call.
    bool GetVariableArray(uint32_t type, const char* path, uint32_t first, void* data, uint32_t count);
    // Calls the function at the path (or the alias of that name) on level 0 with
    // arguments described by a format ("%d %s ..."); the result into `out` when given.
    bool Invoke(const char* path, QvxValue* out, const char* format, ...);
    bool InvokeArgs(const char* path, QvxValue* out, const char* format, va_list args);
    bool Invoke(const char* path, QvxValue* out, const QvxValue* args, uint32_t count) override;
    bool InvokeOnCharacter(VASScriptTarget* character, const char* path, QvxValue* out, const QvxValue* args,
                           uint32_t count) override;
    // ExternalInterface.addCallback: `thisObject` (a plain object) or `thisCharacter` (a
    // character's path reference) is the call's this; either may be null.
    bool RegisterAlias(const VASAtom& name, QvxCharacterPathRef* thisCharacter, VASScriptObject* thisObject,
                       const VASVariant& function) override;
    bool HasAlias(const char* name);
    // The value ExternalInterface.call returns: the host sets it during its callback.
    void SetExternalInterfaceRetVal(const QvxValue& value);
    // ExternalInterface.call: hands the method and the arguments to the host's handler
    // and answers what the host set meanwhile (undefined without one; a missing handler
    // is logged).
    void CallExternalInterface(VASRunContext& ctx, const char* method, const VASVariant* args, uint32_t count,
                               VASVariant* result) override;
    // Whether a host's ExternalInterface handler is installed (ExternalInterface.available).
    bool HasExternalInterfaceHandler() override;
    // Hands the event to the host's user event handler (state 7); false without one.
    bool SendUserEvent(const QvxUserEvent& event) override;
    void StoreStickyVariable(const VASAtom& path, const VASVariant& value, uint32_t setType);
    // Sets the remembered variables of the character's target path on it.
    void ApplyStickyVariables(QvxScriptCharacter* character);
    bool HasStickyVariables() const;

    // --- Load queue ----------------------------------------------------------------------
    // Where the scripts' loads may read while the SDK's own file opener and URL rule are
    // in use (QvxReadConfinement): only in the level-0 movie's directory and below (the
    // default), or anywhere the process can read after SetScriptReadsConfined(false).
    // Only regular files are read either way. A host that installs a URL builder or a
    // file opener of its own makes its own rule instead.
    void SetScriptReadsConfined(bool confined) { m_scriptReadsConfined = confined; }
    bool AreScriptReadsConfined() const { return m_scriptReadsConfined; }
    // The load cap: at most this many loads may wait (requested and not yet carried out,
    // on the pending list or with the task manager). A request past it is refused; each
    // played frame that refused some logs one line with their number ("Error: The load
    // queue holds at most 1000 loads; 5 more requests were refused."). 0: no cap.
    static constexpr uint32_t kDefaultLoadQueueLimit = 1000;
    void SetLoadQueueLimit(uint32_t loads) { m_loadQueueLimit = loads; }
    uint32_t GetLoadQueueLimit() const { return m_loadQueueLimit; }
    // The load budget: each Advance reads, decodes and installs queued loads until this
    // many bytes of files were read or this many seconds spent on them (0: no limit of
    // that kind); the first load of an Advance always runs, and the rest wait, in order,
    // for the next Advance. Loads also wait while the frame's script budget is spent.
    static constexpr uint64_t kDefaultLoadBytesPerAdvance = uint64_t(16) << 20;
    static constexpr float kDefaultLoadSecondsPerAdvance = 0.1f;
    void SetLoadBudgetPerAdvance(uint64_t bytes, float seconds)
    {
        m_loadBytesPerAdvance = bytes;
        m_loadSecondsPerAdvance = seconds;
    }
    uint64_t GetLoadBytesPerAdvance() const { return m_loadBytesPerAdvance; }
    float GetLoadSecondsPerAdvance() const { return m_loadSecondsPerAdvance; }
    // The MovieClipLoader object of loadClip (undefined for none) is told of progress.
    void QueueLoadByPath(VASRunContext* ctx, const char* path, const char* url, const VASVariant* listener,
                         uint32_t method) override;
    void QueueLoadForCharacter(VASScriptTarget* character, const char* url, uint32_t method,
                               const VASVariant* listener) override;
    void QueueLoadVarsByPath(VASRunContext* ctx, const char* path, const char* url, uint32_t method);
    void QueueLoadVariablesForCharacter(VASScriptTarget* character, const char* url, uint32_t method) override;
    void QueueLoadVarsObject(VASScriptObject* loadVars, const char* url, uint32_t method) override;
    // StyleSheet.load: the CSS loader reads the file and then fills the object.
    void QueueStyleSheetLoad(VASScriptObject* styleSheet, QvxCssLoader* cssLoader, const char* url,
                             uint32_t method) override;
    // Carries out the pending loads and applies the finished tasks, oldest first.
    void ProcessPendingEntries();
    uint32_t GetPendingLoadCount() const;
    uint32_t GetLoadTaskCount() const;
    // Cancels every task and waits until each job reports done, then frees every request
    // and task (restart and destruction).
    void CancelLoads();
    // An empty movie at the level (variables loaded into a level that holds none).
    QvxSprite* CreateEmptyLevel(int level);
    // A one-frame movie showing the image as character 1 (a rectangle of the image's size
    // filled with it, smoothed or not) placed at depth 1; null when it could not be made.
    QvxMovieDefinition* MakeImageMovie(QvxResource* bitmap, bool smoothing, const char* url, QvxLoadEnvironment* env);
    // The states of this instance for a load, with the loader's resource table and the
    // level-0 movie's directory as base, its script reads limited as
    // SetScriptReadsConfined says; null without memory.
    QvxLoadEnvironment* MakeLoadEnvironment() override;
    QvxLoadQueue* GetLoadQueue() const { return m_loadQueue; }

private:
    friend class QvxLoadQueue;
    QvxHostInterfaceData* HostData();
    // With `keepSticky` only the alias table goes (restart).
    void DestroyHostInterface(bool keepSticky);
    bool SetVariableValue(const VASAtom& path, const VASVariant& value, uint32_t setType);
    bool ReadVariableValue(const VASAtom& path, VASVariant* out);
    void ResolveLoadTarget(VASRunContext* ctx, const char* path, QvxLoadRequest* request);
    void QueueRequest(QvxLoadRequest* request, bool movie);
    // Cancels and frees every load (destruction).
    void DestroyLoadQueue();

    // A whole load budget for the next Advance, as the settings say now.
    void RenewLoadBudget();

    // Stops the script clock while it lives (the reading and decoding of a load), and lets
    // it run on after.
    class ScriptClockPause
    {
    public:
        explicit ScriptClockPause(QvxMovieRoot* root) : m_root(root), m_wasRunning(root->m_runOpen && !root->m_runImplicit)
        {
            root->PauseScriptClock();
        }
        ~ScriptClockPause();
        ScriptClockPause(const ScriptClockPause&) = delete;
        ScriptClockPause& operator=(const ScriptClockPause&) = delete;

    private:
        QvxMovieRoot* m_root;
        bool m_wasRunning;
    };

    QvxHostInterfaceData* m_hostData = nullptr;
    QvxLoadQueue* m_loadQueue = nullptr;
    bool m_scriptReadsConfined = true;
    uint32_t m_loadQueueLimit = kDefaultLoadQueueLimit;
    uint64_t m_loadBytesPerAdvance = kDefaultLoadBytesPerAdvance;
    float m_loadSecondsPerAdvance = kDefaultLoadSecondsPerAdvance;
    // === Key listener (QvxMovieRootKeys.cpp) ================================================
    // The script Key object hears about the key events of every keyboard state.
public:
    // Sets the listener of the four keyboard states; null stops the notifications. Not
    // counted: a listener that goes away clears itself first.
    void SetKeyListener(QvxKeyTracker::Listener* listener) override;
    QvxKeyTracker::Listener* GetKeyListener() const override { return m_keyListener; }

    // A button or clip key-press handler took the key being handled. A key taken this
    // way moves no keyboard focus, and the character it typed reaches no focused field.
    void NoteKeyPressTaken() { m_keyPressTaken = true; }
    // Around the propagation of a key entry: Begin forgets the last answer; End answers
    // whether a key-press handler took a key going down and remembers the character that
    // key types for the keyboard's next character entry.
    void BeginKeyPropagation() { m_keyPressTaken = false; }
    bool EndKeyPropagation(const QvxInputEntry& key);
    // Whether a character entry of a keyboard is the one that its last key entry, a key
    // going down that a key-press handler took, typed: only that character is swallowed,
    // never one that a dead key composed. Any character entry ends the wait.
    bool TakeSwallowedChar(uint32_t keyboard, uint32_t charCode);

private:
    static constexpr uint32_t kSwallowKeyboards = 16;
    // The character a key entry types (its own, else its ASCII code); 0 when none.
    static uint32_t TypedCharOf(const QvxInputEntry& key);

    QvxKeyTracker::Listener* m_keyListener = nullptr;
    bool m_keyPressTaken = false;
    // Per keyboard: the character of the taken key still to come; 0 when none.
    uint32_t m_swallowChar[kSwallowKeyboards] = {};

    // === Keyboard focus and tab order (QvxMovieRootFocus.cpp) ===============================
    // Each focus group has one focused character (held so that a removed one reads as
    // none), an optional modal clip, a tab order built on demand and a focus rectangle.
public:
    // The character that holds the focus of the controller's group: set without any of
    // the focus events (hosts and tests), and asked.
    void SetFocusedCharacter(uint32_t controller, QvxScriptCharacter* character);
    bool IsFocusedCharacter(const QvxScriptCharacter* character, uint32_t controller) override;
    // Whether the focus rectangle of the controller's group is shown.
    bool IsFocusRectShown(uint32_t controller) const;
    void SetFocusRectShown(uint32_t controller, bool shown);
    // Drops every character the input and focus state hold (restart and destruction,
    // while the script world is still whole); `destroying` also lets the IME handler go.
    void ReleaseInputState(bool destroying = false);

    // The focused character of the controller's group with one reference, or null.
    QvxScriptCharacter* GetFocusHolder(uint32_t controller) override;
    // Whether any group in use has the character as its focus.
    bool IsFocused(const QvxScriptCharacter* character);
    // The clip that confines tab navigation of the controller's group, or null; setting
    // null removes it.
    QvxScriptCharacter* GetModalClip(uint32_t controller) override;
    void SetModalClip(QvxScriptCharacter* clip, uint32_t controller) override;
    // A focus move by mouse or keyboard: the IME handler and the old focus may veto it;
    // the new focus is told, and the change itself runs with the queued actions (through
    // Selection's focus event, or at once when no Selection class is there).
    void SetFocusTo(QvxScriptCharacter* newFocus, QvxCharacter* clicked, uint32_t controller, uint32_t reason);
    // The change itself: onKillFocus, onSetFocus and Selection's broadcast.
    void ChangeFocus(QvxScriptCharacter* newFocus, uint32_t controller, uint32_t reason) override;
    void SetFocusImmediate(QvxScriptCharacter* newFocus, uint32_t controller) override;
    // Selection.setFocus: shows the focus rectangle unless the new focus is a text field.
    void SetFocusFromScript(QvxScriptCharacter* newFocus, uint32_t controller) override;
    // A character leaves the display list: every group it is the focus of loses it.
    void DropFocusOf(QvxScriptCharacter* character);
    // A mouse move hides the group's focus rectangle unless the focus refuses.
    void ClearFocusRectFlag(uint32_t controller) override;
    void PrepareFocusMove(QvxFocusMoveRequest* request, const QvxInputEntry& key, bool includeAll);
    void BuildTabList(QvxFocusMoveRequest* request);
    // Tab, Shift-Tab and the arrow keys pick the request's choice; `eventCode` 5 is key down.
    void MoveFocus(uint32_t eventCode, const QvxInputEntry& key, QvxFocusMoveRequest* request);
    void ApplyFocusMove(QvxFocusMoveRequest* request);
    void TabToNextFocus(uint32_t controller);
    // A focus search asked by a script (QvxMovieFocus::ScriptFocusSearch).
    QvxScriptCharacter* SearchFocusByScript(const ScriptFocusSearch& search,
                                            VArray<QvxScriptCharacter*>* candidates) override;
    // The tab orders are built again on demand (after each Advance).
    void ResetTabLists();
    // The group's tab order as last built (tests and tools).
    const VArray<QvxScriptCharacter*>& GetTabList(uint32_t controller) { return GroupOf(controller).tabList; }
    // Draws the focus rectangle of the first group that shows one (after the top-most list).
    void DrawFocusRects(QvxDisplayPass* pass);
    // The 12 vertices (16-bit x, y pairs) and the colour of a focus frame of `rect`
    // (twips, root coordinates) for focus group `group`.
    static void MakeFocusFrame(const VRectF& rect, uint32_t group, int16_t (&vertices)[24], uint32_t* argb);
    static const uint16_t kFocusFrameIndices[24];

private:
    bool FocusSwitch(uint32_t shift) const { return ((m_flags >> shift) & 3) == 1; }
    void FocusRectInRoot(QvxScriptCharacter* character, VRectF* out);
    void FindArrowTarget(uint16_t key, QvxFocusMoveRequest* request);
    QvxFocusGroup& GroupOf(uint32_t controller) { return m_focusGroups[GetControllerFocusGroup(controller)]; }
    const QvxFocusGroup& GroupOf(uint32_t controller) const
    {
        return m_focusGroups[GetControllerFocusGroup(controller)];
    }

    QvxFocusGroup m_focusGroups[kMaxControllers];
    // The clip a script's focus search is confined to while it runs (held by the search).
    QvxScriptCharacter* m_focusScope = nullptr;

    // === Input processing (QvxMovieRootInput.cpp) ==========================================
    // The host hands mouse, keyboard, focus and IME events in one at a time; they are
    // queued in movie coordinates and handled once per Advance, before the frame.
public:
    // Answers of HandleEvent.
    enum : uint32_t
    {
        kInputIgnored = 0,
        kInputFocusTaken = 1,
        kInputImeHandled = 2,
        kInputQueued = 3,
    };
    // The focus switches of the flag word: QvxMovieFocus::kSwitch*.
    uint32_t HandleEvent(const QvxInputEvent& event);
    // Position in pixels and buttons of a mouse; nothing for a mouse index at or above
    // the mouse count.
    void GetMouseState(uint32_t mouse, float* x, float* y, uint32_t* buttons);
    // The host reports a mouse's whole state: a move and one entry per changed button.
    void NotifyMouseState(float x, float y, uint32_t buttons, uint32_t mouse);
    // Whether a level is hit at the pixel: types 0, 1, 3 test shapes (PointTest modes),
    // 2 asks for a mouse target.
    bool HitTest(float x, float y, uint32_t type);
    // Handles the queued input (called by Advance).
    void ProcessInput();
    // The mouse target at the point (twips); `deepest` asks for the deepest character
    // instead of the one that acts as a button.
    QvxCharacter* GetTopMostEntity(const VPointF& point, uint32_t mouse, bool deepest) override
    {
        return GetTopMostEntity(point, mouse, deepest, nullptr);
    }
    // The same, never answering `skip` or a character inside it.
    QvxCharacter* GetTopMostEntity(const VPointF& point, uint32_t mouse, bool deepest, QvxCharacter* skip);
    void RequestCursorType(uint32_t mouse, uint32_t cursorType) override;
    // Kill focus: key states, mouse records and the focus flag go.
    void SetMovieFocus(bool focused);
    // The Mouse class's listener dispatcher (not counted; null removes it).
    void SetMouseListener(QvxMouseListener* listener) override { m_mouseListener = listener; }
    QvxMouseListener* GetMouseListener() const override { return m_mouseListener; }
    QvxMouseRecord& GetMouseRecord(uint32_t mouse) override { return m_mice[mouse < kMaxMice ? mouse : 0]; }
    QvxInputQueue& GetInputQueue() { return m_input; }
    // How many times a mouse target was searched for (the input pass's hit tests).
    uint32_t GetHitTestCount() const { return m_hitTestCount; }

private:
    void ProcessMouse(const QvxInputEntry& entry);
    void ProcessKeyboard(const QvxInputEntry& entry, QvxFocusMoveRequest* request);
    bool AreExtensionsOn() const;
    void PixelsToTwips(float x, float y, float* outX, float* outY) const;
    void QueueKeyEntry(const QvxInputEvent::Key& key, bool down);
    void QueueCharEntry(uint32_t charCode, uint8_t keyboard);
    void ApplyToggles(uint32_t keyboard, uint8_t modifiers);

    QvxInputQueue m_input;
    QvxMouseRecord m_mice[kMaxMice];
    QvxMouseListener* m_mouseListener = nullptr;
    uint32_t m_hitTestCount = 0;

    // === IME (QvxMovieRootIme.cpp) ============================================================
    // A host IME handler (state 27) takes the IME messages; without one the root handles
    // Korean composition itself on the platform's IME services.
public:
    // The installed IME handler with one reference, or null.
    QvxImeHandler* FetchImeHandler();
    uint32_t HandleImeBuiltIn(const QvxInputEvent& event);
    // The candidate-list style the root keeps; all zero before the first set.
    void SetImeCandidateListStyle(const VASImeCandidateStyle& style);
    void GetImeCandidateListStyle(VASImeCandidateStyle* out) const;
    bool GetImeCandidateStyle(VASImeCandidateStyle* out) override;
    bool SetImeCandidateStyle(const VASImeCandidateStyle& style) override;
    bool ImeCommand(const char* command, const char* value) override;
    bool GetImeInputLanguage(char* out, uint32_t size) override;
    bool GetImeConversionMode(char* out, uint32_t size) override;
    bool SetImeConversionMode(int32_t mode, bool* accepted) override;
    bool GetImeEnabled(bool* enabled) override;
    bool SetImeEnabled(bool enabled, bool* accepted) override;
    bool SetImeCompositionString(const char* text, bool* accepted) override;

private:
    // The platform's IME module, loaded with the root and let go with it.
    struct ImeModule
    {
        ImeModule();
        ~ImeModule();
        ImeModule(const ImeModule&) = delete;
        ImeModule& operator=(const ImeModule&) = delete;
        void* module = nullptr;
        uint32_t loadError = 0;
    };
    ImeModule m_imeModule;
    // The style as the bytes of the host's record: padding included, all zero until set.
    unsigned char m_imeStyle[sizeof(VASImeCandidateStyle)] = {};
};

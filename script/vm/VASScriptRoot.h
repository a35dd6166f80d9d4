#pragma once

#include <cstdint>

#include "script/vm/VASRuntime.h"

class VCallStats;

class QvxLogState;
struct VMatrix2D;
class VMemoryHeap;
class VASAtomTable;
class VASCycleCollector;
class VASRuntime;
class VASScriptTarget;
class QvxCharacterPathRef;
class QvxPlaybackState;
class VASProfilingSink;

// The IME candidate-list style exchanged with the movie's IME support: ten values and a
// mask of those present (the bits of VAS_SetIMECandidateListStyle's table).
struct VASImeCandidateStyle
{
    int32_t textColor = 0;
    int32_t backgroundColor = 0;
    int32_t indexBackgroundColor = 0;
    int32_t selectedTextColor = 0;
    int32_t selectedTextBackgroundColor = 0;
    int32_t selectedIndexBackgroundColor = 0;
    int32_t readingWindowTextColor = 0;
    int32_t readingWindowBackgroundColor = 0;
    int32_t fontSize = 0;
    int32_t readingWindowFontSize = 0;
    uint16_t mask = 0;
};

// What the script machine needs of a movie root; the player's movie root implements it.
class VASScriptRoot
{
public:
    // Bits of the root's flag word that script code reads or sets.
    enum : uint32_t
    {
        kFlagActionLog = 0x04,                  // action tracing on
        kFlagScriptErrorsOff = 0x40,            // script errors and warnings switched off
        kFlagNoInvisibleAdvance = 0x800,        // hidden clips stop advancing (_global.noInvisibleAdvance)
        kFlagContinueAnimation = 0x200000,      // keep animating while unfocused (_global.continueAnimation)
        kFlagEnterFrameHandlersChanged = 0x80000,
    };

    virtual ~VASScriptRoot() = default;

    virtual VMemoryHeap* GetHeap() = 0;
    virtual VASAtomTable* GetAtomTable() = 0;
    virtual VASCycleCollector* GetCycleCollector() = 0;
    virtual VASRuntime* GetRuntime() = 0;
    virtual QvxLogState* GetLog() = 0;

    virtual uint32_t GetFlags() const = 0;
    virtual void SetFlags(uint32_t bits) = 0;
    virtual void ClearFlags(uint32_t bits) = 0;

    // Byte-code calls running in the whole movie.
    virtual uint32_t& CallDepth() = 0;
    // The sprite at a level, or null.
    virtual VASScriptTarget* GetLevel(int level) = 0;
    // The character a path reference names now: its own character while it lives, else
    // the character at its target path.
    virtual VASScriptTarget* ResolvePathRef(QvxCharacterPathRef* ref) = 0;

    // Milliseconds since the movie started (getTimer).
    virtual uint32_t GetTimerValue() = 0;
    // A random integer in [0, range).
    virtual uint32_t RandomInt(uint32_t range) = 0;
    virtual void StopAllSounds() = 0;
    virtual void FSCommand(VASScriptTarget* character, const char* command, const char* argument) = 0;
    // The call statistics the root's timers write to (the host's profiler); null times
    // nothing.
    virtual VCallStats* GetCallStats() { return nullptr; }
    // Queues a load of a movie or of variables into a level or a target.
    virtual void QueueLoad(VASScriptTarget* target, int level, const char* url, int method, bool variables) = 0;
    virtual void StartDrag(VASScriptTarget* character, bool lockCenter, const float* bounds) = 0;
    virtual void StopDrag() = 0;
    // The current button mask of mouse 0.
    virtual uint32_t GetMouseButtons() = 0;
    // The transform from stage twips to the host's view.
    virtual void GetViewTransform(VMatrix2D* out) = 0;
    // Stops every script of the movie: a runaway script or a broken object graph.
    virtual void AbortScripts() = 0;

    // Projects a point of the view onto the 3D world; false when the movie has no
    // projection.
    virtual bool ScreenToWorld(float x, float y, float world[3])
    {
        (void)x, (void)y, (void)world;
        return false;
    }
    // The candidate-list style of the movie's IME support; false without IME support
    // (always so where the platform has no IME).
    virtual bool GetImeCandidateStyle(VASImeCandidateStyle* out)
    {
        (void)out;
        return false;
    }
    virtual bool SetImeCandidateStyle(const VASImeCandidateStyle& style)
    {
        (void)style;
        return false;
    }
    // Runs an IME command; false without IME support.
    virtual bool ImeCommand(const char* command, const char* value)
    {
        (void)command, (void)value;
        return false;
    }
    // The IME's input language (UTF-8, at most `size` bytes with the NUL); false without
    // IME support.
    virtual bool GetImeInputLanguage(char* out, uint32_t size)
    {
        (void)out, (void)size;
        return false;
    }
    // System.IME's requests of the movie's IME handler. Each answers false when the movie
    // has no handler (always so where the platform has no IME); otherwise true, with the
    // handler's answer in the out argument. The conversion mode is UTF-8 text of at most
    // `size` bytes with the NUL.
    virtual bool GetImeConversionMode(char* out, uint32_t size)
    {
        (void)out, (void)size;
        return false;
    }
    virtual bool SetImeConversionMode(int32_t mode, bool* accepted)
    {
        (void)mode, (void)accepted;
        return false;
    }
    virtual bool GetImeEnabled(bool* enabled)
    {
        (void)enabled;
        return false;
    }
    virtual bool SetImeEnabled(bool enabled, bool* accepted)
    {
        (void)enabled, (void)accepted;
        return false;
    }
    virtual bool SetImeCompositionString(const char* text, bool* accepted)
    {
        (void)text, (void)accepted;
        return false;
    }

    // What the runtime's start-up takes from the movie root: the built-in classes live
    // above the script machine. The factory of a built-in class by its id (null when the
    // class is not available: it is declared and resolves to nothing).
    virtual VASClassFactory GetClassFactory(uint32_t builtinId)
    {
        (void)builtinId;
        return nullptr;
    }
    // Builds the MovieClip class: its constructor and prototype (whose prototype is
    // Object.prototype, linked to the constructor), filing the prototype under
    // MovieClip's id; answers the constructor's closure, empty when there is none.
    virtual VASClosureRef MakeMovieClipClass(VASRuntime* runtime)
    {
        (void)runtime;
        return VASClosureRef();
    }
    // Fills the runtime's table of built-in character member names.
    virtual void InitCharacterMemberTable(VASRuntime* runtime) { (void)runtime; }

    // Script time. A script that never ends (a backward jump, calls fanning out under the
    // depth limit) would hang the movie, so the interpreter counts the work it does and
    // every kScriptTimeCheckActions units asks whether the script time of this run is
    // spent (the player measures time, fakes count). A unit is one action; a record that
    // does much work counts more: a Push of more than 16 values, an array or object
    // literal or an enumeration a unit per value, a constant pool a unit per string it
    // reads, a long text read whole a unit per 16 bytes, a call of a function of many
    // parameters a unit per parameter, each call from a native back into scripts one,
    // and each script error or warning logged kLoggedLineWork (a line formatted and
    // handed to the host costs as much as that many actions: a damaged script that logs
    // in a loop is checked as often as a plain loop of the same time), so the check comes
    // at the same scale of work; natives count their loops on the same count. Once the time is spent, every running invocation ends, every call
    // from a native back into scripts answers undefined at once, and none starts until
    // the root's next script run begins. The check that finds the time spent logs
    // "Error: Script time limit reached; scripts stopped." as an error.
    static constexpr uint32_t kScriptTimeCheckActions = 65536;
    static constexpr uint32_t kLoggedLineWork = 256;
    virtual bool IsScriptTimeSpent() { return false; }
    // Called where the root starts running scripts again (its next frame's actions).
    void BeginScriptRun()
    {
        m_scriptsStopped = false;
        m_scriptActions = 0;
    }
    bool AreScriptsStopped() const { return m_scriptsStopped; }
    // Ends every running invocation until the next script run (AbortScripts of a root
    // calls this: a broken object graph stops scripts as spent time does).
    void StopScripts() { m_scriptsStopped = true; }
    // Counts one action; true only for the action at which the time was found spent.
    bool CountScriptAction()
    {
        return ++m_scriptActions % kScriptTimeCheckActions == 0 && CheckScriptTime();
    }
    // Counts `units` of native work (elements joined, characters escaped, values
    // compared) on the same count as actions, so a native loop is stopped like a script
    // loop. True when scripts are stopped, already or because the script time of this run
    // was found spent now: the native then gives up and unwinds at once.
    bool CountScriptWork(uint32_t units)
    {
        if (m_scriptsStopped)
            return true;
        const uint32_t before = m_scriptActions;
        m_scriptActions = before + units;
        // A check falls inside the work when the count passes a multiple of the period
        // (or wraps, or the work alone is a period or more).
        if (units < kScriptTimeCheckActions && m_scriptActions > before &&
            before / kScriptTimeCheckActions == m_scriptActions / kScriptTimeCheckActions)
            return false;
        return CheckScriptTime();
    }
    // The count itself, for the engine's loop that counts a group of actions in one
    // step when no check falls inside the group.
    uint32_t GetScriptActionCount() const { return m_scriptActions; }
    void SetScriptActionCount(uint32_t count) { m_scriptActions = count; }
    // True, with scripts stopped and the message logged, when the script time of this run
    // is spent; true as well when scripts were stopped already.
    bool CheckScriptTime();

    // The value stack. Every run context's operand stack holds at most this many values:
    // a script that pushes without end (a loop over a Push record, a recursion that
    // leaves its values behind) would otherwise take memory until the host has none.
    // Compiled code keeps a few values per running call (255 calls deep at most), and
    // the largest array or object literal seen in real movies pushes some tens of
    // thousands, so the default, 2^20 values (24 MiB of stack), is far above what any
    // real movie needs while still small beside the host's memory. A push past it is
    // refused (no memory is asked for), the movie's scripts stop as when their time is
    // spent, and "Error: Script value stack limit reached; scripts stopped." is logged
    // once as a script error (the script's own fault, as a call too deep is). A host may
    // raise or lower the ceiling with SetValueStackLimit; it never goes below
    // kMinValueStackLimit, which ordinary scripts stay under.
    static constexpr uint32_t kDefaultValueStackLimit = 1u << 20;
    static constexpr uint32_t kMinValueStackLimit = 1024;
    void SetValueStackLimit(uint32_t values)
    {
        m_valueStackLimit = values < kMinValueStackLimit ? kMinValueStackLimit : values;
    }
    uint32_t GetValueStackLimit() const { return m_valueStackLimit; }
    // A stack could not grow past the ceiling: scripts stop, with the message unless they
    // were stopped already.
    void StopForValueStackLimit();

    // The host's record-and-playback state of the movie (state id 36), held by the root
    // while it lives; null when the host installed none.
    virtual QvxPlaybackState* GetPlaybackState() { return nullptr; }
    // Where the movie's scripts report to a profiler; null when none listens.
    virtual VASProfilingSink* GetProfilingSink() { return nullptr; }
    // GetFlags and GetProfilingSink in one call, for the entry of every invocation (a
    // function call is one). Every root answers it itself: a body here would be compiled
    // in as a guess at every entry.
    struct EntryState
    {
        uint32_t flags;
        VASProfilingSink* sink;
    };
    virtual EntryState GetEntryState() = 0;
    // GetEntryState and CallDepth as the entry of every invocation and call reads them:
    // in line where the root has told where its answers live (see SetInLineFacts), else
    // through the virtual calls.
    EntryState ReadEntryState()
    {
        return m_flagWord ? EntryState{*m_flagWord, *m_sinkSlot} : GetEntryState();
    }
    uint32_t& ReadCallDepth() { return m_callDepthWord ? *m_callDepthWord : CallDepth(); }

protected:
    // The words the root's GetFlags, GetProfilingSink and CallDepth answer, which the
    // root keeps current and which live as long as it does.
    void SetInLineFacts(const uint32_t* flagWord, VASProfilingSink* const* sinkSlot, uint32_t* callDepthWord)
    {
        m_flagWord = sinkSlot ? flagWord : nullptr;
        m_sinkSlot = sinkSlot;
        m_callDepthWord = callDepthWord;
    }

private:
    const uint32_t* m_flagWord = nullptr;
    VASProfilingSink* const* m_sinkSlot = nullptr;
    uint32_t* m_callDepthWord = nullptr;
    uint32_t m_scriptActions = 0;
    uint32_t m_valueStackLimit = kDefaultValueStackLimit;
    bool m_scriptsStopped = false;
};

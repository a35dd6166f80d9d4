#pragma once

#include <cstdint>

#include "kernel/VArray.h"
#include "kernel/VMatrix2D.h"
#include "kernel/VMatrix4x4.h"
#include "kernel/VPointF.h"
#include "kernel/VRectF.h"
#include "kernel/VRefCounted.h"
#include "loader/QvxStateSet.h"
#include "player/QvxDeferredActions.h"
#include "player/QvxHostValueBridge.h"
#include "player/QvxKeyTracker.h"
#include "script/vm/VASScriptRoot.h"

class QvxCharacter;
class QvxLogState;
class QvxMovieDefEntry;
class QvxRendererState;
class QvxScriptCharacter;
class VASAtomTable;
class VASCycleCollector;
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

// The player instance of one movie: the object a host drives and the movie root script
// code talks to (VASScriptRoot). It owns the script runtime of the instance with its atom
// table and cycle collector, the flag word, the list of every live script character and
// the play list threaded through them, the counter of generated instance names, the
// top-most and filtered-character lists, the drag record and the log.
//
// This part of the root stands without a movie definition: it has no levels yet, no
// action queue and no frame advance; the operations that need them answer null or 0.
// States the host puts into the root (log, renderer) override those of the movie.
//
// Counted atomically so a host may hold it from another thread; every other operation
// runs on the movie's thread.
class QvxMovieRoot : public VRefCounted, public QvxStateSet, public VASScriptRoot
{
public:
    using VRefCounted::operator new;
    using VRefCounted::operator delete;

    // Bits of the flag word beyond those the script machine names.
    enum : uint32_t
    {
        kFlagViewportSet = 0x1,
        kFlagInAdvance = 0x2,
        kFlagFramePlayed = 0x80,
        kFlagLevelsChanged = 0x100,
        kFlagAdvanced = 0x200,
        kFlagDisplayChanged = 0x400,
        kFlagCursorToScript = 0x1000,
        kFlagBackgroundSet = 0x20000,
        kFlagFocused = 0x40000,
        kFlagRebuildPlayList = 0x80000,
        kFlagPaused = 0x100000,
        kFlagTimelineReclaims = 0x200000,  // continueAnimation: the timeline takes clips back
        kInitialFlags = 0x40180,
    };
    static constexpr uint32_t kMaxControllers = 16;
    static constexpr uint32_t kMaxMice = 4;

    // A root in the heap (its script memory comes from the same heap) with a started
    // script runtime; null when memory ran out. One reference, for the caller.
    static QvxMovieRoot* Create(VMemoryHeap* heap);

    // --- VASScriptRoot -----------------------------------------------------------------
    VMemoryHeap* GetHeap() override { return m_heap; }
    VASAtomTable* GetAtomTable() override { return m_atoms; }
    VASCycleCollector* GetCycleCollector() override { return m_collector; }
    VASRuntime* GetRuntime() override { return m_runtime; }
    QvxLogState* GetLog() override { return GetCachedLog(); }
    uint32_t GetFlags() const override { return m_flags; }
    void SetFlags(uint32_t bits) override { m_flags |= bits; }
    void ClearFlags(uint32_t bits) override { m_flags &= ~bits; }
    uint32_t& CallDepth() override { return m_callDepth; }
    // No levels until a movie is installed.
    VASScriptTarget* GetLevel(int level) override;
    VASScriptTarget* ResolvePathRef(QvxCharacterPathRef* ref) override;
    uint32_t GetTimerValue() override;
    uint32_t RandomInt(uint32_t range) override;
    void StopAllSounds() override {}
    void FSCommand(VASScriptTarget* character, const char* command, const char* argument) override;
    void QueueLoad(VASScriptTarget* target, int level, const char* url, int method, bool variables) override;
    void StartDrag(VASScriptTarget* character, bool lockCenter, const float* bounds) override;
    void StopDrag() override { m_drag = QvxDragInfo(); }
    uint32_t GetMouseButtons() override { return m_mouseButtons[0]; }
    void GetViewTransform(VMatrix2D* out) override { *out = m_viewMatrix; }
    void AbortScripts() override { StopScripts(); }
    void InitCharacterMemberTable(VASRuntime* runtime) override;
    // The MovieClip class (defined with it, in VASMovieClipPrototype.cpp).
    VASClosureRef MakeMovieClipClass(VASRuntime* runtime) override;

    // --- State set -----------------------------------------------------------------------
    QvxStateSet* StateStore() override { return m_store; }
    // The log state (id 4): inside Advance or Display the one cached then, otherwise
    // fetched anew and cached. Not counted.
    QvxLogState* GetCachedLog();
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
    VPointF GetMousePosition(uint32_t mouse) const { return m_mousePosition[mouse < kMaxMice ? mouse : 0]; }
    void SetMousePosition(uint32_t mouse, const VPointF& position)
    {
        if (mouse < kMaxMice)
            m_mousePosition[mouse] = position;
    }
    // The focus group each controller belongs to.
    void SetControllerFocusGroup(uint32_t controller, uint32_t group);
    uint32_t GetControllerFocusGroup(uint32_t controller) const;

    // --- 3D ------------------------------------------------------------------------------
    // The stage's perspective and view matrices; null until set.
    const VMatrix4x4* GetPerspectiveMatrix3D() const { return m_hasPerspective ? &m_perspective : nullptr; }
    const VMatrix4x4* GetViewMatrix3D() const { return m_hasView ? &m_view : nullptr; }
    void SetPerspective3D(const VMatrix4x4& matrix)
    {
        m_perspective = matrix;
        m_hasPerspective = true;
    }
    void SetView3D(const VMatrix4x4& matrix)
    {
        m_view = matrix;
        m_hasView = true;
    }
    float GetFieldOfView() const { return m_fieldOfView; }
    // The part of the movie the viewport shows (twips); empty until a viewport is set.
    const VRectF& GetVisibleFrameRect() const { return m_visibleFrame; }
    void SetVisibleFrameRect(const VRectF& rect) { m_visibleFrame = rect; }

    // Returns the display-changed flag, clearing it when asked.
    bool CheckDisplayChanged(bool clear);

    // The key state of each controller, which the Key class and key events read.
    QvxKeyTrackerSet& GetKeyTrackers() { return m_keys; }
    // The object interface of the movie's host values: conversions both ways and the
    // host's Make*Value operations.
    QvxHostValueBridge& GetHostValueBridge() { return m_hostValues; }

protected:
    explicit QvxMovieRoot(VMemoryHeap* heap);
    ~QvxMovieRoot() override;

private:
    bool Init();

    VMemoryHeap* m_heap;
    VASAtomTable* m_atoms = nullptr;
    VASCycleCollector* m_collector = nullptr;
    VASRuntime* m_runtime = nullptr;
    QvxStateStore* m_store = nullptr;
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
    VMatrix2D m_viewMatrix;
    VMatrix4x4 m_perspective;
    VMatrix4x4 m_view;
    bool m_hasPerspective = false;
    bool m_hasView = false;
    float m_fieldOfView = 55.0f;
    VRectF m_visibleFrame;
    QvxKeyTrackerSet m_keys;
    QvxHostValueBridge m_hostValues{this};

    // === Action queue, unload list and movie entries (QvxMovieRootActions.cpp) ============
    // Script work is queued here and run after input, after every frame and when a load
    // completes; characters removed with an unload handler wait in the unload list until
    // it ran; every movie definition the sprites play has one shared entry.
public:
    QvxDeferredActions& GetActionQueue() { return m_actionQueue; }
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
    uint32_t GetUnloadListSize() const { return m_unloadList.Size(); }
    // The list of movie entries (QvxMovieDefEntry links itself in and out).
    QvxMovieDefEntry* GetMovieDefEntries() const { return m_movieDefEntries; }
    void SetMovieDefEntries(QvxMovieDefEntry* head) { m_movieDefEntries = head; }
    // The frame a call() ran last (-1 before any).
    int32_t GetLastCalledFrame() const { return m_lastCalledFrame; }
    void SetLastCalledFrame(int32_t frame) { m_lastCalledFrame = frame; }

private:
    void RunQueue(bool oneBatch, uint32_t batch);

    QvxDeferredActions m_actionQueue{m_heap};
    QvxUnloadList m_unloadList;
    QvxMovieDefEntry* m_movieDefEntries = nullptr;
    int32_t m_lastCalledFrame = -1;
};

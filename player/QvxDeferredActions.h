#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "script/vm/VASCallInfo.h"
#include "script/vm/VASEventId.h"
#include "script/vm/values/VASVariant.h"

class QvxCharacter;
class QvxMovieRoot;
class QvxScriptCharacter;
class VASActionBlock;
class VASAtomTable;
class VMemoryHeap;

// One piece of script work the movie runtime decided on but runs later: an action
// buffer, an event for a character, a script function or a native function called with
// the character as `this`. Entries come from the movie root's heap and are pooled.
struct QvxDeferredAction
{
    enum Kind : uint32_t
    {
        kNone = 0,
        kActionBuffer = 1,
        kEvent = 2,
        kFunction = 3,
        kNative = 4,
    };

    QvxDeferredAction* next = nullptr;
    uint32_t kind = kNone;
    QvxScriptCharacter* character = nullptr; // counted
    VASActionBlock* actions = nullptr;       // counted; kActionBuffer
    VASEventId event;                        // kEvent
    VASVariant function;                     // kFunction
    VASVariant secondFunction;               // kFunction, optional
    VASNativeMethod native = nullptr;        // kNative
    VArray<VASVariant> arguments;            // kFunction and kNative
    uint32_t batch = 0;

    // Holds the character (and the buffer) for the entry.
    void SetCharacter(QvxScriptCharacter* who);
    void SetActions(VASActionBlock* block);

    // Runs the entry on its character; nothing when it has none or its unload ran.
    void Execute(QvxMovieRoot* root);
    // Back to the state of a fresh entry: references dropped, event cleared.
    void Clear();
};

// The movie root's queue of deferred work: six priority levels, lower numbers first, each
// run in the order it was filled. 0 comes before all; 1 initialize events and the class
// binding of new characters; 2 init actions; 3 construct events and constructors; 4 frame
// actions and ordinary events; 5 load events of sprites without a load handler.
//
// An entry queued while the queue runs, at a level above the one running, runs before
// the rest of the running level. A batch tag lets an operation run at once only what it
// queued itself (a frame run through call(), a clip whose constructor must run before
// its creator goes on).
//
// Executed entries are kept cleared in a pool for reuse. The pool holds at least
// kMaxPooled entries, and as many as the last played frame had out at once (queued or
// running): a movie that queues the same work every frame, one event per clip of
// thousands, then takes its entries from the pool and allocates nothing. A frame that
// needed fewer gives the rest back when it ends.
class QvxDeferredActions
{
public:
    static constexpr uint32_t kLevelCount = 6;
    static constexpr uint32_t kMaxPooled = 50;

    explicit QvxDeferredActions(VMemoryHeap* heap) : m_heap(heap) {}
    ~QvxDeferredActions() { Clear(); }
    QvxDeferredActions(const QvxDeferredActions&) = delete;
    QvxDeferredActions& operator=(const QvxDeferredActions&) = delete;

    // A cleared entry linked in at the end of the level's queue and tagged with the
    // current batch; the caller fills it. Null for a level past 5 or without memory.
    QvxDeferredAction* InsertEntry(uint32_t level);
    // An entry of the level that does the same work as `entry` (kind, buffer, character,
    // functions and event; a key press also its key code); null when none.
    QvxDeferredAction* FindEquivalent(uint32_t level, const QvxDeferredAction& entry) const;
    // Starts a new batch; answers the tag that was current (restore it with EndBatch).
    uint32_t BeginBatch(uint32_t* newBatch);
    void EndBatch(uint32_t previous) { m_currentBatch = previous; }
    uint32_t CurrentBatch() const { return m_currentBatch; }

    // Unlinks the first entry of the level (null when it is empty).
    QvxDeferredAction* TakeFirst(uint32_t level);
    // Unlinks the first entry of the level carrying the batch tag (null when none).
    QvxDeferredAction* TakeFirstOfBatch(uint32_t level, uint32_t batch);
    // Clears the entry and keeps it for reuse, or frees it when the pool is full.
    void FreeEntry(QvxDeferredAction* entry);
    // Marks the end of a played frame: the pool keeps from now on as many entries as this
    // frame had out at once (at least kMaxPooled) and frees the rest.
    void EndFrame();
    // Frees the pooled entries past kMaxPooled (the movie is short of memory).
    void TrimPool() { TrimPoolTo(kMaxPooled); }

    // Prefetches what the next entries to run will touch (see Execute); `atoms` is the
    // atom table the movie's scripts run with. Changes nothing.
    void PrefetchNext(const VASAtomTable* atoms) const;

    // Counts every insertion; a change tells the runner to look at the first levels again.
    uint32_t InsertionCount() const { return m_insertions; }
    uint32_t QueuedCount(uint32_t level) const;
    uint32_t PooledCount() const { return m_pooledCount; }
    // Drops every queued and pooled entry.
    void Clear();

private:
    struct Level
    {
        QvxDeferredAction* first = nullptr;
        QvxDeferredAction* insertion = nullptr;
        QvxDeferredAction* last = nullptr;
        // No entry of the level carries a batch tag above this one. Tags only grow, so a
        // batch opened after every entry of the level was queued finds none there without
        // a walk; kept until the level empties, it may be higher than the tags left.
        uint32_t highestBatch = 0;
    };
    void Unlink(Level& level, QvxDeferredAction* entry, QvxDeferredAction* previous);
    void Destroy(QvxDeferredAction* entry);
    void TrimPoolTo(uint32_t count);

    VMemoryHeap* m_heap;
    Level m_levels[kLevelCount];
    uint32_t m_insertions = 1;
    QvxDeferredAction* m_pool = nullptr;
    uint32_t m_pooledCount = 0;
    // Entries handed out by InsertEntry and not yet freed, their most at once since the
    // last EndFrame, and the most the pool keeps.
    uint32_t m_outstanding = 0;
    uint32_t m_framePeak = 0;
    uint32_t m_keep = kMaxPooled;
    uint32_t m_currentBatch = 1;
    uint32_t m_batchCounter = 1;
};

// Characters held (one reference each) until the movie root finishes their removal.
class QvxUnloadList
{
public:
    QvxUnloadList() = default;
    ~QvxUnloadList() { Clear(); }
    QvxUnloadList(const QvxUnloadList&) = delete;
    QvxUnloadList& operator=(const QvxUnloadList&) = delete;

    // Takes a reference; false without memory.
    bool Add(QvxCharacter* character);
    uint32_t Size() const { return m_characters.Size(); }
    // Hands the held characters (and their references) to `out`, leaving the list empty.
    void TakeAll(VArray<QvxCharacter*>* out);
    void Clear();

private:
    VArray<QvxCharacter*> m_characters;
};

#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/VCallTimer.h"
#include "kernel/thread/VBiasedLock.h"
#include "kernel/containers/VHashSet.h"
#include "kernel/math/VRandom.h"
#include "kernel/VRefCounted.h"
#include "kernel/text/VString.h"
#include "profiler/QvxKlyFrameRecord.h"
#include "script/vm/VASProfilingSink.h"

class VStatBag;
class QvxMovieDefinition;

// The name of a native function of the profiler's table (ids 0 to 62), or "Unknown
// function".
const char* QvxKly_GetFunctionName(uint32_t id);


// The 64-bit key of a timed function: the kind in the high word, the id in the low.
inline uint64_t QvxKly_FunctionKey(uint32_t kind, uint32_t id) { return uint64_t(kind) << 32 | id; }

// Per-byte tick totals of one action buffer, indexed by instruction offset.
class QvxKlyBufferTimes : public VRefCounted
{
public:
    QvxKlyList<uint64_t> m_ticks;
};

// The profile of one side (advance or display) of one movie instance: timed calls as
// flat caller/callee totals or as a call tree, per-instruction times of script buffers,
// markers, and the movie's name, header values and current frame. Every operation takes
// the object's own lock, so the display thread and the advance thread may share a movie
// while each writes its own side.
class QvxKlyMovieStats final : public VRefCounted, public VCallStats, public VASProfilingSink
{
public:
    using CallTotal = VCallTotal;

    // Registers the native functions and takes the next view number.
    QvxKlyMovieStats();

    void SetMovieInfo(const QvxMovieDefinition* definition);
    void SetMovieInfo(int32_t swfVersion, float width, float height, float frameRate, int32_t frameCount);
    void SetCurrentFrame(uint32_t frame);
    // Keeps the part of the path after its last '/' or '\'.
    void SetMovieName(const char* path);

    // VCallStats: a timer runs when the server's profile level reaches its minimum.
    bool IsTimerActive(int32_t minimumLevel) override;
    void PushCall(uint32_t kind, uint32_t id, uint64_t start) override;
    void PopCall(uint32_t kind, uint32_t id, uint64_t elapsed) override;

    // VASProfilingSink.
    void RegisterFunction(uint32_t keyHigh, uint32_t keyLow, const char* name, uint32_t length) override;
    uint32_t NewObjectId() override;
    bool IsRegistrationOff() override;
    void AddMarker(const char* text) override;
    VCallStats* GetBufferCallStats() override;
    uint64_t* AcquireBufferTimes(uint32_t keyHigh, uint32_t keyLow, uint32_t length) override;
    void ReleaseBufferTimes() override { m_lock.Unlock(); }
    uint64_t SampleInstructionTicks() override;

    // The buffer's tick array (`length` zeros when new); the lock is held on return and
    // the caller unlocks it (GetLock().Unlock()). Null (lock released) without memory.
    uint64_t* GetBufferTimes(uint32_t kind, uint32_t id, uint32_t length);
    // With n 0, the raw ticks since the last call; otherwise one instruction in about n
    // is timed and its ticks scaled by n.
    uint64_t SampleInstructionTicks(uint32_t n);
    // Replaces the generator that picks the sampled instructions and the raw tick
    // source (for tests; null keeps the current one).
    void SetSampling(const VRandom& random, uint64_t (*rawTicks)());

    // Adds the time categories into the bag (328 to 339) and, when asked, clears the call
    // totals and the call tree.
    void CollectStats(VStatBag* bag, bool clear) override;
    // The categories as CollectStats computes them.
    void FillCategories(QvxKlyFrameRecord* record);

    VBiasedLock& GetLock() { return m_lock; }

    // Read-outs, each under the lock.
    bool GetCallTotal(uint64_t callerKey, uint64_t calleeKey, CallTotal* out);
    uint32_t GetCallPairCount();
    // Calls of script action buffers (every kind but the native one) in the flat totals.
    uint32_t GetScriptCallCount();
    // Action buffers with instruction times, and the sum of all their ticks.
    uint32_t GetBufferTimesCount();
    uint32_t GetCallDepth();
    // The root calls of the call tree (new references in `out`).
    void GetRootCalls(QvxKlyRefList<QvxKlyCallRecord>* out);
    bool GetFunctionName(uint64_t key, VString* out);
    uint32_t GetFunctionCount();
    uint32_t GetMarkerCount(const char* text);
    uint32_t GetViewNumber() const { return m_viewNumber; }
    VString GetMovieName();
    uint32_t GetCurrentFrame();
    int32_t GetSwfVersion();
    int32_t GetFrameCount();

private:
    ~QvxKlyMovieStats() override;

    struct CallPair
    {
        uint64_t caller;
        uint64_t callee;
    };
    struct CallPairTraits
    {
        static constexpr bool kStoresHash = false;
        static uint32_t Hash(const CallPair& p)
        {
            return VHashKeyBytes(p.caller, 8) * 31u + VHashKeyBytes(p.callee, 8);
        }
        static bool Equal(const CallPair& a, const CallPair& b) { return a.caller == b.caller && a.callee == b.callee; }
    };
    struct Function
    {
        VStringInOwnerHeap name;
        uint32_t length = 0;
        uint64_t value1 = 0;
        uint32_t value2 = 0;
        uint32_t value3 = 2;
    };

    void AddFunction(uint64_t key, const char* name, uint32_t length);
    // Whether the server keeps a call tree rather than flat totals.
    static bool IsCallTreeOn();
    void PushCallLocked(uint32_t kind, uint32_t id, uint64_t start);
    // Moves the host call a timer started in the lane, if any, onto the stack, so that
    // what follows finds every call under way there.
    void SettleLaneCall();
    void PopCallLocked(uint64_t key, uint64_t elapsed, bool callTree);
    // The flat-table entry of the pair, made when missing, and remembered in its cache
    // slot.
    CallTotal* FindOrAddCallTotal(uint64_t caller, uint64_t callee);
    void AddTreeTicks(QvxKlyFrameRecord* record, const QvxKlyCallRecord* call, int depth);

    VHashSet<CallPair, CallTotal, CallPairTraits, VElementTraits<CallTotal>, VOwnerStorage<>> m_calls;
    VHashSet<uint64_t, Function, VHashTraits<uint64_t>, VElementTraits<Function>, VOwnerStorage<>> m_functions;
    // A call under way. Its record is made only when a call tree takes it (the call's
    // own end in call-tree mode, or a child's), so that a timed call in flat mode
    // touches no reference count and allocates nothing. A host's direct call made while
    // nothing else runs carries the direct-access wrapper with it (`wrapped`) rather than
    // standing on a wrapper frame of its own: the wrapper starts and ends with it. Such
    // a call may also wait in the timers' lane (m_lane.open) until something else needs
    // the stack.
    struct Frame
    {
        uint64_t key;
        uint64_t start;
        QvxKlyCallRecord* record;  // one reference, or null
        uint32_t sequence;
        bool wrapped;
    };
    // The record of a frame, made when first needed; null without memory.
    QvxKlyCallRecord* RecordOf(Frame& frame);
    // Pushes the call on `frame`, the slot past the calls under way (null without
    // memory: the call goes untimed but still takes its sequence number).
    void PushFrame(Frame* frame, uint32_t kind, uint32_t id, uint64_t start);
    // A call's frame with no record yet.
    static void FillFrame(Frame* frame, uint64_t key, uint64_t start, uint32_t sequence, bool wrapped);
    void AddFlatTotal(uint64_t caller, uint64_t key, uint64_t elapsed);
    // The wrapper's end after its call: (0 -> wrapper) in flat mode, in call-tree mode a
    // root record holding the call's record.
    void PopWrapperLocked(const Frame& call, QvxKlyCallRecord* callRecord, uint64_t elapsed, bool callTree);

    // The calls under way are the first m_lane.depth frames; the room past them keeps
    // the slots of ended calls for the next ones, so that a call pushes and pops without
    // resizing the array.
    VArray<Frame, VElementTraits<Frame>, VOwnerStorage<>, VArrayGrowOnlySizing> m_stack;
    QvxKlyRefList<QvxKlyCallRecord> m_rootCalls;
    // The flat-table entries of the pairs timed last, so that a call repeated by the host
    // finds its totals without hashing the pair. Entries move when the table grows, so
    // every insertion and every clearing empties the cache.
    struct CachedTotal
    {
        CallPair pair;
        CallTotal* total;
    };
    static constexpr uint32_t kCachedTotals = 16;
    CachedTotal m_cachedTotals[kCachedTotals] = {};
    CachedTotal& CachedTotalOf(uint64_t caller, uint64_t callee);
    // A host's direct call adds to two entries (wrapper -> call, 0 -> wrapper); the
    // lane keeps them for the call timed last, so that the next call of the same
    // function adds to both at once. Forgotten with the cache.
    void AddWrappedTotals(uint64_t key, uint64_t elapsed);
    void ForgetCachedTotals();
    VHashSet<uint64_t, QvxKlyBufferTimes*, VHashTraits<uint64_t>, VCountedPtrTraits<QvxKlyBufferTimes>, VOwnerStorage<>>
        m_bufferTimes;
    // Every timed call takes it twice: without atomics while the thread that runs the movie
    // is the only one to have used it. The timers' lane takes it too.
    VBiasedLock m_lock{VBiasedLock::kBiasMoves};
    uint32_t m_viewNumber;
    VStringInOwnerHeap m_movieName;
    uint32_t m_currentFrame = 0;
    int32_t m_swfVersion = 0;
    float m_width = 0;
    float m_height = 0;
    float m_frameRate = 0;
    int32_t m_frameCount = 0;
    VRandom m_random;
    uint64_t (*m_rawTicks)();
    uint32_t m_sampleCountdown = 0;
    uint64_t m_sampleStart = 0;
    VHashSet<VStringInOwnerHeap, uint32_t, VHashTraits<VStringInOwnerHeap>, VElementTraits<uint32_t>, VOwnerStorage<>>
        m_markers;
};

// Times one call on a movie's statistics; inactive without statistics or while the
// server's profile level is below the minimum.
class QvxKlyCallTimer : public VCallTimer
{
public:
    QvxKlyCallTimer(QvxKlyMovieStats* stats, uint32_t kind, uint32_t id, int32_t minimumLevel = 0)
        : VCallTimer(stats, kind, id, minimumLevel)
    {
    }
};

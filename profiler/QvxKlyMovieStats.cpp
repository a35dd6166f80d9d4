/*
 * Times the nested native and script calls of one movie and turns them into totals the profiler
 * can report. A push places a frame on m_stack; the matching pop files it either as a
 * caller/callee total in m_calls or, while a call tree is kept, as a record under its parent or in
 * m_rootCalls. CollectStats then sorts both kinds of result into time categories by function key.
 * m_lock guards this state. A call held open in m_lane must be settled onto the stack before the
 * stack is used, and cached pointers into m_calls must be forgotten whenever its entries may move.
 */
#include "profiler/QvxKlyMovieStats.h"

#include <cstring>

#include "kernel/VClock.h"
#include "kernel/VStatRegistry.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "profiler/QvxKlyServer.h"

namespace
{
// The position in this table is the function's id, and CategoryOf switches on the same numbers, so
// inserting or reordering a name would move time into the wrong category. Positions 14, 15 and 61
// are null and read as "Unknown function".
const char* const kNativeNames[kCallNativeCount] = {
    "QvxMovieRoot::Display",
    "QvxVideoProvider::Display",
    "QvxMeshSet::Display",
    "QvxTexture9Grid::Display",
    "QvxMesh::Display",
    "QvxFontCacheManagerImpl::CreateBatchPackage",
    "QvxMovieRoot::Advance",
    "QvxMovieRoot::DoActions",
    "QvxMovieRoot::ProcessInput",
    "QvxMovieRoot::ProcessKeyboard",
    "QvxMovieRoot::ProcessMouse",
    "QvxMovieRoot::GetTopMostEntity",
    "QvxMovieRoot::AdvanceFrame",
    "QvxShapeBase::TessellateImpl",
    nullptr,
    nullptr,
    "QvxMovieView::Invoke",
    "QvxMovieView::InvokeArgs",
    "QvxFillStyle::GetGradientFillTexture",
    "QvxFillStyle::GetImageFillTexture",
    "QvxFSCommandHandler::Callback",
    "QvxExternalInterface::Callback",
    "Direct Access API",
    "QvxMovieRoot::Invoke",
    "QvxMovieRoot::InvokeArgs",
    "QvxMovieRoot::InvokeAlias",
    "QvxMovieRoot::InvokeAliasArgs",
    "QvxMovieRoot::SetVariable",
    "QvxMovieRoot::SetVariableArray",
    "QvxMovieRoot::SetVariableArraySize",
    "QvxMovieRoot::GetVariable",
    "QvxMovieRoot::GetVariableArray",
    "QvxMovieRoot::GetVariableArraySize",
    "QvxValue::ObjectInterface::HasMember",
    "QvxValue::ObjectInterface::GetMember",
    "QvxValue::ObjectInterface::SetMember",
    "QvxValue::ObjectInterface::Invoke",
    "QvxValue::ObjectInterface::DeleteMember",
    "QvxValue::ObjectInterface::VisitMembers",
    "QvxValue::ObjectInterface::GetArraySize",
    "QvxValue::ObjectInterface::SetArraySize",
    "QvxValue::ObjectInterface::GetElement",
    "QvxValue::ObjectInterface::SetElement",
    "QvxValue::ObjectInterface::VisitElements",
    "QvxValue::ObjectInterface::PushBack",
    "QvxValue::ObjectInterface::PopBack",
    "QvxValue::ObjectInterface::RemoveElements",
    "QvxValue::ObjectInterface::GetDisplayMatrix",
    "QvxValue::ObjectInterface::SetDisplayMatrix",
    "QvxValue::ObjectInterface::GetMatrix3D",
    "QvxValue::ObjectInterface::SetMatrix3D",
    "QvxValue::ObjectInterface::IsDisplayObjectActive",
    "QvxValue::ObjectInterface::GetDisplayInfo",
    "QvxValue::ObjectInterface::SetDisplayInfo",
    "QvxValue::ObjectInterface::SetText",
    "QvxValue::ObjectInterface::GetText",
    "QvxValue::ObjectInterface::GotoAndPlay",
    "QvxValue::ObjectInterface::GetCxform",
    "QvxValue::ObjectInterface::SetCxform",
    "QvxValue::ObjectInterface::CreateEmptyMovieClip",
    "QvxValue::ObjectInterface::AttachMovie",
    nullptr,
    "QvxKlyServer::WaitForKlyThread",
};

// The frame category a native call's time goes to, or -1.
int CategoryOf(uint64_t key)
{
    // A key holds the kind in its upper 32 bits and the id in its lower 32. The kind is tested
    // first because a script function may have the same lower half as a native one.
    if ((key >> 32) != VCallStats::kNativeKind)
        return -1;
    // Related calls share a category: GetText (55) counts as reading a variable and SetText (54)
    // as setting one. An id without a case, such as ProcessKeyboard (9), gets -1, so its time
    // stays out of the categories though its call is still recorded.
    switch (uint32_t(key))
    {
    case 6: return kKlyTimeAdvance;
    case 7: return kKlyTimeAction;
    case 12: return kKlyTimeTimeline;
    case 8: return kKlyTimeInput;
    case 10: return kKlyTimeMouse;
    case 30: case 31: case 32: case 34: case 39: case 41: case 55: return kKlyTimeGetVariable;
    case 27: case 28: case 29: case 35: case 40: case 42: case 54: return kKlyTimeSetVariable;
    case 23: case 24: case 25: case 26: case 36: return kKlyTimeInvoke;
    case 0: return kKlyTimeDisplay;
    case 13: return kKlyTimeTessellate;
    case 18: return kKlyTimeGradientGen;
    case 22: return kKlyTimeDirectAccess;
    default: return -1;
    }
}

// Statistics objects are numbered across the process; two threads may make movies at
// once, so the counter moves atomically rather than under either object's lock.
std::atomic<uint32_t> g_viewNumbers{0};

const uint64_t kDirectAccessKey = QvxKly_FunctionKey(VCallStats::kNativeKind, kCallDirectAccess);
} // namespace

const char* QvxKly_GetFunctionName(uint32_t id)
{
    const char* name = id < kCallNativeCount ? kNativeNames[id] : nullptr;
    return name ? name : "Unknown function";
}

// Names for the native ids are registered up front, so a native key can be looked up before its
// first call. No lock is taken because no other thread can know the object yet.
QvxKlyMovieStats::QvxKlyMovieStats() : m_rawTicks(&VClock::GetRawTicks)
{
    m_lane.lock = &m_lock;
    for (uint32_t id = 0; id < kCallNativeCount; ++id)
        AddFunction(QvxKly_FunctionKey(kNativeKind, id), QvxKly_GetFunctionName(id), 0);
    // fetch_add returns the value before the addition, so the first object gets number 1.
    m_viewNumber = g_viewNumbers.fetch_add(1, std::memory_order_relaxed) + 1;
}

QvxKlyMovieStats::~QvxKlyMovieStats()
{
    // Frames still under way own a reference to their record. The walk stops at the depth because
    // slots above it keep the pointers of popped frames, whose references are already gone;
    // releasing those would free a record twice.
    for (uint32_t i = 0; i < m_lane.depth; ++i)
        if (m_stack[i].record)
            m_stack[i].record->Release();
}

// The first registration of a key wins: a later one with another name or length changes nothing.
// Takes no lock, so once the object is shared the caller must hold m_lock.
void QvxKlyMovieStats::AddFunction(uint64_t key, const char* name, uint32_t length)
{
    if (m_functions.Contains(key))
        return;
    Function function;
    function.name = name ? name : "";
    function.length = length;
    m_functions.Add(key, function);
}

void QvxKlyMovieStats::SetMovieInfo(const QvxMovieDefinition* definition)
{
    if (!definition)
        return;
    SetMovieInfo(int32_t(definition->SwfVersion()), definition->PixelWidth(), definition->PixelHeight(),
                 definition->FramesPerSecond(), int32_t(definition->FrameCount()));
}

void QvxKlyMovieStats::SetMovieInfo(int32_t swfVersion, float width, float height, float frameRate,
                                    int32_t frameCount)
{
    VBiasedLockGuard guard(m_lock);
    m_swfVersion = swfVersion;
    m_width = width;
    m_height = height;
    m_frameRate = frameRate;
    m_frameCount = frameCount;
}

void QvxKlyMovieStats::SetCurrentFrame(uint32_t frame)
{
    VBiasedLockGuard guard(m_lock);
    m_currentFrame = frame;
}

void QvxKlyMovieStats::SetMovieName(const char* path)
{
    if (!path)
        path = "";
    // Keeps what follows the last separator of either style: "ui/hud\main.swf" gives "main.swf",
    // and a path that ends in a separator gives an empty name.
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    VBiasedLockGuard guard(m_lock);
    m_movieName = name;
}

// The server keeps the timers' settings in step with its own level and state.
bool QvxKlyMovieStats::IsTimerActive(int32_t minimumLevel) { return ProfileLevel() >= minimumLevel; }

bool QvxKlyMovieStats::IsCallTreeOn() { return IsCallTreeKept(); }

inline void QvxKlyMovieStats::FillFrame(Frame* frame, uint64_t key, uint64_t start, uint32_t sequence, bool wrapped)
{
    // Filled in place: a frame built aside and copied in is read back in wide loads
    // right after its narrow stores, which the processor cannot forward.
    frame->key = key;
    frame->start = start;
    // A reused slot may still hold the pointer of a popped frame. Without this reset RecordOf
    // would take that old record for the new call's.
    frame->record = nullptr;
    frame->sequence = sequence;
    frame->wrapped = wrapped;
}

inline void QvxKlyMovieStats::PushFrame(Frame* frame, uint32_t kind, uint32_t id, uint64_t start)
{
    // A host's direct call into the movie is filed under the direct-access wrapper, so
    // that the analyzer shows what the host spent inside the movie as one total.
    const bool wrapped = IsHostCall(kind, id) && m_lane.depth == 0;
    // A wrapped call uses up two numbers, one for the wrapper and one for itself. From 0 the
    // counter goes to 2: the call is stored with 2, and PopWrapperLocked later gives the wrapper
    // 1, so the wrapper sorts before the call it contains.
    m_lane.sequence += wrapped ? 2 : 1;
    if (!frame)
        return;
    ++m_lane.depth;
    FillFrame(frame, QvxKly_FunctionKey(kind, id), start, m_lane.sequence, wrapped);
}

inline void QvxKlyMovieStats::PushCallLocked(uint32_t kind, uint32_t id, uint64_t start)
{
    // Popping lowers the depth but leaves the array's size alone, so slots are reused: with 3
    // slots and depth 2 the call goes into slot 2, and the array grows only once the depth has
    // reached its size.
    PushFrame(m_lane.depth < m_stack.Size() ? &m_stack[m_lane.depth] : m_stack.PushBackDefault(), kind, id, start);
}

// Moves a call that the lane holds open, outside m_stack, into the bottom slot, with the key,
// start and sequence number it was opened with. Does nothing when the lane is empty. The caller
// holds m_lock.
void QvxKlyMovieStats::SettleLaneCall()
{
    if (!m_lane.open)
        return;
    // Nothing else was under way when the lane took the call.
    m_lane.open = false;
    Frame* frame = m_stack.Size() > 0 ? &m_stack[0] : m_stack.PushBackDefault();
    if (!frame)
        return;
    m_lane.depth = 1;
    FillFrame(frame, m_lane.openKey, m_lane.openStart, m_lane.openSequence, true);
}

void QvxKlyMovieStats::PushCall(uint32_t kind, uint32_t id, uint64_t start)
{
    VBiasedLockGuard guard(m_lock);
    // The lane's call began earlier, so it has to be on the stack first. Otherwise the new call
    // would find depth 0 and could be taken for a host call at the bottom.
    SettleLaneCall();
    PushCallLocked(kind, id, start);
}

// Makes the call's record the first time it is needed, which for a parent is when its first child
// ends, before its own end time is known. The frame owns the reference. Null means memory ran out;
// a later request for the same frame tries again.
QvxKlyCallRecord* QvxKlyMovieStats::RecordOf(Frame& frame)
{
    if (!frame.record)
    {
        frame.record = new (VInOwnerHeap{this}) QvxKlyCallRecord();
        if (frame.record)
        {
            frame.record->m_key = frame.key;
            frame.record->m_startTicks = frame.start;
            frame.record->m_sequence = frame.sequence;
        }
    }
    return frame.record;
}

void QvxKlyMovieStats::PopCall(uint32_t kind, uint32_t id, uint64_t elapsed)
{
    const bool callTree = IsCallTreeOn();
    VBiasedLockGuard guard(m_lock);
    SettleLaneCall();
    PopCallLocked(QvxKly_FunctionKey(kind, id), elapsed, callTree);
}

inline QvxKlyMovieStats::CachedTotal& QvxKlyMovieStats::CachedTotalOf(uint64_t caller, uint64_t callee)
{
    // The mask works as a remainder only while kCachedTotals is a power of two. Different pairs
    // can share a slot, and the later one replaces the earlier, so a reader must compare both keys
    // before it uses the pointer.
    return m_cachedTotals[(uint32_t(caller) * 7u + uint32_t(callee) + uint32_t(callee >> 32) * 13u) &
                          (kCachedTotals - 1)];
}

void QvxKlyMovieStats::ForgetCachedTotals()
{
    // Zeroed slots have a null total, which AddFlatTotal tests before the keys, so an emptied slot
    // cannot pass for a pair of zero keys.
    std::memset(m_cachedTotals, 0, sizeof(m_cachedTotals));
    m_lane.totalsKey = 0;
    m_lane.callTotal = nullptr;
    m_lane.wrapperTotal = nullptr;
}

QvxKlyMovieStats::CallTotal* QvxKlyMovieStats::FindOrAddCallTotal(uint64_t caller, uint64_t callee)
{
    CachedTotal& cached = CachedTotalOf(caller, callee);
    const uint32_t size = m_calls.Size();
    CallTotal* total = m_calls.FindOrAdd(CallPair{caller, callee});
    if (!total)
        return nullptr;
    // An insertion may move the map's entries, which would leave earlier cached pointers dangling.
    // The new total is cached after this step, since forgetting later would wipe it too.
    if (m_calls.Size() != size)
        ForgetCachedTotals();
    cached.pair = CallPair{caller, callee};
    cached.total = total;
    return total;
}

void QvxKlyMovieStats::AddFlatTotal(uint64_t caller, uint64_t key, uint64_t elapsed)
{
    // A call repeated by the host finds its totals without hashing the pair.
    const CachedTotal& cached = CachedTotalOf(caller, key);
    CallTotal* total = cached.total && cached.pair.caller == caller && cached.pair.callee == key
                           ? cached.total
                           : FindOrAddCallTotal(caller, key);
    if (!total)
        return;
    ++total->count;
    // A recursive pair is timed by its outermost occurrence only. A wrapped call at the
    // bottom stands on its wrapper, which makes one more pair.
    bool nested = m_lane.depth > 0 && m_stack[0].wrapped && caller == kDirectAccessKey && m_stack[0].key == key;
    // The ending call has already left the stack, so the loop sees only pairs still open. With A,
    // B, A, B under way, the inner B ends over A, B, A: the pair A to B is found below and only
    // its count rises. When the outer B ends, only A remains and the full time is added.
    for (uint32_t i = 1; i < m_lane.depth && !nested; ++i)
        nested = m_stack[i - 1].key == caller && m_stack[i].key == key;
    if (!nested)
        total->ticks += elapsed;
}

void QvxKlyMovieStats::AddWrappedTotals(uint64_t key, uint64_t elapsed)
{
    // Nothing is under way below a wrapped call, so neither pair can be nested.
    if (m_lane.AddToKnownTotals(key, elapsed))
        return;
    AddFlatTotal(kDirectAccessKey, key, elapsed);
    AddFlatTotal(0, kDirectAccessKey, elapsed);
    // Both entries exist now (unless memory ran out) and stay where they are until the
    // next insertion or clearing, which forgets them.
    m_lane.totalsKey = key;
    m_lane.wrapperTotal = m_calls.Find(CallPair{0, kDirectAccessKey});
    m_lane.callTotal = m_lane.wrapperTotal ? m_calls.Find(CallPair{kDirectAccessKey, key}) : nullptr;
}

// Ends the innermost call and files it in one place only: the call tree when callTree is set, the
// pair totals otherwise. FillCategories depends on this, as it adds up both. The caller holds
// m_lock and has settled the lane. An end with nothing on the stack is ignored.
void QvxKlyMovieStats::PopCallLocked(uint64_t key, uint64_t elapsed, bool callTree)
{
    if (m_lane.depth == 0)
        return;
    // The frame's record, if any, goes with the copy; the slot is left as it is.
    const Frame frame = m_stack[--m_lane.depth];

    // Caller key 0 stands for no caller. A wrapped call was pushed at depth 0, yet its caller is
    // the direct-access wrapper, which has no frame of its own.
    const uint64_t caller =
        frame.wrapped ? kDirectAccessKey : m_lane.depth == 0 ? 0 : m_stack[m_lane.depth - 1].key;
    QvxKlyCallRecord* record = frame.record;
    if (callTree)
    {
        // The record popped is the frame's, whatever key the end names.
        Frame own = frame;
        // RecordOf stores a newly made record in this local copy, so from here on the record
        // variable holds the reference that has to be released.
        record = RecordOf(own);
        if (record)
        {
            record->m_endTicks = frame.start + elapsed;
            if (frame.wrapped)
            {
                PopWrapperLocked(frame, record, elapsed, callTree);
                return;
            }
            // With nothing left on the stack the call is a root. Otherwise it goes under the frame
            // below, whose record is made now if this is its first child to end.
            if (m_lane.depth == 0)
                m_rootCalls.PushBack(record);
            else if (QvxKlyCallRecord* parent = RecordOf(m_stack[m_lane.depth - 1]))
                parent->m_children.PushBack(record);
            // The list that took the record holds its own reference, and this gives up the
            // frame's. If the parent got no record, the call and its children are freed here.
            record->Release();
        }
    }
    else if (frame.wrapped && !record)
    {
        AddWrappedTotals(key, elapsed);
        return;
    }
    else
    {
        AddFlatTotal(caller, key, elapsed);
        // Only the frame knew the record (children it took while a call tree was kept
        // go with it).
        if (record)
            record->Release();
        if (frame.wrapped)
        {
            PopWrapperLocked(frame, nullptr, elapsed, callTree);
            return;
        }
    }

    // A direct-access call can also stand at the bottom as a frame of its own. It then ends
    // together with the call above it and with the same elapsed time.
    if (m_lane.depth == 1 && caller == kDirectAccessKey)
        PopCallLocked(kDirectAccessKey, elapsed, callTree);
}

// Files the wrapper of a host call that has just ended. With callTree set it takes over the
// caller's reference to callRecord, which must not be null then; without it callRecord is unused.
void QvxKlyMovieStats::PopWrapperLocked(const Frame& call, QvxKlyCallRecord* callRecord, uint64_t elapsed,
                                        bool callTree)
{
    if (!callTree)
    {
        AddFlatTotal(0, kDirectAccessKey, elapsed);
        return;
    }
    QvxKlyCallRecord* wrapper = new (VInOwnerHeap{this}) QvxKlyCallRecord();
    if (wrapper)
    {
        // The wrapper spans exactly its call: a call with start 1000, elapsed 40 and sequence 2
        // gets a wrapper from 1000 to 1040 with sequence 1.
        wrapper->m_key = kDirectAccessKey;
        wrapper->m_startTicks = call.start;
        wrapper->m_endTicks = call.start + elapsed;
        wrapper->m_sequence = call.sequence - 1;
        wrapper->m_children.PushBack(callRecord);
        m_rootCalls.PushBack(wrapper);
        wrapper->Release();
    }
    // The wrapper's list keeps the call alive by now. If no wrapper could be made, this frees the
    // record and the call is missing from the tree.
    callRecord->Release();
}

void QvxKlyMovieStats::RegisterFunction(uint32_t keyHigh, uint32_t keyLow, const char* name, uint32_t length)
{
    VBiasedLockGuard guard(m_lock);
    AddFunction(QvxKly_FunctionKey(keyHigh, keyLow), name, length);
}

uint32_t QvxKlyMovieStats::NewObjectId()
{
    QvxKlyServer* server = QvxKlyServer::Current();
    return server ? server->NewObjectId() : 0;
}

// Having no server counts as off.
bool QvxKlyMovieStats::IsRegistrationOff()
{
    QvxKlyServer* server = QvxKlyServer::Current();
    return !server || server->IsStateFlagSet(kKlyStateDisabled);
}

// Equal texts share one counter. A null text goes to the same counter that GetMarkerCount reads
// for null.
void QvxKlyMovieStats::AddMarker(const char* text)
{
    VBiasedLockGuard guard(m_lock);
    VStringInOwnerHeap key(text ? text : "");
    if (uint32_t* count = m_markers.FindOrAdd(key))
        ++*count;
}

VCallStats* QvxKlyMovieStats::GetBufferCallStats()
{
    QvxKlyServer* server = QvxKlyServer::Current();
    return server && server->IsProfiling() ? this : nullptr;
}

// A non-null result comes with m_lock held, as GetBufferTimes leaves it; after null there is
// nothing to unlock.
uint64_t* QvxKlyMovieStats::AcquireBufferTimes(uint32_t keyHigh, uint32_t keyLow, uint32_t length)
{
    QvxKlyServer* server = QvxKlyServer::Current();
    if (!server || !server->IsProfiling() || !server->IsInstructionProfiling())
        return nullptr;
    return GetBufferTimes(keyHigh, keyLow, length);
}

uint64_t QvxKlyMovieStats::SampleInstructionTicks()
{
    QvxKlyServer* server = QvxKlyServer::Current();
    // With sampling on, about one interval in 50 is measured and weighted by 50; 0 measures each
    // interval.
    return SampleInstructionTicks(server && server->IsStateFlagSet(kKlyStateSampleInstructions) ? 50 : 0);
}

// Returns the tick array of one buffer with m_lock still held, because another thread's request
// could resize the array while the caller writes to it. The caller must release the lock when
// done. Each null return unlocks first.
uint64_t* QvxKlyMovieStats::GetBufferTimes(uint32_t kind, uint32_t id, uint32_t length)
{
    m_lock.Lock();
    const uint64_t key = QvxKly_FunctionKey(kind, id);
    QvxKlyBufferTimes** slot = m_bufferTimes.Find(key);
    QvxKlyBufferTimes* times = slot ? *slot : nullptr;
    if (!times)
    {
        times = new (VInOwnerHeap{this}) QvxKlyBufferTimes();
        if (!times || !m_bufferTimes.Set(key, times))
        {
            if (times)
                times->Release();
            m_lock.Unlock();
            return nullptr;
        }
        // The map holds its own reference, so the entry outlives this release.
        times->Release();
        // When this fails the entry stays in the map, and a later request finds it and tries to
        // grow it again.
        if (!times->m_ticks.Resize(length))
        {
            m_lock.Unlock();
            return nullptr;
        }
    }
    // A buffer asked for with a greater length than before grows; existing totals stay.
    if (times->m_ticks.Size() < length && !times->m_ticks.Resize(length))
    {
        m_lock.Unlock();
        return nullptr;
    }
    return times->m_ticks.Data();
}

uint64_t QvxKlyMovieStats::SampleInstructionTicks(uint32_t n)
{
    VBiasedLockGuard guard(m_lock);
    const uint64_t now = m_rawTicks();
    // Without sampling the result is the time since the previous call, and 0 on the first, when
    // there is no start yet.
    if (n == 0)
    {
        uint64_t ticks = m_sampleStart ? now - m_sampleStart : 0;
        m_sampleStart = now;
        return ticks;
    }
    // A start of 0 marks an interval that was not measured. A measured interval of 3 ticks with n
    // = 50 returns 150, standing in for the skipped ones around it.
    uint64_t result = m_sampleStart ? (now - m_sampleStart) * n : 0;
    if (m_sampleCountdown > 0)
    {
        --m_sampleCountdown;
        m_sampleStart = 0;
    }
    else
    {
        m_sampleStart = now;
        // Draws how many calls to skip, from 0 to 2n and about n on average, which is why the
        // weight is n. A fixed step could fall in with a script loop and hit the same instruction
        // each time. The 64-bit factor matters: 100 times a full 32-bit random number would
        // overflow 32 bits.
        m_sampleCountdown = uint32_t(2ull * n * m_random.NextRandom() / 0xFFFFFFFFull);
    }
    return result;
}

void QvxKlyMovieStats::SetSampling(const VRandom& random, uint64_t (*rawTicks)())
{
    VBiasedLockGuard guard(m_lock);
    m_random = random;
    if (rawTicks)
        m_rawTicks = rawTicks;
}

// Adds the time of a call and of the calls inside it, so categories overlap: an Advance of 500
// that contains a DoActions of 200 adds 500 to Advance and 200 to Action.
void QvxKlyMovieStats::AddTreeTicks(QvxKlyFrameRecord* record, const QvxKlyCallRecord* call, int depth)
{
    int category = CategoryOf(call->m_key);
    if (category >= 0)
        record->AddTicks(QvxKlyTimeCategory(category), uint32_t(call->m_endTicks - call->m_startTicks));
    // Call depth follows the host's own stack, so it cannot run away; the bound only
    // guards against a tree built by a broken caller.
    if (depth >= 4096)
        return;
    for (const QvxKlyCallRecord* child : call->m_children)
        AddTreeTicks(record, child, depth + 1);
}

void QvxKlyMovieStats::FillCategories(QvxKlyFrameRecord* record)
{
    // The call tree setting may change between two collections, so both stores can hold calls. No
    // call is in both, and adding them counts nothing twice.
    VBiasedLockGuard guard(m_lock);
    for (const QvxKlyCallRecord* call : m_rootCalls)
        AddTreeTicks(record, call, 0);
    for (auto it = m_calls.Begin(); !it.IsEnd(); ++it)
    {
        int category = CategoryOf(it->key.callee);
        if (category >= 0)
            record->AddTicks(QvxKlyTimeCategory(category), uint32_t(it->value.ticks));
    }
}

// Adds the category times to the bag, if there is one, and empties the call statistics when clear
// is set. The direct-access category is left out of the table below. Ticks go through a 64-bit
// local because AddValue is given an address.
void QvxKlyMovieStats::CollectStats(VStatBag* bag, bool clear)
{
    if (bag)
    {
        QvxKlyFrameRecord* record = new (VInOwnerHeap{this}) QvxKlyFrameRecord();
        if (record)
        {
            FillCategories(record);
            static const struct
            {
                uint32_t statId;
                QvxKlyTimeCategory category;
            } kStats[] = {
                {328, kKlyTimeAdvance},     {330, kKlyTimeTimeline},    {329, kKlyTimeAction},
                {331, kKlyTimeInput},       {332, kKlyTimeMouse},       {334, kKlyTimeGetVariable},
                {335, kKlyTimeSetVariable}, {336, kKlyTimeInvoke},      {337, kKlyTimeDisplay},
                {338, kKlyTimeTessellate},  {339, kKlyTimeGradientGen},
            };
            for (const auto& stat : kStats)
            {
                uint64_t ticks = record->GetTicks(stat.category);
                bag->AddValue(stat.statId, &ticks);
            }
            record->Release();
        }
    }
    if (clear)
    {
        // Function names, markers and buffer times survive a clear, and so do calls under way,
        // which are filed in the emptied stores when they end.
        VBiasedLockGuard guard(m_lock);
        m_calls.Clear();
        // The cached pointers lead into the entries just cleared, so they go under the same lock,
        // before another pop can write through them.
        ForgetCachedTotals();
        m_rootCalls.Clear();
        m_lane.sequence = 0;
    }
}

// Copies the total out under the lock, since a pointer into the map could go stale at the next
// insertion. If the pair is unknown, out keeps its old contents.
bool QvxKlyMovieStats::GetCallTotal(uint64_t callerKey, uint64_t calleeKey, CallTotal* out)
{
    VBiasedLockGuard guard(m_lock);
    const CallTotal* total = m_calls.Find(CallPair{callerKey, calleeKey});
    if (total && out)
        *out = *total;
    return total != nullptr;
}

// One host call filed in the flat totals makes two pairs: wrapper to call, and no caller to
// wrapper.
uint32_t QvxKlyMovieStats::GetCallPairCount()
{
    VBiasedLockGuard guard(m_lock);
    return m_calls.Size();
}

// Sums the flat totals alone, so calls filed in the call tree are not included.
uint32_t QvxKlyMovieStats::GetScriptCallCount()
{
    VBiasedLockGuard guard(m_lock);
    uint32_t count = 0;
    for (auto it = m_calls.Begin(); !it.IsEnd(); ++it)
        if ((it->key.callee >> 32) != kNativeKind)
            count += it->value.count;
    return count;
}

uint32_t QvxKlyMovieStats::GetBufferTimesCount()
{
    VBiasedLockGuard guard(m_lock);
    return m_bufferTimes.Size();
}

uint32_t QvxKlyMovieStats::GetCallDepth()
{
    VBiasedLockGuard guard(m_lock);
    // A call still open in the lane is not in the depth until it is settled. A wrapped call with
    // one script call inside then gives 2 + 1 = 3.
    SettleLaneCall();
    // A wrapped call counts its wrapper.
    return m_lane.depth + (m_lane.depth > 0 && m_stack[0].wrapped ? 1u : 0u);
}

// Appends to out without emptying it. The list takes references, so the records outlive a later
// clear, but they are shared, not copied.
void QvxKlyMovieStats::GetRootCalls(QvxKlyRefList<QvxKlyCallRecord>* out)
{
    VBiasedLockGuard guard(m_lock);
    for (QvxKlyCallRecord* call : m_rootCalls)
        out->PushBack(call);
}

bool QvxKlyMovieStats::GetFunctionName(uint64_t key, VString* out)
{
    VBiasedLockGuard guard(m_lock);
    const Function* function = m_functions.Find(key);
    if (function && out)
        *out = function->name;
    return function != nullptr;
}

uint32_t QvxKlyMovieStats::GetFunctionCount()
{
    VBiasedLockGuard guard(m_lock);
    return m_functions.Size();
}

uint32_t QvxKlyMovieStats::GetMarkerCount(const char* text)
{
    VBiasedLockGuard guard(m_lock);
    const uint32_t* count = m_markers.Find(text ? text : "");
    return count ? *count : 0;
}

VString QvxKlyMovieStats::GetMovieName()
{
    VBiasedLockGuard guard(m_lock);
    return VString(m_movieName);
}

uint32_t QvxKlyMovieStats::GetCurrentFrame()
{
    VBiasedLockGuard guard(m_lock);
    return m_currentFrame;
}

int32_t QvxKlyMovieStats::GetSwfVersion()
{
    VBiasedLockGuard guard(m_lock);
    return m_swfVersion;
}

int32_t QvxKlyMovieStats::GetFrameCount()
{
    VBiasedLockGuard guard(m_lock);
    return m_frameCount;
}

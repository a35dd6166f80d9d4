#include "player/movieroot/QvxMovieRoot.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "fonts/QvxFontSources.h"
#include "loader/states/QvxLogState.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "platform/VPlatformClock.h"
#include "player/QvxCharacter.h"
#include "player/QvxFormatPoolBase.h"
#include "player/QvxLoadQueue.h"
#include "player/QvxLogGate.h"
#include "player/QvxScriptCharacter.h"
#include "player/button/VASButtonPrototype.h"
#include "render/QvxRendererState.h"
#include "script/vm/VASPlaybackState.h"
#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/objects/VASCycleCollector.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"

namespace
{
// The root's destructor hands its memory context here; the root's operator delete
// releases it once the root's own block is back in the heap the context owns.
thread_local QvxMovieMemoryContext* t_contextOfDyingRoot = nullptr;

QvxMovieRoot::ClassFactoryLookup s_classFactories = nullptr;
} // namespace

void QvxMovieRoot::InstallScriptClasses(ClassFactoryLookup lookup)
{
    s_classFactories = lookup;
}

VASClassFactory QvxMovieRoot::GetClassFactory(uint32_t builtinId)
{
    VASClassFactory factory = s_classFactories ? s_classFactories(builtinId) : nullptr;
    // The Button class lives with the buttons of the display list.
    if (!factory && builtinId == kVASBuiltinButton)
        factory = VAS_ButtonClassFactory;
    return factory;
}

void QvxMovieRoot::operator delete(void* p) noexcept
{
    QvxMovieMemoryContext* context = t_contextOfDyingRoot;
    t_contextOfDyingRoot = nullptr;
    VMemory::GlobalHeap->Free(p);
    if (context)
        context->Release();
}

void QvxMovieRoot::HandOverContext()
{
    if (!m_context)
        return;
    m_context->SetReclaimer(nullptr, nullptr);
    m_context->SetRefusalNotice(nullptr, nullptr);
    t_contextOfDyingRoot = m_context;
    m_context = nullptr;
}

QvxMovieRoot* QvxMovieRoot::Create(VMemoryHeap* heap)
{
    if (!heap)
        return nullptr;
    void* memory = heap->Alloc(sizeof(QvxMovieRoot), &VAllocInfo::MV_Other);
    if (!memory)
        return nullptr;
    QvxMovieRoot* root = new (memory) QvxMovieRoot(heap);
    if (!root->Init(nullptr))
    {
        root->Release();
        return nullptr;
    }
    root->NotifyProfilerOfMovie(true);
    return root;
}

QvxMovieRoot::QvxMovieRoot(VMemoryHeap* heap) : m_heap(heap)
{
    m_startTime = VPlatformClock::Milliseconds();
    SetInLineFacts(&m_flags, &m_profilingSink, &m_callDepth);
}

bool QvxMovieRoot::Init(QvxStateSet* parentStates)
{
    m_logGate = new (m_heap) QvxLogGate();
    if (m_logGate)
        m_logGate->SetErrorsPerFrame(m_errorsLoggedPerFrame);
    m_store = new (m_heap) QvxStateStore(parentStates);
    if (m_store)
        m_fontSources = new (m_heap) QvxFontSources(m_store);
    m_atoms = VASAtomTable::Create(m_heap);
    m_collector = new (m_heap) VASCycleCollector();
    if (!m_store || !m_atoms || !m_collector)
        return false;
    void* memory = m_heap->Alloc(sizeof(VASRuntime), &VAllocInfo::ActionScript);
    if (!memory)
        return false;
    m_runtime = new (memory) VASRuntime(m_heap, m_atoms, m_collector);
    m_runtime->SetRoot(this);
    return m_runtime->Init(this);
}

QvxMovieRoot::~QvxMovieRoot()
{
    NotifyProfilerOfMovie(false);
    if (m_atoms && m_store)
    {
        // Atoms still alive when the table goes are reported to the movie's log.
        QvxLogState* log = m_store->Fetch<QvxLogState>(kQvxStateLog);
        m_atoms->SetLogAndMovieName(log, VString(m_level0Definition ? m_level0Definition->SourceUrl() : ""));
        if (log)
            log->Release();
    }
    ClearIntervalTimers();
    m_timers.Clear();
    // Loads and host records hold script values: they go while the runtime is whole.
    DestroyLoadQueue();
    DestroyHostInterface(false);
    ReleaseInputState(true);
    DestroyLevels();
    for (QvxCharacter* character : m_topMost)
        character->Release();
    m_topMost.Resize(0);
    m_prePass.Resize(0);
    // The lists are threaded through the characters, which the levels own; a root going
    // away only forgets them.
    m_characterList = nullptr;
    m_playList = nullptr;
    if (m_runtime)
    {
        m_runtime->Clear(false);
        if (m_collector)
            m_collector->CollectNow();
        m_runtime->~VASRuntime();
        VMemory::GlobalHeap->Free(m_runtime);
    }
    if (m_collector)
        m_collector->Release();
    // Formats pooled for the movie's text go with the pool; documents still holding it
    // (none, once the levels and the script world are gone) keep it alive.
    if (m_formatPool)
        m_formatPool->Release();
    m_formatPool = nullptr;
    if (m_atoms)
        m_atoms->Release();
    ReleaseCachedStates();
    if (m_fontSources)
        m_fontSources->Release();
    if (m_logGate)
        m_logGate->Release();
    m_logGate = nullptr;
    delete m_store;
    if (m_level0Definition)
        m_level0Definition->Release();
    HandOverContext();
}

void QvxMovieRoot::ReleaseCachedStates()
{
    if (m_fsCommandHandler)
        m_fsCommandHandler->Release();
    if (m_externalInterface)
        m_externalInterface->Release();
    m_fsCommandHandler = nullptr;
    m_externalInterface = nullptr;
}

void QvxMovieRoot::RefreshCachedStates()
{
    ReleaseCachedStates();
    if (!m_store)
        return;
    static const uint32_t kIds[] = {kQvxStateFSCommandHandler, kQvxStateExternalInterface, kQvxStateLog};
    QvxState* states[3] = {};
    m_store->FetchStates(states, kIds, 3);
    m_fsCommandHandler = static_cast<QvxFSCommandHandler*>(states[0]);
    m_externalInterface = static_cast<QvxExternalInterfaceHandler*>(states[1]);
    // The store keeps the log alive; the root caches it without a reference.
    if (states[2])
        states[2]->Release();
    m_cachedLog = static_cast<QvxLogState*>(states[2]);
}

VASScriptTarget* QvxMovieRoot::ResolvePathRef(QvxCharacterPathRef* ref)
{
    if (!ref)
        return nullptr;
    if (ref->character)
        return ref->character;
    // The character left: whatever now stands at its target path takes its place.
    // Without level 0 there is nothing to resolve a path from.
    VASScriptTarget* level0 = GetLevel(0);
    if (!level0 || ref->GetTargetPathSize() == 0)
        return nullptr;
    const VASAtom path = ref->MakeTargetPath();
    if (path.IsEmpty())
        return nullptr;
    VASRunContext* context = level0->FindParentEnvironment();
    return context ? context->FindTarget(path) : nullptr;
}

uint32_t QvxMovieRoot::GetTimerValue()
{
    QvxPlaybackState* playback = GetPlaybackState();
    if (playback && playback->IsPlayingBack())
    {
        char text[32];
        if (!playback->ReadValue("timer", text, sizeof text))
            return 0;
        return uint32_t(std::strtoull(text, nullptr, 10));
    }
    const uint64_t now = (m_flags & kFlagPaused) ? m_pauseStart : VPlatformClock::Milliseconds();
    const uint64_t value = now > m_startTime ? now - m_startTime : 0;
    if (playback)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
        playback->WriteValue("timer", text);
    }
    return uint32_t(value);
}

QvxPlaybackState* QvxMovieRoot::GetPlaybackState()
{
    QvxPlaybackState* state = m_store ? m_store->Fetch<QvxPlaybackState>(kQvxStatePlaybackRecording) : nullptr;
    // The store holds the state for as long as the host leaves it there.
    if (state)
        state->Release();
    return state;
}

uint32_t QvxMovieRoot::RandomInt(uint32_t range)
{
    return range ? VAS_GenerateRandom(this) % range : 0;
}

void QvxMovieRoot::FSCommand(VASScriptTarget* character, const char* command, const char* argument)
{
    (void)character;
    QvxFSCommandHandler* handler = m_fsCommandHandler;
    bool fetched = false;
    if (!handler && m_store && !(m_flags & kFlagInAdvance))
    {
        handler = m_store->Fetch<QvxFSCommandHandler>(kQvxStateFSCommandHandler);
        fetched = handler != nullptr;
    }
    if (handler)
        handler->Callback(this, command ? command : "", argument ? argument : "");
    if (fetched)
        handler->Release();
}

bool QvxMovieRoot::IsScriptTimeSpent()
{
    if (!(m_scriptTimeLimit > 0.0f))
        return false;
    const uint64_t now = VPlatformClock::Microseconds();
    if (!m_runOpen)
    {
        // A script the root did not start: its time counts from this check on.
        m_runStart = now;
        m_runOpen = true;
        m_runImplicit = true;
    }
    const uint64_t run = m_runImplicit ? 0 : m_budgetUsed;
    const uint64_t used = run + (now > m_runStart ? now - m_runStart : 0);
    if (double(used) <= double(m_scriptTimeLimit) * 1e6)
        return false;
    m_budgetSpent = true;
    m_timeStopNoted = true;
    return true;
}

void QvxMovieRoot::PauseScriptClock()
{
    if (!m_runOpen)
        return;
    const uint64_t now = VPlatformClock::Microseconds();
    if (!m_runImplicit && now > m_runStart)
        m_budgetUsed += now - m_runStart;
    m_runOpen = false;
    m_runImplicit = false;
}

void QvxMovieRoot::ContinueTimedScriptRun()
{
    // One reading closes the open run and opens the next (a timer pass does this per
    // timer).
    const uint64_t now = VPlatformClock::Microseconds();
    if (m_runOpen && !m_runImplicit && now > m_runStart)
        m_budgetUsed += now - m_runStart;
    m_runStart = now;
    m_runOpen = true;
    m_runImplicit = false;
    // Scripts stopped for good, or a budget spent, start no run.
    if (AreScriptsHeldBack())
    {
        StopScripts();
        return;
    }
    BeginScriptRun();
    // Runs that each ended short of a check may together have spent the budget: this run
    // stops at once and says so.
    if (m_scriptTimeLimit > 0.0f && double(m_budgetUsed) > double(m_scriptTimeLimit) * 1e6)
        CheckScriptTime();
}

void QvxMovieRoot::BeginTimedScriptRun()
{
    PauseScriptClock();
    m_budgetUsed = 0;
    m_budgetSpent = false;
    ContinueTimedScriptRun();
}

void QvxMovieRoot::RenewScriptBudget()
{
    m_budgetUsed = 0;
    m_budgetSpent = false;
    if (!m_runOpen || m_runImplicit)
        return;
    // The run goes on with the new budget: what the next frame runs before its next
    // continued run (the first frames of the clips it places) is not stopped.
    m_runStart = VPlatformClock::Microseconds();
    if (!m_scriptsHalted)
        BeginScriptRun();
}

void QvxMovieRoot::EndScriptFrame()
{
    m_stoppedHistory = (m_stoppedHistory << 1) | (m_timeStopNoted ? 1u : 0u);
    m_timeStopNoted = false;
    if ((m_stoppedHistory & 1) && !m_scriptsHalted && m_scriptStopFrames > 0)
    {
        // Stopped frames among the last 2n - 1 (n = 32 looks at the last 63).
        const uint32_t window = 2 * m_scriptStopFrames - 1;
        const uint64_t mask = (uint64_t(1) << window) - 1;
        const uint32_t stopped = uint32_t(__builtin_popcountll(m_stoppedHistory & mask));
        if (stopped >= m_scriptStopFrames)
        {
            m_scriptsHalted = true;
            StopScripts();
            // No timer can run any more: what they hold goes now, and no timer pass walks
            // them again.
            ClearIntervalTimers();
            LogUnheld(kQvxLogError,
                      "Error: The script time limit stopped scripts in %u of the last %u frames; the movie's "
                      "scripts stay stopped.\n",
                      stopped, window);
        }
    }
    if (m_loadQueue)
        m_loadQueue->ReportRefusals(GetCachedLog());
    RenewScriptBudget();
    FlushScriptReports();
}

void QvxMovieRoot::FlushScriptReports()
{
    if (m_memoryRefused)
    {
        m_memoryRefused = false;
        LogUnheld(kQvxLogScriptError, "Error: The movie's memory ceiling of %llu bytes was reached; scripts stopped.\n",
                  static_cast<unsigned long long>(m_memoryCeiling));
    }
    if (m_logGate)
        m_logGate->EndFrame();
}

void QvxMovieRoot::OnMemoryRefused(void* owner)
{
    QvxMovieRoot* root = static_cast<QvxMovieRoot*>(owner);
    root->m_memoryRefused = true;
    root->StopScripts();
}

void QvxMovieRoot::SetMemoryCeiling(size_t bytes)
{
    m_memoryCeiling = bytes;
    if (m_context)
        m_context->SetCeiling(bytes);
}

void QvxMovieRoot::SetErrorsLoggedPerFrame(uint32_t count)
{
    m_errorsLoggedPerFrame = count;
    if (m_logGate)
        m_logGate->SetErrorsPerFrame(count);
}

void QvxMovieRoot::LogUnheld(uint32_t messageType, const char* format, ...)
{
    QvxLogState* log = GetCachedLog();
    if (!log)
        return;
    va_list args;
    va_start(args, format);
    log->LogMessageVarg(messageType, format, args);
    va_end(args);
}

void QvxMovieRoot::SetBackgroundColor(uint32_t argb)
{
    m_backgroundColor = argb;
    m_flags |= kFlagBackgroundSet;
}

void QvxMovieRoot::SetBackgroundAlpha(float alpha)
{
    // NaN and negative alphas give a clear background; the byte never passes 255.
    float scaled = alpha * 255.0f;
    uint32_t byte = 0;
    if (scaled >= 255.0f)
        byte = 255;
    else if (scaled > 0.0f)
        byte = uint32_t(scaled);
    m_backgroundColor = (m_backgroundColor & 0x00FFFFFFu) | (byte << 24);
}

void QvxMovieRoot::SetPause(bool pause)
{
    if (pause == IsPaused())
        return;
    const uint64_t now = VPlatformClock::Milliseconds();
    if (pause)
    {
        m_pauseStart = now;
        m_flags |= kFlagPaused;
    }
    else
    {
        m_startTime += now - m_pauseStart;
        m_flags &= ~kFlagPaused;
    }
    // Sound and video follow the pause when they are built; characters hear of it here.
}

uint32_t QvxMovieRoot::SetMouseCount(uint32_t count)
{
    m_mouseCount = count > kMaxMice ? kMaxMice : count;
    return m_mouseCount;
}

uint32_t QvxMovieRoot::SetControllerCount(uint32_t count)
{
    m_controllerCount = count > 4 ? 4 : count;
    return m_controllerCount;
}

void QvxMovieRoot::ForceCollectGarbage()
{
    if (m_collector)
        m_collector->CollectNow();
}

uint32_t QvxMovieRoot::RegisterIntervalTimer(QvxIntervalTimer* timer)
{
    if (!timer)
        return 0;
    const TimerSlot slot(timer, timer->GetNextFireTime(), timer->IsActive());
    if (!m_timers.PushBack(slot))
    {
        timer->Destroy();
        return 0;
    }
    timer->SetId(++m_timerIdCounter);
    if (!slot.IsActive())
        m_timersToSweep = true;
    return timer->GetId();
}

void QvxMovieRoot::CancelIntervalTimer(uint32_t id)
{
    for (TimerSlot& slot : m_timers)
        if (slot.Timer()->GetId() == id)
        {
            slot.Timer()->Deactivate();
            if (slot.IsActive())
            {
                slot.SetActive(false);
                m_timersToSweep = true;
            }
            return;
        }
}

void QvxMovieRoot::ClearIntervalTimers()
{
    // A timer's destruction may not reach back into the list: take it out first.
    while (m_timers.Size() > 0)
    {
        QvxIntervalTimer* timer = m_timers[m_timers.Size() - 1].Timer();
        m_timers.Resize(m_timers.Size() - 1);
        timer->Destroy();
    }
    m_timers.Clear();
    m_timerCursor = 0;
    m_timersToSweep = false;
}

void QvxMovieRoot::StartDrag(VASScriptTarget* character, bool lockCenter, const float* bounds)
{
    QvxDragInfo drag;
    drag.character = character;
    drag.lockCenter = lockCenter;
    if (bounds)
    {
        drag.constrain = true;
        drag.left = bounds[0];
        drag.top = bounds[1];
        drag.right = bounds[2];
        drag.bottom = bounds[3];
    }
    m_drag = drag;
}

void QvxMovieRoot::InitCharacterMemberTable(VASRuntime* runtime)
{
    QvxScriptCharacter::InitBuiltinMemberTable(runtime);
}

QvxLogState* QvxMovieRoot::GetCachedLog()
{
    if (!(m_flags & kFlagInAdvance) || !m_cachedLog)
    {
        QvxLogState* log = m_store ? m_store->Fetch<QvxLogState>(kQvxStateLog) : nullptr;
        // The store holds the state; the root keeps no reference of its own.
        if (log)
            log->Release();
        m_cachedLog = log;
    }
    return m_cachedLog;
}

QvxLogState* QvxMovieRoot::GetScriptLog()
{
    QvxLogState* log = GetCachedLog();
    if (!log || !m_logGate)
        return log;
    m_logGate->SetTarget(log);
    return m_logGate;
}

QvxRendererState* QvxMovieRoot::GetRendererState()
{
    QvxRendererState* state = m_store ? m_store->Fetch<QvxRendererState>(kQvxStateRenderer) : nullptr;
    if (state)
        state->Release();
    return state;
}

VASAtom QvxMovieRoot::GenerateInstanceName()
{
    ++m_instanceCounter;
    char name[48];
    std::snprintf(name, sizeof(name), "instance%u", m_instanceCounter);
    return VASAtom(m_atoms->InternCStr(name));
}

namespace
{
// The chain from the top of the hierarchy down to the character.
uint32_t Chain(QvxCharacter* character, QvxCharacter** out, uint32_t max)
{
    uint32_t n = 0;
    for (QvxCharacter* c = character; c; c = c->GetParent())
        ++n;
    uint32_t i = n;
    for (QvxCharacter* c = character; c; c = c->GetParent())
    {
        --i;
        if (i < max)
            out[i] = c;
    }
    return n < max ? n : max;
}

// Whether `a` is drawn before `b`: at the first ancestors where their chains part, the
// one of lower depth; characters of different levels by their level numbers.
bool Precedes(QvxCharacter* a, QvxCharacter* b)
{
    constexpr uint32_t kMax = 256;
    QvxCharacter* chainA[kMax];
    QvxCharacter* chainB[kMax];
    const uint32_t na = Chain(a, chainA, kMax);
    const uint32_t nb = Chain(b, chainB, kMax);
    if (na == 0 || nb == 0)
        return false;
    if (chainA[0] != chainB[0])
    {
        QvxScriptCharacter* la = chainA[0]->AsScriptCharacter();
        QvxScriptCharacter* lb = chainB[0]->AsScriptCharacter();
        return la && lb && la->GetLevelNumber() < lb->GetLevelNumber();
    }
    for (uint32_t i = 1; i < na && i < nb; ++i)
        if (chainA[i] != chainB[i])
            return chainA[i]->GetDepth() < chainB[i]->GetDepth();
    // One is an ancestor of the other: the ancestor is drawn first.
    return na < nb;
}
}

bool QvxMovieRoot::AddTopMost(QvxCharacter* character)
{
    if (!character || !character->GetParent())
        return false;
    for (QvxCharacter* listed : m_topMost)
        if (listed == character)
            return false;
    uint32_t index = 0;
    while (index < m_topMost.Size() && !Precedes(character, m_topMost[index]))
        ++index;
    if (!m_topMost.Insert(index, character))
        return false;
    character->AddRef();
    return true;
}

void QvxMovieRoot::RemoveTopMost(QvxCharacter* character)
{
    for (uint32_t i = 0; i < m_topMost.Size(); ++i)
        if (m_topMost[i] == character)
        {
            m_topMost.RemoveAt(i);
            character->Release();
            return;
        }
}

bool QvxMovieRoot::AddToPrePass(QvxScriptCharacter* character)
{
    if (!character)
        return false;
    for (QvxScriptCharacter* listed : m_prePass)
        if (listed == character)
            return true;
    if (!m_prePass.PushBack(character))
        return false;
    // A character is drawn off-screen before its ancestors: an ancestor already listed
    // moves behind it.
    for (QvxCharacter* up = character->QvxCharacter::GetParent(); up; up = up->GetParent())
    {
        QvxScriptCharacter* ancestor = up->AsScriptCharacter();
        for (uint32_t i = 0; ancestor && i + 1 < m_prePass.Size(); ++i)
            if (m_prePass[i] == ancestor)
            {
                m_prePass.RemoveAt(i);
                m_prePass.PushBack(ancestor);
                break;
            }
    }
    return true;
}

void QvxMovieRoot::RemoveFromPrePass(QvxScriptCharacter* character)
{
    for (uint32_t i = 0; i < m_prePass.Size(); ++i)
        if (m_prePass[i] == character)
        {
            m_prePass.RemoveAt(i);
            return;
        }
}

bool QvxMovieRoot::SetControllerFocusGroup(uint32_t controller, uint32_t group)
{
    if (controller >= kMaxControllers || group >= kMaxControllers)
        return false;
    m_controllerFocusGroups[controller] = uint8_t(group);
    if (m_focusGroupCount < group + 1)
        m_focusGroupCount = group + 1;
    return true;
}

uint32_t QvxMovieRoot::GetControllersInFocusGroup(uint32_t group) const
{
    uint32_t mask = 0;
    for (uint32_t controller = 0; controller < kMaxControllers; ++controller)
        if (m_controllerFocusGroups[controller] == group)
            mask |= 1u << controller;
    return mask;
}

uint32_t QvxMovieRoot::GetControllerFocusGroup(uint32_t controller) const
{
    return controller < kMaxControllers ? m_controllerFocusGroups[controller] : 0;
}

bool QvxMovieRoot::CheckDisplayChanged(bool clear)
{
    const bool changed = (m_flags & kFlagDisplayChanged) != 0;
    if (clear)
        m_flags &= ~kFlagDisplayChanged;
    return changed;
}

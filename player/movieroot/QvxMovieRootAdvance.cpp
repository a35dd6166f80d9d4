// The movie's clock: Advance lets the host's time pass, ticks the interval timers, plays
// the frames the accumulated time allows and answers how long the host may wait.
//
// Timing is done in 32-bit floats, as hosts that compare frame counts with other players
// expect: 0.5 s at 10 frames per second leaves 0.09999999 s, not 0.1.

#include "player/movieroot/QvxMovieRoot.h"

#include <cmath>

#include "kernel/VCallTimer.h"
#include "fonts/QvxFontLib.h"
#include "fonts/QvxFontMap.h"
#include "fonts/QvxFontProvider.h"
#include "fonts/QvxFontResolver.h"
#include "fonts/QvxFontSources.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "player/QvxMovieDefEntry.h"
#include "platform/VPlatformClock.h"
#include "player/QvxScriptCharacter.h"
#include "player/sprite/QvxSprite.h"
#include "script/vm/objects/VASCycleCollector.h"

namespace
{
// What Advance answers while the movie is paused.
constexpr float kPausedWait = 0.05f;
// A timer pass reads the script clock before a call once this many calls or this much
// counted work (actions, native work) ran since its last reading: a cheap call costs
// little more than the reading itself, and the budget is still found spent within a few
// microseconds of cheap calls; a call that did more work is followed by a reading.
constexpr uint32_t kTimerCallsPerClockReading = 16;
constexpr uint32_t kTimerWorkPerClockReading = 1024;

// Microseconds of the wall clock, for the measured work of one Advance.
uint64_t NowMicroseconds()
{
    const uint64_t frequency = VPlatformClock::RawFrequency();
    const uint64_t ticks = VPlatformClock::RawTicks();
    if (frequency == 0)
        return 0;
    return uint64_t((long double)ticks * 1000000.0L / (long double)frequency);
}
} // namespace

void QvxMovieRoot::RefreshFontSources()
{
    if (!m_fontSources || !m_store)
        return;
    // The host may swap its font library, map, provider or translator between frames.
    static const uint32_t kIds[] = {kQvxStateFontLib, kQvxStateFontMap, kQvxStateFontProvider,
                                    kQvxStateFourthFontSource};
    QvxState* states[4] = {};
    m_store->FetchStates(states, kIds, 4);
    const uint32_t changed =
        m_fontSources->SetSources(static_cast<QvxFontLib*>(states[0]), static_cast<QvxFontMap*>(states[1]),
                                  static_cast<QvxFontProvider*>(states[2]), states[3]);
    for (QvxState* state : states)
        if (state)
            state->Release();
    if (changed == 0)
        return;
    // Fonts found before belong to the old sources; texts format again with the new ones.
    for (QvxMovieDefEntry* entry = m_movieDefEntries; entry; entry = entry->GetNext())
        if (QvxFontResolver* resolver = entry->GetFontResolver())
            resolver->DetachAllFonts();
    for (uint32_t i = 0; i < m_levels.Size(); ++i)
        m_levels[i].sprite->SetInheritedMode(1);
}

float QvxMovieRoot::Advance(float deltaSeconds, uint32_t frameCatchUp)
{
    VCallTimer timer(m_advanceStats, VCallStats::kNativeKind, kCallMovieAdvance);
    if (m_flags & kFlagPaused)
        return kPausedWait;
    if (m_levels.Size() == 0)
    {
        if (!m_level0Definition)
            return 0.0f;
        float rate = m_level0Definition->FramesPerSecond();
        if (!(rate >= kMinFrameRate))
            rate = kMinFrameRate;
        return 1.0f / rate;
    }
    // Time the host cannot have meant (negative, NaN, infinite) counts as none: a NaN in
    // the accumulated time would stop playback for good.
    if (!(deltaSeconds > 0.0f) || std::isinf(deltaSeconds))
        deltaSeconds = 0.0f;

    m_flags |= kFlagAdvanced | kFlagInAdvance;
    RefreshCachedStates();

    RefreshFontSources();

    if (!m_level0 || m_level0->LoadedFrameCount() == 0)
    {
        m_flags &= ~kFlagInAdvance;
        return 0.0f;
    }

    // The scripts of this Advance draw on the budget of the frame: its clock runs until
    // the Advance ends.
    ContinueTimedScriptRun();
    RenewLoadBudget();

    // The first frame of a new level-0 movie, shown by this Advance without playing one,
    // ends a frame as a played one does: its scripts have a budget of their own.
    bool firstFrame = false;
    if (m_flags & kFlagLevelsChanged)
    {
        firstFrame = m_level0FirstFrameDue;
        m_level0FirstFrameDue = false;
        m_flags &= ~kFlagLevelsChanged;
        for (uint32_t i = m_levels.Size(); i-- > 0;)
            if (i < m_levels.Size())
                m_levels[i].sprite->QueueLoadEvent();
        RunFrameActions();
    }

    m_accumulatedTime += deltaSeconds;
    // The clock keeps the fraction of a millisecond: a host that advances by half a
    // millisecond still moves its timers.
    m_timerClockFraction += double(deltaSeconds) * 1000.0;
    const double wholeMilliseconds = std::floor(m_timerClockFraction);
    m_timerClock += uint64_t(wholeMilliseconds);
    m_timerClockFraction -= wholeMilliseconds;
    const uint64_t workStart = NowMicroseconds();

    float waitBound = m_frameTime;
    RunTimers(&waitBound);

    // Hook for video providers and the sound renderer: each lowers the wait bound to its
    // next service time.

    // Hook for input: queued mouse, keyboard and focus events are handled here, before the
    // frame, so their handlers see the display list the host last saw.
    ProcessInput();

    if (m_accumulatedTime >= m_frameTime)
    {
        ContinueTimedScriptRun();
        DoActions();
        const bool catchUp = frameCatchUp > 0;
        for (;;)
        {
            if (catchUp)
                m_accumulatedTime -= m_frameTime;
            else
                m_accumulatedTime = std::fmod(m_accumulatedTime, m_frameTime);
            const float framePos = m_accumulatedTime >= m_frameTime ? 0.0f : m_accumulatedTime / m_frameTime;
            PlayFrame(framePos);
            if (frameCatchUp-- > 0 && m_accumulatedTime >= m_frameTime)
                continue;
            break;
        }
        // A stream sound ahead of the timeline: one more frame now, until it caught up.
        if (TakeSoundCatchUpFrame())
            PlayFrame(0.0f);
        m_flags |= kFlagFramePlayed;
        m_actionQueue.EndFrame();
        if (m_collector)
            m_collector->AdvanceFrame(&m_collectorFrames, &m_collectorStamp);
    }
    else
    {
        AdvanceFrame(false, m_accumulatedTime / m_frameTime);
        m_accumulatedTime = std::fmod(m_accumulatedTime, m_frameTime);
        RunFrameActions();
        if (firstFrame)
            EndScriptFrame();
    }

    // Hook for keyboard focus: the cached tab-order lists of the focus groups are dropped
    // here, as the frame may have changed what can take the focus.
    ResetTabLists();

    PauseScriptClock();
    FlushScriptReports();
    m_flags &= ~kFlagInAdvance;
    const uint64_t workEnd = NowMicroseconds();
    const float elapsed = float(double(workEnd - workStart) / 1000000.0);
    float wait = waitBound - elapsed;
    if (!(wait > 0.0f))
        wait = 0.0f;
    const float untilFrame = m_frameTime - m_accumulatedTime;
    if (untilFrame < wait)
        wait = untilFrame;
    return wait;
}

void QvxMovieRoot::RunTimers(float* waitBound)
{
    // A timer's function may register or cancel timers: the array is read by index. The
    // pass visits the timers there when it began, once each, so that one setting another
    // cannot keep it going; it starts where the last one was cut off, so the timers left
    // when the budget ran out run first, in their order.
    const uint32_t count = m_timers.Size();
    const uint32_t first = m_timerCursor < count ? m_timerCursor : 0;
    m_timerCursor = 0;
    // The least time from the clock to an active timer's next call (as unsigned
    // distances: the wait is the least of them, in seconds).
    uint64_t soonest = UINT64_MAX;
    bool cut = AreScriptsHeldBack();
    if (cut)
        m_timerCursor = first;
    // Calls and work since the clock was last read (the first call reads it).
    uint32_t callsUnread = kTimerCallsPerClockReading;
    uint32_t workUnread = 0;
    for (uint32_t n = 0; n < count && m_timers.Size() >= count; ++n)
    {
        const uint32_t i = first + n < count ? first + n : first + n - count;
        TimerSlot slot = m_timers[i];
        if (!slot.IsActive())
            continue;
        if (!cut && slot.nextTime <= m_timerClock)
        {
            // Each call is a run of scripts of its own (a stop inside one does not reach
            // the next); the clock that decides whether the budget allows it is read
            // only as often as the work done since the last reading needs.
            if (callsUnread >= kTimerCallsPerClockReading || workUnread >= kTimerWorkPerClockReading ||
                !m_runOpen || m_runImplicit)
            {
                ContinueTimedScriptRun();
                callsUnread = 0;
                workUnread = 0;
            }
            else
            {
                BeginScriptRun();
            }
            if (AreScriptsHeldBack())
            {
                cut = true;
                m_timerCursor = i;
            }
            else
            {
                ++callsUnread;
                QvxIntervalTimer* timer = slot.Timer();
                timer->Invoke(this, this, m_frameTime);
                const uint32_t work = GetScriptActionCount();
                workUnread = work < kTimerWorkPerClockReading ? workUnread + work : kTimerWorkPerClockReading;
                // The call may have cleared every timer (the timer is then gone) or
                // cancelled this one; its next time is read once, here.
                if (i >= m_timers.Size() || m_timers[i].Timer() != timer)
                    continue;
                TimerSlot& after = m_timers[i];
                after.nextTime = timer->GetNextFireTime();
                const bool active = timer->IsActive();
                if (after.IsActive() && !active)
                    m_timersToSweep = true;
                after.SetActive(active);
                slot = after;
                if (AreScriptsHeldBack())
                {
                    cut = true;
                    m_timerCursor = i + 1 < count ? i + 1 : 0;
                }
            }
        }
        if (slot.IsActive() && slot.nextTime - m_timerClock < soonest)
            soonest = slot.nextTime - m_timerClock;
    }
    for (uint32_t i = count; i < m_timers.Size(); ++i)
        if (m_timers[i].IsActive() && m_timers[i].nextTime - m_timerClock < soonest)
            soonest = m_timers[i].nextTime - m_timerClock;
    // Timers held back by the spent budget can run only after the next frame.
    if (!AreScriptsHeldBack() && soonest != UINT64_MAX)
    {
        const float seconds = float(double(soonest) / 1000.0);
        if (seconds < *waitBound)
            *waitBound = seconds;
    }
    if (m_timersToSweep)
        SweepIntervalTimers();
}

void QvxMovieRoot::SweepIntervalTimers()
{
    // Timers that went inactive (cleared, or a timeout that fired) go in the same Advance
    // as their last call.
    m_timersToSweep = false;
    uint32_t kept = 0;
    const uint32_t cursor = m_timerCursor;
    for (uint32_t i = 0; i < m_timers.Size(); ++i)
    {
        const TimerSlot slot = m_timers[i];
        if (!slot.IsActive())
        {
            slot.Timer()->Destroy();
            if (i < cursor)
                --m_timerCursor;
            continue;
        }
        m_timers[kept++] = slot;
    }
    m_timers.Resize(kept);
    if (kept == 0)
        m_timers.Clear();
}

void QvxMovieRoot::RunFrameActions()
{
    ContinueTimedScriptRun();
    DoActions();
    ProcessUnloadQueue();
    AfterFrameWork();
}

void QvxMovieRoot::PlayFrame(float framePos)
{
    AdvanceFrame(true, framePos);
    RunFrameActions();
    EndScriptFrame();
}

void QvxMovieRoot::AfterFrameWork()
{
    // Finished loads are installed here, after the frame's actions ran.
    ProcessPendingEntries();
}

void QvxMovieRoot::AdvanceFrame(bool nextFrame, float framePos)
{
    VCallTimer timer(m_advanceStats, VCallStats::kNativeKind, kCallAdvanceFrame);
    if (m_flags & kFlagRebuildPlayList)
    {
        // While the rebuild flag stands, leaving the play list only clears a character's
        // membership; the list is then linked again in the order of the character list.
        for (QvxScriptCharacter* c = m_characterList; c; c = c->GetNextCharacter())
            c->RemoveFromPlayList();
        m_flags &= ~kFlagRebuildPlayList;
        m_playList = nullptr;
        for (QvxScriptCharacter* c = m_characterList; c; c = c->GetNextCharacter())
            if (!(c->GetFlags() & VASScriptTarget::kFlagUnloaded) && c->GetAdvanceNeed(false) == 1)
                c->AddToPlayList();
    }
    QvxScriptCharacter* character = m_playList;
    if (character)
        character->AddRef();
    while (character)
    {
        // The next member is held across the call: an advance may take characters off the
        // display list.
        QvxScriptCharacter* next = character->GetNextInPlayList();
        if (next)
        {
            next->AddRef();
            // Fetched while this one advances: the walk would wait on each otherwise. The
            // one after next whole (its link is read from `next`, fetched whole a step
            // earlier), and the handler records of `next`.
            if (const QvxScriptCharacter* after = next->GetNextInPlayList())
                after->PrefetchObject();
            next->PrefetchEventRecords();
        }
        if (!(character->GetFlags() & VASScriptTarget::kFlagUnloaded) &&
            (nextFrame || (character->GetScriptFlags() & kQvxScriptAdvanceEveryTick)))
            character->Advance(nextFrame, framePos);
        character->Release();
        if (next && !(next->GetScriptFlags() & kQvxScriptInPlayList))
        {
            // It left the play list meanwhile: the rest of the walk is lost with it.
            next->Release();
            next = nullptr;
        }
        character = next;
    }
}

#include "kernel/thread/VThread.h"

#include "kernel/thread/VAtomic.h"
#include "kernel/thread/VThreadRegistry.h"
#include "platform/VPlatformThread.h"

VThread::VThread(Function function, void* data, uint32_t stackSize, uint64_t affinityMask, int initialState)
    : VWaitable(true), m_function(function), m_data(data), m_stackSize(stackSize), m_affinityMask(affinityMask)
{
    if (initialState != 0)
        Start(initialState);
}

VThread::~VThread() = default;

uint32_t VThread::Run() { return m_function ? m_function(this, m_data) : 0; }

int VThread::PriorityLevel(int priority)
{
    static const int levels[] = {15, 2, 1, 0, -1, -2, -15};
    return priority >= 0 && priority < 7 ? levels[priority] : 0;
}

bool VThread::Start(int state)
{
    if (state == 0)
        return false;
    // The run's own reference: the object lives until the run has ended, whoever else
    // lets go of it.
    AddRef();
    if (!VThreadRegistry::Add(this))
    {
        Release();
        return false;
    }
    m_exitCode.store(0, std::memory_order_relaxed);
    m_runThreadId.store(0, std::memory_order_relaxed);
    m_flags.store(0, std::memory_order_release);
    if (!VPlatformThread::Start(ThreadMain, this, m_stackSize))
    {
        m_flags.store(0, std::memory_order_release);
        VThreadRegistry::Remove(this);
        Release();
        return false;
    }
    return true;
}

void VThread::ThreadMain(void* argument)
{
    auto* thread = static_cast<VThread*>(argument);
    thread->m_runThreadId.store(VPlatformThread::CurrentId(), std::memory_order_release);
    if (thread->m_affinityMask != kAnyProcessor)
        VPlatformThread::SetCurrentAffinity(thread->m_affinityMask);
    // Levels above normal need privileges; without them the thread keeps running at the
    // normal level.
    VPlatformThread::SetCurrentPriority(PriorityLevel(thread->m_priority));
    thread->FinishRun(thread->Run());
}

void VThread::FinishRun(uint32_t exitCode)
{
    m_exitCode.store(exitCode, std::memory_order_release);
    VAtomic::OrFlags(m_flags, kFlagFinished);
    // Waiters may drop their references as soon as they see the finished bit; the run's
    // reference keeps the object alive through the notification.
    NotifyStateListeners();
    VThreadRegistry::Retire(this);
}

void VThread::Exit(uint32_t exitCode)
{
    if (m_runThreadId.load(std::memory_order_acquire) != VPlatformThread::CurrentId() || IsFinished())
        return;
    OnExit();
    FinishRun(exitCode);
    VPlatformThread::ExitCurrent();
}

void VThread::SleepMilliseconds(uint32_t milliseconds) { VPlatformThread::Sleep(milliseconds); }

void VThread::SleepSeconds(uint32_t seconds)
{
    // In pieces: seconds x 1000 may not fit the millisecond argument.
    while (seconds != 0)
    {
        const uint32_t piece = seconds < 4000000u ? seconds : 4000000u;
        VPlatformThread::Sleep(piece * 1000u);
        seconds -= piece;
    }
}

uint64_t VThread::GetCurrentThreadId() { return VPlatformThread::CurrentId(); }

void VThread::FinishAllThreads() { VThreadRegistry::FinishAll(); }

#include "platform/VPlatformProcessFence.h"

#include <atomic>

#if defined(__linux__)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace
{
enum State : int
{
    kUnknown,
    kYes,
    kNo,
};
std::atomic<int> g_state{kUnknown};

#if defined(__linux__) && defined(SYS_membarrier)
long Membarrier(int command) { return syscall(SYS_membarrier, command, 0, 0); }

bool Register()
{
    // The expedited private command interrupts only the processors running this
    // process's threads: microseconds, where the global command waits for a grace
    // period of the whole system.
    const long supported = Membarrier(MEMBARRIER_CMD_QUERY);
    if (supported < 0 || !(supported & MEMBARRIER_CMD_PRIVATE_EXPEDITED) ||
        !(supported & MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED))
        return false;
    return Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
}
#else
bool Register() { return false; }
#endif
} // namespace

bool VPlatformProcessFence::Available()
{
    int state = g_state.load(std::memory_order_acquire);
    if (state == kUnknown)
    {
        // Registering twice is harmless, so two first callers may both do it.
        state = Register() ? kYes : kNo;
        g_state.store(state, std::memory_order_release);
    }
    return state == kYes;
}

void VPlatformProcessFence::Run()
{
#if defined(__linux__) && defined(SYS_membarrier)
    if (Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0)
        return;
#endif
    // Not reached after Available answered true; a full fence of this thread at least.
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

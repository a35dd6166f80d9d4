/*
 * Starts detached threads and lets a thread change its own processors, priority and lifetime.
 * Start passes the entry and its argument to ThreadMain in a small heap record: the new thread
 * frees it once it runs, and Start frees it when no thread was created. The priority functions
 * rely on Linux giving each thread its own niceness, addressed by the kernel thread id that
 * CurrentId returns.
 */
#include "platform/VPlatformThread.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace
{
struct StartRecord
{
    VPlatformThread::Entry entry;
    void* argument;
};
}

static void* ThreadMain(void* p)
{
    // Copied and freed before the entry runs, because an entry that ends through ExitCurrent never
    // comes back here.
    StartRecord record = *static_cast<StartRecord*>(p);
    free(p);
    record.entry(record.argument);
    return nullptr;
}

bool VPlatformThread::Start(Entry entry, void* argument, size_t stackSize)
{
    auto* record = static_cast<StartRecord*>(malloc(sizeof(StartRecord)));
    if (!record)
        return false;
    record->entry = entry;
    record->argument = argument;

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
    {
        free(record);
        return false;
    }
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize != 0)
    {
        const long page = sysconf(_SC_PAGESIZE);
        const size_t pageSize = page > 0 ? static_cast<size_t>(page) : 4096;
        const long least = sysconf(_SC_THREAD_STACK_MIN);
        size_t size = stackSize;
        if (least > 0 && size < static_cast<size_t>(least))
            size = static_cast<size_t>(least);
        // The minimum is applied first, so rounding up can only add to it. With 4096-byte pages,
        // 20000 becomes 5 pages, 20480 bytes.
        size = (size + pageSize - 1) / pageSize * pageSize;
        pthread_attr_setstacksize(&attr, size);
    }
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, ThreadMain, record);
    pthread_attr_destroy(&attr);
    if (rc != 0)
    {
        free(record);
        return false;
    }
    return true;
}

uint64_t VPlatformThread::CurrentId()
{
    // Kept per thread, so only the first call on a thread enters the kernel. 0 can mark "not asked
    // yet" since no thread has that id.
    static thread_local uint64_t id = 0;
    if (id == 0)
        id = static_cast<uint64_t>(syscall(SYS_gettid));
    return id;
}

bool VPlatformThread::SetCurrentAffinity(uint64_t mask)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The mask has 64 bits, so processors from 64 up cannot be chosen, and the shift stays in
    // range.
    for (int cpu = 0; cpu < 64 && cpu < CPU_SETSIZE; ++cpu)
    {
        if (mask & (1ull << cpu))
            CPU_SET(cpu, &set);
    }
    return pthread_setaffinity_np(pthread_self(), sizeof(set), &set) == 0;
}

// Each level is worth 5 steps of niceness, with the sign turned: level 1 gives -5 and level -2
// gives 10. Level -4 would give 20 and is cut to 19.
int VPlatformThread::NiceOffsetOfLevel(int level)
{
    if (level >= 15)
        return -20;
    if (level <= -15)
        return 19;
    int offset = -5 * level;
    return offset < -20 ? -20 : (offset > 19 ? 19 : offset);
}

int VPlatformThread::CurrentNice()
{
    // -1 is a valid niceness as well as the error result, so only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(CurrentId()));
    return errno == 0 ? nice : 0;
}

bool VPlatformThread::SetCurrentPriority(int level)
{
    errno = 0;
    // On Linux the process id is also the main thread's id, so the base is the main thread's
    // niceness.
    int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (errno != 0)
        base = 0;
    int nice = base + NiceOffsetOfLevel(level);
    // The sum can leave the range even when both parts are in it: base 15 with level -2 gives 25,
    // cut to 19.
    nice = nice < -20 ? -20 : (nice > 19 ? 19 : nice);
    if (nice == CurrentNice())
        return true;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(CurrentId()), nice) == 0;
}

void VPlatformThread::Sleep(uint32_t milliseconds)
{
    timespec rest;
    rest.tv_sec = static_cast<time_t>(milliseconds / 1000);
    // The nanoseconds must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
    rest.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // nanosleep writes the time left back into `rest`, so after a signal the sleep goes on instead
    // of starting over.
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR)
    {
    }
}

void VPlatformThread::ExitCurrent() { pthread_exit(nullptr); }

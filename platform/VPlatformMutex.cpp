/*
 * Builds a recursive pthread mutex inside the object's opaque storage, so the header needs no
 * system type. The thread that holds it may lock again, and must unlock once for each successful
 * Lock or TryLock before another thread gets in.
 */
#include "platform/VPlatformMutex.h"

#include <pthread.h>

static_assert(sizeof(pthread_mutex_t) <= 64, "pthread_mutex_t does not fit the opaque storage");

static pthread_mutex_t* AsMutex(void* p) { return static_cast<pthread_mutex_t*>(p); }

VPlatformRecursiveMutex::VPlatformRecursiveMutex()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(AsMutex(m_storage), &attr);
    pthread_mutexattr_destroy(&attr);
}

VPlatformRecursiveMutex::~VPlatformRecursiveMutex() { pthread_mutex_destroy(AsMutex(m_storage)); }

void VPlatformRecursiveMutex::Lock() { pthread_mutex_lock(AsMutex(m_storage)); }

bool VPlatformRecursiveMutex::TryLock() { return pthread_mutex_trylock(AsMutex(m_storage)) == 0; }

void VPlatformRecursiveMutex::Unlock() { pthread_mutex_unlock(AsMutex(m_storage)); }

/*
 * Replaces global operator new/delete, and outside sanitizer builds also malloc, calloc, realloc
 * and pthread_mutex_lock, so that allocations and blocking locks on a thread raise that thread's
 * thread_local counters while a guard is active there. AllocationGuard records the counters when
 * made and reports differences, so nested guards each see what happened inside them. Every
 * replaced delete hands memory back to std::free, matching the malloc and aligned_alloc the
 * replaced news draw from.
 */
#include "AllocationGuard.h"

#include <cstdlib>
#include <new>
#include <cerrno>
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 // Under the sanitizers malloc is left alone, so operator new counts for itself and no locks are
 // seen.
 #define LARIMO_HOOK_MALLOC 0 // the sanitizers own malloc; count operator new only
#else
 #define LARIMO_HOOK_MALLOC 1
#endif

namespace
{
// Per-thread: allocations and locks on other threads never reach this thread's counters.
thread_local bool guardActive = false;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t blockingLockCount = 0;
thread_local std::size_t largestAllocation = 0;

inline void countAllocation (std::size_t size) noexcept
{
    if (guardActive)
    {
        ++allocationCount;
        if (size > largestAllocation)
            largestAllocation = size;
    }
}

void* countedAllocate (std::size_t size)
{
   #if ! LARIMO_HOOK_MALLOC
    // When malloc is hooked, the std::malloc below already counts, so counting here too would
    // count each new twice.
    countAllocation (size);
   #endif

    // A zero-byte new must still return a distinct pointer, so it asks for one byte.
    if (size == 0)
        size = 1;

    if (void* p = std::malloc (size))
        return p;

    throw std::bad_alloc();
}

void* countedAllocateAligned (std::size_t size, std::align_val_t alignment)
{
    countAllocation (size);

    const auto align = static_cast<std::size_t> (alignment);
    // aligned_alloc takes a size that is a multiple of the alignment: 10 bytes at alignment 64
    // round to 64, and 0 rounds to 0, then becomes 64.
    std::size_t rounded = (size + align - 1) / align * align;
    if (rounded == 0)
        rounded = align;

    if (void* p = std::aligned_alloc (align, rounded))
        return p;

    throw std::bad_alloc();
}
} // namespace

#if LARIMO_HOOK_MALLOC
// C allocations (JUCE's HeapBlock, C libraries) count too.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);

void* malloc (std::size_t size) noexcept
{
    countAllocation (size);
    return __libc_malloc (size);
}

void* calloc (std::size_t n, std::size_t size) noexcept
{
    countAllocation (n * size);
    return __libc_calloc (n, size);
}

void* realloc (void* p, std::size_t size) noexcept
{
    // A realloc counts as one allocation of its new size, even when it shrinks.
    countAllocation (size);
    return __libc_realloc (p, size);
}

// Blocking mutex locks (std::mutex::lock, juce::CriticalSection::enter).
int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
{
    using LockFunction = int (*) (pthread_mutex_t*);
    // Looked up once, on the first call, as the next definition after this one.
    static const auto realLock = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

    if (guardActive)
        ++blockingLockCount;

    if (realLock != nullptr)
        return realLock (mutex);

    // Only while the lookup above is itself under way.
    int result;
    // Yields between try-locks, so the call still waits for the mutex instead of failing.
    while ((result = pthread_mutex_trylock (mutex)) == EBUSY)
        sched_yield();
    return result;
}
}
#endif

void* operator new (std::size_t size) { return countedAllocate (size); }
void* operator new[] (std::size_t size) { return countedAllocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // A failed allocation becomes nullptr here instead of an exception.
    try { return countedAllocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAllocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return countedAllocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAllocateAligned (size, a); }

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace larimotest
{
AllocationGuard::AllocationGuard() noexcept
    : startCount (allocationCount), startLockCount (blockingLockCount), startLargest (largestAllocation),
      wasActive (guardActive)
{
    guardActive = true;
    // Reset so largest() covers only this guard's span; the destructor puts back the earlier
    // maximum.
    largestAllocation = 0;
}

AllocationGuard::~AllocationGuard()
{
    guardActive = wasActive;
    // An enclosing guard then sees the larger of its own earlier maximum and this guard's.
    if (startLargest > largestAllocation)
        largestAllocation = startLargest;
}

std::size_t AllocationGuard::largest() const noexcept
{
    return largestAllocation;
}

std::size_t AllocationGuard::count() const noexcept
{
    // A difference of running totals, so an inner guard's allocations also count for every guard
    // around it.
    return allocationCount - startCount;
}

std::size_t AllocationGuard::lockCount() const noexcept
{
    return blockingLockCount - startLockCount;
}

bool AllocationGuard::locksAreCounted() noexcept
{
    return LARIMO_HOOK_MALLOC != 0;
}
} // namespace larimotest

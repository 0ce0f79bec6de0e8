#pragma once

#include <cstddef>

namespace larimotest
{
// Counts heap allocations (and, outside sanitizer builds, blocking mutex
// locks) made on the current thread while a guard is alive.
// The test binaries replace the global operator new/delete; every allocation
// made by the thread that owns an AllocationGuard, between its construction
// and its destruction, is counted. Use it to prove that an audio-thread
// operation never allocates:
//
//     AllocationGuard guard;
//     engine.process (...);
//     EXPECT_EQ (guard.count(), 0u);
class AllocationGuard
{
public:
    AllocationGuard() noexcept;
    ~AllocationGuard();

    AllocationGuard (const AllocationGuard&) = delete;
    AllocationGuard& operator= (const AllocationGuard&) = delete;

    // Allocations counted since this guard was made.
    std::size_t count() const noexcept;

    // The largest single allocation since this guard was made, in bytes
    // (in sanitizer builds only those made through operator new).
    std::size_t largest() const noexcept;

    // Blocking pthread mutex locks since this guard was made (try-locks are
    // not counted). Always 0 where locksAreCounted() is false.
    std::size_t lockCount() const noexcept;

    // Whether this build can see mutex locks (not under the sanitizers,
    // which own the threading functions).
    static bool locksAreCounted() noexcept;

private:
    std::size_t startCount;
    std::size_t startLockCount;
    std::size_t startLargest;
    bool wasActive;
};
} // namespace larimotest

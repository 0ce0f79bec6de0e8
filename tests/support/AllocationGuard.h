#pragma once

#include <cstddef>

namespace larimotest
{
// Counts heap allocations made on the current thread while a guard is alive.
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

private:
    std::size_t startCount;
    bool wasActive;
};
} // namespace larimotest

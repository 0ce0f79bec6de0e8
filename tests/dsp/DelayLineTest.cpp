/*
 * Checks DelayLine through its fields and calls: setDelay sizes the buffer to delay + 1 and
 * empties it, processSample returns the input from delay calls earlier, and clear zeroes the
 * contents but keeps the delay. Outputs are compared sample by sample with the shifted input, and
 * processing and clearing after setDelay must not allocate.
 */
#include "dsp/DelayLine.h"

#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using larimozx::DelayLine;

namespace
{
// Seeded uniform noise in [-1, 1), so each test sees the same samples on every run.
std::vector<float> noise (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> x (static_cast<std::size_t> (n));
    for (auto& v : x)
        v = dist (rng);
    return x;
}
} // namespace

TEST (DelayLine, DelayOfThreeAndClear)
{
    DelayLine line;
    line.setDelay (3);
    EXPECT_EQ (line.delay, 3);
    EXPECT_EQ (line.buffer.size(), 4u);

    const float in[] = { 1, 2, 3, 4, 5 };
    // Delay 3 uses 4 slots: input 1 comes back on the fourth call.
    const float want[] = { 0, 0, 0, 1, 2 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (line.processSample (in[i]), want[i]) << i;

    line.clear();
    EXPECT_EQ (line.delay, 3);
    EXPECT_EQ (line.buffer.size(), 4u);
    // After clear, writePos is 0 again and the output restarts with three zeros.
    EXPECT_EQ (line.writePos, 0);

    const float after[] = { 6, 7, 8, 9, 10 };
    const float wantAfter[] = { 0, 0, 0, 6, 7 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (line.processSample (after[i]), wantAfter[i]) << i;
}

TEST (DelayLine, ZeroOrNegativeDelayPassesTheInputThrough)
{
    DelayLine fresh;
    DelayLine zero;
    zero.setDelay (0);
    DelayLine negative;
    negative.setDelay (7);
    // A negative delay collapses to 0 with one slot, like a fresh line.
    negative.setDelay (-5);

    const auto x = noise (64, 1u);
    for (DelayLine* line : { &fresh, &zero, &negative })
    {
        EXPECT_EQ (line->delay, 0);
        ASSERT_EQ (line->buffer.size(), 1u);
        for (const float v : x)
            ASSERT_EQ (line->processSample (v), v);
        // With delay 0 the input is returned directly, so the slot keeps its zero.
        EXPECT_EQ (line->buffer[0], 0.0f); // untouched
        EXPECT_EQ (line->writePos, 0);
    }
}

TEST (DelayLine, OutputIsTheInputOfExactlyDelaySamplesEarlier)
{
    const auto x = noise (3000, 2u);
    for (const int d : { 1, 2, 7, 64, 1000, 2047 })
    {
        SCOPED_TRACE (d);
        DelayLine line;
        line.setDelay (d);
        for (std::size_t n = 0; n < x.size(); ++n)
        {
            const float want = n >= static_cast<std::size_t> (d) ? x[n - static_cast<std::size_t> (d)] : 0.0f;
            ASSERT_EQ (line.processSample (x[n]), want) << n;
            ASSERT_GE (line.writePos, 0);
            ASSERT_LT (line.writePos, static_cast<int> (line.buffer.size()));
        }
    }
}

TEST (DelayLine, SetDelayDiscardsTheOldContents)
{
    const auto x = noise (200, 3u);
    for (const int second : { 5, 50, 150 })
    {
        SCOPED_TRACE (second);
        DelayLine line;
        line.setDelay (50);
        for (const float v : x)
            line.processSample (v);

        // Both shrinking and growing discard the earlier noise: exactly `second` zeros come out
        // before the first 1.0.
        line.setDelay (second);
        EXPECT_EQ (line.buffer.size(), static_cast<std::size_t> (second) + 1);
        for (int n = 0; n < second; ++n)
            ASSERT_EQ (line.processSample (1.0f), 0.0f) << n;
        EXPECT_EQ (line.processSample (1.0f), 1.0f);
    }
}

TEST (DelayLine, ProcessAndClearDoNotAllocate)
{
    DelayLine line;
    line.setDelay (256);
    const auto x = noise (1000, 4u);

    // The guard is armed after setDelay, so only processSample and clear are counted; the nonzero
    // sum shows the loop produced output.
    larimotest::AllocationGuard guard;
    float sum = 0.0f;
    for (const float v : x)
        sum += line.processSample (v);
    line.clear();
    EXPECT_EQ (guard.count(), 0u);
    EXPECT_NE (sum, 0.0f);
}

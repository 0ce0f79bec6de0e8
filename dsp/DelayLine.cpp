/*
 * Sizes and zeroes the ring behind processSample; a negative delay becomes 0, which passes input
 * straight through.
 */
#include "dsp/DelayLine.h"

#include <algorithm>

namespace larimozx
{
void DelayLine::setDelay (int samples)
{
    const int d = std::max (0, samples);
    // With d + 1 slots, the slot read after each write holds the sample from d steps earlier.
    buffer.assign (static_cast<std::size_t> (d) + 1, 0.0f);
    delay = d;
    writePos = 0;
}

void DelayLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writePos = 0;
}
} // namespace larimozx

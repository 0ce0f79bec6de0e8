#pragma once

#include <vector>

namespace larimozx
{
/** A ring delay of floats: the output is the input of `delay` samples earlier
    (0.0 until the line has filled). setDelay allocates (message thread only);
    processSample and clear are real-time safe. */
class DelayLine
{
public:
    /** d = max (0, samples); the buffer becomes d + 1 zeros. Allocates. */
    void setDelay (int samples);

    /** Returns the input of `delay` samples earlier; with delay 0 returns x
        and touches nothing. */
    float processSample (float x) noexcept
    {
        if (delay == 0)
            return x;

        buffer[static_cast<std::size_t> (writePos)] = x;
        if (++writePos == static_cast<int> (buffer.size()))
            writePos = 0;
        return buffer[static_cast<std::size_t> (writePos)];
    }

    /** Zeroes the ring and rewinds it; the delay and the size are unchanged. */
    void clear() noexcept;

    std::vector<float> buffer = std::vector<float> (1, 0.0f);
    int delay = 0;
    int writePos = 0;
};
} // namespace larimozx

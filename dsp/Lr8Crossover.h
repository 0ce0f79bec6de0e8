#pragma once

#include "dsp/BiquadCascade.h"

namespace larimozx
{
/** The fixed 4 kHz eighth-order Linkwitz-Riley crossover: a low-pass and a
    high-pass cascade fed with the same input. Each band is 0.5 (-6.02 dB) at
    4 kHz and low + high is an all-pass.

    design() is cheap and allocation-free but meant for prepare (message
    thread); processing is through the cascades' processSample. */
class Lr8Crossover
{
public:
    /** Sets the eight sections for 4000 Hz at this sample rate and zeroes the
        states. At 8 kHz or below there is nothing above 4 kHz: the low band is
        the input and the high band silence. */
    void design (double sampleRate) noexcept;

    void reset() noexcept
    {
        lowPass.reset();
        highPass.reset();
    }

    BiquadCascade lowPass;
    BiquadCascade highPass;
};
} // namespace larimozx

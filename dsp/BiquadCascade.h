#pragma once

#include "dsp/Biquad.h"

#include <array>

namespace larimozx
{
/** Four biquad sections in series. Double precision inside each section,
    float between sections. Real-time safe. */
class BiquadCascade
{
public:
    float processSample (float x) noexcept
    {
        for (auto& s : sections)
            x = static_cast<float> (s.processSample (static_cast<double> (x)));
        return x;
    }

    /** Zeroes every section's state; the coefficients stay. */
    void reset() noexcept
    {
        for (auto& s : sections)
            s.z1 = s.z2 = 0.0;
    }

    std::array<Biquad, 4> sections {};
};
} // namespace larimozx

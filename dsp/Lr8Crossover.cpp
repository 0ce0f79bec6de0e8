#include "dsp/Lr8Crossover.h"

#include <cmath>

namespace larimozx
{
void Lr8Crossover::design (double sampleRate) noexcept
{
    // At 8 kHz or below, 4 kHz is at or above the Nyquist frequency and the
    // sections below would be unstable: there is no band above the split, so
    // the low band passes the input and the high band is silent.
    if (! (sampleRate > 8000.0))
    {
        lowPass = BiquadCascade {};
        highPass = BiquadCascade {};
        for (auto& section : highPass.sections)
            section.b0 = 0.0;
        return;
    }

    const double w = 25132.741228718343 / sampleRate; // 2 pi 4000 / fs
    const double c = std::cos (w);
    const double s = std::sin (w);

    // 2Q of the two sections of a fourth-order Butterworth: 1/cos(pi/8), 1/cos(3pi/8).
    const double alphas[2] = { s / 1.082392200292394, s / 2.6131259297527527 };

    for (int d = 0; d < 2; ++d)
    {
        const double alpha = alphas[d];
        const double a0 = alpha + 1.0;

        Biquad lp;
        lp.b0 = ((1.0 - c) * 0.5) / a0;
        lp.b1 = (1.0 - c) / a0;
        lp.b2 = lp.b0;

        Biquad hp;
        hp.b0 = ((1.0 + c) * 0.5) / a0;
        hp.b1 = -(1.0 + c) / a0;
        hp.b2 = hp.b0;

        lp.a1 = hp.a1 = (c * -2.0) / a0;
        lp.a2 = hp.a2 = (1.0 - alpha) / a0;

        // Q order Q1, Q2, Q1, Q2: two fourth-order Butterworths in series.
        lowPass.sections[static_cast<std::size_t> (d)] = lp;
        lowPass.sections[static_cast<std::size_t> (d + 2)] = lp;
        highPass.sections[static_cast<std::size_t> (d)] = hp;
        highPass.sections[static_cast<std::size_t> (d + 2)] = hp;
    }
}
} // namespace larimozx

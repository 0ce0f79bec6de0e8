#pragma once

namespace larimozx
{
/** One second-order section in transposed direct form II, coefficients
    normalised by a0, all in double precision. A fresh section is the identity. */
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    /** One sample through the section; the state keeps double precision. */
    double processSample (double x) noexcept
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};
} // namespace larimozx

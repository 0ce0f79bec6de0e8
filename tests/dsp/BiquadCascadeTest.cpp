/*
 * Tests the biquad cascade: a default-constructed cascade passes any float through bit for bit,
 * and reset zeroes each section's state while keeping its coefficients, without allocating, so a
 * reset cascade repeats its first impulse response exactly.
 */
#include "dsp/BiquadCascade.h"
#include "dsp/Lr8Crossover.h"

#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using larimozx::BiquadCascade;
using larimozx::Lr8Crossover;

namespace
{
// Floats over a wide range of magnitudes and both signs, subnormals included.
std::vector<float> wideRangeValues (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> mantissa (-1.0f, 1.0f);
    // Exponents down to -140 reach subnormals; the extremes and zero are appended below, so the
    // vector holds n + 3 values.
    std::uniform_int_distribution<int> exponent (-140, 120);
    std::vector<float> x (static_cast<std::size_t> (n));
    for (auto& v : x)
        v = std::ldexp (mantissa (rng), exponent (rng));
    x.push_back (std::numeric_limits<float>::max());
    x.push_back (-std::numeric_limits<float>::denorm_min());
    x.push_back (0.0f);
    return x;
}

std::vector<float> impulseResponse (BiquadCascade& cascade, int n)
{
    std::vector<float> h (static_cast<std::size_t> (n));
    for (int i = 0; i < n; ++i)
        h[static_cast<std::size_t> (i)] = cascade.processSample (i == 0 ? 1.0f : 0.0f);
    return h;
}
} // namespace

TEST (BiquadCascade, FreshCascadeIsTheIdentity)
{
    BiquadCascade cascade;
    for (const auto& s : cascade.sections)
    {
        EXPECT_EQ (s.b0, 1.0);
        EXPECT_EQ (s.b1, 0.0);
        EXPECT_EQ (s.b2, 0.0);
        EXPECT_EQ (s.a1, 0.0);
        EXPECT_EQ (s.a2, 0.0);
    }

    // ASSERT_EQ compares exactly: identity sections must not round even the largest float or a
    // subnormal.
    for (const float v : wideRangeValues (1000, 1u))
        ASSERT_EQ (cascade.processSample (v), v);
}

TEST (BiquadCascade, ResetClearsTheStatesAndKeepsTheCoefficients)
{
    Lr8Crossover xover;
    xover.design (48000.0);
    BiquadCascade cascade = xover.lowPass;
    const auto want = impulseResponse (cascade, 256);

    std::mt19937 rng (2u);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    // 500 random samples leave nonzero states, so an incomplete reset would change the impulse
    // response compared below.
    for (int i = 0; i < 500; ++i)
        cascade.processSample (dist (rng));

    larimotest::AllocationGuard guard;
    cascade.reset();
    EXPECT_EQ (guard.count(), 0u);

    for (std::size_t i = 0; i < cascade.sections.size(); ++i)
    {
        EXPECT_EQ (cascade.sections[i].z1, 0.0);
        EXPECT_EQ (cascade.sections[i].z2, 0.0);
        EXPECT_EQ (cascade.sections[i].b0, xover.lowPass.sections[i].b0);
        EXPECT_EQ (cascade.sections[i].a2, xover.lowPass.sections[i].a2);
    }
    // Exact equality: after reset the response depends only on the coefficients.
    EXPECT_EQ (impulseResponse (cascade, 256), want);
}

/*
 * Builds test signals as sample vectors: a seeded, speech-like mix of voiced syllables, pauses and
 * noise bursts, normalised to a chosen peak, and a plain sine. The same seed and arguments always
 * give the same samples.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace larimotest
{
// A seeded stand-in for recorded speech: syllables of a voiced, harmonic tone
// (120 to 180 Hz fundamental, falling harmonics, slow vibrato) with pauses,
// and sibilant bursts of 5 to 10 kHz band noise between some of them.
// Channel 1, when asked for, is channel 0 slightly delayed and scaled.
inline std::vector<std::vector<float>> makeSpeechLike (double sampleRate, int numSamples, int numChannels,
                                                       std::uint32_t seed = 1234, float level = 0.3f)
{
    constexpr double twoPi = 6.283185307179586;
    std::mt19937 rng (seed);
    std::normal_distribution<float> noise (0.0f, 1.0f);

    std::vector<float> mono (static_cast<std::size_t> (numSamples), 0.0f);

    // Segment lengths in samples: at 48 kHz a syllable is 10560, a pause 3840 and a burst 4320.
    const int syllable = static_cast<int> (sampleRate * 0.22);
    const int pause = static_cast<int> (sampleRate * 0.08);
    const int burst = static_cast<int> (sampleRate * 0.09);

    // Two biquad band-passes (RBJ, constant 0 dB peak) around 5.5 and 8 kHz.
    auto bandPass = [&] (double f0, double q)
    {
        // Coefficients are divided by a0 and stored as b0, b1, b2, a1, a2, with b1 zero for a
        // band-pass.
        const double w = twoPi * f0 / sampleRate, alpha = std::sin (w) / (2.0 * q), a0 = 1.0 + alpha;
        return std::vector<double> { alpha / a0, 0.0, -alpha / a0, -2.0 * std::cos (w) / a0, (1.0 - alpha) / a0 };
    };
    const auto bp1 = bandPass (5500.0, 1.5), bp2 = bandPass (8000.0, 1.5);
    double s1[2] = {}, s2[2] = {};
    // Transposed direct form II; s holds the two state values of one filter and carries over
    // between bursts.
    auto runBp = [] (const std::vector<double>& c, double* s, double x)
    {
        const double y = c[0] * x + s[0];
        s[0] = c[1] * x - c[3] * y + s[1];
        s[1] = c[2] * x - c[4] * y;
        return y;
    };

    double phase = 0.0;
    int pos = 0;
    int index = 0;
    std::uniform_real_distribution<double> pitch (120.0, 180.0);
    while (pos < numSamples)
    {
        const double f0 = pitch (rng);
        for (int i = 0; i < syllable && pos < numSamples; ++i, ++pos)
        {
            const double t = static_cast<double> (i) / syllable;
            const double env = std::sin (3.141592653589793 * t);
            // A 1 % vibrato at 5 Hz, timed by the absolute position so it runs on across
            // syllables.
            const double f = f0 * (1.0 + 0.01 * std::sin (twoPi * 5.0 * pos / sampleRate));
            phase += twoPi * f / sampleRate;
            double v = 0.0;
            // Harmonics at 1/h amplitude, at most 20 and all below 3 kHz: at 150 Hz that is
            // harmonics 1 to 19.
            for (int h = 1; h <= 20 && h * f < 3000.0; ++h)
                v += std::sin (h * phase) / h;
            mono[static_cast<std::size_t> (pos)] = static_cast<float> (0.5 * env * v);
        }
        // Syllables alternate their follower: index 0 is followed by a pause, index 1 by a burst,
        // and so on.
        const bool sibilant = (index++ % 2) == 1;
        for (int i = 0; i < (sibilant ? burst : pause) && pos < numSamples; ++i, ++pos)
        {
            double v = 0.0;
            if (sibilant)
            {
                const double x = noise (rng);
                const double env = std::sin (3.141592653589793 * i / burst);
                v = env * (runBp (bp1, s1, x) + runBp (bp2, s2, x));
            }
            mono[static_cast<std::size_t> (pos)] = static_cast<float> (v);
        }
    }

    // The small floor keeps an all-silent or empty signal from dividing by zero.
    float peak = 1.0e-9f;
    for (float v : mono)
        peak = std::max (peak, std::abs (v));
    for (float& v : mono)
        v *= level / peak;

    std::vector<std::vector<float>> out (static_cast<std::size_t> (numChannels), mono);
    // Channel 1 becomes 0.8 times channel 0 delayed by 7 samples, its first 7 samples zero;
    // channels past 1 stay copies of mono.
    if (numChannels > 1)
        for (int i = numSamples - 1; i >= 0; --i)
            out[1][static_cast<std::size_t> (i)] = i >= 7 ? 0.8f * mono[static_cast<std::size_t> (i - 7)] : 0.0f;
    return out;
}

// Phase is computed from each index, not accumulated, so sample 0 is always 0.
inline std::vector<float> makeSine (double sampleRate, double frequency, float amplitude, int numSamples)
{
    std::vector<float> out (static_cast<std::size_t> (numSamples));
    for (int i = 0; i < numSamples; ++i)
        out[static_cast<std::size_t> (i)] =
            amplitude * static_cast<float> (std::sin (6.283185307179586 * frequency * i / sampleRate));
    return out;
}
} // namespace larimotest

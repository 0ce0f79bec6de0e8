#include "dsp/Compressor.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace larimozx
{
namespace
{
// One-pole smoothing factor for a time constant of `seconds` at `rate` per second.
float smoothingCoefficient (double rate, double seconds) noexcept
{
    return static_cast<float> (std::exp (-1.0 / std::max (1.0e-6, rate * seconds)));
}

// The 20 ms level window in samples: at least 1, and small enough that the
// re-summation period (exactSumWindows windows) fits an int. NaN, negative and
// tiny rates give 1.
int levelWindowFor (double rate) noexcept
{
    constexpr int largest = std::numeric_limits<int>::max() / Compressor::exactSumWindows;
    const double w = rate * 0.02;

    if (! (w >= 1.0))
        return 1;
    if (w >= static_cast<double> (largest))
        return largest;
    return static_cast<int> (w); // truncates toward zero
}

// One quantile-tracker step toward `level`; the step products are formed in
// single precision.
float trackQuantile (float tracker, float level, float q) noexcept
{
    if (level > tracker)
        return tracker + q * Compressor::trackerStepDb;
    return tracker - (1.0f - q) * Compressor::trackerStepDb;
}

// Level in dB of a window of `window` squared peaks summing to `sum`.
float levelDbFromSum (double sum, int window) noexcept
{
    const auto r = static_cast<float> (std::sqrt (std::max (0.0, sum) / static_cast<double> (window)));
    return 20.0f * std::log10 (r + 1.0e-9f);
}
} // namespace

void Compressor::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    rmsWindow = levelWindowFor (newSampleRate);
    levelRing.assign (static_cast<std::size_t> (rmsWindow), 0.0);

    attackCoeff = smoothingCoefficient (newSampleRate, 0.01);
    releaseCoeff = smoothingCoefficient (newSampleRate, 0.15);

    // Lines of channels beyond the prepared count keep their configuration.
    const int n = std::min (numChannels, 2);
    for (int c = 0; c < n; ++c)
        lookahead[static_cast<std::size_t> (c)].setDelay (rmsWindow / 2);

    reset();
}

void Compressor::reset() noexcept
{
    std::fill (levelRing.begin(), levelRing.end(), 0.0);
    levelSum = 0.0;
    writePos = 0;
    exactSumCounter = 0;
    trackerCounter = 0;

    lowDb = -36.0f;
    midDb = -24.0f;
    highDb = -16.0f;
    updateThresholdAndRatio();

    gainDb = 0.0f;

    for (auto& line : lookahead)
        line.clear();
}

void Compressor::updateThresholdAndRatio() noexcept
{
    // Clamped so that a NaN amount counts as 0.
    const float a = amount > 0.0f ? std::min (amount, 1.0f) : 0.0f;

    thresholdDb = midDb - std::max (0.0f, highDb - midDb) * (0.3f * a);

    const float r = std::clamp ((highDb - lowDb) / 5.0f + 2.0f, 2.0f, 4.0f);
    ratio = (r - 1.0f) * (0.5f + 0.5f * a) + 1.0f;
}

float Compressor::computeGainDb (float overDb, float slope) noexcept
{
    constexpr float halfKnee = 0.5f * kneeDb;

    if (2.0f * overDb < -kneeDb)
        return 0.0f;
    if (2.0f * std::abs (overDb) <= kneeDb)
        return (overDb + halfKnee) * (overDb + halfKnee) * slope / (2.0f * kneeDb);
    return overDb * slope;
}

float Compressor::getLevelDb() const noexcept
{
    return levelDbFromSum (levelSum, rmsWindow);
}

void Compressor::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    const int n = std::min (numChannels, 2);
    if (n < 1 || numSamples <= 0 || levelRing.empty())
        return;

    constexpr float lowQ = 0.1f;
    constexpr float midQ = 0.5f;
    constexpr float highQ = 0.9f;

    double* const ring = levelRing.data();
    const int window = rmsWindow;
    const int exactSumPeriod = exactSumWindows * window;
    float slope = 1.0f / ratio - 1.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        // Detector input: the largest magnitude across channels. Non-finite
        // samples are left out, so that one bad sample cannot poison the
        // running sum or the smoothed gain.
        float peak = 0.0f;
        for (int c = 0; c < n; ++c)
        {
            const float mag = std::abs (channels[c][i]);
            if (mag > peak && mag <= std::numeric_limits<float>::max())
                peak = mag;
        }

        const double p = static_cast<double> (peak) * static_cast<double> (peak);
        levelSum = (p - ring[writePos]) + levelSum;
        ring[writePos] = p;
        if (++writePos == window)
            writePos = 0;

        // The running sum collects rounding error; re-add the ring from
        // scratch every exactSumWindows windows.
        if (++exactSumCounter >= exactSumPeriod)
        {
            exactSumCounter = 0;
            double sum = 0.0;
            for (int k = 0; k < window; ++k)
                sum += ring[k];
            levelSum = sum;
        }

        const float levelDb = levelDbFromSum (levelSum, window);

        if (++trackerCounter >= trackerInterval)
        {
            trackerCounter = 0;
            if (levelDb > trackerGateDb)
            {
                lowDb = trackQuantile (lowDb, levelDb, lowQ);
                midDb = trackQuantile (midDb, levelDb, midQ);
                highDb = trackQuantile (highDb, levelDb, highQ);
            }
            updateThresholdAndRatio();
            slope = 1.0f / ratio - 1.0f;
        }

        const float target = enabled ? computeGainDb (levelDb - thresholdDb, slope) : 0.0f;
        const float coeff = target < gainDb ? attackCoeff : releaseCoeff;
        gainDb = (1.0f - coeff) * target + coeff * gainDb;

        const float lin = std::pow (10.0f, gainDb * 0.05f);
        for (int c = 0; c < n; ++c)
        {
            float& x = channels[c][i];
            x = lookahead[static_cast<std::size_t> (c)].processSample (x) * lin;
        }
    }
}
} // namespace larimozx

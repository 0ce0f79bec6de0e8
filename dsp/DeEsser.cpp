#include "dsp/DeEsser.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace larimozx
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// One-pole factor for a time constant of `seconds` at `rate` steps per second.
float onePoleCoeff (double rate, double seconds)
{
    return static_cast<float> (std::exp (-1.0 / std::max (1e-6, rate * seconds)));
}

// A bin index from a double, kept inside the int range (and off NaN) so that a
// nonsensical sample rate cannot make the conversion undefined.
int toBinIndex (double x)
{
    constexpr double limit = static_cast<double> (INT_MAX / 2);
    if (! (x > -limit))
        return -INT_MAX / 2;
    if (! (x < limit))
        return INT_MAX / 2;
    return static_cast<int> (x);
}

// Clamp written so that a NaN value comes out as `hi`.
inline float clampTo (float x, float lo, float hi) noexcept
{
    return std::max (lo, std::min (hi, x));
}

// Quantile target in 0.50 .. 0.99 for a base percentage, shifted by the sensitivity.
inline float quantileTarget (float basePercent, float shift) noexcept
{
    return clampTo (basePercent + shift, 50.0f, 99.0f) / 100.0f;
}

// Moves a quantile-tracking threshold one step toward quantile q of x.
inline void trackQuantile (float& threshold, float x, float q, float step) noexcept
{
    if (x > threshold)
        threshold += q * step;
    else
        threshold -= (1.0f - q) * step;
}
} // namespace

void DeEsser::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;

    int size = 2048;
    double limit = 64000.0;
    while (sampleRate > limit && size < 16384)
    {
        size *= 2;
        limit *= 2.0;
    }
    fftSize = size;
    hopSize = fftSize / 8;

    fft = ComplexFft (fftSize);

    const auto n = static_cast<std::size_t> (fftSize);
    const auto numBins = n / 2 + 1;

    window.resize (n);
    for (std::size_t i = 0; i < n; ++i)
        window[i] = static_cast<float> (0.5 - 0.5 * std::cos (twoPi * static_cast<double> (i) / static_cast<double> (fftSize)));

    analysisRing.assign (n, 0.0f);
    frame.assign (n, 0.0f);
    fftBuffer.assign (n, std::complex<float> (0.0f, 0.0f));

    binFrequencies.resize (numBins);
    for (std::size_t k = 0; k < numBins; ++k)
        binFrequencies[k] = static_cast<float> (static_cast<double> (k) * sampleRate / static_cast<double> (fftSize));

    bandLowBin = toBinIndex (std::ceil (static_cast<double> (fftSize) * 4000.0 / sampleRate));
    bandHighBin = std::min (toBinIndex (std::floor (static_cast<double> (fftSize) * 12000.0 / sampleRate)), fftSize / 2);
    prevBandMagnitudes.assign (static_cast<std::size_t> (std::max (1, bandHighBin - bandLowBin + 1)), 0.0f);

    const double frameRate = sampleRate / static_cast<double> (hopSize);
    attackCoeff = onePoleCoeff (frameRate, 0.002);
    releaseCoeff = onePoleCoeff (frameRate, 0.06);
    fluxPeakDecay = onePoleCoeff (frameRate, 10.0);

    // Channels beyond the prepared count keep their previous split and delay.
    const int prepared = std::min (numChannels, 2);
    for (int c = 0; c < prepared; ++c)
    {
        crossover[static_cast<std::size_t> (c)].design (sampleRate);
        inputDelay[static_cast<std::size_t> (c)].setDelay (hopSize + fftSize / 2);
    }

    reset();
}

void DeEsser::reset() noexcept
{
    std::fill (analysisRing.begin(), analysisRing.end(), 0.0f);
    std::fill (prevBandMagnitudes.begin(), prevBandMagnitudes.end(), 0.0f);
    writePos = 0;
    hopCounter = 0;

    // The middle of each threshold's decision range.
    ratioThreshold = 0.525f;
    centroidThreshold = 6750.0f;
    zcrThreshold = 0.26f;
    fluxThreshold = 0.45f;

    fluxPeak = 0.0f;
    detection = 0.0f;
    currentAmount = 0.0f;
    amountStep = 0.0f;
    gainDb = 0.0f;

    for (auto& x : crossover)
        x.reset();
    for (auto& d : inputDelay)
        d.clear();
}

void DeEsser::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    const int n = std::min (numChannels, 2);
    if (n < 1)
        return;

    const float depth = 1.0f - std::pow (10.0f, -std::max (0.0f, reductionDb) * 0.05f);

    // A stage that was never prepared has no history to work with: it only
    // reports its gain.
    if (static_cast<int> (analysisRing.size()) == fftSize && hopSize > 0)
    {
        const float invN = 1.0f / static_cast<float> (n);
        float* const ring = analysisRing.data();

        // Work in runs that end at the next frame boundary; within a run every
        // sample gets the same ramp value as in a plain sample-by-sample loop, so
        // the result does not depend on how the caller splits its blocks.
        int start = 0;
        while (start < numSamples)
        {
            const int len = std::min (numSamples - start, hopSize - hopCounter);

            // Mono mix of the inputs, before they are overwritten.
            const float* in0 = channels[0] + start;
            const float* in1 = n > 1 ? channels[1] + start : nullptr;
            int w = writePos;
            for (int i = 0; i < len; ++i)
            {
                float s = in0[i];
                if (in1 != nullptr)
                    s += in1[i];
                ring[w] = s * invN;
                if (++w == fftSize)
                    w = 0;
            }
            writePos = w;

            // Delay, split, and the ramped gain on the high band. Stereo runs both
            // channels in one loop, so that their filter chains overlap.
            float amount = currentAmount;
            if (n == 2)
            {
                float* const io0 = channels[0] + start;
                float* const io1 = channels[1] + start;
                for (int i = 0; i < len; ++i)
                {
                    amount += amountStep;
                    const float highGain = 1.0f - depth * clampTo (amount, 0.0f, 1.0f);
                    const float x0 = inputDelay[0].processSample (io0[i]);
                    const float x1 = inputDelay[1].processSample (io1[i]);
                    const float lo0 = crossover[0].lowPass.processSample (x0);
                    const float lo1 = crossover[1].lowPass.processSample (x1);
                    const float hi0 = crossover[0].highPass.processSample (x0);
                    const float hi1 = crossover[1].highPass.processSample (x1);
                    io0[i] = hi0 * highGain + lo0;
                    io1[i] = hi1 * highGain + lo1;
                }
            }
            else
            {
                float* const io = channels[0] + start;
                for (int i = 0; i < len; ++i)
                {
                    amount += amountStep;
                    const float highGain = 1.0f - depth * clampTo (amount, 0.0f, 1.0f);
                    const float x = inputDelay[0].processSample (io[i]);
                    const float lo = crossover[0].lowPass.processSample (x);
                    const float hi = crossover[0].highPass.processSample (x);
                    io[i] = hi * highGain + lo;
                }
            }
            currentAmount = amount;

            start += len;
            hopCounter += len;
            if (hopCounter >= hopSize)
            {
                hopCounter = 0;
                analyseFrame();
            }
        }
    }

    gainDb = 20.0f * std::log10 (1.0f - depth * clampTo (currentAmount, 0.0f, 1.0f) + 1e-9f);
}

void DeEsser::analyseFrame() noexcept
{
    const int N = fftSize;
    if (N < 2 || static_cast<int> (frame.size()) != N || static_cast<int> (fftBuffer.size()) != N)
        return;

    // 1. The frame in time order: the oldest sample sits at writePos.
    const auto split = static_cast<std::ptrdiff_t> (writePos);
    std::copy (analysisRing.begin() + split, analysisRing.end(), frame.begin());
    std::copy (analysisRing.begin(), analysisRing.begin() + split, frame.end() - split);

    // 2.-4. Level and zero-crossing rate. Values from -1e-10 upward count as
    // non-negative, so that silence and denormal dust never cross.
    const float* const f = frame.data();
    double sumSq = 0.0;
    int crossings = 0;
    bool prevNegative = f[0] < -1e-10f;
    sumSq += static_cast<double> (f[0]) * static_cast<double> (f[0]);
    for (int i = 1; i < N; ++i)
    {
        const double x = static_cast<double> (f[i]);
        sumSq += x * x;
        const bool negative = f[i] < -1e-10f;
        crossings += negative != prevNegative ? 1 : 0;
        prevNegative = negative;
    }

    const auto rms = static_cast<float> (std::sqrt (sumSq / static_cast<double> (N)));
    const float levelDb = 20.0f * std::log10 (rms + 1e-10f);
    const float zcr = static_cast<float> (crossings) / static_cast<float> (N);

    // 5. Windowed transform.
    const float* const win = window.data();
    auto* const buf = fftBuffer.data();
    for (int i = 0; i < N; ++i)
        buf[i] = std::complex<float> (f[i] * win[i], 0.0f);
    fft.forward (buf);

    // 6. One pass over bins 0 .. N/2, in three runs: below, inside and above the band.
    const int lo = bandLowBin;
    const int hi = bandHighBin;
    const int numBins = N / 2 + 1;
    const int bandBegin = std::clamp (lo, 0, numBins);
    const int bandEnd = std::clamp (hi + 1, bandBegin, numBins);

    const float* const spectrum = reinterpret_cast<const float*> (buf);
    const float* const freq = binFrequencies.data();
    double total = 1e-10;
    double sumFA = 0.0;
    double sumA = 0.0;
    double bandEnergy = 0.0;
    double fluxSum = 0.0;

    const auto magnitude = [spectrum] (int k) noexcept
    {
        const float re = spectrum[2 * k];
        const float im = spectrum[2 * k + 1];
        return std::sqrt (re * re + im * im);
    };

    for (int k = 0; k < bandBegin; ++k)
    {
        const auto a = static_cast<double> (magnitude (k));
        total += a * a;
        sumFA += static_cast<double> (freq[k]) * a;
        sumA += a;
    }

    float* const prev = prevBandMagnitudes.data();
    for (int k = bandBegin, j = 0; k < bandEnd; ++k, ++j)
    {
        const float af = magnitude (k);
        const auto a = static_cast<double> (af);
        total += a * a;
        sumFA += static_cast<double> (freq[k]) * a;
        sumA += a;
        bandEnergy += a * a;
        const auto rise = static_cast<double> (std::max (0.0f, af - prev[j]));
        prev[j] = af;
        fluxSum += rise * rise;
    }

    for (int k = bandEnd; k < numBins; ++k)
    {
        const auto a = static_cast<double> (magnitude (k));
        total += a * a;
        sumFA += static_cast<double> (freq[k]) * a;
        sumA += a;
    }

    // 7. Features.
    const auto ratio = static_cast<float> (bandEnergy / total);
    const float centroid = sumA > 0.0 ? static_cast<float> (sumFA / sumA) : 0.0f;
    const auto flux = static_cast<float> (std::sqrt (fluxSum / static_cast<double> (std::max (1, hi - lo + 1))));
    fluxPeak = std::max (fluxPeak * fluxPeakDecay, flux);
    const float relFlux = flux / (fluxPeak + 1e-10f);

    // 8. Level gate; a frame at exactly -50 dB is in.
    const bool gateOpen = levelDb >= -50.0f;

    // 9.-10. Quantile tracking of the thresholds, only on gated frames.
    const float shift = (0.5f - sensitivity) * 24.0f;
    if (gateOpen)
    {
        trackQuantile (ratioThreshold, ratio, quantileTarget (90.0f, shift), 0.005f);
        trackQuantile (centroidThreshold, centroid, quantileTarget (85.0f, shift), 40.0f);
        trackQuantile (zcrThreshold, zcr, quantileTarget (85.0f, shift), 0.003f);
        trackQuantile (fluxThreshold, relFlux, quantileTarget (88.0f, shift), 0.005f);
    }

    // 11. Decision: a high band share plus at least one other sign of sibilance.
    const bool sibilant = gateOpen && enabled
                          && ratio > clampTo (ratioThreshold, 0.3f, 0.75f)
                          && (zcr > clampTo (zcrThreshold, 0.12f, 0.4f)
                              || relFlux > clampTo (fluxThreshold, 0.2f, 0.7f)
                              || centroid > clampTo (centroidThreshold, 4500.0f, 9000.0f));
    const float decision = sibilant ? 1.0f : 0.0f;

    // 12. Attack while rising, release otherwise.
    const float c = decision > detection ? attackCoeff : releaseCoeff;
    detection = (1.0f - c) * decision + c * detection;

    // 13. Ramp to the new detection over the next hop.
    amountStep = (detection - currentAmount) / static_cast<float> (hopSize);
}
} // namespace larimozx

#pragma once

#include "dsp/DelayLine.h"

#include <array>
#include <vector>

namespace larimozx
{
/** The chain's last stage: a downward compressor with look-ahead.

    The detector is the RMS of the per-sample channel peak over a 20 ms window.
    Threshold and ratio are not set by the user: three slowly adapting level
    trackers (the 10 %, 50 % and 90 % quantiles of the level) derive them, and
    `amount` (0..1) scales how hard the stage works. The gain computer has a
    6 dB soft knee; the gain is smoothed with a 10 ms attack and a 150 ms release
    and applied to the signal delayed by half the window, so the gain that a
    sample produces is applied to the sample in the middle of its window.

    The look-ahead delay is always in the signal path (also while the stage is
    off), so the stage's latency is `rmsWindow` / 2 samples at all times.

    Settings (`enabled`, `amount`) are plain fields written by the owner between
    process calls. `gainDb`, `thresholdDb` and `ratio` are read back by the owner
    after each call for the meters.
*/
class Compressor
{
public:
    Compressor() = default;

    /** Sizes the level ring and the look-ahead delays for this sample rate and
        the first min (numChannels, 2) channels, sets the smoothing coefficients,
        then resets. Allocates; message thread only, never concurrently with
        process. */
    void prepare (double newSampleRate, int numChannels);

    /** Compresses numSamples samples of the first min (numChannels, 2) channels
        in place; further channels are neither read nor written. Does nothing
        when there is no channel or no sample, or before the first prepare.
        Real-time safe. */
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    /** Clears the level history and the look-ahead delays, restarts the level
        trackers and the gain; keeps the sample rate, the window, the
        coefficients and the settings. Real-time safe (allocates nothing). */
    void reset() noexcept;

    /** Derives thresholdDb and ratio from the three trackers and amount
        (clamped to 0..1 here; the stored amount is left as it is).
        Real-time safe. */
    void updateThresholdAndRatio() noexcept;

    /** The static gain curve: the target gain in dB for a level `overDb` above
        the threshold, with a 6 dB soft knee centred on the threshold, for the
        slope 1/ratio - 1. Real-time safe. */
    static float computeGainDb (float overDb, float slope) noexcept;

    /** The detector level of the current window in dB (about -180 dB for a
        silent window). Real-time safe. */
    float getLevelDb() const noexcept;

    double sampleRate = 44100.0;
    int rmsWindow = 882;
    bool enabled = true;
    float amount = 0.7f;

    std::vector<double> levelRing;
    double levelSum = 0.0;
    int writePos = 0;
    int exactSumCounter = 0;

    float lowDb = 0.0f;
    float midDb = 0.0f;
    float highDb = 0.0f;
    int trackerCounter = 0;

    float thresholdDb = -24.0f;
    float ratio = 2.0f;

    float attackCoeff = 0.0f;
    float releaseCoeff = 0.0f;
    float gainDb = 0.0f;

    std::array<DelayLine, 2> lookahead;

    /** The running level sum is recomputed exactly after this many windows. */
    static constexpr int exactSumWindows = 200;
    /** Samples between two tracker (and threshold/ratio) updates. */
    static constexpr int trackerInterval = 32;
    /** Levels at or below this do not move the trackers. */
    static constexpr float trackerGateDb = -50.0f;
    /** Tracker step size in dB; a tracker of quantile q moves up by q times
        this and down by (1 - q) times this. */
    static constexpr float trackerStepDb = 0.005f;
    /** Soft-knee width in dB. */
    static constexpr float kneeDb = 6.0f;
};
} // namespace larimozx

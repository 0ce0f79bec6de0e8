#pragma once

#include "dsp/ComplexFft.h"

#include <array>
#include <atomic>
#include <complex>
#include <cstdint>
#include <mutex>
#include <vector>

namespace larimozx
{
/** The dynamic resonance equaliser: a short-time Fourier transform equaliser
    with one smoothed gain per frequency bin.

    Every hop (a quarter frame) it windows the last fftSize input samples of
    both channels into one complex transform (channel 0 real, channel 1
    imaginary), measures the magnitude of the mid in dB, smooths it over a
    1/6-octave and a 1-octave band, and cuts the bins between 150 Hz and 16 kHz
    where the fine curve stands more than 5 dB above the coarse one (by the
    excess times strength, at most 6 dB). A low-cut curve (a soft shelf of
    depth lowCutDb centred on 250 Hz plus 12 dB per octave below 100 Hz) is
    added to every bin. The gains move with 8 ms (deepening) and 80 ms
    (easing) time constants per frame; the frames are resynthesised by
    windowed overlap-add. The latency is exactly fftSize samples.

    After each frame the audio thread publishes the display snapshot (the fine
    spectrum, the applied gains and the low-cut curve) under snapshotMutex,
    which it only try-locks, and counts the frame in frameCounter. The editor
    polls frameCounter and copies the snapshot with getDisplaySnapshot.

    Threads: prepare, reset and getDisplaySnapshot belong to the message
    thread, process to the audio thread; prepare never overlaps process.
    The settings enabled, strength and lowCutDb are written on the audio
    thread between process calls and take effect at the next frame.
*/
class ResonanceEq
{
public:
    ResonanceEq() = default;
    ResonanceEq (const ResonanceEq&) = delete;
    ResonanceEq& operator= (const ResonanceEq&) = delete;

    /** Chooses the frame size for the rate, rebuilds every table and buffer
        (snapshot included, under a blocking lock) and ends with reset().
        Leaves enabled, strength, lowCutDb and frameCounter alone.
        Allocates; message thread only. */
    void prepare (double newSampleRate, int channelCount);

    /** Processes numSamples samples of the first min (channelCount, numChannels)
        channels in place, one frame of latency. Further channels are left
        untouched; no usable channel or no sample changes nothing.
        Real-time safe (the snapshot is only try-locked). */
    void process (float* const* channels, int channelCount, int numSamples) noexcept;

    /** Silences the rings, rewinds the frame clock, brings the low-cut curve
        up to date and puts the gains at rest (the low-cut curve while
        enabled, 0 dB otherwise). Leaves the snapshot and frameCounter alone.
        Message thread only (inside prepare, or the chain's reset). */
    void reset();

    /** Copies the snapshot's spectrum, gains and low-cut curve into the three
        vectors and returns whether a frame has been published since the last
        prepare. Locks snapshotMutex, waiting if need be; may allocate.
        Message thread only. */
    bool getDisplaySnapshot (std::vector<float>& spectrumOut,
                             std::vector<float>& gainOut,
                             std::vector<float>& lowCutOut) const;

    /** Fills lo and hi with the band of every bin i: bins lo[i] to hi[i] - 1,
        from i / a to i * a with a = 2^(1 / (2 fraction)), clamped to
        0 ... numBins and never empty. Allocates. */
    static void buildSmoothingBands (int numBins, float fraction,
                                     std::vector<std::int32_t>& lo,
                                     std::vector<std::int32_t>& hi);

    /** 20 log10 (magnitude) for a positive, finite, normal magnitude: the
        per-bin conversion of processFrame. Computed as 20 times log10
        rounded to float, so within two float roundings of
        20.0f * std::log10 (magnitude). Real-time safe. */
    static float magnitudeToDb (float magnitude) noexcept;

    /** 10^(db * 0.05f): the per-bin conversion of processFrame, within one
        float rounding of std::pow (10.0f, db * 0.05f). Real-time safe. */
    static float decibelsToGain (float db) noexcept;

    /** One frame, run by process every hopSize samples: analysis, gains,
        resynthesis, publication, count. Real-time safe. */
    void processFrame() noexcept;

    /** Recomputes lowCutCurveDb when lowCutDb differs from lastLowCutDb
        (run by processFrame and reset). Real-time safe. */
    void updateLowCutCurve() noexcept;

    double sampleRate = 44100.0;
    std::int32_t fftSize = 4096;
    std::int32_t hopSize = 1024;
    std::int32_t numBins = 2049;
    std::int32_t numChannels = 1;

    bool enabled = true;
    float strength = 0.7f;
    float lowCutDb = 3.0f;
    float lastLowCutDb = -1.0f;

    ComplexFft fft { 2 };
    std::vector<float> window;
    std::vector<float> binFrequencies;
    std::vector<float> magnitudeDb;
    std::vector<float> fineDb;
    std::vector<float> coarseDb;
    std::vector<float> prefixSum;
    std::vector<std::int32_t> fineLo;
    std::vector<std::int32_t> fineHi;
    std::vector<std::int32_t> coarseLo;
    std::vector<std::int32_t> coarseHi;
    std::vector<float> lowCutCurveDb;
    std::vector<float> gainDb;
    std::vector<std::complex<float>> fftBuffer;
    float attackCoeff = 0.0f;
    float releaseCoeff = 0.0f;
    float olaNorm = 1.0f;
    std::array<std::vector<float>, 2> inputRing;
    std::array<std::vector<float>, 2> outputRing;
    std::int32_t writePos = 0;
    std::int32_t hopCounter = 0;

    mutable std::mutex snapshotMutex;
    std::vector<float> snapshotSpectrumDb;
    std::vector<float> snapshotGainDb;
    std::vector<float> snapshotLowCutDb;
    bool snapshotValid = false;
    std::atomic<std::int32_t> frameCounter { 0 };
};
} // namespace larimozx

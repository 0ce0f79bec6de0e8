#pragma once

#include "dsp/ComplexFft.h"
#include "dsp/DelayLine.h"
#include "dsp/Lr8Crossover.h"

#include <array>
#include <complex>
#include <vector>

namespace larimozx
{
/** The de-esser: the first stage of the wet path.

    Each channel is split at 4 kHz by the eighth-order Linkwitz-Riley crossover
    and the high band is turned down by up to `reductionDb` while sibilance is
    detected. With no reduction the two bands add up to the crossover's all-pass.

    The detector analyses a Hann-windowed frame of the mono mix every `hopSize`
    samples. It gates on the frame level and asks for a high share of energy
    between 4 and 12 kHz together with a high zero-crossing rate, a high spectral
    centroid or a high relative spectral flux, each feature compared with an
    adaptive threshold that follows a quantile of its own history (the
    sensitivity moves the quantiles). The decision is smoothed with a 2 ms attack
    and a 60 ms release and reaches the audio as a per-sample linear ramp over
    the next hop. The split runs on the input delayed by hopSize + fftSize / 2,
    which is this stage's latency.

    Settings (`enabled`, `reductionDb`, `sensitivity`) are plain fields written
    between process calls; `gainDb` is read after each call.
*/
class DeEsser
{
public:
    DeEsser() = default;

    /** Sizes the stage for this sample rate (frame size, tables, band, smoothing
        coefficients), designs the split and the input delay of the first
        min (numChannels, 2) channels, then calls reset().
        Allocates; message thread only, never while process runs. */
    void prepare (double newSampleRate, int numChannels);

    /** Processes numSamples samples of the first min (numChannels, 2) channels in
        place and analyses a frame every hopSize samples; further channels are
        neither read nor written. With no channel nothing changes; with no sample
        only gainDb is recomputed. Real-time safe: no allocation, lock or
        system call. */
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    /** Analyses the last fftSize mono samples and sets the gain ramp for the
        next hop. Called by process. Real-time safe. */
    void analyseFrame() noexcept;

    /** Clears the signal history, the detector and the filter/delay states and
        restarts the thresholds; sizes, tables, coefficients and settings stay.
        Allocation-free; called from prepare and when the chain is reset. */
    void reset() noexcept;

    double sampleRate = 44100.0;
    int fftSize = 2048;
    int hopSize = 256;

    bool enabled = true;
    float reductionDb = 4.5f;
    float sensitivity = 0.5f;

    ComplexFft fft { 2 };
    std::vector<float> window;
    std::vector<float> analysisRing;
    std::vector<float> frame;
    std::vector<float> prevBandMagnitudes;
    std::vector<float> binFrequencies;
    std::vector<std::complex<float>> fftBuffer;

    int writePos = 0;
    int hopCounter = 0;
    int bandLowBin = 0;
    int bandHighBin = 0;

    float ratioThreshold = 0.0f;
    float centroidThreshold = 0.0f;
    float zcrThreshold = 0.0f;
    float fluxThreshold = 0.0f;
    float fluxPeak = 0.0f;
    float fluxPeakDecay = 1.0f;

    float detection = 0.0f;
    float attackCoeff = 0.0f;
    float releaseCoeff = 0.0f;
    float currentAmount = 0.0f;
    float amountStep = 0.0f;
    float gainDb = 0.0f;

    std::array<Lr8Crossover, 2> crossover {};
    std::array<DelayLine, 2> inputDelay {};
};
} // namespace larimozx

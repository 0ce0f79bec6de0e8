/*
 * Runs a block of one or two channels through the de-esser, the resonance EQ and the compressor in
 * series. A dry copy of the input goes through a crossover and a delay of the chain's latency, so
 * dry and wet line up in time. The two are then mixed, levelled by auto gain and crossfaded with
 * the dry copy for bypass, sample by sample. prepare sizes the stages and buffers and must come
 * before process. setSettings replaces non-finite values with their defaults. process splits long
 * calls and publishes meter readings through atomics.
 */
#include "dsp/ChannelStrip.h"

#include <algorithm>
#include <cmath>

namespace larimozx
{
namespace
{
// Gives exp(-1/N) for a one-pole smoother whose time constant is N samples; the floor keeps N from
// reaching zero. For example, 20 ms at 48 kHz is N = 960, which gives about 0.99896.
float onePole (double samplesPerTimeConstant)
{
    return static_cast<float> (std::exp (-1.0 / std::max (1.0e-6, samplesPerTimeConstant)));
}

// A non-finite setting would stay in the stages' and the mix's recursive
// state for good: it counts as the setting's default instead.
float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}
} // namespace

void ChannelStrip::prepare (double newSampleRate, int samplesPerBlock, int newNumChannels)
{
    // At least 1, so the splitting loop in process always advances; the dry buffers are sized to
    // this.
    maxBlockSize = std::max (1, samplesPerBlock);
    sampleRate = newSampleRate;
    // The dry-path arrays hold exactly two channels.
    numChannels = std::clamp (newNumChannels, 1, 2);

    deEsser.prepare (sampleRate, numChannels);
    resonanceEq.prepare (sampleRate, numChannels);
    compressor.prepare (sampleRate, numChannels);

    // The dry path is delayed by the chain's latency so that it meets the wet signal in step.
    const int latency = getLatencySamples();
    for (std::size_t c = 0; c < 2; ++c)
    {
        dryCrossover[c].design (sampleRate);
        dryDelay[c].setDelay (latency);
        dryBuffer[c].assign (static_cast<std::size_t> (maxBlockSize), 0.0f);
    }

    // Auto gain measures power over blocks of 5 ms, with at least 16 samples: 240 samples at 48
    // kHz. The slow average's 3 s time constant is counted in blocks, 48000 / 240 * 3 = 600.
    autoGainBlock = std::max (16, static_cast<int> (sampleRate * 0.005));
    autoGainSlowCoeff = onePole ((sampleRate / autoGainBlock) * 3.0);
    autoGainSmoothCoeff = onePole (sampleRate * 0.05);
    rampCoeff = onePole (sampleRate * 0.02);

    reset();
}

int ChannelStrip::getLatencySamples() const noexcept
{
    return compressor.rmsWindow / 2 + deEsser.fftSize / 2 + deEsser.hopSize + resonanceEq.fftSize;
}

void ChannelStrip::setSettings (const ChainSettings& newSettings) noexcept
{
    // Only non-finite fields fall back to these values; finite values outside the documented
    // ranges pass unchanged.
    static constexpr ChainSettings defaults {};
    settings = newSettings;
    settings.deessReductionDb = finiteOr (settings.deessReductionDb, defaults.deessReductionDb);
    settings.deessSensitivity = finiteOr (settings.deessSensitivity, defaults.deessSensitivity);
    settings.eqStrength = finiteOr (settings.eqStrength, defaults.eqStrength);
    settings.eqLowCutDb = finiteOr (settings.eqLowCutDb, defaults.eqLowCutDb);
    settings.compAmount = finiteOr (settings.compAmount, defaults.compAmount);
    settings.mix = finiteOr (settings.mix, defaults.mix);

    deEsser.enabled = settings.deessOn;
    deEsser.reductionDb = settings.deessReductionDb;
    deEsser.sensitivity = settings.deessSensitivity;

    resonanceEq.enabled = settings.eqOn;
    resonanceEq.strength = settings.eqStrength;
    resonanceEq.lowCutDb = settings.eqLowCutDb;

    compressor.enabled = settings.compOn;
    compressor.amount = settings.compAmount;
}

void ChannelStrip::process (float* const* channels, int numChannelsGiven, int numSamples) noexcept
{
    // Only channels both given and prepared are processed.
    const int n = std::min (numChannelsGiven, numChannels);
    if (n < 1)
        return;

    // Calls longer than the dry buffer are cut up: 1200 samples with maxBlockSize 512 run as 512,
    // 512 and 176.
    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        float* sub[2] = { nullptr, nullptr };
        for (int c = 0; c < n; ++c)
            sub[c] = channels[c] + start;

        processSubBlock (sub, n, std::min (maxBlockSize, numSamples - start));
    }

    constexpr auto relaxed = std::memory_order_relaxed;
    deEssGainDb.store (deEsser.gainDb, relaxed);
    compGainDb.store (compressor.gainDb, relaxed);
    // The 1e-9 keeps log10 finite when the gain is zero.
    autoGainDb.store (20.0f * std::log10 (autoGainLinear + 1.0e-9f), relaxed);
    compThresholdDb.store (compressor.thresholdDb, relaxed);
    compRatio.store (compressor.ratio, relaxed);
}

void ChannelStrip::processSubBlock (float* const* channels, int n, int len) noexcept
{
    // Dry path, before any stage runs. A non-finite input sample would stay in
    // every recursive filter and running sum of the chain for good: it enters
    // the engine as silence instead.
    for (int c = 0; c < n; ++c)
    {
        const auto ch = static_cast<std::size_t> (c);
        auto& crossover = dryCrossover[ch];
        auto& delay = dryDelay[ch];
        float* dry = dryBuffer[ch].data();
        float* x = channels[c];

        for (int j = 0; j < len; ++j)
        {
            if (! std::isfinite (x[j]))
                x[j] = 0.0f;

            // The dry copy is the sum of the crossover's two bands, then delayed.
            const float lo = crossover.lowPass.processSample (x[j]);
            const float hi = crossover.highPass.processSample (x[j]);
            dry[j] = delay.processSample (lo + hi);
        }
    }

    deEsser.process (channels, n, len);
    resonanceEq.process (channels, n, len);
    compressor.process (channels, n, len);

    // mix is the only setting clamped by the engine.
    const float mixTarget = std::clamp (settings.mix, 0.0f, 1.0f);
    const float bypassTarget = settings.bypass ? 1.0f : 0.0f;
    const float invN = 1.0f / static_cast<float> (n);
    // The auto gain stays within 10^±0.6 in amplitude, that is ±12 dB (about 0.251 to 3.98).
    const float maxGain = std::pow (10.0f, 0.6f);
    const float minGain = 1.0f / maxGain;
    const float r = rampCoeff;
    const float k = autoGainSmoothCoeff;
    const double s = static_cast<double> (autoGainSlowCoeff);

    float* const dry0 = dryBuffer[0].data();
    float* const dry1 = dryBuffer[1].data();

    for (int j = 0; j < len; ++j)
    {
        // Both move toward their targets with the 20 ms ramp coefficient, so switching bypass or
        // mix does not click.
        bypassRamp = (1.0f - r) * bypassTarget + r * bypassRamp;
        mixSmoothed = (1.0f - r) * mixTarget + r * mixSmoothed;

        float sumDry = 0.0f;
        float sumOut = 0.0f;
        for (int c = 0; c < n; ++c)
        {
            const float dry = (c == 0 ? dry0 : dry1)[j];
            const float m = (1.0f - mixSmoothed) * dry + mixSmoothed * channels[c][j];
            channels[c][j] = m;
            sumDry += dry;
            sumOut += m;
        }

        ++autoGainCount;
        // Power is taken from the mean of the channels, so out-of-phase content cancels in the
        // measurement.
        const double meanDrySample = static_cast<double> (sumDry * invN);
        const double meanOutSample = static_cast<double> (sumOut * invN);
        dryPowerAcc += meanDrySample * meanDrySample;
        outPowerAcc += meanOutSample * meanOutSample;

        if (autoGainCount >= autoGainBlock)
        {
            const double meanDry = dryPowerAcc / autoGainBlock;
            const double meanOut = outPowerAcc / autoGainBlock;
            autoGainCount = 0;
            dryPowerAcc = 0.0;
            outPowerAcc = 0.0;

            // The averages move only when the block's dry power is above -50 dB, so they hold
            // through pauses instead of following silence.
            if (10.0 * std::log10 (meanDry + 1.0e-12) > -50.0)
            {
                dryPowerAvg = s * dryPowerAvg + (1.0 - s) * meanDry;
                outPowerAvg = (1.0 - s) * meanOut + s * outPowerAvg;
            }
        }

        float target = 1.0f;
        // The gain matches output power to dry power: dry 0.01 against output 0.0025 gives sqrt(4)
        // = 2, about +6 dB.
        if (settings.autoGain && outPowerAvg > 1.0e-12 && dryPowerAvg > 1.0e-12)
            target = std::clamp (static_cast<float> (std::sqrt (dryPowerAvg / outPowerAvg)), minGain, maxGain);

        autoGainLinear = (1.0f - k) * target + k * autoGainLinear;

        for (int c = 0; c < n; ++c)
        {
            const float dry = (c == 0 ? dry0 : dry1)[j];
            // Auto gain scales only the wet share; at bypassRamp 1 the output is the delayed dry
            // signal unchanged.
            channels[c][j] = ((1.0f - bypassRamp) * channels[c][j]) * autoGainLinear + bypassRamp * dry;
        }
    }
}

void ChannelStrip::reset() noexcept
{
    deEsser.reset();
    resonanceEq.reset();
    compressor.reset();

    for (std::size_t c = 0; c < 2; ++c)
    {
        dryCrossover[c].reset();
        dryDelay[c].clear();
    }

    dryPowerAvg = outPowerAvg = dryPowerAcc = outPowerAcc = 0.0;
    autoGainCount = 0;

    // The smoothers start at the present settings, so no ramp runs after prepare or reset.
    mixSmoothed = settings.mix;
    autoGainLinear = 1.0f;
    bypassRamp = settings.bypass ? 1.0f : 0.0f;
}
} // namespace larimozx

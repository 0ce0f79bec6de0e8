#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace larimozx
{
/** The live analysis display: the resonance equaliser's spectrum as a filled
    curve over a logarithmic 20 Hz to 20 kHz axis, and its per-bin gain as a
    correction curve hanging below a baseline. update() reduces the per-bin
    data to one value per pixel column and smooths each column over
    successive updates; paint() only draws what update() stored.

    Message thread only. */
class SpectrumView : public juce::Component
{
public:
    SpectrumView();
    ~SpectrumView() override;

    /** Takes a new analysis frame: spectrumDb and gainDb hold one value per
        FFT bin k = 0 … fftSize / 2, bin k standing for k * sampleRate /
        fftSize Hz. Input it cannot use (zero width, no bins, vectors of
        unequal size, fftSize <= 0) is ignored without any change. Allocates
        only when the view's width has changed since the last update. */
    void update (const std::vector<float>& spectrumDb, const std::vector<float>& gainDb, double sampleRate,
                 int fftSize);

    /** Back to the empty-state picture; the smoothed columns are kept, so a
        later update at the same width continues from them. */
    void clear();

    void paint (juce::Graphics& g) override;

    /** Per pixel column: the smoothed level in dB (-90 … +6). */
    const std::vector<float>& getSmoothedDb() const noexcept { return smoothedDb; }
    /** Per pixel column: the smoothed equaliser gain in dB (a cut is negative). */
    const std::vector<float>& getSmoothedGain() const noexcept { return smoothedGain; }
    /** Per pixel column: the column's frequency in Hz. */
    const std::vector<float>& getColumnFrequencies() const noexcept { return columnFreq; }
    /** True after an update that clear() has not withdrawn. */
    bool hasSpectrum() const noexcept { return hasData; }

private:
    static float xForFrequency (float frequency, float width);
    static float yForDb (float db, float top, float plotHeight);

    std::vector<float> smoothedDb;
    std::vector<float> smoothedGain;
    std::vector<float> columnFreq;
    bool hasData = false;
    int cachedWidth = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumView)
};
} // namespace larimozx

/*
 * Turns per-bin analysis frames into one smoothed value per pixel column and draws them as a
 * spectrum curve and a correction curve. update() rebuilds the column frequency table and resets
 * the smoothing when the width changes, then maps each column onto the bins it covers. paint()
 * only reads the stored columns and shows the empty-state text until a frame of the current width
 * has arrived.
 */
#include "editor/SpectrumView.h"

#include "editor/Fonts.h"
#include "editor/Palette.h"

#include <cmath>
#include <iterator>

namespace larimozx
{
namespace
{
// The stored level range (floorDb … ceilingDb) and the deepest cut the correction curve can show.
constexpr float floorDb = -90.0f;
constexpr float ceilingDb = 6.0f;
constexpr float maxCutDb = 12.0f;

// v limited to lo … hi; NaN gives lo.
float limit (float v, float lo, float hi)
{
    // Both comparisons are false for NaN, so NaN falls through to lo.
    return v > hi ? hi : (v >= lo ? v : lo);
}

// The bin nearest to a fractional bin position (halves away from zero),
// limited to 0 … last. Safe for any float, NaN and infinities included.
int nearestBin (float position, int last)
{
    // The negated test also sends NaN to bin 0.
    if (! (position > 0.0f))
        return 0;
    if (position >= static_cast<float> (last))
        return last;
    return static_cast<int> (std::round (position));
}

struct GridLine
{
    float frequency;
    const char* label;
};

constexpr GridLine gridLines[] = {
    { 50.0f, "50" }, { 100.0f, "100" }, { 200.0f, "200" }, { 500.0f, "500" },
    { 1000.0f, "1k" }, { 2000.0f, "2k" }, { 5000.0f, "5k" }, { 10000.0f, "10k" },
};
} // namespace

SpectrumView::SpectrumView()
{
    setOpaque (false);
}

SpectrumView::~SpectrumView() = default;

float SpectrumView::xForFrequency (float frequency, float width)
{
    // Three decades from 20 Hz span the width: 20 Hz gives 0, 20 kHz gives width, and 1 kHz gives
    // about 0.566 of it.
    return std::log2 (frequency / 20.0f) / std::log2 (1000.0f) * width;
}

// -90 dB lands on the plot's bottom and -6 dB on its top; values above -6 dB come out above the
// top, and paint() clamps them there.
float SpectrumView::yForDb (float db, float top, float plotHeight)
{
    return top + (1.0f - (db + 90.0f) / 84.0f) * plotHeight;
}

void SpectrumView::update (const std::vector<float>& spectrumDb, const std::vector<float>& gainDb,
                           double sampleRate, int fftSize)
{
    const auto w = getWidth();
    const auto n = static_cast<int> (spectrumDb.size());

    if (w <= 0 || n == 0 || gainDb.size() != spectrumDb.size() || fftSize <= 0)
        return;

    const auto last = n - 1;

    // A change of width rebuilds the frequency table and restarts the smoothing from the floor and
    // from zero gain.
    if (w != cachedWidth)
    {
        cachedWidth = w;
        columnFreq.resize (static_cast<size_t> (w));
        for (int i = 0; i < w; ++i)
        {
            // A view one column wide shows 20 Hz only.
            const auto ratio = w > 1 ? static_cast<float> (i) / static_cast<float> (w - 1) : 0.0f;
            // Frequencies are log-spaced: at w = 800, column 0 is 20 Hz and column 799 is 20 kHz.
            columnFreq[static_cast<size_t> (i)] = std::pow (1000.0f, ratio) * 20.0f;
        }
        smoothedDb.assign (static_cast<size_t> (w), floorDb);
        smoothedGain.assign (static_cast<size_t> (w), 0.0f);
    }

    // Under the analysis Hann window a full-scale sine peaks at N / 4: the offset puts it at 0 dB.
    const auto offset = 20.0f * std::log10 (static_cast<float> (fftSize) * 0.25f);
    // For example, fftSize 2048 at 48000 Hz gives about 0.0427 bins per Hz, so the 20 Hz column
    // sits near bin 0.85.
    const auto binsPerHz = static_cast<float> (static_cast<double> (fftSize) / sampleRate);

    for (int i = 0; i < w; ++i)
    {
        const auto col = static_cast<size_t> (i);
        const auto f0 = columnFreq[col];
        // The last column has no right neighbour, so its span is taken as 1% above its own
        // frequency.
        const auto f1 = i + 1 < w ? columnFreq[col + 1] : f0 * 1.01f;
        const auto pos = f0 * binsPerHz;
        const auto b0 = nearestBin (pos, last);
        const auto b1 = nearestBin (f1 * binsPerHz, last);

        float level, gain;
        // Low columns are narrower than a bin, so both ends round to the same bin.
        if (b1 <= b0)
        {
            // At most one bin under the column: interpolate at its own frequency.
            const auto x = limit (pos, 0.0f, static_cast<float> (last));
            // Capping k at n - 2 keeps k + 1 in range; with a single bin, k, k1 and t are all 0.
            const auto k = std::min (static_cast<int> (x), std::max (n - 2, 0));
            const auto k1 = std::min (k + 1, last);
            const auto t = x - static_cast<float> (k);
            const auto kk = static_cast<size_t> (k);
            const auto kk1 = static_cast<size_t> (k1);
            level = spectrumDb[kk] + (spectrumDb[kk1] - spectrumDb[kk]) * t;
            gain = gainDb[kk] + (gainDb[kk1] - gainDb[kk]) * t;
        }
        else
        {
            // The peak level and the deepest cut of the column's bins.
            level = -1000.0f;
            gain = 0.0f;
            for (auto b = static_cast<size_t> (b0); b <= static_cast<size_t> (b1); ++b)
            {
                level = std::max (level, spectrumDb[b]);
                gain = std::min (gain, gainDb[b]);
            }
        }

        const auto v = limit (level - offset, floorDb, ceilingDb);
        auto& db = smoothedDb[col];
        // The smoothing rises fast and falls slowly. From -60 dB, a new value of -30 gives -45,
        // but a new value of -90 gives -69.
        db = v > db ? 0.5f * db + 0.5f * v : 0.85f * db + 0.15f * v;
        // The gain smoothing weights the new value 40%, whichever way it moves.
        smoothedGain[col] = 0.4f * gain + 0.6f * smoothedGain[col];
    }

    // A frame that is used withdraws an earlier clear().
    hasData = true;
    repaint();
}

void SpectrumView::clear()
{
    hasData = false;
    repaint();
}

void SpectrumView::paint (juce::Graphics& g)
{
    // These texts are built on the first paint and reused after that.
    static const juce::String titleText ("Spectrum + EQ correction");
    static const juce::String emptyText (juce::CharPointer_UTF8 ("Play audio \xe2\x80\x94 the spectrum appears here."));
    static const juce::String gridLabels[] = { gridLines[0].label, gridLines[1].label, gridLines[2].label,
                                               gridLines[3].label, gridLines[4].label, gridLines[5].label,
                                               gridLines[6].label, gridLines[7].label };

    const auto width = getWidth();
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (getHeight());

    g.setColour (Palette::panel);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 10.0f);
    g.setColour (Palette::outline);
    // The half-pixel inset puts the 1 px outline on whole pixels.
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 10.0f, 1.0f);

    g.setFont (axisFont());

    for (size_t i = 0; i < std::size (gridLines); ++i)
    {
        const auto x = xForFrequency (gridLines[i].frequency, w);
        g.setColour (Palette::control);
        // Each grid line is rounded to a whole pixel column.
        g.drawVerticalLine (juce::roundToInt (x), 1.0f, h - 1.0f);
        g.setColour (Palette::textDim);
        g.drawText (gridLabels[i], juce::Rectangle<float> (x + 4.0f, h - 16.0f, 40.0f, 12.0f),
                    juce::Justification::centredLeft, true);
    }

    g.drawText (titleText, juce::Rectangle<float> (10.0f, 6.0f, 200.0f, 12.0f), juce::Justification::centredLeft,
                true);

    // After a resize the stored columns no longer match the width, so the empty text shows until
    // the next update() rebuilds them.
    if (! hasData || smoothedDb.size() != static_cast<size_t> (width))
    {
        g.setFont (labelFont());
        g.drawText (emptyText, juce::Rectangle<float> (0.0f, 0.0f, w, h), juce::Justification::centred, true);
        return;
    }

    // Spectrum: one point per pixel column.
    const auto top = 0.12f * h;
    // The plot takes 12% to 68% of the height: at h = 200 it runs from y 24 to y 136.
    const auto plotHeight = 0.56f * h;
    const auto bottom = top + plotHeight;

    // The fill is the line closed along the plot's bottom; both are built in
    // one pass, each with its space reserved up front.
    juce::Path line, fill;
    // Space is reserved for one point per column; the fill's extra room is for its two closing
    // lines and the close.
    line.preallocateSpace (3 * width);
    fill.preallocateSpace (3 * width + 7);
    for (int i = 0; i < width; ++i)
    {
        // Clamping keeps levels between -6 and +6 dB on the top edge.
        const auto y = juce::jlimit (top, bottom, yForDb (smoothedDb[static_cast<size_t> (i)], top, plotHeight));
        if (i == 0)
        {
            line.startNewSubPath (0.0f, y);
            fill.startNewSubPath (0.0f, y);
        }
        else
        {
            line.lineTo (static_cast<float> (i), y);
            fill.lineTo (static_cast<float> (i), y);
        }
    }
    // The line is closed along the plot's bottom, so the fill covers everything under the curve.
    fill.lineTo (w, bottom);
    fill.lineTo (0.0f, bottom);
    fill.closeSubPath();

    g.setColour (Palette::control);
    g.fillPath (fill);
    g.setColour (Palette::textDim);
    g.strokePath (line, juce::PathStrokeType (1.0f));

    // Correction: a cut of c dB hangs c * scale pixels below the baseline.
    const auto base = 0.74f * h;
    // At h = 200 the baseline sits at y 148, and a 12 dB cut hangs 44 px below it, down to y 192.
    const auto scale = 0.22f * h / maxCutDb;

    g.setColour (Palette::outline);
    g.drawHorizontalLine (juce::roundToInt (base), 0.0f, w);

    juce::Path correction;
    correction.preallocateSpace (3 * width + 7);
    correction.startNewSubPath (0.0f, base);
    for (int j = 0; j < width; ++j)
    {
        // Boosts (positive gain) are drawn as no cut, and cuts deeper than 12 dB are clipped.
        const auto cut = limit (-smoothedGain[static_cast<size_t> (j)], 0.0f, maxCutDb);
        correction.lineTo (static_cast<float> (j), base + cut * scale);
    }
    correction.lineTo (w, base);
    correction.closeSubPath();

    // The same closed path is filled translucent and then stroked, so the outline includes the
    // baseline segments at both ends.
    g.setColour (Palette::highlight.withAlpha (static_cast<juce::uint8> (0x59)));
    g.fillPath (correction);
    g.setColour (Palette::highlight);
    g.strokePath (correction, juce::PathStrokeType (1.2f));
}
} // namespace larimozx

/*
 * Tests SpectrumView, which turns one FFT frame of per-bin levels and gains into one smoothed
 * level and one smoothed gain per pixel column. The columns are spaced logarithmically from 20 Hz
 * to 20 kHz, and the view paints them as a filled spectrum and a correction curve over a frequency
 * grid. update() reduces bins to columns, subtracts an offset that depends on N, clamps, and
 * blends with the previous values, rebuilding the columns only when the width changes. paint()
 * draws the data while it matches the current width and otherwise shows the empty invitation. The
 * tests read the exposed vectors, a recording renderer's draw calls and the rendered pixels.
 */
#include "editor/Fonts.h"
#include "editor/Palette.h"
#include "editor/SpectrumView.h"

#include "EditorTestKit.h"

#include <support/AllocationGuard.h>

#include <cmath>
#include <limits>
#include <random>

using namespace larimozx;
using namespace larimotest;

namespace
{
// Every frame here uses 44.1 kHz and 4096 points, so bin k lies at k * 44100 / 4096 Hz, about
// 10.77 Hz per bin, and numBins is 2049.
constexpr double sampleRate = 44100.0;
constexpr int fftSize = 4096;
constexpr int numBins = fftSize / 2 + 1;
constexpr float offset4096 = 60.205999f; // 20 log10 (4096 / 4)

// Geometry of an 824 x 214 view.
constexpr float plotTop = 25.68f, plotBottom = 145.52f, base = 158.36f, pixelsPerDb = 3.9233333f;

// The text shown while there is no spectrum; it is the last glyph run of an empty paint.
const juce::String emptyText = juce::CharPointer_UTF8 ("Play audio \xe2\x80\x94 the spectrum appears here.");

struct GridLine
{
    double frequency;
    int column;
    const char* label;
};

// The column is where each one-pixel grid line must be filled. Each label starts 4 pixels right of
// the unrounded position log2(f / 20) / log2(1000) * 824, e.g. 1 kHz gives about 466.7, next to
// column 467.
const GridLine grid[] = {
    { 50, 109, "50" },   { 100, 192, "100" }, { 200, 275, "200" }, { 500, 384, "500" },
    { 1000, 467, "1k" }, { 2000, 549, "2k" }, { 5000, 659, "5k" },  { 10000, 741, "10k" },
};

// Every bin at one level (relative to the 4096-point offset) and one gain.
struct Frame
{
    // Each bin holds offset4096 + relativeLevel, so after subtracting the offset the view sees
    // relativeLevel. The default -30 rises from -90 to -60 on a first update. bins can be below
    // numBins to test short frames.
    explicit Frame (float relativeLevel = -30.0f, float gain = 0.0f, int bins = numBins)
        : spectrum (static_cast<size_t> (bins), offset4096 + relativeLevel), gains (static_cast<size_t> (bins), gain)
    {
    }

    std::vector<float> spectrum, gains;
};

// The y of each point of a recorded path, in order.
std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
{
    // Only start and lineTo elements are collected, so each vertex of a polyline gives one point,
    // and closing or curve elements add none.
    std::vector<juce::Point<float>> points;
    for (juce::Path::Iterator it (path); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.push_back ({ it.x1, it.y1 });
    return points;
}

// keep owns the renderer, so the returned pointer stays valid after the local Graphics is gone.
// image belongs to the caller, so the drawn pixels can be read afterwards.
RecordingRenderer* recordPaint (SpectrumView& view, juce::Image& image, std::unique_ptr<RecordingRenderer>& keep)
{
    image = makeImage (view.getWidth(), view.getHeight());
    keep = std::make_unique<RecordingRenderer> (image);
    juce::Graphics g (*keep);
    view.paint (g);
    return keep.get();
}

// The empty view as it must look, drawn here from the expected geometry.
juce::Image expectedEmptyView()
{
    // Draws the empty view from plain expected values rather than through SpectrumView, so any
    // layout change in the view shows up as differing pixels.
    return draw (824, 214, [] (juce::Graphics& g)
    {
        g.setColour (Palette::panel);
        g.fillRoundedRectangle (0, 0, 824, 214, 10);
        g.setColour (Palette::outline);
        g.drawRoundedRectangle (0.5f, 0.5f, 823, 213, 10, 1);
        g.setFont (axisFont());
        for (const auto& line : grid)
        {
            const auto x = static_cast<float> (std::log2 (line.frequency / 20.0) / std::log2 (1000.0) * 824.0);
            g.setColour (Palette::control);
            g.fillRect (juce::Rectangle<float> (static_cast<float> (line.column), 1, 1, 212));
            g.setColour (Palette::textDim);
            g.drawText (line.label, juce::Rectangle<float> (x + 4, 198, 40, 12), juce::Justification::centredLeft, true);
        }
        g.drawText ("Spectrum + EQ correction", juce::Rectangle<float> (10, 6, 200, 12), juce::Justification::centredLeft,
                    true);
        g.setFont (labelFont());
        // The invitation is centred on the whole view and drawn last in the label font, matching
        // the tenth glyph run that the empty-view test expects.
        g.drawText (emptyText, juce::Rectangle<float> (0, 0, 824, 214), juce::Justification::centred, true);
    });
}

struct SpectrumViewTest : testing::Test
{
    // Each test starts from the 824 x 214 view that the geometry constants above describe.
    SpectrumViewTest() { view.setSize (824, 214); }

    // N is passed apart from the vectors, so a test can vary it while the frame keeps its own bin
    // count.
    void update (const Frame& f, int n = fftSize) { view.update (f.spectrum, f.gains, sampleRate, n); }

    SpectrumView view;
};
} // namespace

TEST_F (SpectrumViewTest, EmptyViewShowsGridLabelsTitleAndInvitation)
{
    // Before any update the view is not opaque and holds no spectrum.
    EXPECT_FALSE (view.isOpaque());
    EXPECT_FALSE (view.hasSpectrum());

    const auto image = render (view);
    EXPECT_EQ (countDifferences (image, expectedEmptyView(), image.getBounds(), 1), 0);
    saveSnapshot (image, "spectrum-view-empty");

    juce::Image recorded;
    std::unique_ptr<RecordingRenderer> keep;
    auto* r = recordPaint (view, recorded, keep);

    // One-pixel grid lines from y = 1 to 213 at the expected columns.
    const auto rects = r->of (DrawOp::rect);
    // Eight rectangles, one per grid line in the order of grid, and nothing else while there is no
    // data.
    ASSERT_EQ (rects.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ (rects[i].area, (juce::Rectangle<float> (static_cast<float> (grid[i].column), 1, 1, 212))) << i;
        EXPECT_EQ (rects[i].colour, Palette::control);
        // Each line is exactly one pixel wide: its column has the control colour and both
        // neighbours keep the panel colour.
        LARIMO_EXPECT_PIXEL (image, grid[i].column, 60, Palette::control);
        LARIMO_EXPECT_PIXEL (image, grid[i].column - 1, 60, Palette::panel);
        LARIMO_EXPECT_PIXEL (image, grid[i].column + 1, 60, Palette::panel);
    }

    // Eight labels and the title in the axis font, the invitation in the label font; no data.
    const auto glyphs = r->of (DrawOp::glyphs);
    // Nine axis-font runs (eight labels and the title) come first, then the invitation, with no
    // path operation at all.
    ASSERT_EQ (glyphs.size(), 10u);
    for (size_t i = 0; i < 9; ++i)
    {
        EXPECT_FLOAT_EQ (glyphs[i].font.getHeight(), 10.0f);
        EXPECT_EQ (glyphs[i].colour, Palette::textDim);
    }
    EXPECT_FLOAT_EQ (glyphs[9].font.getHeight(), 13.0f);
    EXPECT_FALSE (glyphs[9].font.isBold());
    EXPECT_TRUE (r->of (DrawOp::path).empty());
}

TEST_F (SpectrumViewTest, PlotBaselineAndCorrectionGeometry)
{
    // Levels 10 dB above the offset enter as +6; a few updates settle them on the plot's top.
    for (int i = 0; i < 40; ++i)
        update (Frame (10.0f, 0.0f));
    EXPECT_TRUE (view.hasSpectrum());
    // Each update rises halfway toward the clamped +6, so the 96 dB gap from -90 halves every
    // frame and 40 frames close it within float precision.
    EXPECT_FLOAT_EQ (view.getSmoothedDb().front(), 6.0f);

    juce::Image image;
    std::unique_ptr<RecordingRenderer> keep;
    auto* r = recordPaint (view, image, keep);

    // Spectrum: filled in the control colour, stroked 1 px in the dim text colour.
    const auto fills = r->of (DrawOp::path);
    const auto strokes = r->of (DrawOp::stroke);
    // Two paths of each kind: index 0 is the spectrum and index 1 the correction.
    ASSERT_EQ (fills.size(), 2u);
    ASSERT_EQ (strokes.size(), 2u);
    EXPECT_EQ (fills[0].colour, Palette::control);
    // At +6 the fill spans the whole 824 width and runs from plotTop down to plotBottom.
    EXPECT_NEAR (fills[0].area.getY(), plotTop, 1e-4);
    EXPECT_NEAR (fills[0].area.getBottom(), plotBottom, 1e-4);
    EXPECT_EQ (fills[0].area.getX(), 0.0f);
    EXPECT_EQ (fills[0].area.getRight(), 824.0f);
    EXPECT_EQ (strokes[0].colour, Palette::textDim);
    EXPECT_FLOAT_EQ (strokes[0].thickness, 1.0f);

    // The baseline: row 158 across the view, under the correction.
    const auto rects = r->of (DrawOp::rect);
    // The eight grid lines come first, so the baseline is the ninth rectangle.
    ASSERT_EQ (rects.size(), 9u);
    EXPECT_EQ (rects[8].area, (juce::Rectangle<float> (0, 158, 824, 1)));
    EXPECT_EQ (rects[8].colour, Palette::outline);

    // Correction: translucent highlight fill (alpha 0x59), full highlight stroke of 1.2.
    EXPECT_EQ (fills[1].colour, Palette::highlight.withAlpha (static_cast<juce::uint8> (0x59)));
    EXPECT_EQ (fills[1].colour.getARGB(), 0x59ec4899u);
    EXPECT_EQ (strokes[1].colour, Palette::highlight);
    EXPECT_FLOAT_EQ (strokes[1].thickness, 1.2f);

    // Pixels: above the plot the panel, inside it the fill, its bottom edge half covered.
    const int x = 300;
    LARIMO_EXPECT_PIXEL (image, x, 24, Palette::panel);
    LARIMO_EXPECT_PIXEL (image, x, 27, Palette::control);
    LARIMO_EXPECT_PIXEL (image, x, 144, Palette::control);
    LARIMO_EXPECT_PIXEL (image, x, 146, Palette::panel);
    // plotBottom is 145.52, so row 145 is covered for 0.52 of its height and its red channel lies
    // that far along from the panel grey toward the control grey.
    const auto edge = image.getPixelAt (x, 145);
    const auto coverage = static_cast<float> (edge.getRed() - Palette::panel.getRed())
                        / static_cast<float> (Palette::control.getRed() - Palette::panel.getRed());
    EXPECT_NEAR (coverage, 0.52f, 0.1f); // 14 steps between the two greys
}

TEST_F (SpectrumViewTest, LevelsAndCutsMapToTheirRows)
{
    struct Case
    {
        float level;  // relative to the offset; first update from -90 gives -45 + level / 2
        float gain;   // first update gives 0.4 * gain
        float y;      // spectrum point
        float cutY;   // correction point
    };
    // Case one: -45 + 6 / 2 = -42 dB is 48 dB above -90, drawn 48/84 of the way up the 119.84 px
    // from plotBottom to plotTop, and 0.4 * -7.5 = -3 lies 3 * pixelsPerDb below base. Case two:
    // -48 is halfway up, and 0.4 * -50 = -20 lands at base + 12 * pixelsPerDb = 205.44. Case
    // three: -90 stays on plotBottom, and 0.4 * 2.5 = +1 stays on base.
    const Case cases[] = {
        { 6.0f, -7.5f, plotTop + (1.0f - 48.0f / 84.0f) * 119.84f, base + 3.0f * pixelsPerDb },    // -42 dB, cut 3 dB
        { -6.0f, -50.0f, plotTop + 0.5f * 119.84f, 205.44f },                                         // -48 dB; -20 dB draws as 12
        { -90.0f, 2.5f, plotBottom, base },                                                           // -90 dB; +1 dB on the baseline
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        // A fresh view per case, so each one starts from -90 dB and 0 dB gain.
        SpectrumView fresh;
        fresh.setSize (824, 214);
        const Frame f (c.level, c.gain);
        fresh.update (f.spectrum, f.gains, sampleRate, fftSize);

        juce::Image image;
        std::unique_ptr<RecordingRenderer> keep;
        auto* r = recordPaint (fresh, image, keep);
        const auto strokes = r->of (DrawOp::stroke);
        ASSERT_EQ (strokes.size(), 2u);

        // One point per pixel column, at x = column.
        const auto line = pointsOf (strokes[0].shape);
        ASSERT_EQ (line.size(), 824u);
        const auto correction = pointsOf (strokes[1].shape);
        // The correction path opens and closes on the baseline, with one point before and one
        // after the 824 column points, so column i sits at index i + 1.
        ASSERT_EQ (correction.size(), 826u); // start, one per column, end
        EXPECT_NEAR (correction.front().y, base, 1e-3);
        EXPECT_NEAR (correction.back().x, 824.0f, 1e-3);
        EXPECT_NEAR (correction.back().y, base, 1e-3);

        // Every 37th column is sampled, and all share one expected row because every bin has the
        // same level and gain.
        for (int i = 0; i < 824; i += 37)
        {
            const auto column = static_cast<size_t> (i);
            EXPECT_EQ (line[column].x, static_cast<float> (i));
            EXPECT_NEAR (line[column].y, c.y, 1e-3) << i;
            // Columns that interpolate may show a positive gain: it stays on the baseline.
            EXPECT_EQ (correction[column + 1].x, static_cast<float> (i));
            EXPECT_NEAR (correction[column + 1].y, c.cutY, 1e-3) << i;
        }
    }
}

TEST_F (SpectrumViewTest, ColumnsReduceTheirBinsAt44100With4096)
{
    Frame f (-60.0f, 0.0f);

    // Column 0 (20 Hz, bin 1.8576) interpolates bins 1 and 2.
    f.spectrum[1] = offset4096 - 20.0f;
    // bin = 20 * 4096 / 44100 = 1.8576, so column 0 weighs bin 1 by 0.1424 and bin 2 by 0.8576.
    f.spectrum[2] = offset4096 - 40.0f;
    f.gains[1] = -2.0f;
    f.gains[2] = -6.0f;

    // The last column (20 kHz to 20.2 kHz) takes the peak and the deepest cut of bins 1858 to 1876.
    f.spectrum[1857] = offset4096;         // outside
    // The neighbours just outside the range are louder and deeper than those inside, so taking
    // either would change the expected peak or cut.
    f.spectrum[1858] = offset4096 - 5.0f;  // inside: the peak
    f.gains[1876] = -8.0f;                 // inside: the deepest cut
    f.gains[1877] = -12.0f;                // outside

    update (f);

    const auto& freq = view.getColumnFrequencies();
    ASSERT_EQ (freq.size(), 824u);
    EXPECT_FLOAT_EQ (freq.front(), 20.0f);
    EXPECT_NEAR (freq.back(), 20000.0f, 0.05f);
    // Column i sits at 20 * 1000^(i / 823), so column 0 is at 20 Hz and column 823 at 20 kHz.
    EXPECT_NEAR (freq[411], 20.0 * std::pow (1000.0, 411.0 / 823.0), 0.01);

    const auto t = 20.0f * static_cast<float> (fftSize / sampleRate) - 1.0f; // 0.8576
    EXPECT_NEAR (t, 0.8576f, 1e-4);
    // Linear interpolation gives -20 + t * (-40 + 20) for the level and -2 + t * (-6 + 2) for the
    // gain. The first update then moves halfway from -90 for the level and 0.4 of the way from 0
    // for the gain.
    const auto v0 = -20.0f - 20.0f * t;
    EXPECT_NEAR (view.getSmoothedDb().front(), -45.0f + 0.5f * v0, 1e-3);
    EXPECT_NEAR (view.getSmoothedGain().front(), 0.4f * (-2.0f - 4.0f * t), 1e-4);

    EXPECT_NEAR (view.getSmoothedDb().back(), -45.0f + 0.5f * -5.0f, 1e-3);
    EXPECT_NEAR (view.getSmoothedGain().back(), 0.4f * -8.0f, 1e-4);

    // Columns clear of those bins (above 32 Hz, below 19.8 kHz) see -60 dB and no cut.
    for (size_t i = 60; i < 822; ++i)
    {
        // -60 dB enters as -45 + -60 / 2 = -75 after one update from -90.
        ASSERT_NEAR (view.getSmoothedDb()[i], -75.0f, 1e-3) << i;
        ASSERT_EQ (view.getSmoothedGain()[i], 0.0f) << i;
    }
}

TEST_F (SpectrumViewTest, OffsetFollowsTheFrameSize)
{
    // 20 log10 (N / 4): +6.0206 dB per doubling of N.
    for (const auto& [n, offset] : { std::pair<int, float> { 4096, 60.205999f }, { 8192, 66.226599f }, { 2048, 54.185399f } })
    {
        // Each N gets a level 30 dB below its own offset, so reading -60 after the first update
        // shows that the offset matched N. A wrong N would shift every column by 6.0206 dB per
        // doubling.
        SCOPED_TRACE (n);
        SpectrumView fresh;
        fresh.setSize (824, 214);
        const std::vector<float> spectrum (static_cast<size_t> (n / 2 + 1), offset - 30.0f);
        const std::vector<float> gains (spectrum.size(), 0.0f);
        fresh.update (spectrum, gains, sampleRate, n);
        for (const auto db : fresh.getSmoothedDb())
            ASSERT_NEAR (db, -60.0f, 1e-3);
    }
}

TEST_F (SpectrumViewTest, BallisticsRiseFastFallSlowAndSmoothTheGain)
{
    struct Case
    {
        float next, expected;
    };
    // From -60, a rise moves halfway (-40 gives -50, +6 gives -27), and a fall moves 0.15 of the
    // way (-80 gives -63, clamped -90 gives -64.5). An equal input leaves -60.
    const Case cases[] = { { -40.0f, -50.0f }, { -80.0f, -63.0f }, { -60.0f, -60.0f }, { 6.0f, -27.0f },
                           { 20.0f, -27.0f } /* clamped to +6 */, { -200.0f, -64.5f } /* clamped to -90 */ };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.next);
        SpectrumView fresh;
        fresh.setSize (824, 214);
        const Frame first (-30.0f, -10.0f); // -90 -> -60; gain 0 -> -4
        fresh.update (first.spectrum, first.gains, sampleRate, fftSize);
        ASSERT_NEAR (fresh.getSmoothedDb()[400], -60.0f, 1e-4);
        ASSERT_NEAR (fresh.getSmoothedGain()[400], -4.0f, 1e-5);

        const Frame second (c.next, 0.0f);
        fresh.update (second.spectrum, second.gains, sampleRate, fftSize);
        for (const auto db : fresh.getSmoothedDb())
            ASSERT_NEAR (db, c.expected, 1e-3);
        for (const auto gain : fresh.getSmoothedGain())
            ASSERT_NEAR (gain, -2.4f, 1e-5); // 0.4 * 0 + 0.6 * -4, the same rule both ways
    }
}

TEST_F (SpectrumViewTest, UnusableInputChangesNothing)
{
    view.setVisible (true);
    update (Frame (-30.0f, -5.0f));
    const auto db = view.getSmoothedDb();
    const auto gain = view.getSmoothedGain();
    // Copies taken before the bad calls; every case must leave the vectors equal to them.
    const auto freq = view.getColumnFrequencies();

    const Frame good;
    // shortGains has one entry fewer than the spectrum, so the two sizes disagree.
    const std::vector<float> empty, shortGains (good.gains.begin(), good.gains.end() - 1);

    struct Case
    {
        const char* what;
        int width;
        std::function<void()> call;
    };
    const Case cases[] = {
        { "no bins", 824, [&] { view.update (empty, empty, sampleRate, fftSize); } },
        { "short gains", 824, [&] { view.update (good.spectrum, shortGains, sampleRate, fftSize); } },
        { "N = 0", 824, [&] { view.update (good.spectrum, good.gains, sampleRate, 0); } },
        { "N < 0", 824, [&] { view.update (good.spectrum, good.gains, sampleRate, -4096); } },
        { "zero width", 0, [&] { view.update (good.spectrum, good.gains, sampleRate, fftSize); } },
    };

    // The second pass runs after clear(), which keeps the vectors, so the same copies still apply
    // and hasSpectrum must stay false.
    for (const bool shown : { true, false })
    {
        if (! shown)
            view.clear();
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.what << (shown ? "" : ", cleared"));
            // Resizing alone leaves the vectors as they were, because only an update at a new
            // width rebuilds them. The zero-width case therefore checks that such an update is
            // refused.
            view.setSize (c.width, 214);
            RepaintRecorder repaints (view);
            repaints.reset();
            c.call();
            // A refused update also triggers no repaint.
            EXPECT_TRUE (repaints.areas().empty());
            EXPECT_EQ (view.hasSpectrum(), shown);
            EXPECT_EQ (view.getSmoothedDb(), db);
            EXPECT_EQ (view.getSmoothedGain(), gain);
            EXPECT_EQ (view.getColumnFrequencies(), freq);
        }
    }
}

TEST_F (SpectrumViewTest, OddInputStaysInsideTheVectors)
{
    // Cases the editor never produces: each must stay inside the vectors and within -90 … +6.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        int width, bins;
        double rate;
        float level;
    };
    const Case cases[] = {
        { 1, numBins, sampleRate, -30.0f },  { 824, 1, sampleRate, -30.0f },   { 824, 2, sampleRate, -30.0f },
        { 824, numBins, 0.0, -30.0f },       { 824, numBins, -sampleRate, -30.0f },
        { 824, numBins, std::nan (""), -30.0f }, { 824, numBins, sampleRate, nan },
        { 824, numBins, sampleRate, -std::numeric_limits<float>::infinity() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.width << " px, " << c.bins << " bins, " << c.rate << " Hz");
        SpectrumView fresh;
        fresh.setSize (c.width, 214);
        const Frame f (c.level, -3.0f, c.bins);
        // Two updates, so the second one also blends with whatever the first left behind.
        fresh.update (f.spectrum, f.gains, c.rate, fftSize);
        fresh.update (f.spectrum, f.gains, c.rate, fftSize);
        EXPECT_TRUE (fresh.hasSpectrum());
        // However few the bins or odd the rate, the view holds one value per pixel column.
        ASSERT_EQ (fresh.getSmoothedDb().size(), static_cast<size_t> (c.width));
        for (const auto db : fresh.getSmoothedDb())
            EXPECT_TRUE (db >= -90.0f && db <= 6.0f) << db;
        // Painting the result must also stay inside the vectors; the image itself is not compared.
        render (fresh);
    }
}

TEST_F (SpectrumViewTest, ClearKeepsTheColumnsAndOnlyAResizeResetsThem)
{
    view.setVisible (true);
    update (Frame (-30.0f, -10.0f)); // -60 dB, gain -4
    {
        RepaintRecorder repaints (view);
        repaints.reset();
        view.clear();
        // clear() repaints the whole view, exactly once.
        EXPECT_EQ (repaints.areas(), (std::vector<juce::Rectangle<int>> { wholeComponent }));
    }
    EXPECT_FALSE (view.hasSpectrum());
    // The smoothed values survive clear(); only hasSpectrum drops.
    EXPECT_NEAR (view.getSmoothedDb()[100], -60.0f, 1e-4);

    juce::Image image;
    std::unique_ptr<RecordingRenderer> keep;
    // Without a spectrum the paint draws no paths, even though the columns are kept.
    EXPECT_TRUE (recordPaint (view, image, keep)->of (DrawOp::path).empty());

    // The next update at the same width continues from -60: a rise to -40 gives -50, not -65.
    update (Frame (-40.0f, 0.0f));
    EXPECT_TRUE (view.hasSpectrum());
    EXPECT_NEAR (view.getSmoothedDb()[100], -50.0f, 1e-3);
    EXPECT_NEAR (view.getSmoothedGain()[100], -2.4f, 1e-5);

    // A change of width starts again from -90 dB and 0 dB, column by column.
    view.setSize (700, 214);
    // With 700 columns every column starts fresh: -90 + 0.5 * 50 = -65 for the level and 0.4 * -10
    // = -4 for the gain.
    update (Frame (-40.0f, -10.0f));
    ASSERT_EQ (view.getSmoothedDb().size(), 700u);
    ASSERT_EQ (view.getColumnFrequencies().size(), 700u);
    EXPECT_NEAR (view.getColumnFrequencies().back(), 20000.0f, 0.05f);
    for (size_t i = 0; i < 700; ++i)
    {
        ASSERT_NEAR (view.getSmoothedDb()[i], -65.0f, 1e-3);
        ASSERT_NEAR (view.getSmoothedGain()[i], -4.0f, 1e-5);
    }
}

TEST_F (SpectrumViewTest, ResizedViewShowsTheEmptyStateUntilTheNextUpdate)
{
    update (Frame());
    juce::Image image;
    std::unique_ptr<RecordingRenderer> keep;
    EXPECT_EQ (recordPaint (view, image, keep)->of (DrawOp::path).size(), 2u);

    // A change of height alone keeps the spectrum drawn.
    view.setSize (824, 300); // the height alone does not matter
    EXPECT_EQ (recordPaint (view, image, keep)->of (DrawOp::path).size(), 2u);

    view.setSize (824, 214);
    // After a change of width hasSpectrum stays true, yet paint shows the empty state because the
    // kept columns were built for 824.
    view.setSize (823, 214);
    EXPECT_TRUE (view.hasSpectrum());
    auto* r = recordPaint (view, image, keep);
    EXPECT_TRUE (r->of (DrawOp::path).empty());
    const auto glyphs = r->of (DrawOp::glyphs);
    ASSERT_FALSE (glyphs.empty());
    EXPECT_FLOAT_EQ (glyphs.back().font.getHeight(), 13.0f); // the invitation

    // Back at 824 the kept columns match the width again, so the data reappears without any
    // update.
    view.setSize (824, 214);
    const auto restored = render (view);
    EXPECT_GT (countDifferences (restored, expectedEmptyView(), restored.getBounds(), 1), 0); // data again
}

TEST_F (SpectrumViewTest, UpdateAllocatesOnlyWhenTheWidthChanges)
{
    view.setVisible (true);
    const Frame f (-30.0f, -3.0f);
    {
        // The first update at a width builds the column vectors, so it must allocate.
        AllocationGuard guard;
        update (f);
        EXPECT_GT (guard.count(), 0u);
    }
    for (int i = 0; i < 3; ++i)
    {
        AllocationGuard guard;
        update (f);
        EXPECT_EQ (guard.count(), 0u);
    }
    // clear() keeps the vectors, so the update after it allocates nothing either.
    view.clear();
    {
        AllocationGuard guard;
        update (f);
        EXPECT_EQ (guard.count(), 0u);
    }
    // A wider view needs larger vectors; a narrower one may reuse them.
    view.setSize (1000, 214);
    {
        AllocationGuard guard;
        update (f);
        EXPECT_GT (guard.count(), 0u);
    }
    view.setSize (600, 214);
    // The first update at 600 runs unguarded and may rebuild. Only the update after it must be
    // free of allocations, with the vectors holding 600 entries.
    update (f);
    {
        AllocationGuard guard;
        update (f);
        EXPECT_EQ (guard.count(), 0u);
    }
    EXPECT_EQ (view.getSmoothedDb().size(), 600u);
}

TEST_F (SpectrumViewTest, SnapshotWithAVoiceLikeFrame)
{
    // A falling spectrum with formant-like peaks, and a few resonance cuts.
    std::mt19937 rng (7);
    // A fixed seed keeps the noise, and so the snapshot, the same on every run.
    std::normal_distribution<float> noise (0.0f, 1.5f);
    Frame f;
    for (int k = 0; k < numBins; ++k)
    {
        const auto hz = static_cast<float> (k * sampleRate / fftSize);
        // Above 100 Hz the level falls 6 dB per octave. hz is held to at least 20, so bin 0 never
        // takes the log of zero.
        const auto octave = std::log2 (std::max (hz, 20.0f) / 100.0f);
        auto level = -20.0f - 6.0f * std::max (0.0f, octave);
        // Each formant adds up to 12 dB as a bell over log frequency. A quarter octave away the
        // boost is 12 * exp(-1), about 4.4 dB.
        for (const auto formant : { 500.0f, 1500.0f, 2500.0f, 6500.0f })
            level += 12.0f * std::exp (-std::pow (std::log2 (std::max (hz, 1.0f) / formant) * 4.0f, 2.0f));
        // Below 80 Hz the level drops a further 0.4 dB per hertz, e.g. 8 dB at 60 Hz.
        if (hz < 80.0f)
            level -= (80.0f - hz) * 0.4f;
        f.spectrum[static_cast<size_t> (k)] = offset4096 + level + noise (rng);
        auto gain = 0.0f;
        // Three narrow cuts. The factor 8 makes each an eighth-octave bell, e.g. an eighth of an
        // octave from 3100 Hz the -9 dB cut is -9 * exp(-1), about -3.3 dB.
        for (const auto& [centre, depth] : { std::pair<float, float> { 250.0f, -5.0f }, { 3100.0f, -9.0f }, { 7200.0f, -4.0f } })
            gain += depth * std::exp (-std::pow (std::log2 (std::max (hz, 1.0f) / centre) * 8.0f, 2.0f));
        f.gains[static_cast<size_t> (k)] = gain;
    }
    // Twenty updates let the rising level settle near the frame's values before the render.
    for (int i = 0; i < 20; ++i)
        update (f);

    const auto image = render (view, Palette::background);
    saveSnapshot (image, "spectrum-view");
    // More than 500 pixels within 40 of the highlight colour show that the correction curve is
    // visible in the render.
    EXPECT_GT (countPixels (image, image.getBounds(), [] (juce::Colour c) { return near (c, Palette::highlight, 40); }), 500);
}

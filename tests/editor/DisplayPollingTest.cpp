/*
 * Tests how the editor's timer callback copies the strip's meter values and the resonance EQ's
 * display snapshot into the cards and the spectrum view. The fixture builds a processor, an editor
 * on it and an EditorChildren view of the editor's children. Tests drive the editor by calling
 * timerCallback directly through tick, so each one decides exactly how many polls fall between its
 * changes to the strip or the EQ. Card text is checked with cardDifferences, where a count of zero
 * is a match, and whole-view repaints are counted with a RepaintRecorder on the spectrum view.
 */
#include "editor/LarimoZxAudioProcessorEditor.h"

#include "EditorWindowKit.h"

#include <algorithm>
#include <vector>

using namespace larimozx;
using namespace larimotest;

namespace
{
struct DisplayPollingTest : testing::Test
{
    LarimoZxAudioProcessor processor;
    // Declared after processor because members are built in declaration order and the editor takes
    // the processor in its constructor.
    LarimoZxAudioProcessorEditor editor { processor };
    EditorChildren view { editor };
    ResonanceEq& eq = processor.strip.resonanceEq;

    // Polls synchronously, n times in a row; with n of zero or less nothing is polled.
    void tick (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            editor.timerCallback();
    }

    bool eqShows (const juce::String& text)
    {
        // Compares the EQ card with eqSpec and eqNote, with text as its readout.
        return cardDifferences (view.eqCard, processor.apvts, eqSpec, text, eqNote) == 0;
    }

    // A snapshot of numBins bins, 0 dB everywhere but the given cuts.
    static std::vector<float> gains (size_t numBins, std::initializer_list<std::pair<size_t, float>> cuts = {})
    {
        // Every bin starts at 0 dB, so only the listed cuts differ; a bin listed twice keeps its
        // last value.
        std::vector<float> g (numBins, 0.0f);
        for (const auto& [bin, db] : cuts)
            g[bin] = db;
        return g;
    }

    // A real FFT of fftSize samples has fftSize / 2 + 1 bins, for example 2049 for 4096.
    size_t numBins() const { return static_cast<size_t> (eq.fftSize / 2 + 1); }
};

int wholeRepaints (const RepaintRecorder& r)
{
    // Only the wholeComponent marker counts; repaints of a smaller area are ignored.
    return static_cast<int> (std::count (r.areas().begin(), r.areas().end(), wholeComponent));
}
} // namespace

TEST (FormatDb, SignOneDecimalAndAZeroBand)
{
    // Values that round to zero show "0.0 dB" with no sign, so -0.04 gives "0.0 dB" while -0.05
    // already shows a minus sign; positive values get a "+".
    const std::pair<float, juce::String> table[] = {
        { -3.26f, minusSign + "3.3 dB" }, { 2.0f, "+2.0 dB" },          { -0.04f, "0.0 dB" },
        { -0.05f, minusSign + "0.1 dB" }, { 0.0f, "0.0 dB" },           { -0.0f, "0.0 dB" },
        { 0.049f, "0.0 dB" },             { 0.05f, "+0.1 dB" },         { -24.0f, minusSign + "24.0 dB" },
        { 12.34f, "+12.3 dB" },           { -100.0f, minusSign + "100.0 dB" },
    };
    for (const auto& [value, text] : table)
    {
        const auto result = formatDb (value);
        EXPECT_EQ (result, text) << value;
        EXPECT_FALSE (result.containsChar ('-')) << value; // U+2212, never the hyphen-minus
    }
    // Pins minusSign's exact UTF-8 bytes, so the table cannot pass with the same wrong character
    // on both sides.
    EXPECT_EQ (minusSign.toStdString(), "\xe2\x88\x92");
}

TEST_F (DisplayPollingTest, ReadoutsAtTheMetersInitialValues)
{
    // Before any preparation or frame: empty copies, meters at rest.
    tick();
    EXPECT_EQ (cardDifferences (view.deessCard, processor.apvts, deessSpec, "0.0 dB", deessNote), 0);
    // With nothing set, the compressor note shows a 0.0 dB threshold and a ratio of "1.0".
    EXPECT_EQ (cardDifferences (view.compCard, processor.apvts, compSpec, "0.0 dB", compNote ("0.0 dB", "1.0")), 0);
    EXPECT_TRUE (eqShows ("0.0 dB"));
    EXPECT_FALSE (view.spectrum.hasSpectrum());
}

TEST_F (DisplayPollingTest, ReadoutsFollowTheMeters)
{
    auto& strip = processor.strip;
    strip.deEssGainDb = -3.26f;
    strip.compGainDb = -0.04f;
    strip.compThresholdDb = -18.26f;
    strip.compRatio = 2.46f;
    strip.autoGainDb = 5.0f; // the footer's, not the cards'
    tick();
    EXPECT_EQ (cardDifferences (view.deessCard, processor.apvts, deessSpec, minusSign + "3.3 dB", deessNote), 0);
    // A gain of -0.04 rounds to an unsigned "0.0 dB", a threshold of -18.26 to minus 18.3, and a
    // ratio of 2.46 to "2.5", one decimal.
    EXPECT_EQ (cardDifferences (view.compCard, processor.apvts, compSpec, "0.0 dB",
                                compNote (minusSign + "18.3 dB", "2.5")), 0);

    strip.compGainDb = -6.0f;
    strip.compThresholdDb = 3.0f;
    strip.compRatio = 10.0f;
    tick();
    EXPECT_EQ (cardDifferences (view.compCard, processor.apvts, compSpec, minusSign + "6.0 dB",
                                compNote ("+3.0 dB", "10.0")), 0);
}

TEST_F (DisplayPollingTest, ViewIsClearedOnceAtTheEighthTickWithoutAFrame)
{
    prepare (processor, 48000.0);
    RepaintRecorder repaints (view.spectrum);
    // Drops anything recorded while the recorder was being installed.
    repaints.reset();

    // No frame yet: the (empty) view is cleared once, at the eighth tick.
    tick (7);
    // Seven ticks without a frame give no clear; the eighth gives exactly one, and later stale
    // ticks give no more.
    EXPECT_EQ (wholeRepaints (repaints), 0);
    tick();
    EXPECT_EQ (wholeRepaints (repaints), 1);
    tick (12);
    EXPECT_EQ (wholeRepaints (repaints), 1);

    // Frames arrive: the next tick shows them.
    play (processor, 48000.0, 4096);
    repaints.reset();
    tick();
    EXPECT_EQ (wholeRepaints (repaints), 1);
    EXPECT_TRUE (view.spectrum.hasSpectrum());

    // A new frame in the middle of a stale stretch restarts the count.
    tick (5);
    play (processor, 48000.0, 2048, 8);
    tick();
    // The tick after the new frame shows it. From then on, the clear comes at the eighth tick
    // without a frame, not eight ticks after the earlier stretch began.
    EXPECT_EQ (wholeRepaints (repaints), 2);
    tick (7);
    EXPECT_EQ (wholeRepaints (repaints), 2);
    EXPECT_TRUE (view.spectrum.hasSpectrum());
    tick();
    EXPECT_EQ (wholeRepaints (repaints), 3);
    EXPECT_FALSE (view.spectrum.hasSpectrum());
    tick (20);
    EXPECT_EQ (wholeRepaints (repaints), 3);
}

TEST_F (DisplayPollingTest, NewFrameReachesTheViewWithTheAnalysisRate)
{
    prepare (processor, 44100.0);
    play (processor, 44100.0, 8192);
    tick();
    ASSERT_TRUE (view.spectrum.hasSpectrum());

    // A view of the same width fed with the engine's snapshot ends up alike.
    std::vector<float> spectrum, gain, lowCut;
    ASSERT_TRUE (eq.getDisplaySnapshot (spectrum, gain, lowCut));
    SpectrumView reference;
    // Sized like the editor's view so the per-column results can be compared element by element.
    reference.setSize (view.spectrum.getWidth(), view.spectrum.getHeight());
    // 4096 matches the fftSize that the readout test asserts.
    reference.update (spectrum, gain, 44100.0, 4096);
    EXPECT_EQ (view.spectrum.getSmoothedDb(), reference.getSmoothedDb());
    EXPECT_EQ (view.spectrum.getSmoothedGain(), reference.getSmoothedGain());
    EXPECT_EQ (view.spectrum.getColumnFrequencies(), reference.getColumnFrequencies());
}

TEST_F (DisplayPollingTest, SnapshotNotPublishedSincePrepareRefreshesOnlyTheCopies)
{
    prepare (processor, 48000.0);
    publish (eq, gains (numBins(), { { 100, -4.0f } }), gains (numBins()));
    RepaintRecorder repaints (view.spectrum);
    repaints.reset();
    tick();
    EXPECT_TRUE (eqShows (minusSign + "4.0 dB"));
    // The snapshot was published without any audio frame, yet the tick still repaints the view
    // once and updates the readout.
    EXPECT_EQ (wholeRepaints (repaints), 1);
    const auto shown = view.spectrum.getSmoothedDb();

    // Frames, then a new preparation: the counter moved, the snapshot is
    // back at rest and not valid.
    play (processor, 48000.0, 4096);
    prepare (processor, 48000.0);
    repaints.reset();
    tick();
    EXPECT_TRUE (eqShows ("0.0 dB")); // the copies took the resting snapshot
    EXPECT_EQ (wholeRepaints (repaints), 0);
    // The view keeps what it showed before the new preparation.
    EXPECT_EQ (view.spectrum.getSmoothedDb(), shown);
    EXPECT_TRUE (view.spectrum.hasSpectrum());
}

TEST_F (DisplayPollingTest, ResonanceReadoutSpansTheBinsFrom150HzTo16kHz)
{
    struct Rate
    {
        double sampleRate;
        // At 48 kHz a bin is 48000 / 4096 = 11.72 Hz, so 150 Hz gives 12.8, truncated to 12, and
        // 16 kHz gives 1365. At 44.1 kHz a bin is 10.77 Hz, giving 13 and 1486.
        size_t first, last; // bins 150 / binHz and 16000 / binHz, truncated
    };
    for (const auto& rate : { Rate { 48000.0, 12, 1365 }, Rate { 44100.0, 13, 1486 } })
    {
        SCOPED_TRACE (rate.sampleRate);
        prepare (processor, rate.sampleRate);
        // The bin numbers above hold only for this FFT size.
        ASSERT_EQ (eq.fftSize, 4096);

        const std::pair<size_t, bool> probes[] = {
            { rate.first - 1, false }, { rate.first, true }, { rate.last, true }, { rate.last + 1, false },
        };
        for (const auto& [bin, shows] : probes)
        {
            SCOPED_TRACE (bin);
            publish (eq, gains (numBins(), { { bin, -5.0f } }), gains (numBins()));
            tick();
            EXPECT_TRUE (eqShows (shows ? minusSign + "5.0 dB" : juce::String ("0.0 dB")));
        }
    }
}

TEST_F (DisplayPollingTest, ResonanceReadoutIsTheDeepestCutBelowTheLowCut)
{
    prepare (processor, 48000.0);
    const auto n = numBins();

    struct Case
    {
        const char* what;
        std::vector<float> gain, lowCut;
        juce::String shows;
    };
    const Case cases[] = {
        { "low cut subtracted", gains (n, { { 500, -7.0f } }), gains (n, { { 500, -3.0f } }), minusSign + "4.0 dB" },
        { "gain on the low cut", std::vector<float> (n, -6.0f), std::vector<float> (n, -6.0f), "0.0 dB" },
        { "deepest of several", gains (n, { { 200, -2.0f }, { 300, -9.5f }, { 900, -0.5f } }), gains (n),
          minusSign + "9.5 dB" },
        { "a boost is no cut", gains (n, { { 400, 3.0f } }), gains (n), "0.0 dB" },
        { "lengths differ", gains (n, { { 500, -8.0f } }), gains (n - 1), "0.0 dB" },
        { "no bins", {}, {}, "0.0 dB" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        publish (eq, gains (n, { { 700, -1.0f } }), gains (n));
        tick();
        // A known -1.0 dB cut comes first, so a case that shows "0.0 dB" proves the readout was
        // replaced, not left over.
        ASSERT_TRUE (eqShows (minusSign + "1.0 dB"));

        publish (eq, c.gain, c.lowCut);
        tick();
        EXPECT_TRUE (eqShows (c.shows));
    }
}

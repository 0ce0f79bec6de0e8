#include "editor/LarimoZxAudioProcessorEditor.h"

#include "editor/Fonts.h"
#include "editor/Palette.h"

#include <algorithm>
#include <cmath>

namespace larimozx
{
namespace
{
constexpr int editorWidth = 860;
constexpr int editorHeight = 580;
constexpr int timerIntervalMs = 33;
constexpr int margin = 18;
constexpr std::int32_t ticksBeforeClear = 8; // about 264 ms without a frame

// The resonance readout looks at the bins from 150 Hz up to 16 kHz.
constexpr double readoutLowHz = 150.0;
constexpr double readoutHighHz = 16000.0;

// Nearest integer, exact halves to the even one, whatever the FPU's rounding
// mode; clamped to the int range.
int roundHalfEven (double x)
{
    auto r = std::round (x); // halves away from zero
    if (std::abs (r - x) == 0.5)
        r = 2.0 * std::round (x * 0.5);
    return static_cast<int> (juce::jlimit (-2147483648.0, 2147483647.0, r));
}

#ifdef JucePlugin_VersionString
const char* const productVersion = JucePlugin_VersionString;
#else
const char* const productVersion = "1.0.0";
#endif
} // namespace

juce::String formatDb (float db)
{
    static const juce::String zero ("0.0 dB");
    static const juce::String minus (juce::CharPointer_UTF8 ("\xe2\x88\x92"));
    static const juce::String plus ("+");

    const auto magnitude = std::abs (db);
    if (magnitude < 0.05f)
        return zero;

    return (db < 0.0f ? minus : plus) + juce::String (magnitude, 1) + " dB";
}

LarimoZxAudioProcessorEditor::LarimoZxAudioProcessorEditor (LarimoZxAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      processorRef (owner),
      deessCard (owner.apvts, ParamIDs::deessOn, 1, "De-Esser"),
      eqCard (owner.apvts, ParamIDs::eqOn, 2, "Resonance EQ"),
      compCard (owner.apvts, ParamIDs::compOn, 3, "Compressor"),
      mixRow (owner.apvts, ParamIDs::mix, "Mix (Dry / Wet)")
{
    auto& state = processorRef.apvts;

    // Every child draws with this through its parent.
    setLookAndFeel (&lnf);

    deessCard.addRow (state, ParamIDs::deessReduction, "Reduction");
    deessCard.addRow (state, ParamIDs::deessSensitivity, "Sensitivity");
    deessCard.setNote ("Tames S and T sounds above 4 kHz");
    eqCard.addRow (state, ParamIDs::eqStrength, "Strength");
    eqCard.addRow (state, ParamIDs::eqLowCut, "Low Cut");
    eqCard.setNote (juce::CharPointer_UTF8 ("Dynamic \xc2\xb7 high-pass 100 Hz \xc2\xb7 shelf 250 Hz"));
    compCard.addRow (state, ParamIDs::compAmount, "Amount");
    // The compressor's note is written by the timer.

    addAndMakeVisible (deessCard);
    addAndMakeVisible (eqCard);
    addAndMakeVisible (compCard);
    addAndMakeVisible (spectrum);
    addAndMakeVisible (mixRow);

    autoGainButton.setButtonText ("Auto Gain");
    autoGainButton.setTooltip ("Match the output loudness to the input, for a fair A/B");
    autoGainButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (autoGainButton);
    autoGainAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        state, ParamIDs::autoGain, autoGainButton);

    // The bypass frame is drawn around the whole editor: repaint it all on
    // every change of the switch (toggle, hover or press).
    bypassButton.setButtonText ("Bypass");
    bypassButton.setTooltip ("Compare with the original (same latency, no click)");
    bypassButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    bypassButton.onStateChange = [this] { repaint(); };
    addAndMakeVisible (bypassButton);
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        state, ParamIDs::bypass, bypassButton);

    // Lays the children out (and sets footerBounds) before the first tick.
    setSize (editorWidth, editorHeight);
    startTimer (timerIntervalMs);
}

LarimoZxAudioProcessorEditor::~LarimoZxAudioProcessorEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void LarimoZxAudioProcessorEditor::resized()
{
    auto area = getLocalBounds().reduced (margin);
    const auto cw = area.getWidth();

    auto header = area.removeFromTop (46);
    header.removeFromRight (80); // the brand text
    const auto bypassStrip = header.removeFromRight (110);
    bypassButton.setBounds (bypassStrip.getX(), 14, bypassStrip.getWidth(), 28);

    footerBounds = area.removeFromBottom (64);
    auto footer = footerBounds.reduced (16, 0);
    mixRow.setBounds (footer.removeFromLeft (340).withSizeKeepingCentre (340, 42));
    footer.removeFromLeft (36);
    autoGainButton.setBounds (footer.removeFromLeft (132).withSizeKeepingCentre (132, 26));

    area.removeFromBottom (12);
    auto cards = area.removeFromBottom (196);
    const auto cardW = std::max (0, (cw - 24) / 3);
    deessCard.setBounds (cards.removeFromLeft (cardW));
    cards.removeFromLeft (12);
    eqCard.setBounds (cards.removeFromLeft (cardW));
    cards.removeFromLeft (12);
    compCard.setBounds (cards);

    area.removeFromBottom (12);
    spectrum.setBounds (area);
}

void LarimoZxAudioProcessorEditor::timerCallback()
{
    static const juce::String notePrefix (juce::CharPointer_UTF8 ("Auto  \xc2\xb7  threshold "));
    static const juce::String noteRatio (juce::CharPointer_UTF8 ("  \xc2\xb7  ratio "));

    auto& strip = processorRef.strip;
    auto& eq = strip.resonanceEq;

    // Only whether the counter moved matters; the snapshot itself is read
    // under its mutex.
    const auto counter = eq.frameCounter.load (std::memory_order_relaxed);
    if (counter == lastFrameCounter)
    {
        // Counting stops at the clearing tick, so the view is cleared once
        // per stretch without frames.
        if (staleTicks < ticksBeforeClear && ++staleTicks == ticksBeforeClear)
            spectrum.clear();
    }
    else
    {
        lastFrameCounter = counter;
        staleTicks = 0;
        if (eq.getDisplaySnapshot (spectrumCopy, gainCopy, lowCutCopy))
            spectrum.update (spectrumCopy, gainCopy, eq.sampleRate, eq.fftSize);
    }

    deessCard.setValueText (formatDb (strip.deEssGainDb.load (std::memory_order_relaxed)));
    compCard.setValueText (formatDb (strip.compGainDb.load (std::memory_order_relaxed)));

    const auto threshold = strip.compThresholdDb.load (std::memory_order_relaxed);
    const auto ratio = strip.compRatio.load (std::memory_order_relaxed);
    compCard.setNote (notePrefix + formatDb (threshold) + noteRatio + juce::String (ratio, 1) + ":1");

    // The deepest cut of the applied gain less the low-cut curve, from the
    // bin at or just below 150 Hz up to 16 kHz; never above 0.
    auto deepest = 0.0f;
    if (! gainCopy.empty() && gainCopy.size() == lowCutCopy.size())
    {
        const auto binHz = eq.sampleRate / static_cast<double> (eq.fftSize);
        const auto first = readoutLowHz / binHz;
        if (binHz > 0.0 && first < static_cast<double> (gainCopy.size()))
        {
            for (auto k = static_cast<std::size_t> (first);
                 k < gainCopy.size() && static_cast<double> (k) * binHz <= readoutHighHz; ++k)
            {
                const auto d = gainCopy[k] - lowCutCopy[k];
                if (d < deepest)
                    deepest = d;
            }
        }
    }
    eqCard.setValueText (formatDb (deepest));

    repaint (footerBounds);
}

void LarimoZxAudioProcessorEditor::paint (juce::Graphics& g)
{
    static const juce::String titleFirst ("Larimo ");
    static const juce::String titleSecond ("ZX");
    static const juce::String subtitle (
        juce::CharPointer_UTF8 ("Larimo channel strip  \xc2\xb7  De-Ess \xe2\x86\x92 Resonance EQ \xe2\x86\x92 Compressor"));
    static const juce::String brand ("Brenwick");
    static const juce::String latencyPrefix ("Latency ");
    static const juce::String latencySuffix (juce::CharPointer_UTF8 (" ms  \xc2\xb7  v"));
    static const juce::String version (productVersion);

    const auto width = getWidth();
    const auto height = getHeight();
    const auto cw = std::max (0, width - 2 * margin);

    // Every box lies on whole pixels.
    const auto box = [] (int x, int y, int w, int h) { return juce::Rectangle<int> (x, y, w, h).toFloat(); };

    g.fillAll (Palette::background);

    // Title in two colours; the second piece starts where the first one's
    // measured width (trailing space included) ends.
    const auto title = titleFont();
    g.setFont (title);
    const auto w1 = static_cast<int> (std::ceil (juce::GlyphArrangement::getStringWidth (title, titleFirst)));
    const auto w2 = static_cast<int> (std::ceil (juce::GlyphArrangement::getStringWidth (title, titleSecond)));
    g.setColour (Palette::text);
    g.drawText (titleFirst, box (margin, 14, w1 + 2, 28), juce::Justification::centredLeft, true);
    g.setColour (Palette::accent);
    g.drawText (titleSecond, box (margin + w1, 14, w2 + 4, 28), juce::Justification::centredLeft, true);

    g.setFont (smallFont());
    g.setColour (Palette::textDim);
    g.drawText (subtitle, box (34 + w1 + w2, 18, 420, 24), juce::Justification::centredLeft, true);

    // Right-aligned in the strip that the layout keeps free for it, so that a
    // wider stand-in typeface still shows the whole word.
    const auto brandW = std::min (cw, 80);
    g.setFont (headingFont());
    g.drawText (brand, box (margin + cw - brandW, 14, brandW, 28), juce::Justification::centredRight, true);

    // Footer panel.
    const auto footer = footerBounds.toFloat();
    g.setColour (Palette::panel);
    g.fillRoundedRectangle (footer, 10.0f);
    g.setColour (Palette::outline);
    g.drawRoundedRectangle (footer.getX() + 0.5f, footer.getY() + 0.5f, std::max (footer.getWidth() - 1.0f, 0.0f),
                            std::max (footer.getHeight() - 1.0f, 0.0f), 10.0f, 1.0f);

    // Latency and version, at the footer's right.
    const auto reportedRate = processorRef.getSampleRate();
    const auto sampleRate = reportedRate > 0.0 ? reportedRate : 44100.0;
    const auto ms = roundHalfEven (static_cast<double> (processorRef.getLatencySamples()) * 1000.0 / sampleRate);
    const auto iw = std::max (0, footerBounds.getWidth() - 32);
    const auto tw = std::min (170, iw);
    g.setFont (smallFont());
    g.setColour (Palette::textDim);
    g.drawText (latencyPrefix + juce::String (ms) + latencySuffix + version,
                box (footerBounds.getX() + 16 + iw - tw, footerBounds.getY(), tw, std::max (footerBounds.getHeight(), 0)),
                juce::Justification::centredRight, true);

    if (autoGainButton.getToggleState())
    {
        const auto b = autoGainButton.getBounds();
        g.setFont (valueFont());
        g.setColour (Palette::accentHover);
        g.drawText (formatDb (processorRef.strip.autoGainDb.load (std::memory_order_relaxed)),
                    box (b.getRight() + 4, b.getY(), 70, b.getHeight()), juce::Justification::centredLeft, true);
    }

    if (bypassButton.getToggleState())
    {
        g.setColour (Palette::highlight);
        g.drawRoundedRectangle (2.0f, 2.0f, static_cast<float> (std::max (width - 4, 0)),
                                static_cast<float> (std::max (height - 4, 0)), 12.0f, 2.0f);
    }
}
} // namespace larimozx

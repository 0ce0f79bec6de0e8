#pragma once

// Helpers shared by the editor window tests: typed access to the editor's
// children (by their place in the child list), a reference picture of a
// stage card with given texts, the engine fed with a voice-like signal, and
// a display snapshot published by hand.

#include "editor/LarimoZxAudioProcessorEditor.h"
#include "editor/SliderRow.h"
#include "editor/SpectrumView.h"
#include "editor/StageCard.h"
#include "processor/LarimoZxAudioProcessor.h"
#include "processor/ParameterLayout.h"

#include "EditorTestKit.h"

#include <support/TestSignals.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace larimotest
{
inline const juce::String minusSign = juce::CharPointer_UTF8 ("\xe2\x88\x92");
inline const juce::String eqNote = juce::CharPointer_UTF8 ("Dynamic \xc2\xb7 high-pass 100 Hz \xc2\xb7 shelf 250 Hz");
inline const juce::String deessNote = "Tames S and T sounds above 4 kHz";

/** The compressor card's note for a threshold text and a ratio text. */
inline juce::String compNote (const juce::String& threshold, const juce::String& ratio)
{
    return juce::String (juce::CharPointer_UTF8 ("Auto  \xc2\xb7  threshold ")) + threshold
         + juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  ratio ")) + ratio + ":1";
}

template <typename T>
T& childAs (juce::Component& parent, int index)
{
    auto* c = dynamic_cast<T*> (parent.getChildComponent (index));
    if (c == nullptr)
        throw std::runtime_error ("child " + std::to_string (index) + " is not of the expected type");
    return *c;
}

/** The editor's children, back to front. */
struct EditorChildren
{
    explicit EditorChildren (juce::Component& editor)
        : deessCard (childAs<larimozx::StageCard> (editor, 0)),
          eqCard (childAs<larimozx::StageCard> (editor, 1)),
          compCard (childAs<larimozx::StageCard> (editor, 2)),
          spectrum (childAs<larimozx::SpectrumView> (editor, 3)),
          mixRow (childAs<larimozx::SliderRow> (editor, 4)),
          autoGainButton (childAs<juce::ToggleButton> (editor, 5)),
          bypassButton (childAs<juce::ToggleButton> (editor, 6))
    {
    }

    larimozx::StageCard& deessCard;
    larimozx::StageCard& eqCard;
    larimozx::StageCard& compCard;
    larimozx::SpectrumView& spectrum;
    larimozx::SliderRow& mixRow;
    juce::ToggleButton& autoGainButton;
    juce::ToggleButton& bypassButton;
};

/** What identifies one of the editor's cards. */
struct CardSpec
{
    const char* onOffID;
    int step;
    const char* title;
};

inline const CardSpec deessSpec { larimozx::ParamIDs::deessOn, 1, "De-Esser" };
inline const CardSpec eqSpec { larimozx::ParamIDs::eqOn, 2, "Resonance EQ" };
inline const CardSpec compSpec { larimozx::ParamIDs::compOn, 3, "Compressor" };

/** The number of pixels in which the card's own picture (children excluded)
    differs from that of a card built alike with these texts: 0 when the card
    shows exactly this value text and note. */
inline int cardDifferences (larimozx::StageCard& card, juce::AudioProcessorValueTreeState& state, const CardSpec& spec,
                            const juce::String& valueText, const juce::String& note)
{
    larimozx::StageCard reference (state, spec.onOffID, spec.step, spec.title);
    reference.setSize (card.getWidth(), card.getHeight());
    reference.setValueText (valueText);
    reference.setNote (note);

    const auto paintOf = [] (larimozx::StageCard& c)
    { return draw (c.getWidth(), c.getHeight(), [&c] (juce::Graphics& g) { c.paint (g); }); };

    const auto actual = paintOf (card);
    return countDifferences (actual, paintOf (reference), actual.getBounds());
}

/** Sets a parameter in its own units, as a host or the user would. */
inline void setParameter (juce::AudioProcessorValueTreeState& state, const char* id, float value)
{
    auto* p = state.getParameter (id);
    if (p == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

/** Prepares the processor as JUCE's player does: rate and block size first. */
inline void prepare (larimozx::LarimoZxAudioProcessor& processor, double sampleRate, int blockSize = 512)
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

/** Runs numSamples of a stereo voice-like signal through processBlock in
    blocks of at most blockSize. */
inline void play (larimozx::LarimoZxAudioProcessor& processor, double sampleRate, int numSamples,
                  std::uint32_t seed = 7, int blockSize = 512)
{
    const auto signal = makeSpeechLike (sampleRate, numSamples, 2, seed);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int pos = 0; pos < numSamples; pos += blockSize)
    {
        const auto n = std::min (blockSize, numSamples - pos);
        buffer.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, signal[static_cast<size_t> (c)].data() + pos, n);
        processor.processBlock (buffer, midi);
    }
}

/** Publishes a display snapshot as the audio thread would after a frame
    (spectrum at -60 dB in every bin) and counts the frame. */
inline void publish (larimozx::ResonanceEq& eq, const std::vector<float>& gainDb, const std::vector<float>& lowCutDb,
                     bool valid = true)
{
    {
        const std::lock_guard<std::mutex> lock (eq.snapshotMutex);
        eq.snapshotSpectrumDb.assign (gainDb.size(), -60.0f);
        eq.snapshotGainDb = gainDb;
        eq.snapshotLowCutDb = lowCutDb;
        eq.snapshotValid = valid;
    }
    eq.frameCounter.fetch_add (1);
}
} // namespace larimotest

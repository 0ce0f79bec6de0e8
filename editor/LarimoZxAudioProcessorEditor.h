#pragma once

#include "editor/BrenwickLookAndFeel.h"
#include "editor/SliderRow.h"
#include "editor/SpectrumView.h"
#include "editor/StageCard.h"
#include "processor/LarimoZxAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace larimozx
{
/** The dB text of every readout: "0.0 dB" when |db| < 0.05, otherwise a sign
    (U+2212 below zero, "+" otherwise), |db| with one decimal and " dB".
    Allocates; message thread only. */
juce::String formatDb (float db);

/** The plug-in's window, 860 x 580 and fixed: the spectrum view, the three
    stage cards, the mix row and the Auto Gain and Bypass switches, all bound
    to the processor's parameters. A 33 ms timer polls the engine for the
    display data: new analysis frames go to the spectrum view (which is
    cleared once after eight ticks without one), the meter values to the
    cards' readouts, and the footer is repainted for the latency and the
    auto-gain value.

    The editor reads the engine without waiting on the audio thread: the
    meter values are atomics, the frame counter is atomic, and the snapshot
    is copied under its mutex, which the audio thread only try-locks.

    Everything here runs on the message thread. The editor must be deleted
    before the processor. */
class LarimoZxAudioProcessorEditor final : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    /** Builds and binds every control, sizes the window and starts the
        timer. Allocates. */
    explicit LarimoZxAudioProcessorEditor (LarimoZxAudioProcessor& owner);

    /** Stops the timer before any member goes. */
    ~LarimoZxAudioProcessorEditor() override;

    /** Background, title, subtitle, brand, footer panel and text, the
        auto-gain value while Auto Gain is on, a frame while Bypass is on. */
    void paint (juce::Graphics& g) override;

    void resized() override;

    /** One display poll: new frame or stale count, readouts, compressor
        note, resonance readout, footer repaint. Writes nothing to the
        processor. Allocates only texts, and the snapshot copies when the
        snapshot has grown. */
    void timerCallback() override;

private:
    LarimoZxAudioProcessor& processorRef;

    // The look-and-feel first (it outlives every component drawn with it);
    // each attachment after the switch it binds (it goes first).
    BrenwickLookAndFeel lnf;
    SpectrumView spectrum;
    StageCard deessCard;
    StageCard eqCard;
    StageCard compCard;
    SliderRow mixRow;
    juce::ToggleButton autoGainButton;
    juce::ToggleButton bypassButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> autoGainAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;

    // The timer's state: the last copy of the display snapshot, the frame
    // counter it came with and the ticks without a new frame since.
    std::vector<float> spectrumCopy;
    std::vector<float> gainCopy;
    std::vector<float> lowCutCopy;
    std::int32_t lastFrameCounter = 0;
    std::int32_t staleTicks = 0;

    juce::Rectangle<int> footerBounds; // set by resized()

    // Shows the switches' tooltips: a window of its own on the desktop, not a
    // child of the editor, and only while a tip is up.
    juce::TooltipWindow tooltipWindow { nullptr, 700 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LarimoZxAudioProcessorEditor)
};
} // namespace larimozx

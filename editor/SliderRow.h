#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace larimozx
{
/** One float parameter as a labelled horizontal slider: the label on the left
    and the parameter's value text on the right of an 18 px strip, the slider
    below it. The slider is bound to the parameter by its ID; an ID the state
    does not hold leaves the slider unbound and the value text empty.

    Message thread only. */
class SliderRow : public juce::Component
{
public:
    /** Looks the parameter up and binds the slider to it. Allocates. */
    SliderRow (juce::AudioProcessorValueTreeState& state, const char* parameterID, const juce::String& labelText);
    ~SliderRow() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Repaints the text strip (0, 0, width, min(height, 18)). */
    void repaintValueStrip();

private:
    juce::RangedAudioParameter* parameter = nullptr; // not owned; null when the ID is missing
    juce::String label;
    juce::Slider slider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment; // after slider: destroyed first

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderRow)
};
} // namespace larimozx

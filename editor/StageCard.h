#pragma once

#include "editor/SliderRow.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace larimozx
{
/** The panel of one processing stage: a power switch bound to the stage's
    on/off parameter, a numbered badge, the title, a value text on the right
    of the header, slider rows for the stage's amounts and a note line. While
    the stage is off the header turns grey, shows "off" and the rows are
    dimmed (they stay usable).

    Message thread only. */
class StageCard : public juce::Component
{
public:
    /** Builds the switch and binds it to the on/off parameter. Allocates. */
    StageCard (juce::AudioProcessorValueTreeState& state, const char* onOffParameterID, int stepNumber,
               const juce::String& title);
    ~StageCard() override;

    /** Adds a slider row for a float parameter; the card owns it and lays it
        out at its next resize. Allocates. */
    SliderRow* addRow (juce::AudioProcessorValueTreeState& state, const char* parameterID, const juce::String& label);

    /** The live readout at the right of the header. Repaints the header strip
        only when the text changes. */
    void setValueText (const juce::String& text);

    /** The line at the bottom. Repaints the bottom strip only when it changes. */
    void setNote (const juce::String& text);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void powerStateChanged();
    float rowAlpha() const;

    int stepNumber;
    juce::String title;
    juce::String valueText;
    juce::String note;
    juce::ToggleButton powerButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> powerAttachment; // after the switch
    std::vector<std::unique_ptr<SliderRow>> rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StageCard)
};
} // namespace larimozx

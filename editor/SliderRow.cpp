/*
 * Shows one parameter as text over a slider: the label and the current value text share a strip at
 * the top, and the slider fills the space below it. The constructor resolves the parameter once.
 * Every slider change repaints only the strip, and paint() reads the value text fresh each time.
 */
#include "editor/SliderRow.h"

#include "editor/Fonts.h"
#include "editor/Palette.h"

namespace larimozx
{
namespace
{
constexpr int stripHeight = 18;
}

SliderRow::SliderRow (juce::AudioProcessorValueTreeState& state, const char* parameterID, const juce::String& labelText)
    : parameter (state.getParameter (parameterID)), label (labelText)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // The default is stored normalised (0…1), so it is converted into the parameter's own range
    // before it becomes the double-click value; a missing parameter resets to 0.
    const auto resetValue = parameter != nullptr
                                ? static_cast<double> (parameter->convertFrom0to1 (parameter->getDefaultValue()))
                                : 0.0;
    slider.setDoubleClickReturnValue (true, resetValue);

    // Only the value text depends on the slider's position, so only the strip is redrawn.
    slider.onValueChange = [this] { repaintValueStrip(); };
    addAndMakeVisible (slider);

    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        state, juce::String (parameterID), slider);
}

SliderRow::~SliderRow() = default;

void SliderRow::repaintValueStrip()
{
    // A row shorter than 18 px repaints its whole height.
    repaint (0, 0, getWidth(), std::min (getHeight(), stripHeight));
}

void SliderRow::paint (juce::Graphics& g)
{
    const juce::Rectangle<float> strip (0.0f, 0.0f, static_cast<float> (getWidth()),
                                        static_cast<float> (std::min (getHeight(), stripHeight)));

    g.setFont (labelFont());
    g.setColour (Palette::textDim);
    g.drawText (label, strip, juce::Justification::centredLeft, true);

    g.setFont (valueFont());
    g.setColour (Palette::accentHover);
    g.drawText (parameter != nullptr ? parameter->getCurrentValueAsText() : juce::String(),
                strip, juce::Justification::centredRight, true);
}

void SliderRow::resized()
{
    const auto top = std::min (getHeight(), stripHeight);
    // One pixel of space above and below the slider; a height of 42 gives y 19 and height 22, and
    // the height never goes below 0.
    slider.setBounds (0, top + 1, getWidth(), std::max (0, getHeight() - top - 2));
}
} // namespace larimozx

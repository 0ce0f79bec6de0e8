#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace larimozx
{
/** The editor's flat dark look: switches (toggle buttons) as a pill with a
    knob and an optional label, horizontal bar sliders, rounded text-button
    backgrounds, and the standard JUCE components recoloured from Palette.
    Everything else is LookAndFeel_V4's.

    Construction, destruction and every drawing call: message thread only.
    It must outlive every component that uses it. */
class BrenwickLookAndFeel : public juce::LookAndFeel_V4
{
public:
    BrenwickLookAndFeel();

    /** Fills a text button's background with a palette colour chosen by its
        enabled, toggle, highlighted and down states; the colour argument is
        ignored. */
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** labelFont, whatever the button and its height. */
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;

    /** A 40 x 22 switch in the left 44 px of the button, its label from x = 52.
        shouldDrawButtonAsDown is ignored. */
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** A horizontal bar: track, value part up to the thumb, round thumb.
        The min/max positions and the style are ignored. */
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle style, juce::Slider& slider) override;
};
} // namespace larimozx

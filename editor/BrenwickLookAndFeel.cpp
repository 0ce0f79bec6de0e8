/*
 * Draws the editor's controls in a flat style. The constructor sets the default sans-serif
 * typeface name and recolours the standard JUCE components from Palette. The overrides paint
 * rounded text-button backgrounds, pill switches with a sliding knob and horizontal bar sliders.
 * Each override picks its colours from the control's enabled, toggle and hover state.
 */
#include "editor/BrenwickLookAndFeel.h"

#include "editor/Fonts.h"
#include "editor/Palette.h"

namespace larimozx
{
BrenwickLookAndFeel::BrenwickLookAndFeel()
{
    setDefaultSansSerifTypefaceName ("Segoe UI");

    setColour (juce::ResizableWindow::backgroundColourId, Palette::background);
    setColour (juce::Label::textColourId, Palette::text);
    setColour (juce::TextButton::buttonColourId, Palette::control);
    setColour (juce::TextButton::buttonOnColourId, Palette::accent);
    setColour (juce::TextButton::textColourOffId, Palette::text);
    setColour (juce::TextButton::textColourOnId, Palette::text);
    setColour (juce::ToggleButton::textColourId, Palette::textDim);
    setColour (juce::Slider::thumbColourId, Palette::text);
    setColour (juce::Slider::trackColourId, Palette::accent);
    setColour (juce::Slider::backgroundColourId, Palette::control);
    setColour (juce::PopupMenu::backgroundColourId, Palette::panel);
    setColour (juce::PopupMenu::textColourId, Palette::text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Palette::accent);
    setColour (juce::ComboBox::backgroundColourId, Palette::control);
    setColour (juce::ComboBox::outlineColourId, Palette::outline);
    setColour (juce::ComboBox::textColourId, Palette::text);
    setColour (juce::ListBox::backgroundColourId, Palette::panel);
    setColour (juce::AlertWindow::backgroundColourId, Palette::panel);
    setColour (juce::AlertWindow::textColourId, Palette::text);
}

void BrenwickLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto w = static_cast<float> (button.getWidth());
    const auto h = static_cast<float> (button.getHeight());
    const auto on = button.getToggleState();

    juce::Colour colour;
    // The disabled state wins over highlight and press: a disabled button shows the control colour
    // at alpha 0x80, whether or not it is toggled.
    if (! button.isEnabled())
        colour = Palette::control.withAlpha (static_cast<juce::uint8> (0x80));
    else if (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown)
        colour = on ? Palette::accentHover : Palette::outline;
    else
        colour = on ? Palette::accent : Palette::control;

    g.setColour (colour);
    // The half-pixel inset and the one-pixel shrink keep the fill inside the bounds. The clamp at
    // 0 stops a button narrower than one pixel from getting a negative size.
    g.fillRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 8.0f);
}

juce::Font BrenwickLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return labelFont();
}

void BrenwickLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                            bool shouldDrawButtonAsHighlighted, bool)
{
    const auto w = static_cast<float> (button.getWidth());
    const auto h = static_cast<float> (button.getHeight());
    const auto on = button.getToggleState();
    // Hover only changes the colours of an enabled switch.
    const auto hot = shouldDrawButtonAsHighlighted && button.isEnabled();

    // The 22 px track is centred vertically; for example, h = 28 gives trackY = 3.
    const auto trackY = (h - 22.0f) * 0.5f;
    if (on)
        g.setColour (hot ? Palette::accentHover : Palette::accent);
    else
        g.setColour (hot ? Palette::outline : Palette::control);
    g.fillRoundedRectangle (2.0f, trackY, 40.0f, 22.0f, 11.0f);

    g.setColour (on ? Palette::text : Palette::textDim);
    // The 14 px knob sits 4 px inside the track, which runs from x = 2 to 42. Off puts it at 2 + 4
    // = 6; on puts it at 42 - 4 - 14 = 24.
    g.fillEllipse (on ? 24.0f : 6.0f, trackY + 4.0f, 14.0f, 14.0f);

    const auto& text = button.getButtonText();
    if (text.isNotEmpty())
    {
        g.setColour (on ? Palette::text : Palette::textDim);
        g.setFont (labelFont());
        // The label starts 8 px right of the 44 px switch area. Its width is clamped at 0 so a
        // narrow button draws no text instead of a negative rectangle.
        g.drawText (text, juce::Rectangle<float> (52.0f, 0.0f, std::max (0.0f, w - 52.0f), h),
                    juce::Justification::centredLeft, true);
    }
}

void BrenwickLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                            float sliderPos, float, float,
                                            juce::Slider::SliderStyle, juce::Slider& slider)
{
    const auto enabled = slider.isEnabled();
    const auto hot = enabled && slider.isMouseOverOrDragging();
    const auto fx = static_cast<float> (x);
    const auto cy = static_cast<float> (y) + static_cast<float> (height) * 0.5f;

    g.setColour (Palette::control);
    g.fillRoundedRectangle (fx, cy - 2.0f, static_cast<float> (width), 4.0f, 2.0f);

    g.setColour (hot ? Palette::accentHover : (enabled ? Palette::accent : Palette::outline));
    // The value bar runs from the track's left edge to the thumb. When sliderPos lies left of x,
    // min and max give it zero width.
    g.fillRoundedRectangle (std::min (sliderPos, fx), cy - 2.0f, std::max (sliderPos - fx, 0.0f), 4.0f, 2.0f);

    // The thumb grows from 12 to 14 px while it is hovered or dragged.
    const auto d = hot ? 14.0f : 12.0f;
    g.setColour (enabled ? Palette::text : Palette::textDim);
    g.fillEllipse (sliderPos - d / 2.0f, cy - d / 2.0f, d, d);
}
} // namespace larimozx

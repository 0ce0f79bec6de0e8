#include "editor/Fonts.h"

namespace larimozx
{
juce::Font makeUiFont (float height, int styleFlags)
{
    return juce::Font (juce::FontOptions ("Segoe UI", height, styleFlags));
}

juce::Font titleFont() { return makeUiFont (22.0f, juce::Font::bold); }
juce::Font headingFont() { return makeUiFont (14.5f, juce::Font::bold); }
juce::Font valueFont() { return makeUiFont (13.0f, juce::Font::bold); }
juce::Font labelFont() { return makeUiFont (13.0f, juce::Font::plain); }
juce::Font smallFont() { return makeUiFont (11.5f, juce::Font::plain); }
juce::Font axisFont() { return makeUiFont (10.0f, juce::Font::plain); }
} // namespace larimozx

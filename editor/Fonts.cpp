#include "editor/Fonts.h"

namespace larimozx
{
namespace
{
// The family of the platform's default sans-serif typeface (message thread).
// Where "Segoe UI" is not installed, naming it as the fonts' preferred
// fallback lets JUCE take the stand-in at once; otherwise it asks the system
// for a fallback typeface (a font-configuration query and a typeface load)
// afresh for every text it shapes. Where "Segoe UI" exists nothing changes.
const juce::String& platformSansSerifFamily()
{
    static const juce::String family = []
    {
        const auto typeface = juce::Font (juce::FontOptions()).getTypefacePtr();
        return typeface != nullptr ? typeface->getName() : juce::String();
    }();
    return family;
}
} // namespace

juce::Font makeUiFont (float height, int styleFlags)
{
    auto options = juce::FontOptions ("Segoe UI", height, styleFlags);
    if (platformSansSerifFamily().isNotEmpty())
        options = options.withFallbacks ({ platformSansSerifFamily() });
    return juce::Font (options);
}

juce::Font titleFont() { return makeUiFont (22.0f, juce::Font::bold); }
juce::Font headingFont() { return makeUiFont (14.5f, juce::Font::bold); }
juce::Font valueFont() { return makeUiFont (13.0f, juce::Font::bold); }
juce::Font labelFont() { return makeUiFont (13.0f, juce::Font::plain); }
juce::Font smallFont() { return makeUiFont (11.5f, juce::Font::plain); }
juce::Font axisFont() { return makeUiFont (10.0f, juce::Font::plain); }
} // namespace larimozx

#pragma once

#include <juce_graphics/juce_graphics.h>

namespace larimozx
{
/** A new "Segoe UI" font of the given height (JUCE font height, not points)
    and JUCE style flags (juce::Font::plain, juce::Font::bold). Where the
    typeface is missing, JUCE's font fallback picks the face that is drawn.
    Allocates; message thread only. */
juce::Font makeUiFont (float height, int styleFlags);

// The editor's font presets. Each builds a new font at every call; nothing
// is cached. Every text the editor draws uses one of them.

/** 22, bold: the header title. */
juce::Font titleFont();
/** 14.5, bold: stage-card titles, brand text. */
juce::Font headingFont();
/** 13, bold: value texts. */
juce::Font valueFont();
/** 13, plain: labels, switch labels, text-button text, empty-state text. */
juce::Font labelFont();
/** 11.5, plain: subtitle, footer, notes (bold: the step number). */
juce::Font smallFont();
/** 10, plain: the spectrum view's axis labels and title. */
juce::Font axisFont();
} // namespace larimozx

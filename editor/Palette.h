#pragma once

#include <juce_graphics/juce_graphics.h>

namespace larimozx
{
/** The editor's ten fixed colours, all opaque. Every colour the editor draws
    comes from here, at times with an alpha applied. */
struct Palette
{
    Palette() = delete;

    static inline const juce::Colour background { 0xff121212u };  ///< editor background
    static inline const juce::Colour panel { 0xff1c1c1cu };       ///< cards, footer, spectrum view
    static inline const juce::Colour control { 0xff2a2a2au };     ///< tracks, off switch, grid
    static inline const juce::Colour outline { 0xff333333u };     ///< outlines, hovered off controls
    static inline const juce::Colour text { 0xffffffffu };        ///< bright text, on knob, thumb
    static inline const juce::Colour textDim { 0xff808080u };     ///< dim text, off knob, spectrum line
    static inline const juce::Colour accent { 0xff3b8ed0u };      ///< on switch, slider value part
    static inline const juce::Colour accentHover { 0xff4da3e0u }; ///< accent under the mouse, values
    static inline const juce::Colour badgeOn { 0xff1e5f8au };     ///< step badge of a stage that is on
    static inline const juce::Colour highlight { 0xffec4899u };   ///< EQ correction, card value text
};
} // namespace larimozx

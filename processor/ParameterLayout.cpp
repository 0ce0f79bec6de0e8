/*
 * Builds the plug-in's eleven parameters, five on/off switches and six linear floats, each under
 * ParamID version 1, in the order the host sees them. Each float carries a text function that the
 * host shows as its display: decibels with one decimal, whole percents, or the low-cut depth shown
 * negative.
 */
#include "processor/ParameterLayout.h"

namespace larimozx
{
juce::String decibelsToText (float value, int)
{
    // One decimal always: 4.5 gives "4.5 dB", 12 gives "12.0 dB".
    return juce::String (value, 1) + " dB";
}

juce::String percentToText (float value, int)
{
    // Rounded to the nearest integer: 49.6 gives "50 %".
    return juce::String (juce::roundToInt (value)) + " %";
}

juce::String lowCutToText (float value, int)
{
    // The depth is stored as 0 to 8 and shown with a minus above zero: 3 gives "−3.0 dB", while 0
    // gives "0.0 dB" with no sign.
    const auto minus = value > 0.0f ? juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")) : juce::String();
    return minus + juce::String (value, 1) + " dB";
}

juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    const auto addSwitch = [&layout] (const char* id, const char* name, bool defaultOn)
    {
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultOn));
    };

    using TextFunction = juce::String (*) (float, int);
    const auto addFloat = [&layout] (const char* id, const char* name, float minimum, float maximum,
                                     float step, float defaultValue, TextFunction toText)
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id, 1 }, name,
            juce::NormalisableRange<float> (minimum, maximum, step, 1.0f),
            defaultValue,
            juce::AudioParameterFloatAttributes().withStringFromValueFunction (toText)));
    };

    // The order of these calls sets the parameter indices the host sees, and it follows
    // ParamIDs::all.
    addSwitch (ParamIDs::deessOn, "De-Esser On", true);
    addFloat (ParamIDs::deessReduction, "De-Ess Reduction", 0.0f, 12.0f, 0.1f, 4.5f, decibelsToText);
    addFloat (ParamIDs::deessSensitivity, "De-Ess Sensitivity", 0.0f, 100.0f, 1.0f, 50.0f, percentToText);
    addSwitch (ParamIDs::eqOn, "Resonance EQ On", true);
    addFloat (ParamIDs::eqStrength, "EQ Strength", 0.0f, 100.0f, 1.0f, 70.0f, percentToText);
    addFloat (ParamIDs::eqLowCut, "Low Cut", 0.0f, 8.0f, 0.1f, 3.0f, lowCutToText);
    addSwitch (ParamIDs::compOn, "Compressor On", true);
    addFloat (ParamIDs::compAmount, "Comp Amount", 0.0f, 100.0f, 1.0f, 70.0f, percentToText);
    addFloat (ParamIDs::mix, "Mix", 0.0f, 100.0f, 1.0f, 100.0f, percentToText);
    addSwitch (ParamIDs::autoGain, "Auto Gain", true);
    addSwitch (ParamIDs::bypass, "Bypass", false);

    return layout;
}
} // namespace larimozx

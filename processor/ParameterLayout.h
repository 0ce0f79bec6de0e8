#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace larimozx
{
/** The string IDs by which the processor, the editor and the saved state name
    the eleven parameters. */
namespace ParamIDs
{
inline constexpr const char* deessOn = "deessOn";
inline constexpr const char* deessReduction = "deessReduction";
inline constexpr const char* deessSensitivity = "deessSensitivity";
inline constexpr const char* eqOn = "eqOn";
inline constexpr const char* eqStrength = "eqStrength";
inline constexpr const char* eqLowCut = "eqLowCut";
inline constexpr const char* compOn = "compOn";
inline constexpr const char* compAmount = "compAmount";
inline constexpr const char* mix = "mix";
inline constexpr const char* autoGain = "autoGain";
inline constexpr const char* bypass = "bypass";

/** All eleven, in host order. */
inline constexpr const char* all[] = { deessOn, deessReduction, deessSensitivity, eqOn, eqStrength, eqLowCut,
                                       compOn, compAmount, mix, autoGain, bypass };
} // namespace ParamIDs

/** "4.5 dB": one decimal, a space, dB. The maximum length is not used. */
juce::String decibelsToText (float value, int maximumLength);

/** "50 %": the value rounded to an integer, a space, the percent sign. */
juce::String percentToText (float value, int maximumLength);

/** "−3.0 dB": the low-cut depth with a minus sign (U+2212) when above 0. */
juce::String lowCutToText (float value, int maximumLength);

/** The eleven parameters in host order. Allocates; message thread only. */
juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout();
} // namespace larimozx

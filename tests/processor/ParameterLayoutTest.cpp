/*
 * Checks the plug-in's parameter layout against a table of expected ids, names, kinds, ranges and
 * defaults, in host order. It also checks the functions that turn values into display text, the
 * texts the host is shown, and how set values snap to each range's step. ParameterHost supplies
 * the parameters and their apvts as a host would reach them.
 */
#include "processor/ParameterLayout.h"

#include <support/JuceEnvironment.h>
#include <support/ParameterHost.h>

LARIMO_REGISTER_JUCE_ENVIRONMENT();

using namespace larimozx;
using larimotest::ParameterHost;

namespace
{
// The character lowCutToText puts before a nonzero value, given as its UTF-8 bytes. A hyphen would
// not compare equal.
const juce::String minus = juce::CharPointer_UTF8 ("\xe2\x88\x92");

struct ParameterRow
{
    const char* id;
    const char* name;
    bool isSwitch;
    float minimum, maximum, step, defaultValue;
};

// Row i is compared with host parameter i and with ParamIDs::all[i], so the rows must stay in host
// order. For switches only the default is checked.
const ParameterRow table[] = {
    { "deessOn", "De-Esser On", true, 0, 1, 1, 1 },
    { "deessReduction", "De-Ess Reduction", false, 0, 12, 0.1f, 4.5f },
    { "deessSensitivity", "De-Ess Sensitivity", false, 0, 100, 1, 50 },
    { "eqOn", "Resonance EQ On", true, 0, 1, 1, 1 },
    { "eqStrength", "EQ Strength", false, 0, 100, 1, 70 },
    { "eqLowCut", "Low Cut", false, 0, 8, 0.1f, 3 },
    { "compOn", "Compressor On", true, 0, 1, 1, 1 },
    { "compAmount", "Comp Amount", false, 0, 100, 1, 70 },
    { "mix", "Mix", false, 0, 100, 1, 100 },
    { "autoGain", "Auto Gain", true, 0, 1, 1, 1 },
    { "bypass", "Bypass", true, 0, 1, 1, 0 },
};
} // namespace

TEST (ParameterLayout, ElevenParametersInHostOrderWithTheirRangesAndDefaults)
{
    ParameterHost host;
    const auto& params = host.getParameters();
    ASSERT_EQ (params.size(), 11);
    ASSERT_EQ (std::size (ParamIDs::all), 11u);

    // Safe to index 11 rows here only because the size asserts above stop the test first.
    for (int i = 0; i < 11; ++i)
    {
        const auto& row = table[i];
        SCOPED_TRACE (row.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), row.id);
        EXPECT_STREQ (ParamIDs::all[i], row.id);
        EXPECT_EQ (p->getParameterIndex(), i);
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getLabel(), "");

        // The value the parameter state holds for a new processor.
        EXPECT_EQ (host.apvts.getRawParameterValue (row.id)->load(), row.defaultValue);

        if (row.isSwitch)
        {
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr);
            continue;
        }

        auto* f = dynamic_cast<juce::AudioParameterFloat*> (p);
        ASSERT_NE (f, nullptr);
        const auto& range = f->getNormalisableRange();
        EXPECT_EQ (range.start, row.minimum);
        EXPECT_EQ (range.end, row.maximum);
        // A step of 0.1 allows values such as 4.5 dB. A step of 1 allows only whole percents.
        EXPECT_EQ (range.interval, row.step);
        EXPECT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);
        EXPECT_TRUE (f->isAutomatable());
        EXPECT_FALSE (f->isMetaParameter());
    }
}

TEST (ParameterLayout, ValueTexts)
{
    struct Case { juce::String (*fn) (float, int); float value; int maxLength; juce::String want; };
    const Case cases[] = {
        { decibelsToText, 4.5f, 100, "4.5 dB" },
        { decibelsToText, 12.0f, 100, "12.0 dB" },
        { decibelsToText, 0.0f, 100, "0.0 dB" },
        { percentToText, 50.0f, 100, "50 %" },
        { percentToText, 100.0f, 100, "100 %" },
        { percentToText, 50.5f, 100, "50 %" },
        { percentToText, 51.5f, 100, "52 %" },
        { percentToText, 100.0f, 2, "100 %" },
        { lowCutToText, 0.0f, 100, "0.0 dB" },
        { lowCutToText, 0.1f, 100, minus + "0.1 dB" },
        { lowCutToText, 3.0f, 100, minus + "3.0 dB" },
        { lowCutToText, 8.0f, 2, minus + "8.0 dB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.fn (c.value, c.maxLength), c.want) << c.value;

    // The minus sign is the one character U+2212, not a hyphen.
    const auto text = lowCutToText (3.0f, 0);
    // The minus plus "3.0 dB" makes 7 characters only if the minus is a single character.
    EXPECT_EQ (text.length(), 7);
    EXPECT_EQ (text[0], (juce::juce_wchar) 0x2212);
}

TEST (ParameterLayout, HostTextsUseTheValueTextFunctions)
{
    ParameterHost host;
    // Each default read through the parameter gives the same text as calling the text function on
    // that default directly.
    EXPECT_EQ (host.apvts.getParameter ("deessReduction")->getCurrentValueAsText(), "4.5 dB");
    EXPECT_EQ (host.apvts.getParameter ("mix")->getCurrentValueAsText(), "100 %");
    EXPECT_EQ (host.apvts.getParameter ("eqLowCut")->getCurrentValueAsText(), minus + "3.0 dB");
}

TEST (ParameterLayout, ValuesSnapToTheNearestStep)
{
    ParameterHost host;
    struct Case { const char* id; float set; float want; };
    // Each value snaps to its range's step: 4.46 on steps of 0.1 becomes 4.5, 99.6 on steps of 1
    // becomes 100, and 2.94 becomes 2.9.
    const Case cases[] = { { "deessReduction", 4.46f, 4.5f }, { "mix", 99.6f, 100.0f }, { "eqLowCut", 2.94f, 2.9f } };
    for (const auto& c : cases)
    {
        auto* p = host.apvts.getParameter (c.id);
        p->setValueNotifyingHost (p->convertTo0to1 (c.set));
        // A tolerance is used because the value passes through its normalised form and back.
        EXPECT_NEAR (host.apvts.getRawParameterValue (c.id)->load(), c.want, 1e-5f) << c.id;
    }
}

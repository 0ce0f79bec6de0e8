#include "processor/LarimoZxAudioProcessor.h"

#include "editor/LarimoZxAudioProcessorEditor.h"

#include <cmath>

namespace larimozx
{
LarimoZxAudioProcessor::LarimoZxAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, juce::Identifier ("PARAMETERS"), createParameterLayout())
{
    deessOnParam = apvts.getRawParameterValue (ParamIDs::deessOn);
    deessReductionParam = apvts.getRawParameterValue (ParamIDs::deessReduction);
    deessSensitivityParam = apvts.getRawParameterValue (ParamIDs::deessSensitivity);
    eqOnParam = apvts.getRawParameterValue (ParamIDs::eqOn);
    eqStrengthParam = apvts.getRawParameterValue (ParamIDs::eqStrength);
    eqLowCutParam = apvts.getRawParameterValue (ParamIDs::eqLowCut);
    compOnParam = apvts.getRawParameterValue (ParamIDs::compOn);
    compAmountParam = apvts.getRawParameterValue (ParamIDs::compAmount);
    mixParam = apvts.getRawParameterValue (ParamIDs::mix);
    autoGainParam = apvts.getRawParameterValue (ParamIDs::autoGain);
    bypassParam = apvts.getRawParameterValue (ParamIDs::bypass);
}

LarimoZxAudioProcessor::~LarimoZxAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout LarimoZxAudioProcessor::createParameterLayout()
{
    return makeParameterLayout();
}

const juce::String LarimoZxAudioProcessor::getName() const { return "Larimo ZX"; }

void LarimoZxAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    strip.prepare (sampleRate, samplesPerBlock, getTotalNumOutputChannels());
    setLatencySamples (strip.getLatencySamples());
}

void LarimoZxAudioProcessor::releaseResources() {}

void LarimoZxAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    for (int c = getTotalNumInputChannels(); c < getTotalNumOutputChannels(); ++c)
        buffer.clear (c, 0, buffer.getNumSamples());

    const auto on = [] (const std::atomic<float>* p) { return p->load() > 0.5f; };
    const auto fraction = [] (const std::atomic<float>* p) { return p->load() / 100.0f; };

    ChainSettings settings;
    settings.deessOn = on (deessOnParam);
    settings.deessReductionDb = deessReductionParam->load();
    settings.deessSensitivity = fraction (deessSensitivityParam);
    settings.eqOn = on (eqOnParam);
    settings.eqStrength = fraction (eqStrengthParam);
    settings.eqLowCutDb = eqLowCutParam->load();
    settings.compOn = on (compOnParam);
    settings.compAmount = fraction (compAmountParam);
    settings.mix = fraction (mixParam);
    settings.autoGain = on (autoGainParam);
    settings.bypass = on (bypassParam);

    strip.setSettings (settings);
    strip.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
}

double LarimoZxAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool LarimoZxAudioProcessor::acceptsMidi() const { return false; }
bool LarimoZxAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorParameter* LarimoZxAudioProcessor::getBypassParameter() const
{
    return apvts.getParameter (ParamIDs::bypass);
}

juce::AudioProcessorEditor* LarimoZxAudioProcessor::createEditor()
{
    return new LarimoZxAudioProcessorEditor (*this);
}

bool LarimoZxAudioProcessor::hasEditor() const { return true; }
int LarimoZxAudioProcessor::getNumPrograms() { return 1; }
int LarimoZxAudioProcessor::getCurrentProgram() { return 0; }
void LarimoZxAudioProcessor::setCurrentProgram (int) {}
const juce::String LarimoZxAudioProcessor::getProgramName (int) { return {}; }
void LarimoZxAudioProcessor::changeProgramName (int, const juce::String&) {}

void LarimoZxAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

namespace
{
// A saved value that reads as NaN or infinity would reach the engine as such
// and silence it for good: such a blob is unreadable.
bool allValuesFinite (const juce::ValueTree& tree)
{
    for (const auto& child : tree)
    {
        if (child.hasProperty ("value") && ! std::isfinite (static_cast<float> (child.getProperty ("value"))))
            return false;

        if (! allValuesFinite (child))
            return false;
    }
    return true;
}

// Strict UTF-8 up to the first zero byte or the end: complete sequences of
// the right continuation bytes, no overlong forms, surrogates or values past
// U+10FFFF.
bool isStrictUtf8 (const unsigned char* text, int numBytes)
{
    for (int i = 0; i < numBytes && text[i] != 0;)
    {
        const unsigned char lead = text[i];
        int extra = 0;
        unsigned char lo = 0x80, hi = 0xbf; // allowed range of the first continuation byte

        if (lead < 0x80)            { ++i; continue; }
        else if (lead >= 0xc2 && lead <= 0xdf) extra = 1;
        else if (lead == 0xe0)      { extra = 2; lo = 0xa0; }
        else if (lead == 0xed)      { extra = 2; hi = 0x9f; }
        else if (lead >= 0xe1 && lead <= 0xef) extra = 2;
        else if (lead == 0xf0)      { extra = 3; lo = 0x90; }
        else if (lead >= 0xf1 && lead <= 0xf3) extra = 3;
        else if (lead == 0xf4)      { extra = 3; hi = 0x8f; }
        else                        return false;

        if (i + extra >= numBytes)
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            const unsigned char c = text[i + k];
            if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xbf))
                return false;
        }
        i += extra + 1;
    }
    return true;
}

// JUCE's XML parser trusts its text to be valid UTF-8: a damaged multi-byte
// sequence can make it step past the end of the text. Such a blob is unreadable.
bool textIsValidUtf8 (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return true; // JUCE refuses it before reading any text

    const auto textLength = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    if (textLength <= 0)
        return true;

    return isStrictUtf8 (static_cast<const unsigned char*> (data) + 8, std::min (sizeInBytes - 8, textLength));
}
} // namespace

void LarimoZxAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! textIsValidUtf8 (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! allValuesFinite (tree))
        return;

    apvts.replaceState (tree);
}

bool LarimoZxAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}
} // namespace larimozx

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new larimozx::LarimoZxAudioProcessor();
}

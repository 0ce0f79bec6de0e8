/*
 * Plug-in processor that builds its parameter tree from makeParameterLayout() and caches each
 * parameter's atomic value. processBlock turns those values into ChainSettings for `strip` on
 * every block. prepareToPlay prepares the strip and reports its latency to the host. State is
 * saved as XML of the tree and restored through StoredState::read; when that read gives an invalid
 * tree, the current state stays. Only mono or stereo, with input matching output, is accepted.
 */
#include "processor/LarimoZxAudioProcessor.h"

#include "editor/LarimoZxAudioProcessorEditor.h"
#include "processor/StoredState.h"

namespace larimozx
{
LarimoZxAudioProcessor::LarimoZxAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, juce::Identifier (StoredState::treeType), createParameterLayout())
{
    // Raw value pointers are looked up once here, so processBlock does no string lookups.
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
    // The output channel count, which the supported layouts make equal to the input count.
    strip.prepare (sampleRate, samplesPerBlock, getTotalNumOutputChannels());
    // Latency is read after prepare, so the host gets the value for this rate and block size.
    setLatencySamples (strip.getLatencySamples());
}

void LarimoZxAudioProcessor::releaseResources() {}

void LarimoZxAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Clears outputs that have no input; with the layouts allowed, this runs zero times.
    for (int c = getTotalNumInputChannels(); c < getTotalNumOutputChannels(); ++c)
        buffer.clear (c, 0, buffer.getNumSamples());

    // Switches hold 0 or 1, so 0.5 splits them; percent parameters become fractions, so the
    // default mix of 100 gives 1.0 and a strength of 70 gives 0.7.
    const auto on = [] (const std::atomic<float>* p) { return p->load() > 0.5f; };
    const auto fraction = [] (const std::atomic<float>* p) { return p->load() / 100.0f; };

    ChainSettings settings;
    settings.deessOn = on (deessOnParam);
    // Decibel values pass unscaled: reduction is 0 to 12 and low cut 0 to 8.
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

    // Settings are set every block, so a parameter change takes effect from the next block.
    strip.setSettings (settings);
    strip.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
}

double LarimoZxAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool LarimoZxAudioProcessor::acceptsMidi() const { return false; }
bool LarimoZxAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorParameter* LarimoZxAudioProcessor::getBypassParameter() const
{
    // The host's bypass is the same parameter read into settings.bypass, so the strip carries out
    // bypass.
    return apvts.getParameter (ParamIDs::bypass);
}

juce::AudioProcessorEditor* LarimoZxAudioProcessor::createEditor()
{
    return new LarimoZxAudioProcessorEditor (*this);
}

bool LarimoZxAudioProcessor::hasEditor() const { return true; }
// A single, unnamed program; the setters and renaming do nothing.
int LarimoZxAudioProcessor::getNumPrograms() { return 1; }
int LarimoZxAudioProcessor::getCurrentProgram() { return 0; }
void LarimoZxAudioProcessor::setCurrentProgram (int) {}
const juce::String LarimoZxAudioProcessor::getProgramName (int) { return {}; }
void LarimoZxAudioProcessor::changeProgramName (int, const juce::String&) {}

void LarimoZxAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();
    // If createXml returns nothing, destData is left as it was.
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void LarimoZxAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto tree = StoredState::read (data, sizeInBytes, apvts.state.getType());
    // When the blob is unreadable or of another type, the parameters keep their current values.
    if (tree.isValid())
        apvts.replaceState (tree);
}

bool LarimoZxAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    // The input must equal the output, so mono in with stereo out is refused.
    return layouts.getMainInputChannelSet() == output;
}
} // namespace larimozx

// Entry point the plug-in wrappers call to create each instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new larimozx::LarimoZxAudioProcessor();
}

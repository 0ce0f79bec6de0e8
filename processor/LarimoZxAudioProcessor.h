#pragma once

#include "dsp/ChannelStrip.h"
#include "processor/ParameterLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace larimozx
{
/** The plug-in processor: stereo or mono buses, the eleven parameters, the
    engine, and the state blob. The editor reaches the parameters through
    `apvts` and the engine's meters and display snapshot through `strip`. */
class LarimoZxAudioProcessor final : public juce::AudioProcessor
{
public:
    LarimoZxAudioProcessor();
    ~LarimoZxAudioProcessor() override;

    /** The eleven parameters in host order. Allocates; message thread only. */
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    using juce::AudioProcessor::processBlock;
    /** Audio thread: reads the parameters once, hands them to the engine and
        processes the buffer in place. No allocation, no lock. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState apvts;
    ChannelStrip strip;

private:
    std::atomic<float>* deessOnParam = nullptr;
    std::atomic<float>* deessReductionParam = nullptr;
    std::atomic<float>* deessSensitivityParam = nullptr;
    std::atomic<float>* eqOnParam = nullptr;
    std::atomic<float>* eqStrengthParam = nullptr;
    std::atomic<float>* eqLowCutParam = nullptr;
    std::atomic<float>* compOnParam = nullptr;
    std::atomic<float>* compAmountParam = nullptr;
    std::atomic<float>* mixParam = nullptr;
    std::atomic<float>* autoGainParam = nullptr;
    std::atomic<float>* bypassParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LarimoZxAudioProcessor)
};
} // namespace larimozx

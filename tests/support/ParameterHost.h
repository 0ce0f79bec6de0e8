/*
 * Gives tests a parameter tree built from makeParameterLayout under the root type PARAMETERS, held
 * by an AudioProcessor whose overrides all do nothing or return empty or fixed values.
 */
#pragma once

#include "processor/ParameterLayout.h"

namespace larimotest
{
// The smallest processor that owns a parameter state built from the real
// parameter layout: for tests of code that only needs the parameters.
struct ParameterHost final : juce::AudioProcessor
{
    // Built with *this and no undo manager, so parameter changes are not undoable.
    ParameterHost() : apvts (*this, nullptr, "PARAMETERS", larimozx::makeParameterLayout()) {}

    using juce::AudioProcessor::processBlock;

    const juce::String getName() const override { return {}; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    // Saving and loading state do nothing here, so state tests need the real processor.
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState apvts;
};
} // namespace larimotest

#pragma once

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

namespace larimotest
{
// Brings up JUCE's message manager for the whole test binary; the test
// thread is the message thread. Register it once per binary with
// LARIMO_REGISTER_JUCE_ENVIRONMENT() in one source file.
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};
} // namespace larimotest

#define LARIMO_REGISTER_JUCE_ENVIRONMENT() \
    static auto* const larimoJuceEnvironment = ::testing::AddGlobalTestEnvironment (new larimotest::JuceEnvironment())

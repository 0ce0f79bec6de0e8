#pragma once

#include "processor/LarimoZxAudioProcessor.h"

#include <juce_audio_devices/juce_audio_devices.h>

// The standalone app's use of its settings, as JUCE's holder
// (juce_StandaloneFilterWindow.h) and window do it, without a window or an
// audio device: for the settings fuzz target and the seed writer.
namespace larimofuzz
{
/** The app's settings options, with the settings file in `folder`
    ("<folder>/Larimo ZX.settings") and saved only when asked. */
juce::PropertiesFile::Options settingsOptions (const juce::File& folder);

/** An audio device manager with one fake device type ("Fake": one device,
    "Fake Device", two inputs and outputs, 44.1 and 48 kHz, 256 or 512
    samples) that opens no real device and starts no thread. */
class FakeAudioDeviceManager final : public juce::AudioDeviceManager
{
public:
    static constexpr const char* typeName = "Fake";
    static constexpr const char* deviceName = "Fake Device";

    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;
};

/** The processor and the audio set-up as the standalone holder keeps them. */
struct Standalone
{
    larimozx::LarimoZxAudioProcessor processor;
    FakeAudioDeviceManager deviceManager;
    bool muteInput = true;
    int windowX = -100, windowY = -100;

    /** What the app does with its settings when it starts: the audio set-up
        (reloadAudioDeviceState), the window's place, the plug-in's state
        (reloadPluginState). */
    void start (juce::PropertiesFile& settings);

    /** What it stores when it quits: the plug-in's state (savePluginState),
        the audio set-up (saveAudioDeviceState), the window's place. */
    void store (juce::PropertiesFile& settings);
};
} // namespace larimofuzz

/*
 * Stands in for the standalone holder's audio set-up and settings handling without touching real
 * hardware. The fake device type offers one fake device, so the audio device manager can open and
 * reopen a set-up anywhere, but nothing ever drives its audio callback. `settingsOptions` points a
 * properties file at a given folder under the app's file name. `Standalone::start` reads the audio
 * set-up, the input mute, the window's place and the stored state into the device manager and
 * processor, and `store` writes the same keys back; callers save the file themselves.
 */
#include "StandaloneKit.h"

namespace larimofuzz
{
namespace
{
class FakeDevice final : public juce::AudioIODevice
{
public:
    FakeDevice() : juce::AudioIODevice (FakeAudioDeviceManager::deviceName, FakeAudioDeviceManager::typeName) {}

    juce::StringArray getOutputChannelNames() override { return { "Out 1", "Out 2" }; }
    juce::StringArray getInputChannelNames() override { return { "In 1", "In 2" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256, 512 }; }
    int getDefaultBufferSize() override { return 256; }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate, int blockSize) override
    {
        // Like a real device, it keeps only the channels it has.
        inputChannels = inputs;
        // Drops every channel above the first two: for bits 0, 1 and 3 set, the highest bit is 3,
        // so bits 2 and 3 are cleared and 0 and 1 stay. With no bits or only bits 0 and 1, the
        // length is 0 and nothing changes.
        inputChannels.setRange (2, juce::jmax (0, inputChannels.getHighestBit() - 1), false);
        outputChannels = outputs;
        outputChannels.setRange (2, juce::jmax (0, outputChannels.getHighestBit() - 1), false);
        sampleRate = rate;
        bufferSize = blockSize;
        opened = true;
        return {};
    }

    void close() override { opened = false; }
    bool isOpen() override { return opened; }

    // Only the about-to-start notice reaches the callback; no audio blocks are ever delivered.
    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        callback = newCallback;
        if (callback != nullptr)
            callback->audioDeviceAboutToStart (this);
        playing = true;
    }

    void stop() override
    {
        // The stopped notice is sent only to a callback that was started, so a stop without a
        // start tells nobody.
        if (playing && callback != nullptr)
            callback->audioDeviceStopped();
        playing = false;
    }

    bool isPlaying() override { return playing; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputChannels; }
    juce::BigInteger getActiveInputChannels() const override { return inputChannels; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::BigInteger inputChannels, outputChannels;
    double sampleRate = 0.0;
    int bufferSize = 0;
    bool opened = false, playing = false;
};

class FakeDeviceType final : public juce::AudioIODeviceType
{
public:
    FakeDeviceType() : juce::AudioIODeviceType (FakeAudioDeviceManager::typeName) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { FakeAudioDeviceManager::deviceName }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override
    {
        // Only a device carrying the fake device's name has an index; any other device gives -1.
        return device != nullptr && device->getName() == FakeAudioDeviceManager::deviceName ? 0 : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return false; }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        // An empty name counts as the fake device, so a set-up naming only one side still opens;
        // any other name gives no device.
        const auto known = [] (const juce::String& name) { return name.isEmpty() || name == FakeAudioDeviceManager::deviceName; };
        return known (outputName) && known (inputName) ? new FakeDevice() : nullptr;
    }
};
} // namespace

juce::PropertiesFile::Options settingsOptions (const juce::File& folder)
{
    // As the app's own options, but in `folder`.
    juce::PropertiesFile::Options options;
    options.applicationName = "Larimo ZX";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.folderName = folder.getFullPathName();
    // Negative means no timed save after each change; callers write the file with save().
    options.millisecondsBeforeSaving = -1;
    return options;
}

void FakeAudioDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    types.add (new FakeDeviceType());
}

void Standalone::start (juce::PropertiesFile& settings)
{
    // reloadAudioDeviceState: the processor's main buses, audio input enabled.
    const auto savedState = settings.getXmlValue ("audioSetup");
    // A missing key leaves the input muted.
    muteInput = settings.getBoolValue ("shouldMuteInput", true);
    // With no stored set-up, or one that fails to open, the device manager falls back to the
    // default device.
    deviceManager.initialise (processor.getMainBusNumInputChannels(), processor.getMainBusNumOutputChannels(),
                              savedState.get(), true, {}, nullptr);

    // The window's place.
    windowX = settings.getIntValue ("windowX", -100);
    // -100 applies only when a key is missing; a present but non-numeric value reads as 0.
    windowY = settings.getIntValue ("windowY", -100);

    // reloadPluginState
    juce::MemoryBlock data;
    // Malformed text, or text decoding to no bytes, leaves the processor's current state as it is.
    if (data.fromBase64Encoding (settings.getValue ("filterState")) && data.getSize() > 0)
        processor.setStateInformation (data.getData(), static_cast<int> (data.getSize()));
}

void Standalone::store (juce::PropertiesFile& settings)
{
    // savePluginState
    juce::MemoryBlock data;
    processor.getStateInformation (data);
    settings.setValue ("filterState", data.toBase64Encoding());

    // saveAudioDeviceState
    const auto xml = deviceManager.createStateXml();
    // The device manager's own view of the set-up is written, so a set-up it kept as read goes
    // back as it was read.
    settings.setValue ("audioSetup", xml.get());
    settings.setValue ("shouldMuteInput", muteInput);

    settings.setValue ("windowX", windowX);
    settings.setValue ("windowY", windowY);
}
} // namespace larimofuzz

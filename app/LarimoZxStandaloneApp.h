#pragma once

#include "app/QuitSignals.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <memory>

namespace larimozx
{
/** The desktop application: JUCE's standalone wrapper (its window, Options
    menu, device set-up, input mute and settings file, all as JUCE makes them),
    plus two safeguards for the user's settings:
    - the settings file and the state stored in it are checked before JUCE
      reads them; a damaged file or state is kept aside with a proven copy
      (SettingsFile), so the app starts with defaults instead of failing;
    - SIGINT, SIGTERM and SIGHUP quit like the window's close button, storing
      the state first (QuitSignals). */
class LarimoZxStandaloneApp final : public juce::JUCEApplication
{
public:
    LarimoZxStandaloneApp();

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;

    /** Stores the plug-in state, closes any dialog, then quits. */
    void systemRequestedQuit() override;

private:
    std::unique_ptr<juce::StandalonePluginHolder> createPluginHolder();
    std::unique_ptr<juce::StandaloneFilterWindow> createWindow();
    void storePluginState();

    juce::PropertiesFile::Options settingsOptions;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder; // only when there is no display
    std::unique_ptr<QuitSignals> quitSignals;
};
} // namespace larimozx

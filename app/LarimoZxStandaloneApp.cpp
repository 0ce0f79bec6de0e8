#include "app/LarimoZxStandaloneApp.h"

#include "processor/SettingsFile.h"

#include <cstdio>

namespace larimozx
{
LarimoZxStandaloneApp::LarimoZxStandaloneApp()
{
    // The settings file as JUCE's own standalone application keeps it:
    // "~/.config/Larimo ZX.settings" on Linux.
    settingsOptions.applicationName = juce::CharPointer_UTF8 (JucePlugin_Name);
    settingsOptions.filenameSuffix = ".settings";
    settingsOptions.osxLibrarySubFolder = "Application Support";
   #if JUCE_LINUX || JUCE_BSD
    settingsOptions.folderName = "~/.config";
   #else
    settingsOptions.folderName = "";
   #endif
}

const juce::String LarimoZxStandaloneApp::getApplicationName() { return juce::CharPointer_UTF8 (JucePlugin_Name); }
const juce::String LarimoZxStandaloneApp::getApplicationVersion() { return JucePlugin_VersionString; }
bool LarimoZxStandaloneApp::moreThanOneInstanceAllowed() { return true; }
void LarimoZxStandaloneApp::anotherInstanceStarted (const juce::String&) {}

std::unique_ptr<juce::StandalonePluginHolder> LarimoZxStandaloneApp::createPluginHolder()
{
    return std::make_unique<juce::StandalonePluginHolder> (settings.get(), false, juce::String(),
                                                          nullptr, juce::Array<juce::StandalonePluginHolder::PluginInOuts>(),
                                                          false);
}

std::unique_ptr<juce::StandaloneFilterWindow> LarimoZxStandaloneApp::createWindow()
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        return nullptr;

    return std::make_unique<juce::StandaloneFilterWindow> (
        getApplicationName(),
        juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        createPluginHolder());
}

void LarimoZxStandaloneApp::initialise (const juce::String&)
{
    auto opened = SettingsFile::open (settingsOptions);
    settings = std::move (opened.settings);
    if (opened.report.isNotEmpty())
        std::fprintf (stderr, "%s\n", opened.report.toRawUTF8());

    quitSignals = std::make_unique<QuitSignals> ([]
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    });

    mainWindow = createWindow();
    if (mainWindow != nullptr)
        mainWindow->setVisible (true);
    else
        pluginHolder = createPluginHolder();
}

void LarimoZxStandaloneApp::storePluginState()
{
    if (pluginHolder != nullptr)
        pluginHolder->savePluginState();

    if (mainWindow != nullptr)
        mainWindow->pluginHolder->savePluginState();
}

void LarimoZxStandaloneApp::shutdown()
{
    // The message loop has ended: whatever reached the plug-in after the quit
    // was asked for (a click still queued behind the close button or a
    // signal) is in its state now, so store it once more.
    storePluginState();
    pluginHolder = nullptr;
    mainWindow = nullptr;
    if (settings != nullptr)
        settings->saveIfNeeded();

    // The quit signals stay handled until the settings are written.
    quitSignals = nullptr;
    settings = nullptr;
}

void LarimoZxStandaloneApp::systemRequestedQuit()
{
    storePluginState();

    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        // Give the dialogs a moment to go, then try again.
        juce::Timer::callAfterDelay (100, []
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
    }
    else
    {
        quit();
    }
}
} // namespace larimozx

JUCE_CREATE_APPLICATION_DEFINE (larimozx::LarimoZxStandaloneApp)

#include "app/LarimoZxStandaloneApp.h"

#include "processor/StoredState.h"

#include <cstdio>

namespace larimozx
{
LarimoZxStandaloneApp::LarimoZxStandaloneApp()
{
    // The settings file as JUCE's own standalone application keeps it:
    // "~/.config/Larimo ZX.settings" on Linux.
    juce::PropertiesFile::Options options;
    options.applicationName = juce::CharPointer_UTF8 (JucePlugin_Name);
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
   #if JUCE_LINUX || JUCE_BSD
    options.folderName = "~/.config";
   #else
    options.folderName = "";
   #endif
    appProperties.setStorageParameters (options);
}

const juce::String LarimoZxStandaloneApp::getApplicationName() { return juce::CharPointer_UTF8 (JucePlugin_Name); }
const juce::String LarimoZxStandaloneApp::getApplicationVersion() { return JucePlugin_VersionString; }
bool LarimoZxStandaloneApp::moreThanOneInstanceAllowed() { return true; }
void LarimoZxStandaloneApp::anotherInstanceStarted (const juce::String&) {}

std::unique_ptr<juce::StandalonePluginHolder> LarimoZxStandaloneApp::createPluginHolder()
{
    return std::make_unique<juce::StandalonePluginHolder> (appProperties.getUserSettings(), false, juce::String(),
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
    if (auto* settings = appProperties.getUserSettings())
    {
        const auto report = StoredState::setAsideUnreadable (*settings);
        if (report.isNotEmpty())
            std::fprintf (stderr, "%s\n", report.toRawUTF8());
    }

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

void LarimoZxStandaloneApp::shutdown()
{
    quitSignals = nullptr;
    pluginHolder = nullptr;
    mainWindow = nullptr;
    appProperties.saveIfNeeded();
}

void LarimoZxStandaloneApp::systemRequestedQuit()
{
    if (pluginHolder != nullptr)
        pluginHolder->savePluginState();

    if (mainWindow != nullptr)
        mainWindow->pluginHolder->savePluginState();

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

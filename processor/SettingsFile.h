#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace larimozx
{
/** Opens the standalone app's settings file ("~/.config/Larimo ZX.settings"
    on Linux) so that nothing in it can crash, hang or exhaust the app, and
    nothing the user had in it is lost without a proven copy.

    - A file that is not the plain XML that JUCE writes (SafeXml, at most
      `fileDepth` levels deep), from which JUCE reads no properties, or which
      holds a value that JUCE would later read as unsafe XML, is damaged. It
      never reaches JUCE's readers. Once a proven copy is kept beside it
      (DamagedCopy), it is removed and the app starts with default settings,
      which it stores as usual; without a proven copy it is left as it is and
      nothing is saved in that run. An empty file holds nothing to lose.
    - A readable file whose stored state (StoredState::settingsKey) the
      processor would not take keeps its other settings (audio set-up,
      window, input mute); the state is hidden by an empty value, so the app
      starts with the default state, and its proven copy is kept the same
      way, or nothing is saved in that run.

    Each case is told to the user in one line. */
class SettingsFile
{
public:
    /** How deep the settings file nests: the properties, a value, the audio
        set-up and its MIDI devices, with room to spare. */
    static constexpr int fileDepth = 8;

    struct Opened
    {
        std::unique_ptr<juce::PropertiesFile> settings;
        juce::String report; ///< one line for the user, or empty when all was well
    };

    /** Opens the settings that `options` name (their default file). Allocates
        and does file I/O; message thread only. */
    static Opened open (juce::PropertiesFile::Options options);
};
} // namespace larimozx

#pragma once

#include "processor/SafeXml.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace larimozx
{
/** Opens the standalone app's settings file ("~/.config/Larimo ZX.settings"
    on Linux) so that nothing in it can crash, hang or exhaust the app, and
    nothing the user had in it is lost.

    - Only a regular file is read (a link to one is followed, and stays a
      link when the settings are saved), and only up to fileLimits.maxBytes
      and one byte more. A path that is anything else (a FIFO, a device, a
      folder, a dangling link) or that cannot be opened is left as it is: the
      app starts with default settings and saves nothing in that run.
    - A file that is larger than fileLimits, not the plain XML that JUCE
      writes within them (SafeXml), from which JUCE reads no properties, that
      holds a value JUCE would later read as unsafe XML, or whose settings
      JUCE would save as a file that this check refuses, is damaged as a
      whole. It never reaches JUCE's readers: it is moved aside
      (DamagedCopy::setAside) and the app starts with default settings, which
      it stores as usual; when it cannot be moved aside it is left as it is
      and nothing is saved in that run. An empty file holds nothing to lose.
    - A readable file whose stored state (StoredState::settingsKey) the
      processor would not take keeps its other settings (audio set-up,
      window, input mute); the state is hidden by an empty value, so the app
      starts with the default state, and a proven copy of the file is kept
      beside it (DamagedCopy::keep), or nothing is saved in that run.

    Each case is told to the user in one line. */
class SettingsFile
{
public:
    /** The shape and size of a settings file, with a wide margin over what the
        app writes: a few KB, or a few tens of KB for a big studio's audio
        set-up (many MIDI inputs, channel bit strings a few hundred
        characters long). The stored state, in base 64, is one value. */
    static constexpr SafeXml::Limits fileLimits {
        256 * 1024, // bytes
        8,          // the properties, a value, the audio set-up and its MIDI devices, with room to spare
        512,        // elements: a big studio has some 80
        64,         // attributes of one element
        2048,       // attributes in all
        32 * 1024,  // bytes of one value: the largest state in base 64 and more
        256,        // bytes of one name
        4096 };     // JUCE first reads the root tag from the first 8 KB alone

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

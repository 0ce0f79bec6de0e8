#include "processor/SettingsFile.h"

#include "processor/DamagedCopy.h"
#include "processor/SafeXml.h"
#include "processor/StoredState.h"

namespace larimozx
{
namespace
{
bool isBlank (const juce::MemoryBlock& bytes)
{
    for (size_t i = 0; i < bytes.getSize(); ++i)
        if (! juce::CharacterFunctions::isWhitespace (static_cast<juce::juce_wchar> (static_cast<unsigned char> (bytes[i]))))
            return false;
    return true;
}

// JUCE reads a value as XML wherever it may hold XML: the audio set-up when
// the app starts, and every value each time the settings are saved. A value
// that starts with markup must therefore be as plain as the file.
bool valuesArePlain (juce::PropertiesFile& settings)
{
    for (const auto& value : settings.getAllProperties().getAllValues())
        if (value.trimStart().startsWithChar ('<'))
        {
            const auto* text = value.toRawUTF8();
            if (! SafeXml::isPlain (text, value.getNumBytesAsUTF8(), SettingsFile::fileDepth))
                return false;
        }
    return true;
}

juce::String keptOrNot (const juce::File& copy, const char* whatIsKept)
{
    if (copy != juce::File())
        return juce::String ("; ") + whatIsKept + " as it was is kept in \"" + copy.getFullPathName() + "\"";
    return juce::String ("; no copy of ") + whatIsKept
           + " could be kept, so it is left untouched and no settings are saved in this run";
}
} // namespace

SettingsFile::Opened SettingsFile::open (juce::PropertiesFile::Options options)
{
    const auto file = options.getDefaultFile();

    // The file's bytes as they are on disk: empty, or plain XML that JUCE may read.
    juce::MemoryBlock bytes;
    const bool exists = file.existsAsFile();
    const bool loaded = exists && file.loadFileAsData (bytes);
    if (! exists || (loaded && isBlank (bytes)))
        return { std::make_unique<juce::PropertiesFile> (options), {} };

    std::unique_ptr<juce::PropertiesFile> settings;
    if (loaded && SafeXml::isPlain (static_cast<const char*> (bytes.getData()), bytes.getSize(), fileDepth))
    {
        settings = std::make_unique<juce::PropertiesFile> (options);
        if (settings->getAllProperties().size() == 0 || ! valuesArePlain (*settings))
            settings = nullptr; // nothing changed yet, so nothing is written
    }

    if (settings == nullptr)
    {
        // Damaged as a whole: keep it, then start afresh. JUCE's reader must not see it again.
        const auto copy = DamagedCopy::keep (file);
        const bool replaced = copy != juce::File() && file.deleteFile();
        if (! replaced)
            options.doNotSave = true;

        return { std::make_unique<juce::PropertiesFile> (replaced ? file : juce::File(), options),
                 "Larimo ZX: the settings file could not be read; starting with the default settings"
                     + keptOrNot (replaced ? copy : juce::File(), "the settings file") };
    }

    const auto state = settings->getValue (StoredState::settingsKey);
    if (state.isEmpty() || StoredState::isReadableText (state))
        return { std::move (settings), {} };

    // Only the state is damaged: keep the file, then start with the default
    // state and the rest of the settings. The empty value hides the damaged one.
    const auto copy = DamagedCopy::keep (file);
    if (copy == juce::File())
    {
        options.doNotSave = true;
        settings = std::make_unique<juce::PropertiesFile> (options);
    }
    settings->setValue (StoredState::settingsKey, juce::String());

    return { std::move (settings),
             "Larimo ZX: the stored state could not be read; starting with the default state"
                 + keptOrNot (copy, "the settings file") };
}
} // namespace larimozx

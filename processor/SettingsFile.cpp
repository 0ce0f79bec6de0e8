#include "processor/SettingsFile.h"

#include "processor/DamagedCopy.h"
#include "processor/StoredState.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace larimozx
{
namespace
{
// What the settings path is, looked at before anything reads it.
struct Looked
{
    enum class Kind { missing, regular, notRegular, notOpened } kind = Kind::missing;
    juce::File file;           ///< the regular file itself, with any link followed
    juce::MemoryBlock bytes;   ///< its first bytes, one more than the bound at most
    bool tooLarge = false;
    int error = 0;             ///< why it could not be opened
};

Looked look (const juce::File& path)
{
    Looked looked;
    const auto name = path.getFullPathName();

    struct stat st {};
    if (::lstat (name.toRawUTF8(), &st) != 0)
    {
        looked.error = errno;
        looked.kind = looked.error == ENOENT ? Looked::Kind::missing : Looked::Kind::notOpened;
        return looked;
    }

    // Anything but a regular file is not even opened: opening a device can
    // do things of its own, and opening a FIFO waits for a writer.
    struct stat target {};
    if (::stat (name.toRawUTF8(), &target) == 0 && ! S_ISREG (target.st_mode))
    {
        looked.kind = Looked::Kind::notRegular;
        return looked;
    }

    // Non-blocking all the same, should a FIFO take the file's place meanwhile.
    const int fd = ::open (name.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        looked.error = errno;
        looked.kind = S_ISLNK (st.st_mode) && looked.error == ENOENT ? Looked::Kind::notRegular // a link to nothing
                                                                     : Looked::Kind::notOpened;
        return looked;
    }

    if (::fstat (fd, &st) != 0 || ! S_ISREG (st.st_mode))
    {
        ::close (fd);
        looked.kind = Looked::Kind::notRegular;
        return looked;
    }

    // At most one byte past the bound: enough to know the file is too large.
    const auto limit = SettingsFile::fileLimits.maxBytes + 1;
    looked.bytes.setSize (limit);
    std::size_t size = 0;
    while (size < limit)
    {
        const auto got = ::read (fd, static_cast<char*> (looked.bytes.getData()) + size, limit - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            looked.error = errno;
            ::close (fd);
            looked.kind = Looked::Kind::notOpened;
            return looked;
        }
        if (got == 0)
            break;
        size += static_cast<std::size_t> (got);
    }
    ::close (fd);
    looked.bytes.setSize (size);
    looked.tooLarge = size > SettingsFile::fileLimits.maxBytes;

    looked.kind = Looked::Kind::regular;
    looked.file = path;
    if (char* real = ::realpath (name.toRawUTF8(), nullptr))
    {
        looked.file = juce::File (juce::CharPointer_UTF8 (real));
        std::free (real);
    }
    return looked;
}

bool isBlank (const juce::MemoryBlock& bytes)
{
    for (size_t i = 0; i < bytes.getSize(); ++i)
        if (! juce::CharacterFunctions::isWhitespace (static_cast<juce::juce_wchar> (static_cast<unsigned char> (bytes[i]))))
            return false;
    return true;
}

// A value is read as XML wherever it may hold XML: the audio set-up when the
// app starts, and every value each time the settings are saved. A value that
// starts with markup must therefore be as plain as the file (its outer tag
// may be anywhere in it: it is not read from a prefix).
bool valuesArePlain (juce::PropertiesFile& settings)
{
    auto limits = SettingsFile::fileLimits;
    limits.rootTagWithin = 0;

    for (const auto& value : settings.getAllProperties().getAllValues())
        if (value.trimStart().startsWithChar ('<'))
            if (! SafeXml::isPlain (value.toRawUTF8(), value.getNumBytesAsUTF8(), limits))
                return false;
    return true;
}

// What JUCE would write for these settings, value by value as it does (a
// value that holds XML becomes a child element), must pass the same check,
// or the app's own save would leave a file that the next start refuses. The
// app stores values of its own before it saves: they are counted at the
// largest they can be (the stored state and the window's place), or as they
// are (the audio set-up, which the app writes back as it read it), or as a
// large one would be where there is none yet.
bool savesReadably (juce::PropertiesFile& settings)
{
    auto properties = settings.getAllProperties();

    const auto atLeast = [&properties] (const char* key, const juce::String& largest)
    {
        if (properties[key].length() < largest.length())
            properties.set (key, largest);
    };
    const juce::MemoryBlock largestState (static_cast<std::size_t> (StoredState::maxBlobBytes), true);
    properties.set (StoredState::settingsKey, largestState.toBase64Encoding());
    properties.set ("shouldMuteInput", "1");
    properties.set ("windowX", "-2147483648");
    properties.set ("windowY", "-2147483648");
    atLeast ("lastStateFile", juce::String::repeatedString ("/", 4096));
    if (! properties.containsKey ("audioSetup"))
    {
        const auto name = juce::String::repeatedString ("n", 256);
        const auto bits = juce::String::repeatedString ("1", 256);
        properties.set ("audioSetup", "<DEVICESETUP deviceType=\"" + name + "\" audioOutputDeviceName=\"" + name
                                          + "\" audioInputDeviceName=\"" + name + "\" audioDeviceRate=\"192000.0\""
                                          + " audioDeviceBufferSize=\"4096\" audioDeviceInChans=\"" + bits
                                          + "\" audioDeviceOutChans=\"" + bits + "\"/>");
    }

    juce::XmlElement document ("PROPERTIES");
    for (int i = 0; i < properties.size(); ++i)
    {
        auto* e = document.createNewChildElement ("VALUE");
        e->setAttribute ("name", properties.getAllKeys()[i]);
        if (auto child = juce::parseXML (properties.getAllValues()[i]))
            e->addChildElement (child.release());
        else
            e->setAttribute ("val", properties.getAllValues()[i]);
    }

    const auto text = document.toString();
    return SafeXml::isPlain (text.toRawUTF8(), text.getNumBytesAsUTF8(), SettingsFile::fileLimits);
}

juce::String keptOrNot (const juce::File& copy, bool fileLeftAsItWas)
{
    if (copy == juce::File())
        return "; no copy of the settings file could be kept, so it is left untouched and no settings are saved in this run";

    auto line = "; the settings file as it was is kept in \"" + copy.getFullPathName() + "\"";
    if (fileLeftAsItWas)
        line << ", but it could not be removed, so it is left untouched and no settings are saved in this run";
    return line;
}
} // namespace

SettingsFile::Opened SettingsFile::open (juce::PropertiesFile::Options options)
{
    const auto path = options.getDefaultFile();
    auto looked = look (path);

    if (looked.kind == Looked::Kind::missing)
        return { std::make_unique<juce::PropertiesFile> (options), {} };

    if (looked.kind != Looked::Kind::regular)
    {
        // Not ours to read, move or write over.
        options.doNotSave = true;
        const auto what = looked.kind == Looked::Kind::notRegular
                              ? juce::String ("is not a regular file")
                              : "could not be opened (" + juce::String (std::strerror (looked.error)) + ")";
        return { std::make_unique<juce::PropertiesFile> (juce::File(), options),
                 "Larimo ZX: the settings file \"" + path.getFullPathName() + "\" " + what
                     + "; starting with the default settings; it is left as it is and no settings are saved in this run" };
    }

    const auto& file = looked.file;
    const auto& bytes = looked.bytes;
    if (! looked.tooLarge && isBlank (bytes))
        return { std::make_unique<juce::PropertiesFile> (file, options), {} };

    std::unique_ptr<juce::PropertiesFile> settings;
    if (! looked.tooLarge && SafeXml::isPlain (static_cast<const char*> (bytes.getData()), bytes.getSize(), fileLimits))
    {
        settings = std::make_unique<juce::PropertiesFile> (file, options);
        if (settings->getAllProperties().size() == 0 || ! valuesArePlain (*settings) || ! savesReadably (*settings))
            settings = nullptr; // nothing changed yet, so nothing is written
    }

    if (settings == nullptr)
    {
        // Damaged as a whole: move it aside, then start afresh. JUCE's reader must not see it again.
        const auto aside = DamagedCopy::setAside (file, looked.tooLarge ? nullptr : &bytes);
        if (! aside.removed)
            options.doNotSave = true;

        return { std::make_unique<juce::PropertiesFile> (aside.removed ? file : juce::File(), options),
                 "Larimo ZX: the settings file could not be read; starting with the default settings"
                     + keptOrNot (aside.copy, ! aside.removed) };
    }

    const auto state = settings->getValue (StoredState::settingsKey);
    if (state.isEmpty() || StoredState::isReadableText (state))
        return { std::move (settings), {} };

    // Only the state is damaged: keep a copy of the file, then start with the
    // default state and the rest of the settings. The empty value hides the damaged one.
    const auto copy = DamagedCopy::keep (file, bytes);
    if (copy == juce::File())
    {
        options.doNotSave = true;
        settings = std::make_unique<juce::PropertiesFile> (file, options);
    }
    settings->setValue (StoredState::settingsKey, juce::String());

    return { std::move (settings),
             "Larimo ZX: the stored state could not be read; starting with the default state"
                 + keptOrNot (copy, false) };
}
} // namespace larimozx

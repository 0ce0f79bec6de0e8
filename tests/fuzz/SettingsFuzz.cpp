// The standalone app's settings file, from any bytes: the bytes are the file
// "Larimo ZX.settings" in a fresh folder; it is opened as the app opens it
// (SettingsFile::open), used as JUCE's standalone holder uses it (the audio
// set-up handed to an audio device manager, the plug-in state to the
// processor), stored back as the holder stores it, saved, and opened again.
//
// Properties: no crash; opening leaves the file as it was (then with no copy
// and no report, and with its settings read unless it is blank), or keeps its
// bytes in a "*.damaged" file beside it (then with a one-line report); the
// parameters are finite and within their ranges;
// the saved settings open again without a report, without another copy and
// with the same values (values that JUCE writes as XML compared as XML); the
// heap grows no more than the file's size allows.

#include "FuzzKit.h"
#include "StandaloneKit.h"

#include "processor/SettingsFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace larimozx;
using namespace larimofuzz;

namespace
{
// Heap allowed for one file: a fixed allowance for reading it (up to its
// bound), the settings objects, the audio set-up, the processor's state and
// the copies and saves, and a multiple of the file for what JUCE makes of it
// (the text, its XML elements, the values, the XML written back; files at
// the bounds take some 5 times their size).
constexpr std::size_t fixedHeap = 1024 * 1024;
constexpr std::size_t heapPerInputByte = 32;

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

void writeExactly (const juce::File& file, const std::uint8_t* data, std::size_t size)
{
    // Byte for byte, an empty file included (replaceWithData would delete it).
    auto* out = std::fopen (file.getFullPathName().toRawUTF8(), "wb");
    check (out != nullptr, "the input can be written", file.getFullPathName());
    const bool written = size == 0 || std::fwrite (data, 1, size, out) == size;
    check (std::fclose (out) == 0 && written, "the input can be written", file.getFullPathName());
}

// Nothing but white space: nothing to lose.
bool isBlank (const juce::MemoryBlock& bytes)
{
    for (size_t i = 0; i < bytes.getSize(); ++i)
        if (std::strchr (" \t\n\r\v\f", bytes[i]) == nullptr || bytes[i] == 0)
            return false;
    return true;
}

juce::Array<juce::File> damagedCopies (const juce::File& folder)
{
    auto copies = folder.findChildFiles (juce::File::findFiles, false, "*.damaged");
    copies.sort();
    return copies;
}

// (MemoryBlock's own comparison hands memcmp a null pointer for empty blocks.)
bool holds (const juce::File& file, const juce::MemoryBlock& bytes)
{
    const auto contents = bytesOf (file);
    return contents.getSize() == bytes.getSize()
           && (bytes.isEmpty() || std::memcmp (contents.getData(), bytes.getData(), bytes.getSize()) == 0);
}

bool anyHolds (const juce::Array<juce::File>& files, const juce::MemoryBlock& bytes)
{
    for (const auto& f : files)
        if (holds (f, bytes))
            return true;
    return false;
}

// The values JUCE reads back after a save: text exactly, XML (which it writes
// as elements and reads back as single-line text) as equivalent XML.
void checkSameValues (const juce::StringPairArray& stored, const juce::StringPairArray& reopened)
{
    check (stored.size() == reopened.size(), "saved settings open again with the same keys",
           stored.getAllKeys().joinIntoString (", ") + " became " + reopened.getAllKeys().joinIntoString (", "));

    for (int i = 0; i < stored.size(); ++i)
    {
        const auto key = stored.getAllKeys()[i];
        const auto before = stored.getAllValues()[i];
        check (reopened.containsKey (key), "saved settings open again with the same keys", key);
        const auto after = reopened[key];

        if (const auto xml = juce::parseXML (before))
        {
            const auto xmlAfter = juce::parseXML (after);
            check (xmlAfter != nullptr && xml->isEquivalentTo (xmlAfter.get(), false),
                   "saved settings open again with the same XML values", key + ": " + before + " became " + after);
        }
        else
        {
            check (before == after, "saved settings open again with the same values", key + ": " + before + " became " + after);
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const bool ready = (setUpProcess(), true);
    (void) ready;

    const auto folder = freshFolder();
    const auto file = folder.getChildFile ("Larimo ZX.settings");
    check (settingsOptions (folder).getDefaultFile() == file, "the settings file is where the app looks for it");
    writeExactly (file, data, size);
    const juce::MemoryBlock input (data, size);

    Standalone app;
    const HeapWatch heap;

    auto opened = SettingsFile::open (settingsOptions (folder));
    check (opened.settings != nullptr, "opening gives settings");
    if (std::getenv ("LARIMO_FUZZ_VERBOSE") != nullptr)
        std::fprintf (stderr, "opened: %s\n", opened.report.isEmpty() ? "(no report)" : opened.report.toRawUTF8());
    check (! opened.report.containsAnyOf ("\r\n"), "the report is one line", opened.report);

    // Nothing the user had is lost: as it was and read (unless it holds
    // nothing but white space), or kept whole beside it.
    const bool reported = opened.report.isNotEmpty();
    if (reported)
    {
        check (anyHolds (damagedCopies (folder), input), "a reported file is kept byte for byte beside it", opened.report);
    }
    else
    {
        check (holds (file, input) && damagedCopies (folder).isEmpty(),
               "a file opened without a report is left as it was, with no copy");
        check (isBlank (input) || opened.settings->getAllProperties().size() > 0,
               "a file opened without a report, other than white space, gives its settings");
    }

    auto& settings = *opened.settings;
    app.start (settings);
    checkParametersInRange (app.processor, "the app's start");

    app.store (settings);
    const auto stored = settings.getAllProperties();
    check (settings.save(), "the settings are saved");
    if (reported)
        check (anyHolds (damagedCopies (folder), input), "the copy of a reported file stays once the settings are saved");

    const auto copies = damagedCopies (folder).size();
    const auto again = SettingsFile::open (settingsOptions (folder));
    check (again.report.isEmpty(), "saved settings open again without a report", again.report);
    check (damagedCopies (folder).size() == copies, "opening saved settings makes no copy");
    checkSameValues (stored, again.settings->getAllProperties());

    checkHeapBound (heap, size, fixedHeap, heapPerInputByte, "opening, using and saving settings needs heap in proportion to them");
    return 0;
}

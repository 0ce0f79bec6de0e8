#include "processor/LarimoZxAudioProcessor.h"
#include "processor/SettingsFile.h"
#include "processor/StoredState.h"
#include "StateKit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>

using namespace larimozx;
using namespace larimotest;

namespace
{
const juce::String stateKey = StoredState::settingsKey;

// The app's settings file in a fresh temporary folder, opened as the app does.
struct SettingsFolder
{
    juce::TemporaryFile folder;
    juce::File file;

    SettingsFolder()
    {
        folder.getFile().createDirectory();
        file = folder.getFile().getChildFile ("Larimo ZX.settings");
    }
    ~SettingsFolder() { folder.getFile().deleteRecursively(); }

    static juce::String withState (const juce::String& stateText)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
               "  <VALUE name=\"audioSetup\">\n    <DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\"/>\n  </VALUE>\n"
               "  <VALUE name=\"shouldMuteInput\" val=\"0\"/>\n  <VALUE name=\"windowX\" val=\"123\"/>\n"
               "  <VALUE name=\"filterState\" val=\"" + stateText + "\"/>\n</PROPERTIES>\n";
    }

    void write (const juce::String& stateText) const { file.replaceWithText (withState (stateText)); }

    SettingsFile::Opened open() const
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Larimo ZX";
        options.filenameSuffix = ".settings";
        options.folderName = folder.getFile().getFullPathName();
        options.millisecondsBeforeSaving = -1; // only an explicit save writes
        return SettingsFile::open (options);
    }

    juce::File damagedCopy() const { return file.getSiblingFile ("Larimo ZX.settings.damaged"); }

    juce::Array<juce::File> copies() const
    {
        return folder.getFile().findChildFiles (juce::File::findFiles, false, "*damaged*");
    }
};

juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock mb;
    f.loadFileAsData (mb);
    return mb;
}

juce::String goodState()
{
    LarimoZxAudioProcessor source;
    source.apvts.getParameter ("mix")->setValueNotifyingHost (0.4f);
    return blobOf (source).toBase64Encoding();
}

// While alive, no file of this process may grow past `bytes`, and a write
// past it fails (EFBIG) instead of raising SIGXFSZ: a full disk or quota.
struct FileSizeLimit
{
    rlimit before {};
    void (*previousHandler) (int) = nullptr;

    explicit FileSizeLimit (rlim_t bytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        getrlimit (RLIMIT_FSIZE, &before);
        rlimit limit = before;
        limit.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &before);
        std::signal (SIGXFSZ, previousHandler);
    }
};
} // namespace

// An unreadable stored state is set aside: the file is copied as it was, the
// app sees no state, and the rest of the settings stay. A later damaged state
// gets a copy of its own; the same damage again does not.
TEST (SettingsFile, DamagedStateIsSetAsideWithAProvenCopy)
{
    SettingsFolder folder;
    folder.write ("-5.AAAA");
    const auto original = bytesOf (folder.file);

    auto opened = folder.open();
    EXPECT_TRUE (opened.report.startsWith ("Larimo ZX: the stored state could not be read; starting with the default state; "
                                           "the settings file as it was is kept in \""))
        << opened.report;
    EXPECT_TRUE (opened.report.contains (folder.damagedCopy().getFullPathName())) << opened.report;
    EXPECT_FALSE (opened.report.containsChar ('\n'));
    EXPECT_EQ (bytesOf (folder.damagedCopy()), original);
    EXPECT_EQ (bytesOf (folder.file), original) << "nothing written yet";
    auto& settings = *opened.settings;
    EXPECT_EQ (settings.getValue (stateKey), juce::String());
    EXPECT_EQ (settings.getIntValue ("windowX"), 123);
    EXPECT_FALSE (settings.getBoolValue ("shouldMuteInput", true));
    EXPECT_TRUE (settings.getValue ("audioSetup").contains ("JACK"));

    // Once saved, the settings hold no state and keep the rest.
    ASSERT_TRUE (settings.save());
    opened = folder.open();
    EXPECT_TRUE (opened.report.isEmpty()) << opened.report;
    EXPECT_EQ (opened.settings->getIntValue ("windowX"), 123);

    // Another damaged state later: the first copy stays, the new one goes beside it.
    folder.write ("nonsense");
    const auto second = folder.open().report;
    EXPECT_EQ (bytesOf (folder.damagedCopy()), original);
    const auto copies = folder.copies();
    ASSERT_EQ (copies.size(), 2);
    for (const auto& copy : copies)
        if (copy != folder.damagedCopy())
        {
            EXPECT_TRUE (copy.loadFileAsString().contains ("nonsense"));
            EXPECT_TRUE (second.contains (copy.getFullPathName())) << second;
        }

    // The same damage again: no third copy, the line names the second.
    folder.write ("nonsense");
    const auto third = folder.open().report;
    EXPECT_EQ (folder.copies().size(), 2);
    EXPECT_TRUE (third.contains ("Larimo ZX.settings2.damaged\"")) << third;
}

// A settings file that exists and holds something, but that JUCE reads no
// properties from or must not read at all, is kept byte for byte beside it;
// the app starts with default settings and stores them as usual.
TEST (SettingsFile, UnreadableFilesAreKeptWholeAndNeverReachJuce)
{
    const auto good = SettingsFolder::withState (goodState()).toStdString();
    std::string deep = "<PROPERTIES>";
    for (int i = 0; i < 100000; ++i)
        deep += "<V>";

    const struct { const char* what; std::string bytes; } cases[] = {
        { "cut short (its first 80 %)", good.substr (0, good.size() * 4 / 5) },
        { "bytes that are not XML", std::string ("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) },
        { "text that is not XML", "windowX=123\nshouldMuteInput=0\n" },
        // JUCE's binary format, which it tries first: a compressed one can
        // hold a bomb; ours are never binary.
        { "JUCE's compressed binary format", std::string ("CPRP\x1f\x8b\x08\x00", 8) },
        { "JUCE's binary format", std::string ("PROP\xff\xff\xff\x7f", 8) },
        { "entities", "<!DOCTYPE P [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                      "<PROPERTIES><VALUE name=\"x\" val=\"&b;\"/></PROPERTIES>" },
        { "deep nesting", deep },
        { "a base64: attribute", "<PROPERTIES><VALUE name=\"x\" base64:val=\"-1.\"/></PROPERTIES>" },
        // JUCE reads the audio set-up as XML at start, and every value at each save.
        { "a value holding entities as XML",
          "<PROPERTIES><VALUE name=\"audioSetup\" val=\"&lt;!DOCTYPE D [&lt;!ENTITY a 'aa'&gt;]&gt;&lt;D n='&amp;a;'/&gt;\"/></PROPERTIES>" },
        { "no properties", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES/>\n" },
        { "another root tag", "<SETTINGS><VALUE name=\"windowX\" val=\"123\"/></SETTINGS>" },
        { "not UTF-8", "<PROPERTIES><VALUE name=\"windowX\" val=\"1\xc0\xaf\"/></PROPERTIES>" },
    };

    for (const auto& c : cases)
    {
        SettingsFolder folder;
        const juce::MemoryBlock original (c.bytes.data(), c.bytes.size());
        ASSERT_TRUE (folder.file.replaceWithData (original.getData(), original.getSize()));

        auto opened = folder.open();
        EXPECT_TRUE (opened.report.startsWith ("Larimo ZX: the settings file could not be read; starting with the default settings; "
                                               "the settings file as it was is kept in \"" + folder.damagedCopy().getFullPathName() + "\""))
            << c.what << ": " << opened.report;
        EXPECT_EQ (bytesOf (folder.damagedCopy()), original) << c.what;
        EXPECT_EQ (opened.settings->getAllProperties().size(), 0) << c.what;

        // The app's settings are then stored as usual, in place of the damaged file.
        opened.settings->setValue ("windowX", 7);
        ASSERT_TRUE (opened.settings->save()) << c.what;
        opened = folder.open();
        EXPECT_TRUE (opened.report.isEmpty()) << c.what << ": " << opened.report;
        EXPECT_EQ (opened.settings->getIntValue ("windowX"), 7) << c.what;
        EXPECT_EQ (folder.copies().size(), 1) << c.what;
    }
}

// Readable settings, empty files and missing ones are left alone: no copy,
// no line, nothing to write.
TEST (SettingsFile, ReadableOrEmptyFilesAreLeftAlone)
{
    const juce::String texts[] = { goodState(), juce::String() };
    for (const auto& text : texts)
    {
        SettingsFolder folder;
        folder.write (text);
        const auto opened = folder.open();
        EXPECT_TRUE (opened.report.isEmpty()) << opened.report;
        EXPECT_EQ (opened.settings->getValue (stateKey), text);
        EXPECT_EQ (opened.settings->getIntValue ("windowX"), 123);
        EXPECT_FALSE (opened.settings->needsToBeSaved());
        EXPECT_FALSE (folder.damagedCopy().exists());
    }

    for (const char* contents : { "", " \n\t\r\n" })
    {
        SettingsFolder folder;
        folder.file.replaceWithText (contents);
        EXPECT_TRUE (folder.open().report.isEmpty()) << "[" << contents << "]";
        EXPECT_TRUE (folder.copies().isEmpty());
    }

    SettingsFolder folder; // no file at all
    EXPECT_TRUE (folder.open().report.isEmpty());
}

// On a full disk the copy comes out short: it is not claimed as kept, it is
// not left behind, and the damaged file is not written over in that run.
TEST (SettingsFile, WithoutAProvenCopyTheFileIsLeftUntouched)
{
    for (const bool wholeFile : { false, true })
    {
        SettingsFolder folder;
        if (wholeFile)
            folder.file.replaceWithText (SettingsFolder::withState (goodState()).dropLastCharacters (40));
        else
            folder.write (goodState().dropLastCharacters (8));
        const auto original = bytesOf (folder.file);
        ASSERT_GT (original.getSize(), 256u);

        SettingsFile::Opened opened;
        {
            FileSizeLimit limit (256);
            opened = folder.open();
        }
        const char* what = wholeFile ? "the settings file" : "the stored state";
        EXPECT_TRUE (opened.report.startsWith (juce::String ("Larimo ZX: ") + what + " could not be read")) << opened.report;
        EXPECT_TRUE (opened.report.endsWith ("; no copy of the settings file could be kept, so it is left untouched "
                                             "and no settings are saved in this run"))
            << opened.report;
        EXPECT_TRUE (folder.copies().isEmpty()) << "a partial copy is removed";

        EXPECT_EQ (opened.settings->getValue (stateKey), juce::String());
        if (! wholeFile)
        {
            EXPECT_EQ (opened.settings->getIntValue ("windowX"), 123) << "the rest of the settings are read";
        }
        opened.settings->setValue ("windowX", 7);
        EXPECT_FALSE (opened.settings->save());
        opened.settings = nullptr;
        EXPECT_EQ (bytesOf (folder.file), original);
    }
}

#include "processor/LarimoZxAudioProcessor.h"
#include "processor/SettingsFile.h"
#include "processor/StoredState.h"
#include "StateKit.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

    // JUCE first reads the outer start tag from the file's first 8192 bytes
    // alone; a UTF-8 sequence cut at that mark (a three-byte one from its
    // last byte on) sends its reader past the zero that ends what it read.
    const std::string cutAtTheFirstLook = "<PROPERTIES a=\"" + std::string (8176, 'a') + "\xe2\x82\xac\"><VALUE name=\"windowX\" val=\"1\"/></PROPERTIES>";

    std::string manyValues = "<PROPERTIES>";
    for (int i = 0; i < 512; ++i)
        manyValues += "<VALUE name=\"v" + std::to_string (i) + "\" val=\"1\"/>";
    manyValues += "</PROPERTIES>";

    // A value holding XML 7 deep passes as text, but JUCE saves it as child
    // elements: 9 deep, which the next start would refuse.
    std::string sevenDeep;
    for (int i = 0; i < 7; ++i)
        sevenDeep += "&lt;X" + std::to_string (i) + "&gt;";
    for (int i = 6; i >= 0; --i)
        sevenDeep += "&lt;/X" + std::to_string (i) + "&gt;";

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
        // JUCE's single-line writer crashes on an element after text: at
        // start (the file's values are written as text), at save, at quit.
        { "text beside elements", "<PROPERTIES><VALUE name=\"note\"><X>t<Y><Z/></Y></X></VALUE></PROPERTIES>" },
        { "text beside elements, escaped in a value",
          "<PROPERTIES><VALUE name=\"note\" val=\"&lt;X&gt;t&lt;Y&gt;&lt;Z/&gt;&lt;/Y&gt;&lt;/X&gt;\"/></PROPERTIES>" },
        { "text beside elements in the audio set-up",
          "<PROPERTIES><VALUE name=\"audioSetup\" val=\"&lt;DEVICESETUP deviceType=&quot;none.invalid&quot;&gt;t&lt;Y/&gt;&lt;/DEVICESETUP&gt;\"/></PROPERTIES>" },
        { "the root tag past JUCE's first look", cutAtTheFirstLook },
        { "an attribute given twice", "<PROPERTIES><VALUE name=\"windowX\" val=\"1\" val=\"2\"/></PROPERTIES>" },
        { "a value 9 deep once saved", "<PROPERTIES><VALUE name=\"x\" val=\"" + sevenDeep + "\"/></PROPERTIES>" },
        // Work growing with the square of the count in JUCE's property set,
        // its channel-set parser and its attribute lookups.
        { "more values than a settings file has", manyValues },
        { "channel bits past the value bound",
          "<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP audioDeviceInChans=\"" + std::string (32 * 1024 + 1, '1') + "\"/></VALUE></PROPERTIES>" },
        { "a sample rate whose exponent overflows JUCE's reader",
          "<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"JACK\" audioDeviceRate=\"1e300000000000\"/></VALUE></PROPERTIES>" },
        { "a file past its bound", "<PROPERTIES><VALUE name=\"windowX\" val=\"1\"/>" + std::string (256 * 1024, ' ') + "</PROPERTIES>" },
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

// On a full disk a copy comes out short: it is not claimed as kept, it is
// not left behind, and the damaged file is not written over in that run.
// A file damaged as a whole is moved aside instead, which needs no space.
TEST (SettingsFile, WithoutAProvenCopyTheFileIsLeftUntouched)
{
    {
        SettingsFolder folder;
        folder.file.replaceWithText (SettingsFolder::withState (goodState()).dropLastCharacters (40));
        const auto original = bytesOf (folder.file);
        SettingsFile::Opened opened;
        {
            FileSizeLimit limit (256);
            opened = folder.open();
        }
        EXPECT_TRUE (opened.report.endsWith ("; the settings file as it was is kept in \"" + folder.damagedCopy().getFullPathName() + "\""))
            << opened.report;
        EXPECT_EQ (bytesOf (folder.damagedCopy()), original);
        EXPECT_FALSE (folder.file.exists());
    }

    SettingsFolder folder;
    folder.write (goodState().dropLastCharacters (8));
    const auto original = bytesOf (folder.file);
    ASSERT_GT (original.getSize(), 256u);

    SettingsFile::Opened opened;
    {
        FileSizeLimit limit (256);
        opened = folder.open();
    }
    EXPECT_EQ (opened.report, "Larimo ZX: the stored state could not be read; starting with the default state; no copy of the "
                              "settings file could be kept, so it is left untouched and no settings are saved in this run");
    EXPECT_TRUE (folder.copies().isEmpty()) << "a partial copy is removed";

    EXPECT_EQ (opened.settings->getValue (stateKey), juce::String());
    EXPECT_EQ (opened.settings->getIntValue ("windowX"), 123) << "the rest of the settings are read";
    opened.settings->setValue ("windowX", 7);
    EXPECT_FALSE (opened.settings->save());
    opened.settings = nullptr;
    EXPECT_EQ (bytesOf (folder.file), original);
}

namespace
{
mode_t kindOf (const juce::File& f)
{
    struct stat st {};
    return ::lstat (f.getFullPathName().toRawUTF8(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

std::string run (const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen (command.c_str(), "r"))
    {
        char buffer[512];
        while (std::fgets (buffer, sizeof (buffer), pipe) != nullptr)
            out += buffer;
        ::pclose (pipe);
    }
    return out;
}
} // namespace

// Only a regular file is read. A path that is anything else is left as it
// is: the app starts with default settings, saves nothing, and says so. No
// more than the bound is read from a file however large; that file is moved
// aside whole. A link to a regular file is read, and stays a link.
TEST (SettingsFile, OnlyARegularFileIsReadAndOnlyItsBound)
{
    const struct { const char* what; std::function<void (const juce::File&)> make; } others[] = {
        { "a FIFO", [] (const juce::File& f) { ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); } },
        { "a link to a device", [] (const juce::File& f) { ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (f, false)); } },
        { "a folder", [] (const juce::File& f) { ASSERT_TRUE (f.createDirectory()); } },
        { "a link to nothing", [] (const juce::File& f) { ASSERT_TRUE (f.getSiblingFile ("gone").createSymbolicLink (f, false)); } },
    };
    for (const auto& c : others)
    {
        SettingsFolder folder;
        c.make (folder.file);
        const auto kind = kindOf (folder.file);

        SettingsFile::Opened opened;
        {
            AllocationGuard guard;
            opened = folder.open();
            EXPECT_LT (guard.largest(), 300u * 1024) << c.what;
        }
        EXPECT_EQ (opened.report, "Larimo ZX: the settings file \"" + folder.file.getFullPathName()
                                      + "\" is not a regular file; starting with the default settings; "
                                        "it is left as it is and no settings are saved in this run")
            << c.what;
        EXPECT_EQ (opened.settings->getAllProperties().size(), 0) << c.what;
        opened.settings->setValue ("windowX", 7);
        EXPECT_FALSE (opened.settings->save()) << c.what;
        opened.settings = nullptr;
        EXPECT_EQ (kindOf (folder.file), kind) << c.what;
        EXPECT_TRUE (folder.copies().isEmpty()) << c.what;
        EXPECT_FALSE (folder.file.getSiblingFile ("gone").exists()) << c.what;
    }

    {
        // 1 GiB (sparse): read no further than the bound, moved aside whole.
        SettingsFolder folder;
        folder.file.replaceWithText ("<PROPERTIES>");
        ASSERT_EQ (::truncate (folder.file.getFullPathName().toRawUTF8(), 1 << 30), 0);
        SettingsFile::Opened opened;
        {
            AllocationGuard guard;
            opened = folder.open();
            EXPECT_LT (guard.largest(), 300u * 1024);
        }
        EXPECT_TRUE (opened.report.endsWith ("kept in \"" + folder.damagedCopy().getFullPathName() + "\"")) << opened.report;
        EXPECT_EQ (folder.damagedCopy().getSize(), juce::int64 { 1 } << 30);
        EXPECT_FALSE (folder.file.exists());
    }

    {
        // A link to a regular file: read, and saved through the link.
        SettingsFolder folder;
        const auto target = folder.folder.getFile().getChildFile ("dotfiles").getChildFile ("larimo.settings");
        ASSERT_TRUE (target.getParentDirectory().createDirectory());
        ASSERT_TRUE (target.replaceWithText (SettingsFolder::withState (goodState())));
        ASSERT_TRUE (target.createSymbolicLink (folder.file, false));

        auto opened = folder.open();
        EXPECT_TRUE (opened.report.isEmpty()) << opened.report;
        EXPECT_EQ (opened.settings->getIntValue ("windowX"), 123);
        opened.settings->setValue ("windowX", 7);
        ASSERT_TRUE (opened.settings->save());
        EXPECT_EQ (kindOf (folder.file), static_cast<mode_t> (S_IFLNK));
        EXPECT_TRUE (target.loadFileAsString().contains ("\"7\""));
    }
}

// A ".damaged" name that is taken by a link, or by the file itself under a
// second name, is no copy: the copy goes under a fresh name as a new file,
// nothing is written through the link, and the damaged bytes are kept.
TEST (SettingsFile, DamagedCopiesAreNeverLinks)
{
    const auto second = [] (const SettingsFolder& folder) { return folder.file.getSiblingFile ("Larimo ZX.settings2.damaged"); };
    // Damage as a whole, or only to the stored state; returns the damaged bytes.
    const auto damage = [] (const SettingsFolder& folder, bool wholeFile)
    {
        if (wholeFile)
            folder.file.replaceWithText ("not XML");
        else
            folder.write ("nonsense");
        return bytesOf (folder.file);
    };

    for (const bool wholeFile : { true, false })
    {
        {
            // A link to the settings file itself.
            SettingsFolder folder;
            const auto original = damage (folder, wholeFile);
            ASSERT_TRUE (folder.file.createSymbolicLink (folder.damagedCopy(), false));

            const auto report = folder.open().report;
            EXPECT_TRUE (report.contains ("kept in \"" + second (folder).getFullPathName() + "\"")) << report;
            EXPECT_EQ (kindOf (second (folder)), static_cast<mode_t> (S_IFREG));
            EXPECT_EQ (bytesOf (second (folder)), original);
            EXPECT_EQ (kindOf (folder.damagedCopy()), static_cast<mode_t> (S_IFLNK));
        }
        {
            // A link to nowhere, and the file under a second name.
            SettingsFolder folder;
            const auto original = damage (folder, wholeFile);
            const auto elsewhere = folder.folder.getFile().getChildFile ("elsewhere");
            ASSERT_TRUE (elsewhere.createSymbolicLink (folder.damagedCopy(), false));
            ASSERT_EQ (::link (folder.file.getFullPathName().toRawUTF8(), second (folder).getFullPathName().toRawUTF8()), 0);

            const auto report = folder.open().report;
            const auto third = folder.file.getSiblingFile ("Larimo ZX.settings3.damaged");
            EXPECT_TRUE (report.contains ("kept in \"" + third.getFullPathName() + "\"")) << report;
            EXPECT_EQ (bytesOf (third), original);
            EXPECT_FALSE (elsewhere.exists());
        }
    }
}

// Where the folder lets the app neither move the file nor make a copy, or
// make a copy but not remove the file, the line says what really happened,
// and the file is left as it was. Needs file permissions to apply: as root,
// the tool opens the file as another user.
TEST (SettingsFile, WhereTheFileCannotBeMovedTheLineSaysWhatHappened)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to open the file as another user";

    for (const bool sticky : { true, false })
    {
        SettingsFolder folder;
        folder.file.replaceWithText ("not XML");
        const auto original = bytesOf (folder.file);
        // Sticky: anyone may add a file, but only the owner may move or remove one.
        ASSERT_EQ (::chmod (folder.folder.getFile().getFullPathName().toRawUTF8(), sticky ? 01777 : 0755), 0);

        const auto out = run ("'" LARIMO_SETTINGS_TOOL "' '" + folder.folder.getFile().getFullPathName().toStdString() + "'");
        const auto expected = sticky ? "the settings file as it was is kept in \"" + folder.damagedCopy().getFullPathName().toStdString()
                                           + "\", but it could not be removed, so it is left untouched and no settings are saved in this run"
                                     : std::string ("no copy of the settings file could be kept, so it is left untouched "
                                                    "and no settings are saved in this run");
        EXPECT_EQ (out, "Larimo ZX: the settings file could not be read; starting with the default settings; " + expected + "\nnot saved\n");
        EXPECT_EQ (bytesOf (folder.file), original);
        if (sticky)
            EXPECT_EQ (bytesOf (folder.damagedCopy()), original);
        else
            EXPECT_TRUE (folder.copies().isEmpty());
    }
}

// Writes the fuzz targets' seeds as the app itself writes its files: state
// blobs and their stored text from the processor, and settings files that
// JUCE's PropertiesFile saves after the standalone holder's steps, with an
// audio set-up as JUCE's AudioDeviceManager writes it (MIDI inputs included).
//
// Usage: larimo_fuzz_seeds CORPUS_FOLDER
// (writes CORPUS_FOLDER/state/* and CORPUS_FOLDER/settings/*; the committed
// seeds in tests/fuzz/corpus come from it)

#include "FuzzKit.h"
#include "StandaloneKit.h"

#include <cstdio>

using namespace larimozx;
using namespace larimofuzz;

namespace
{
juce::File outputFolder;

void write (const juce::String& relativePath, const juce::MemoryBlock& bytes)
{
    const auto file = outputFolder.getChildFile (relativePath);
    file.getParentDirectory().createDirectory();
    check (file.replaceWithData (bytes.getData(), bytes.getSize()), "a seed can be written", file.getFullPathName());
    std::printf ("%s (%zu bytes)\n", file.getFullPathName().toRawUTF8(), bytes.getSize());
}

// A state seed: the form's byte (see StateFuzz.cpp), then the payload.
void writeStateSeed (const juce::String& name, std::uint8_t form, const juce::MemoryBlock& payload)
{
    juce::MemoryBlock seed (&form, 1);
    seed.append (payload.getData(), payload.getSize());
    write ("state/" + name, seed);
}

juce::MemoryBlock textBytes (const juce::String& text)
{
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::MemoryBlock blobOf (LarimoZxAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

// The XML text inside a blob (between the 8-byte header and the zero byte).
juce::MemoryBlock xmlTextOf (const juce::MemoryBlock& blob)
{
    return juce::MemoryBlock (static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 9);
}

void writeStateSeeds()
{
    LarimoZxAudioProcessor fresh, changed;
    setOffDefaultValues (changed);
    const auto defaultBlob = blobOf (fresh);
    const auto changedBlob = blobOf (changed);

    writeStateSeed ("blob-default", 0, defaultBlob);
    writeStateSeed ("blob-changed", 0, changedBlob);
    writeStateSeed ("xml-default", 1, xmlTextOf (defaultBlob));
    writeStateSeed ("xml-changed", 1, xmlTextOf (changedBlob));

    // The same tree as a document: declaration, indentation, line breaks.
    const auto document = changed.apvts.copyState().createXml()->toString();
    writeStateSeed ("xml-changed-document", 1, textBytes (document));

    writeStateSeed ("text-default", 2, textBytes (defaultBlob.toBase64Encoding()));
    writeStateSeed ("text-changed", 2, textBytes (changedBlob.toBase64Encoding()));
}

// The settings file the app leaves after one run that starts from `before`
// (run first through `prepare`, which may change the app's state).
template <typename Prepare>
juce::MemoryBlock settingsAfterARun (const juce::String& before, Prepare&& prepare)
{
    const auto folder = freshFolder();
    const auto options = settingsOptions (folder);
    if (before.isNotEmpty())
        check (options.getDefaultFile().replaceWithText (before), "the settings can be written");

    juce::PropertiesFile settings (options);
    Standalone app;
    app.start (settings);
    prepare (app);
    app.store (settings);
    check (settings.save(), "the settings are saved");

    juce::MemoryBlock bytes;
    check (options.getDefaultFile().loadFileAsData (bytes), "the settings can be read");
    return bytes;
}

void writeSettingsSeeds()
{
    // The first run on a machine: no file, the default device, the default state.
    const auto firstRun = settingsAfterARun ({}, [] (Standalone&) {});
    write ("settings/first-run", firstRun);

    // A run where the user picked the device, its rate and block size, with
    // two MIDI inputs chosen earlier (now unplugged, so JUCE keeps them), and
    // changed every parameter.
    const juce::String fakeSetup =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
        "  <VALUE name=\"audioSetup\">\n"
        "    <DEVICESETUP deviceType=\"Fake\" audioOutputDeviceName=\"Fake Device\" audioInputDeviceName=\"Fake Device\""
        " audioDeviceRate=\"48000.0\" audioDeviceBufferSize=\"512\" audioDeviceInChans=\"11\" audioDeviceOutChans=\"11\">\n"
        "      <MIDIINPUT name=\"USB Keyboard MIDI 1\" identifier=\"24-0\"/>\n"
        "      <MIDIINPUT name=\"Pad Controller\" identifier=\"28-0\"/>\n"
        "    </DEVICESETUP>\n"
        "  </VALUE>\n"
        "  <VALUE name=\"shouldMuteInput\" val=\"0\"/>\n"
        "  <VALUE name=\"windowX\" val=\"120\"/>\n"
        "  <VALUE name=\"windowY\" val=\"80\"/>\n"
        "</PROPERTIES>\n";
    const auto chosen = settingsAfterARun (fakeSetup, [] (Standalone& app)
    {
        // A change of block size in the audio settings makes JUCE write the
        // set-up again, now with the MIDI inputs it read.
        auto setup = app.deviceManager.getAudioDeviceSetup();
        setup.bufferSize = 256;
        app.deviceManager.setAudioDeviceSetup (setup, true);
        setup.bufferSize = 512;
        app.deviceManager.setAudioDeviceSetup (setup, true);
        setOffDefaultValues (app.processor);
    });
    write ("settings/device-midi-and-state", chosen);

    // A set-up written on a machine with JACK, which this one does not have:
    // JUCE keeps it as it was read.
    const juce::String jackSetup =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
        "  <VALUE name=\"audioSetup\">\n"
        "    <DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"system\""
        " audioDeviceRate=\"48000.0\" audioDeviceBufferSize=\"256\"/>\n"
        "  </VALUE>\n"
        "  <VALUE name=\"shouldMuteInput\" val=\"0\"/>\n"
        "</PROPERTIES>\n";
    write ("settings/jack-setup", settingsAfterARun (jackSetup, [] (Standalone&) {}));

    // The app's own file with its stored state cut short.
    const auto text = chosen.toString();
    const auto stateStart = text.indexOf ("name=\"filterState\" val=\"") + 24;
    check (stateStart > 24, "the app's file holds a state");
    write ("settings/state-cut-short", textBytes (text.substring (0, stateStart + 40) + text.substring (text.indexOfChar (stateStart, '"'))));

    // The audio set-up as an attribute holding escaped XML (as a person may
    // write it), which JUCE reads the same way and writes back as an element.
    const juce::String escaped =
        "<PROPERTIES><VALUE name=\"audioSetup\" val=\"&lt;DEVICESETUP deviceType=&quot;Fake&quot;"
        " audioOutputDeviceName=&quot;Fake Device&quot;&gt;&lt;MIDIINPUT name=&quot;Keys&quot; identifier=&quot;20-0&quot;/&gt;"
        "&lt;/DEVICESETUP&gt;\"/><VALUE name=\"windowX\" val=\"-3\"/></PROPERTIES>";
    write ("settings/escaped-setup", textBytes (escaped));
}
// Cases that reach the readers' refusals and edges, where a mutated seed of
// the app's own files rarely goes: a few of each kind, kept small.
void writeCraftedSeeds()
{
    const auto stateXml = [] (const juce::String& xml) { return textBytes (xml); };
    const auto params = juce::String ("<PARAM id=\"mix\" value=\"40.0\"/><PARAM id=\"bypass\" value=\"1.0\"/>");

    // States as XML text in the host's wrapper (form 1).
    writeStateSeed ("crafted-xml-root-in-lower-case", 1, stateXml ("<parameters>" + params + "</parameters>"));
    writeStateSeed ("crafted-xml-values-at-the-edges", 1, stateXml (
        "<PARAMETERS><PARAM id=\"mix\" value=\" +.5e-3 \"/><PARAM id=\"eqLowCut\" value=\"1e39\"/>"
        "<PARAM id=\"compAmount\" value=\"nan\"/></PARAMETERS>"));
    writeStateSeed ("crafted-xml-out-of-range", 1, stateXml (
        "<PARAMETERS><PARAM id=\"mix\" value=\"1000\"/><PARAM id=\"eqStrength\" value=\"-1000\"/>"
        "<PARAM id=\"deessOn\" value=\"0.49\"/></PARAMETERS>"));
    writeStateSeed ("crafted-xml-ids-only-and-unknown", 1, stateXml (
        "<PARAMETERS><PARAM id=\"mix\"/><PARAM id=\"bypass\"/><PARAM id=\"unknown\" value=\"1\"/></PARAMETERS>"));
    writeStateSeed ("crafted-xml-entities", 1, stateXml (
        "<!DOCTYPE P [<!ENTITY a \"1\">]><PARAMETERS><PARAM id=\"mix\" value=\"&a;\"/></PARAMETERS>"));
    auto stateCutAtTheEnd = stateXml ("<PARAMETERS>" + params + "</PARAMETERS>");
    stateCutAtTheEnd.append ("\xe2\x82", 2); // the first two bytes of a three-byte character
    writeStateSeed ("crafted-xml-utf-8-cut-at-the-end", 1, stateCutAtTheEnd);
    writeStateSeed ("crafted-xml-references", 1, stateXml (
        "<PARAMETERS><PARAM id=\"m&#105;x\" value=\"&#x34;0\"/><PARAM id='bypass' value='1'/></PARAMETERS>"));

    // Blobs (form 0): a length past the blob's end, a header alone.
    juce::MemoryBlock pastTheEnd;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML ("<PARAMETERS>" + params + "</PARAMETERS>"), pastTheEnd);
    static_cast<std::uint8_t*> (pastTheEnd.getData())[7] = 0x7f;
    writeStateSeed ("crafted-blob-length-past-the-end", 0, pastTheEnd);
    writeStateSeed ("crafted-blob-header-alone", 0, juce::MemoryBlock (pastTheEnd.getData(), 8));

    // Stored text (form 2): byte counts JUCE's decoder would allocate.
    writeStateSeed ("crafted-text-count-past-the-characters", 2, textBytes ("2000000000.AAAA"));
    writeStateSeed ("crafted-text-count-negative", 2, textBytes ("-5.AAAA"));

    // Settings files.
    const auto settingsWith = [] (const juce::String& values)
    {
        return textBytes ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n" + values + "</PROPERTIES>\n");
    };
    write ("settings/crafted-entities", textBytes (
        "<!DOCTYPE P [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
        "<PROPERTIES><VALUE name=\"windowX\" val=\"&b;\"/></PROPERTIES>"));
    write ("settings/crafted-entities-in-a-value", settingsWith (
        "<VALUE name=\"audioSetup\" val=\"&lt;!DOCTYPE D [&lt;!ENTITY a 'aa'&gt;]&gt;&lt;DEVICESETUP deviceType='&amp;a;'/&gt;\"/>\n"));
    write ("settings/crafted-text-beside-elements", settingsWith (
        "<VALUE name=\"notes\"><A>text<B><C/></B></A></VALUE>\n"));
    auto cutAtTheEnd = settingsWith ("<VALUE name=\"windowX\" val=\"1\"/>\n");
    cutAtTheEnd.append ("\xe2\x82", 2); // the first two bytes of a three-byte character
    write ("settings/crafted-utf-8-cut-at-the-end", cutAtTheEnd);
    write ("settings/crafted-state-count-past-the-characters", settingsWith (
        "<VALUE name=\"windowX\" val=\"10\"/>\n<VALUE name=\"filterState\" val=\"2000000000.AAAA\"/>\n"));
    juce::String sevenDeep = "&lt;A/&gt;";
    for (int i = 0; i < 6; ++i)
        sevenDeep = "&lt;A&gt;" + sevenDeep + "&lt;/A&gt;";
    write ("settings/crafted-a-value-deeper-once-saved", settingsWith ("<VALUE name=\"notes\" val=\"" + sevenDeep + "\"/>\n"));
    write ("settings/crafted-an-attribute-twice", settingsWith ("<VALUE name=\"windowX\" val=\"1\" val=\"2\"/>\n"));
    auto notUtf8 = settingsWith ("<VALUE name=\"windowX\" val=\"1?\"/>\n");
    static_cast<char*> (notUtf8.getData())[notUtf8.toString().indexOf ("1?") + 1] = '\xc0'; // a lead byte alone
    write ("settings/crafted-not-utf-8", notUtf8);
    write ("settings/crafted-blank", textBytes (" \n\t\r\n"));
    write ("settings/crafted-audio-set-up-at-the-edges", settingsWith (
        "<VALUE name=\"audioSetup\">\n<DEVICESETUP deviceType=\"Fake\" audioDeviceName=\"Fake Device\" audioDeviceRate=\"1e308\""
        " audioDeviceBufferSize=\"-1\" audioDeviceInChans=\"" + juce::String::repeatedString ("10", 300) + "\""
        " audioDeviceOutChans=\"x\" defaultMidiOutput=\"Synth\" defaultMidiOutputDevice=\"20-0\">\n"
        "<MIDIINPUT name=\"\" identifier=\"\"/><MIDIINPUT/>\n</DEVICESETUP>\n</VALUE>\n"
        "<VALUE name=\"shouldMuteInput\" val=\"maybe\"/>\n<VALUE name=\"windowX\" val=\"99999999999\"/>\n"));
    write ("settings/crafted-values-as-xml-text", settingsWith (
        "<VALUE name=\"windowY\" val=\"  &lt;a b='&amp;amp;&amp;#9;&gt;'/&gt;\"/>\n<VALUE name=\"\" val=\"nameless\"/>\n"
        "<VALUE name=\"windowX\" val=\"1\"/><VALUE name=\"WINDOWX\" val=\"2\"/>\n"));
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s CORPUS_FOLDER\n", argc > 0 ? argv[0] : "larimo_fuzz_seeds");
        return 2;
    }

    setUpProcess();
    outputFolder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::CharPointer_UTF8 (argv[1]));
    writeStateSeeds();
    writeSettingsSeeds();
    writeCraftedSeeds();
    return 0;
}

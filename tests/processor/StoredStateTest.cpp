#include "processor/LarimoZxAudioProcessor.h"
#include "processor/StoredState.h"
#include "StateKit.h"

#include <gtest/gtest.h>

#include <random>

using namespace larimozx;
using namespace larimotest;

namespace
{
juce::String textOf (const juce::MemoryBlock& blob) { return blob.toBase64Encoding(); }

juce::String stateWith (const juce::String& mixAttributes)
{
    return textOf (blobAround ("<PARAMETERS><PARAM id=\"mix\" " + mixAttributes + "/><PARAM id=\"bypass\" value=\"1\"/></PARAMETERS>"));
}
} // namespace

// The decoder agrees with JUCE's own on everything JUCE writes, and refuses
// text that declares more bytes than its characters hold, which JUCE's
// decoder would try to allocate.
TEST (StoredState, DecodesJuceTextAndRefusesImpossibleByteCounts)
{
    std::mt19937 rng (1312);
    std::uniform_int_distribution<int> byte (0, 255);
    for (size_t size : { 1u, 2u, 3u, 4u, 5u, 17u, 100u, 457u })
    {
        juce::MemoryBlock original (size);
        for (size_t i = 0; i < size; ++i)
            original[i] = static_cast<char> (byte (rng));

        const auto text = original.toBase64Encoding();
        juce::MemoryBlock ours, juces;
        ASSERT_TRUE (StoredState::decodeText (text, ours)) << text;
        ASSERT_TRUE (juces.fromBase64Encoding (text));
        EXPECT_EQ (ours, original) << size;
        EXPECT_EQ (ours, juces) << size;
    }

    const char* const refused[] = {
        "",                             // nothing
        "AAAA",                         // no byte count
        ".AAAA",                        // an empty byte count
        "-5.AAAA",                      // a negative count (JUCE: an allocation of 2^64 - 5 bytes)
        "99999999999999999999.AAAA",    // a count past every integer type
        "4294967296.AAAA",              // past 32 bits
        "+3.AAAA",                      // a sign
        " 3.AAAA",                      // white space
        "4.AAAAA",                      // 4 bytes need 6 characters: 5 hold only 30 bits
        "1000000.AAAA",                 // far more than the text holds
        "3.AA AA",                      // a character outside the alphabet
        "3.AA\"A",
    };
    for (const char* text : refused)
    {
        juce::MemoryBlock result ("x", 1);
        EXPECT_FALSE (StoredState::decodeText (text, result)) << text;
        EXPECT_EQ (result.getSize(), 0u) << text;
    }

    // No more bytes than the largest readable state, however many characters come.
    const auto characters = juce::String::repeatedString ("A", 21860);
    juce::MemoryBlock largest;
    EXPECT_TRUE (StoredState::decodeText (juce::String (StoredState::maxBlobBytes) + "." + characters, largest));
    EXPECT_FALSE (StoredState::decodeText (juce::String (StoredState::maxBlobBytes + 1) + "." + characters, largest));

    // Characters past the byte count are ignored, as JUCE ignores them.
    juce::MemoryBlock one;
    ASSERT_TRUE (StoredState::decodeText ("1.AAAAAAAA", one));
    EXPECT_EQ (one.getSize(), 1u);
}

// Stored text is readable exactly when the processor would take the state.
TEST (StoredState, ReadableTextIsWhatTheProcessorTakes)
{
    LarimoZxAudioProcessor source;
    const auto good = blobOf (source);
    EXPECT_TRUE (StoredState::isReadableText (textOf (good)));
    EXPECT_TRUE (StoredState::isReadableText (stateWith ("value=\"40.0\"")));
    EXPECT_TRUE (StoredState::isReadableText (stateWith (""))); // no value: the default, as JUCE writes it

    const juce::MemoryBlock cut (good.getData(), good.getSize() / 2);
    const struct { const char* name; juce::String text; } unreadable[] = {
        { "negative byte count", "-5.AAAA" },
        { "huge byte count", "99999999999999999999.AAAA" },
        { "no blob", "0." },
        { "not base-64 text", "hello" },
        { "a blob cut short", textOf (cut) },
        { "another root tag", textOf (blobAround ("<OTHERPLUGIN><PARAM id=\"mix\" value=\"5\"/></OTHERPLUGIN>")) },
        { "a NaN value", stateWith ("value=\"nan\"") },
        { "a value that is not a number", stateWith ("value=\"abc\"") },
        { "text that is not UTF-8",
          textOf (juce::MemoryBlock ("\x56\x43\x32\x21\x28\x00\x00\x00<PARAMETERS><PARAM id=\"mix\" value=\"5\"/>\xf0", 48)) },
    };
    for (const auto& c : unreadable)
    {
        EXPECT_FALSE (StoredState::isReadableText (c.text)) << c.name;

        juce::MemoryBlock blob;
        LarimoZxAudioProcessor p;
        p.apvts.getParameter ("mix")->setValueNotifyingHost (0.25f);
        if (StoredState::decodeText (c.text, blob))
            p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        EXPECT_EQ (p.apvts.getRawParameterValue ("mix")->load(), 25.0f) << c.name << ": the processor refuses it too";
    }
}

// A value attribute must be a decimal number; a missing one is fine.
TEST (StoredState, ValueTextsThatAreNumbers)
{
    const struct { const char* text; bool number; float mix; } cases[] = {
        { "40", true, 40 },       { "40.0", true, 40 },     { "+40", true, 40 },    { ".5e2", true, 50 },
        { "5.", true, 5 },        { "4e1", true, 40 },      { "4.0E+1", true, 40 }, { " 40 ", true, 40 },
        { "-0.0", true, 0 },
        { "abc", false, 0 },      { "", false, 0 },         { "40 %", false, 0 },   { "4O", false, 0 },
        { "0x10", false, 0 },     { "--1", false, 0 },      { "1e", false, 0 },     { ".", false, 0 },
        { "e5", false, 0 },       { "1,5", false, 0 },      { "inf", false, 0 },    { "nan", false, 0 },
        { "1e39", false, 0 },     // a float overflow
        { "4e0001", true, 40 },   { "1e-9999", true, 0 },
        // JUCE's reader counts the exponent in an int: this one overflows it.
        { "1e4294967306", false, 0 }, { "1e99999", false, 0 },
    };
    for (const auto& c : cases)
    {
        LarimoZxAudioProcessor p;
        p.apvts.getParameter ("mix")->setValueNotifyingHost (0.63f);
        const auto blob = blobAround (juce::String ("<PARAMETERS><PARAM id=\"mix\" value=\"") + c.text + "\"/></PARAMETERS>");
        p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        EXPECT_EQ (p.apvts.getRawParameterValue ("mix")->load(), c.number ? c.mix : 63.0f) << "\"" << c.text << "\"";
    }

    // Digits far beyond what a float holds: 64 are taken, 65 are not.
    for (const auto& [digits, number] : { std::pair { 64, true }, std::pair { 65, false } })
    {
        LarimoZxAudioProcessor p;
        p.apvts.getParameter ("mix")->setValueNotifyingHost (0.63f);
        const auto text = "4." + std::string (static_cast<std::size_t> (digits - 1), '0');
        const auto blob = blobAround ("<PARAMETERS><PARAM id=\"mix\" value=\"" + juce::String (text) + "\"/></PARAMETERS>");
        p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        EXPECT_EQ (p.apvts.getRawParameterValue ("mix")->load(), number ? 4.0f : 63.0f) << digits;
    }

    // Without a value the parameter takes its default, as before.
    LarimoZxAudioProcessor p;
    p.apvts.getParameter ("mix")->setValueNotifyingHost (0.63f);
    const auto blob = blobAround ("<PARAMETERS><PARAM id=\"mix\"/><PARAM id=\"bypass\" value=\"1\"/></PARAMETERS>");
    p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_EQ (p.apvts.getRawParameterValue ("mix")->load(), 100.0f);
    EXPECT_EQ (p.apvts.getRawParameterValue ("bypass")->load(), 1.0f);
}

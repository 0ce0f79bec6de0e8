/*
 * Tests the processor's state blob: all eleven parameters survive a save and restore, damaged or
 * foreign blobs are ignored whole, a lowercase root tag is read and kept, and random damage never
 * leaves a parameter non-finite or outside its range. Blobs are made and applied through the
 * StateKit helpers. Parameters are read back with values(), which follows the order of ids, so
 * results compare position by position with plain-unit vectors such as defaults.
 */
#include "processor/LarimoZxAudioProcessor.h"
#include "StateKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace larimozx;
using namespace larimotest;

namespace
{
// Order matters: values(), defaults and the vector of set values in the round-trip test are all
// indexed by position in this list.
const char* const ids[] = { "deessOn", "deessReduction", "deessSensitivity", "eqOn", "eqStrength", "eqLowCut",
                            "compOn", "compAmount", "mix", "autoGain", "bypass" };

// Reads raw values in the parameter's own units, not normalised ones, so they compare directly
// with defaults.
std::vector<float> values (LarimoZxAudioProcessor& p)
{
    std::vector<float> v;
    for (auto* id : ids)
        v.push_back (p.apvts.getRawParameterValue (id)->load());
    return v;
}

// Takes a value in the parameter's own units; convertTo0to1 maps it through the parameter's range
// to the normalised form that setValueNotifyingHost expects.
void setParam (LarimoZxAudioProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Same order as ids, in plain units; compared against the values after the default blob is
// restored.
const std::vector<float> defaults { 1, 4.5f, 50, 1, 70, 3, 1, 70, 100, 1, 0 };
} // namespace

TEST (State, RoundTripOfAllElevenValuesAndTheDefaults)
{
    LarimoZxAudioProcessor fresh;
    const auto defaultBlob = blobOf (fresh);

    // The blob layout: magic, length, XML text, a zero byte.
    ASSERT_GT (defaultBlob.getSize(), 9u);
    const auto* bytes = static_cast<const unsigned char*> (defaultBlob.getData());
    // The magic read little-endian; its bytes 56 43 32 21 are the ones the handmade blobs in the
    // next test start with.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    // The length field counts the XML text only: 9 = 4 magic bytes + 4 length bytes + 1 trailing
    // zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), defaultBlob.getSize() - 9);
    EXPECT_EQ (bytes[defaultBlob.getSize() - 1], 0);
    // The text begins at offset 8, after the magic and the length, and fromUTF8 stops at its
    // terminating zero.
    EXPECT_TRUE (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8)).contains ("<PARAMETERS"));

    LarimoZxAudioProcessor p;
    // Every value differs from its default, so a parameter that restore skipped would show up.
    const std::vector<float> set { 0, 7.3f, 12, 0, 33, 6.5f, 0, 91, 40, 0, 1 };
    for (std::size_t i = 0; i < 11; ++i)
        setParam (p, ids[i], set[i]);
    const auto saved = blobOf (p);

    LarimoZxAudioProcessor q;
    restore (q, saved);
    const auto got = values (q);
    for (std::size_t i = 0; i < 11; ++i)
        EXPECT_NEAR (got[i], set[i], 1e-5f) << ids[i];

    // Change everything, then bring the saved values back; and the defaults.
    for (std::size_t i = 0; i < 11; ++i)
        setParam (p, ids[i], defaults[i]);
    // Restoring onto a processor whose values were all changed checks that restore writes every
    // value, not only onto a fresh processor.
    restore (p, saved);
    EXPECT_EQ (values (p), got);
    restore (p, defaultBlob);
    EXPECT_EQ (values (p), defaults);
}

TEST (State, UnreadableBlobsAreIgnoredWhole)
{
    LarimoZxAudioProcessor source;
    setParam (source, "mix", 42);
    const auto good = blobOf (source);
    const auto* goodBytes = static_cast<const char*> (good.getData());

    // Copies the good blob and puts length into bytes 4 to 7 low byte first; 0x80000010 becomes 10
    // 00 00 80, whose top bit makes it negative as a signed 32-bit length.
    const auto withLength = [&] (juce::uint32 length)
    {
        juce::MemoryBlock mb (good);
        auto* b = static_cast<unsigned char*> (mb.getData());
        b[4] = static_cast<unsigned char> (length & 0xff);
        b[5] = static_cast<unsigned char> ((length >> 8) & 0xff);
        b[6] = static_cast<unsigned char> ((length >> 16) & 0xff);
        b[7] = static_cast<unsigned char> ((length >> 24) & 0xff);
        return mb;
    };
    juce::MemoryBlock wrongMagic (good);
    static_cast<char*> (wrongMagic.getData())[0] ^= 1;

    const juce::String nanState = "<PARAMETERS><PARAM id=\"mix\" value=\"nan\"/></PARAMETERS>";
    // In the cut multi-byte case the length 0x28 = 40 counts the 39 bytes of tags plus a lone
    // 0xf0, the lead byte of a four-byte sequence with nothing after it; the half-size copy keeps
    // the full length field, so it claims more text than it holds.
    const struct { const char* name; juce::MemoryBlock blob; } cases[] = {
        { "empty", juce::MemoryBlock() },
        { "8 bytes", juce::MemoryBlock (goodBytes, 8) },
        { "wrong magic", wrongMagic },
        { "length 0", withLength (0) },
        { "length negative", withLength (0x80000010u) },
        { "length beyond the data, text cut", juce::MemoryBlock (goodBytes, good.getSize() / 2) },
        { "another root tag", blobAround ("<OTHERPLUGIN><PARAM id=\"mix\" value=\"5\"/></OTHERPLUGIN>") },
        { "not XML", juce::MemoryBlock ("\x56\x43\x32\x21\x05\x00\x00\x00hello", 14) },
        { "text ending in a cut multi-byte character",
          juce::MemoryBlock ("\x56\x43\x32\x21\x28\x00\x00\x00<PARAMETERS><PARAM id=\"mix\" value=\"5\"/>\xf0", 48) },
        { "a two-byte character with a bad continuation byte",
          juce::MemoryBlock ("\x56\x43\x32\x21\x34\x00\x00\x00<PARAMETERS><PARAM id=\"mix\" value=\"5\"/></PA\xca" "AMETERS>", 60) },
        { "NaN value", blobAround (nanState) },
        { "infinite value", blobAround ("<PARAMETERS><PARAM id=\"deessReduction\" value=\"inf\"/></PARAMETERS>") },
        { "overflowing value", blobAround ("<PARAMETERS><PARAM id=\"mix\" value=\"1e300\"/><PARAM id=\"bypass\" value=\"1\"/></PARAMETERS>") },
    };
    // Each case starts with eqStrength moved off its default, so a restore that fell back to
    // defaults would fail too, not only one that applied part of a blob.
    for (const auto& c : cases)
    {
        LarimoZxAudioProcessor p;
        setParam (p, "eqStrength", 12);
        const auto before = values (p);
        restore (p, c.blob);
        EXPECT_EQ (values (p), before) << c.name;
        // The state tree keeps the PARAMETERS type, so a foreign root tag is not taken over.
        EXPECT_EQ (p.apvts.state.getType().toString(), "PARAMETERS") << c.name;
    }

    // A length beyond the data with the whole text present still parses.
    LarimoZxAudioProcessor p;
    // The length field claims 100 bytes past the end, yet the text and its zero are all there, and
    // mix still comes back as 42.
    restore (p, withLength (static_cast<juce::uint32> (good.getSize() + 100)));
    EXPECT_EQ (p.apvts.getRawParameterValue ("mix")->load(), 42.0f);
}

TEST (State, RootTagLetterCaseIsIgnoredAndKept)
{
    LarimoZxAudioProcessor p;
    restore (p, blobAround ("<parameters><PARAM id=\"mix\" value=\"25\"/></parameters>"));
    EXPECT_EQ (p.apvts.getRawParameterValue ("mix")->load(), 25.0f);
    EXPECT_EQ (p.apvts.state.getType().toString(), "parameters");
    // Offset 8 skips the magic and the length; the saved text keeps the lowercase tag it was
    // given.
    EXPECT_TRUE (juce::String::fromUTF8 (static_cast<const char*> (blobOf (p).getData()) + 8).contains ("<parameters"));

    // Well-formed multi-byte characters are fine.
    restore (p, blobAround (juce::String::fromUTF8 ("<parameters><PARAM id=\"mix\" value=\"35\" note=\"caf\xc3\xa9 \xe2\x88\x92 \xf0\x9f\x8e\xa4\"/></parameters>")));
    EXPECT_EQ (p.apvts.getRawParameterValue ("mix")->load(), 35.0f);
}

// Random damage to a valid blob never crashes, and never leaves a parameter
// non-finite or out of its range.
TEST (State, MutatedBlobsNeverBreakTheParameters)
{
    LarimoZxAudioProcessor source;
    setParam (source, "deessReduction", 9.9f);
    setParam (source, "mix", 63);
    const auto good = blobOf (source);

    LarimoZxAudioProcessor p;
    // A fixed seed makes each case number repeat the same damage on every run.
    std::mt19937 rng (20261212);
    std::uniform_int_distribution<int> byte (0, 255);
    const int cases = 100000;
    for (int i = 0; i < cases; ++i)
    {
        juce::MemoryBlock mb (good);
        auto* b = static_cast<unsigned char*> (mb.getData());
        const auto size = mb.getSize();
        std::uniform_int_distribution<std::size_t> pos (0, size - 1);
        // i % 5 picks the damage: 1 to 4 random bytes replaced, truncation, one bit flipped, one
        // length byte replaced, or digits in the text rewritten.
        switch (i % 5)
        {
            case 0: for (int k = 0; k < 1 + i % 4; ++k) b[pos (rng)] = static_cast<unsigned char> (byte (rng)); break;
            // pos is at most size - 1, so truncation always drops at least the trailing zero byte.
            case 1: mb.setSize (pos (rng)); break;
            case 2: b[pos (rng)] ^= static_cast<unsigned char> (1u << (i % 8)); break;
            case 3: b[4 + i % 4] = static_cast<unsigned char> (byte (rng)); break;
            default:
            {
                // Rewrite a number in the text: digits for other digits, letters, signs.
                const char subs[] = "0123456789.-+eEnaif";
                for (int k = 0; k < 3; ++k)
                {
                    // at falls in 8 to size - 2, inside the text and before its zero; only digits
                    // are replaced, so the damage lands in numbers.
                    const auto at = 8 + pos (rng) % (size - 9);
                    if (std::isdigit (b[at]))
                        b[at] = static_cast<unsigned char> (subs[static_cast<std::size_t> (byte (rng)) % (sizeof (subs) - 1)]);
                }
            }
        }
        restore (p, mb);

        for (auto* param : p.getParameters())
            {
                const auto* ranged = static_cast<juce::RangedAudioParameter*> (param);
                // Each raw value is checked for being finite and against the start and end of its
                // parameter's normalisable range.
                const float v = p.apvts.getRawParameterValue (ranged->getParameterID())->load();
                ASSERT_TRUE (std::isfinite (v)) << "case " << i;
                ASSERT_GE (v, ranged->getNormalisableRange().start) << "case " << i;
                ASSERT_LE (v, ranged->getNormalisableRange().end) << "case " << i;
            }
    }
}

#include "processor/LarimoZxAudioProcessor.h"
#include "processor/SafeXml.h"
#include "processor/SettingsFile.h"
#include "processor/StoredState.h"
#include "StateKit.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace larimozx;
using namespace larimotest;

namespace
{
// Bounds that only the nesting limits.
SafeXml::Limits depthOnly (int depth)
{
    return { std::size_t { 1 } << 30, depth, 1 << 30, SafeXml::maxSupportedAttributesPerElement, 1 << 30,
             std::size_t { 1 } << 30, std::size_t { 1 } << 30, 0 };
}

bool isPlain (const std::string& text, const SafeXml::Limits& limits) { return SafeXml::isPlain (text.data(), text.size(), limits); }
bool isPlain (const std::string& text, int depth) { return isPlain (text, depthOnly (depth)); }

// A blob in the host's format around text that JUCE's reader must never see,
// built byte by byte (parsing it to make the blob would be what we avoid).
juce::MemoryBlock rawBlob (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (text.size() + 1));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

std::string repeat (const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

// `n` numbered items: prefix 0 suffix prefix 1 suffix ...
std::string many (int n, const std::string& prefix, const std::string& suffix)
{
    std::string r;
    for (int i = 0; i < n; ++i)
        r += prefix + std::to_string (i) + suffix;
    return r;
}

const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
const std::string param = "<PARAM id=\"mix\" value=\"40.0\"/>";
} // namespace

// Stored text that sends JUCE's XML or value-tree reader astray is refused
// whole, by the processor and by the app's check of stored text alike,
// before JUCE sees it: no allocation beyond the blob's own size. A hang
// would fail the test by its timeout.
TEST (SafeXml, CraftedStatesAreRefusedWithinTheirOwnSize)
{
    std::string entities = "<!ENTITY a \"aaaaaaaaaa\">";
    for (char c = 'b'; c <= 'j'; ++c)
        entities += std::string ("<!ENTITY ") + c + " \"" + repeat (std::string ("&") + static_cast<char> (c - 1) + ";", 10) + "\">";

    const struct { const char* what; std::string text; } cases[] = {
        // JUCE expands entities without bound: 10^10 bytes, an endless loop in practice.
        { "nested entities", "<!DOCTYPE P [" + entities + "]><PARAMETERS note=\"&j;\">" + param + "</PARAMETERS>" },
        // JUCE looks entities up in the DTD, and would read a SYSTEM one from a file where it can.
        { "a DOCTYPE naming a file", "<!DOCTYPE PARAMETERS SYSTEM \"/dev/zero\"><PARAMETERS note=\"&x;\"/>" },
        { "a DOCTYPE alone", declaration + "<!DOCTYPE PARAMETERS><PARAMETERS>" + param + "</PARAMETERS>" },
        // JUCE decodes base64: attributes with the byte count they claim:
        // std::bad_alloc at every start, 2 GB, or 50 MB carried into the next save.
        { "a base64: attribute of -1 bytes", "<PARAMETERS base64:x=\"-1.\"/>" },
        { "a base64: attribute of 2 GB", "<PARAMETERS base64:x=\"2000000000.\">" + param + "</PARAMETERS>" },
        { "a base64: value of 50 MB", "<PARAMETERS><PARAM id=\"mix\" base64:value=\"50000000.\"/></PARAMETERS>" },
        // JUCE's reader recurses once per level: a segmentation fault.
        { "100 000 nested elements", "<PARAMETERS>" + repeat ("<a>", 100000) + repeat ("</a>", 100000) + "</PARAMETERS>" },
        { "one level deeper than the state", "<PARAMETERS><PARAM id=\"mix\" value=\"5\"><X/></PARAM></PARAMETERS>" },
        // Other markup the state never holds.
        { "a comment", "<PARAMETERS><!-- note -->" + param + "</PARAMETERS>" },
        { "a CDATA section", "<PARAMETERS><![CDATA[x]]>" + param + "</PARAMETERS>" },
        { "a processing instruction inside", "<PARAMETERS><?x y?>" + param + "</PARAMETERS>" },
        { "an entity of no DTD", "<PARAMETERS note=\"&x;\">" + param + "</PARAMETERS>" },
        { "a reference to character zero", "<PARAMETERS note=\"&#0;\">" + param + "</PARAMETERS>" },
        { "a reference past Unicode", "<PARAMETERS note=\"&#x110000;\">" + param + "</PARAMETERS>" },
        { "a '<' in a value", "<PARAMETERS note=\"<PARAM/>\">" + param + "</PARAMETERS>" },
        { "an end tag of another element", "<PARAMETERS>" + param + "</PARAM>" },
        { "a second document element", "<PARAMETERS>" + param + "</PARAMETERS><PARAMETERS/>" },
        { "not closed", "<PARAMETERS>" + param },
        // JUCE's single-line writer gives an element after text a null line
        // break: a crash wherever such XML is written again.
        { "text beside elements", "<PARAMETERS>t" + param + "</PARAMETERS>" },
        { "text alone", "<PARAMETERS><PARAM id=\"mix\" value=\"5\">5</PARAM></PARAMETERS>" },
        { "a reference as text", "<PARAMETERS>&amp;</PARAMETERS>" },
        // The check and the value tree take the first, JUCE's writer the last.
        { "an attribute given twice", "<PARAMETERS><PARAM id=\"mix\" value=\"50\" value=\"nan\"/></PARAMETERS>" },
        // Work growing with the square of the count in JUCE's attribute lookups.
        { "50 000 attributes in one element", "<PARAMETERS><PARAM id=\"mix\"" + many (50000, " a", "=\"1\"") + "/></PARAMETERS>" },
        { "17 attributes in one element", "<PARAMETERS><PARAM id=\"mix\"" + many (16, " a", "=\"1\"") + "/></PARAMETERS>" },
        { "257 elements", "<PARAMETERS>" + repeat (param, 256) + "</PARAMETERS>" },
        { "a value of 257 bytes", "<PARAMETERS><PARAM id=\"mix\" value=\"" + std::string (257, '1') + "\"/></PARAMETERS>" },
        { "a name of 129 bytes", "<PARAMETERS><PARAM " + std::string (129, 'i') + "=\"mix\"/></PARAMETERS>" },
        { "more than 16 KiB", "<PARAMETERS>" + std::string (16 * 1024, ' ') + "</PARAMETERS>" },
        // JUCE's number reader counts the exponent in an int: any attribute
        // may be read as a number (the audio set-up's sample rate is).
        { "an exponent that overflows an int", "<PARAMETERS note=\" -1.5e4294967306 Hz\">" + param + "</PARAMETERS>" },
        { "the same exponent in references", "<PARAMETERS note=\"1e&#52;&#x32;94967306\">" + param + "</PARAMETERS>" },
        { "an exponent of five digits", "<PARAMETERS note=\"+.5E-00012345\">" + param + "</PARAMETERS>" },
    };

    for (const auto& c : cases)
    {
        EXPECT_FALSE (isPlain (c.text, StoredState::stateLimits)) << c.what;
        const auto blob = rawBlob (c.text);
        const auto text = blob.toBase64Encoding();

        LarimoZxAudioProcessor p;
        p.apvts.getParameter ("mix")->setValueNotifyingHost (0.25f);
        {
            AllocationGuard guard;
            EXPECT_FALSE (StoredState::isReadableText (text)) << c.what;
            p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
            EXPECT_LE (guard.largest(), 2 * static_cast<std::size_t> (text.getNumBytesAsUTF8()) + 64) << c.what;
        }
        EXPECT_EQ (p.apvts.getRawParameterValue ("mix")->load(), 25.0f) << c.what;
        EXPECT_EQ (p.apvts.state.getType().toString(), StoredState::treeType) << c.what;
    }
}

// What JUCE writes is plain: the processor's state, a settings file JUCE
// saved with awkward values, and the hand-written forms of the same XML.
TEST (SafeXml, WhatJuceWritesIsPlain)
{
    LarimoZxAudioProcessor p;
    juce::MemoryBlock state;
    p.getStateInformation (state);
    EXPECT_TRUE (SafeXml::isPlain (static_cast<const char*> (state.getData()) + 8, state.getSize() - 8, StoredState::stateLimits));

    juce::TemporaryFile temp (".settings");
    {
        juce::PropertiesFile::Options options;
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile settings (temp.getFile(), options);
        settings.setValue ("audioSetup", "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"a &amp; b\">"
                                         "<MIDIINPUT name=\"keys\" identifier=\"1\"/></DEVICESETUP>");
        settings.setValue ("quotes", "\"single' & double\" <tag> \x01\x1f\r\n\t end");
        settings.setValue ("unicode", juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x88\x92 \xf0\x9f\x8e\xa4"));
        settings.setValue (StoredState::settingsKey, state.toBase64Encoding());
        ASSERT_TRUE (settings.save());
    }
    juce::MemoryBlock file;
    ASSERT_TRUE (temp.getFile().loadFileAsData (file));
    EXPECT_TRUE (SafeXml::isPlain (static_cast<const char*> (file.getData()), file.getSize(), SettingsFile::fileLimits))
        << file.toString();

    const char* const plain[] = {
        "<PARAMETERS/>",
        "\xef\xbb\xbf<?xml version='1.0'?>\r\n<PARAMETERS >\n\t<PARAM id = 'mix' value='5' />\n</PARAMETERS >\n",
        "<PARAMETERS note=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x1F3A4;&#10;\"> \r\n\t</PARAMETERS>",
        "<a:b.c-d_e x:y=\"1\"><P/><P></P></a:b.c-d_e>",
        "<PARAMETERS a=\"1e+308\" b=\"-2.5E-0001234\" c=\"e123456789\" d=\"x1e123456789\" e=\"1.2.3e123456789\"/>",
    };
    for (const char* text : plain)
        EXPECT_TRUE (isPlain (text, StoredState::stateLimits)) << text;

    // Each bound of the state admits its own size and no more.
    const auto atBounds = "<PARAMETERS>" + repeat ("<P/>", 254) + "<PARAM id=\"mix\" value=\"" + std::string (256, '1') + "\""
                          + many (13, " a", "=\"1\"") + " " + std::string (128, 'i') + "=\"x\"/></PARAMETERS>";
    EXPECT_TRUE (isPlain (atBounds, StoredState::stateLimits));
    EXPECT_FALSE (isPlain (atBounds + std::string (16 * 1024 - atBounds.size() + 1, ' '), StoredState::stateLimits));
    EXPECT_TRUE (isPlain (atBounds + std::string (16 * 1024 - atBounds.size(), ' '), StoredState::stateLimits));

    // Depth as asked: the root counts as 1.
    EXPECT_TRUE (isPlain ("<a><b><c/></b></a>", 3));
    EXPECT_FALSE (isPlain ("<a><b><c/></b></a>", 2));
    EXPECT_FALSE (isPlain ("<a/>", 0));
    EXPECT_FALSE (isPlain ("", 2));
    EXPECT_FALSE (isPlain ("  ", 2));
}

namespace
{
// Random documents from a small grammar, some with markup JUCE's reader must
// not see. The generator knows which are plain.
struct DocumentMaker
{
    std::mt19937 rng;
    SafeXml::Limits limits;
    bool plain = true;
    int elements = 0;
    int attributes = 0;
    int deepest = 0;

    int pick (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); }
    bool chance (int percent) { return pick (100) < percent; }

    std::string space() { const char* s[] = { "", " ", "\n", "\r\n\t", "  " }; return s[pick (5)]; }

    std::string reference()
    {
        const char* good[] = { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#65;", "&#x263A;", "&#x10FFFF;" };
        const char* bad[] = { "&x;", "&#0;", "&#xD800;", "&#x110000;", "&AMP;", "&#;", "&amp", "&#123456789;" };
        if (chance (90))
            return good[pick (8)];
        plain = false;
        return bad[pick (8)];
    }

    std::string text (char quote)
    {
        std::string t;
        for (int n = pick (4); n > 0; --n)
        {
            switch (pick (4))
            {
                case 0: t += reference(); break;
                case 1: t += "x y"; break;
                case 2: t += quote == '"' ? "'" : quote == '\'' ? "\"" : "\"'"; break;
                default: t += "\xc3\xa9>"; break;
            }
        }
        return t;
    }

    std::string attribute (std::string& namesSoFar)
    {
        std::string name = chance (5) ? (plain = false, "base64:v") : std::string ("a") + static_cast<char> ('a' + pick (8));
        if (namesSoFar.find (" " + name + " ") != std::string::npos)
            plain = false; // given twice
        namesSoFar += " " + name + " ";
        if (++attributes > limits.maxAttributes)
            plain = false;

        const char quote = chance (50) ? '"' : '\'';
        std::string value = text (quote);
        if (chance (3))
        {
            value += "<";
            plain = false;
        }
        if (value.size() > limits.maxValueBytes)
            plain = false;
        return " " + name + space() + "=" + space() + quote + value + quote;
    }

    std::string hazard()
    {
        plain = false;
        const char* h[] = { "<!-- c -->", "<![CDATA[c]]>", "<?p i?>", "<!ENTITY e \"x\">", "<!x>" };
        return h[pick (5)];
    }

    std::string element (int depth)
    {
        if (++elements > limits.maxElements)
            plain = false;
        deepest = std::max (deepest, depth);
        if (depth > limits.maxDepth)
            plain = false;

        const std::string name = std::string ("E") + static_cast<char> ('a' + pick (3));
        std::string e = "<" + name;
        std::string names;
        const int numAttributes = pick (4);
        if (numAttributes > limits.maxAttributesPerElement)
            plain = false;
        for (int n = numAttributes; n > 0; --n)
            e += attribute (names);
        e += space();
        if (chance (40) || depth >= limits.maxDepth + 2)
            return e + "/>";

        e += ">";
        for (int n = pick (4); n > 0; --n)
        {
            if (chance (4))
                e += hazard();
            if (chance (10))
            {
                const auto t = text (0);
                if (! t.empty())
                    plain = false; // text content
                e += t;
            }
            else
            {
                e += space();
            }
            if (chance (60))
                e += element (depth + 1);
        }
        return e + "</" + name + space() + ">";
    }

    std::string document()
    {
        plain = true;
        elements = 0;
        attributes = 0;
        deepest = 0;
        std::string d = chance (50) ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" : "";
        d += space();
        if (chance (3))
            d = hazard() + d;
        return d + element (1);
    }
};

// Elements and the deepest level of a tree JUCE parsed.
void measure (const juce::XmlElement& e, int depth, int& elements, int& deepest)
{
    if (e.isTextElement())
        return;
    ++elements;
    deepest = std::max (deepest, depth);
    for (auto* child : e.getChildIterator())
        measure (*child, depth + 1, elements, deepest);
}
} // namespace

// Structured documents, not only damaged ones: the check refuses exactly
// those holding markup that JUCE's reader must not see, text content, an
// attribute given twice, or more than the bounds allow (nesting, elements,
// attributes, value length), and where it lets a document through, JUCE reads
// the same elements at the same depths. Every document cut short is refused.
TEST (SafeXml, StructuredDocumentsAgreeWithJucesReading)
{
    auto limits = depthOnly (3);
    limits.maxElements = 12;
    limits.maxAttributesPerElement = 2;
    limits.maxAttributes = 10;
    limits.maxValueBytes = 12;
    DocumentMaker maker { std::mt19937 (4711), limits };
    int plainSeen = 0, refusedSeen = 0;
    for (int i = 0; i < 4000; ++i)
    {
        const auto doc = maker.document();
        ASSERT_EQ (isPlain (doc, maker.limits), maker.plain) << doc;

        if (maker.plain)
        {
            ++plainSeen;
            juce::XmlDocument reader (juce::String::fromUTF8 (doc.data(), static_cast<int> (doc.size())));
            const auto xml = reader.getDocumentElement();
            ASSERT_NE (xml, nullptr) << doc << "\n" << reader.getLastParseError();
            int elements = 0, deepest = 0;
            measure (*xml, 1, elements, deepest);
            EXPECT_EQ (elements, maker.elements) << doc;
            EXPECT_EQ (deepest, maker.deepest) << doc;

            const auto cut = static_cast<std::size_t> (maker.pick (static_cast<int> (doc.size())));
            EXPECT_FALSE (SafeXml::isPlain (doc.data(), cut, maker.limits)) << doc.substr (0, cut);
        }
        else
        {
            ++refusedSeen;
        }
    }
    EXPECT_GT (plainSeen, 500);
    EXPECT_GT (refusedSeen, 500);
}

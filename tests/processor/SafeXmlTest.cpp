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
bool isPlain (const std::string& text, int depth) { return SafeXml::isPlain (text.data(), text.size(), depth); }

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
    };

    for (const auto& c : cases)
    {
        EXPECT_FALSE (isPlain (c.text, StoredState::stateDepth)) << c.what;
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
    EXPECT_TRUE (SafeXml::isPlain (static_cast<const char*> (state.getData()) + 8, state.getSize() - 8, StoredState::stateDepth));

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
    EXPECT_TRUE (SafeXml::isPlain (static_cast<const char*> (file.getData()), file.getSize(), SettingsFile::fileDepth))
        << file.toString();

    const char* const plain[] = {
        "<PARAMETERS/>",
        "\xef\xbb\xbf<?xml version='1.0'?>\r\n<PARAMETERS >\n\t<PARAM id = 'mix' value='5' />\n</PARAMETERS >\n",
        "<PARAMETERS note=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x1F3A4;&#10;\">text &amp; more</PARAMETERS>",
        "<a:b.c-d_e x:y=\"1\"><P/><P></P></a:b.c-d_e>",
    };
    for (const char* text : plain)
        EXPECT_TRUE (isPlain (text, StoredState::stateDepth)) << text;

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
    int maxDepth;
    bool plain = true;
    int elements = 0;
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

    std::string attribute()
    {
        std::string name = chance (5) ? (plain = false, "base64:v") : std::string ("a") + static_cast<char> ('a' + pick (26));
        const char quote = chance (50) ? '"' : '\'';
        std::string value = text (quote);
        if (chance (3))
        {
            value += "<";
            plain = false;
        }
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
        ++elements;
        deepest = std::max (deepest, depth);
        if (depth > maxDepth)
            plain = false;

        const std::string name = std::string ("E") + static_cast<char> ('a' + pick (3));
        std::string e = "<" + name;
        for (int n = pick (3); n > 0; --n)
            e += attribute();
        e += space();
        if (chance (40) || depth >= maxDepth + 2)
            return e + "/>";

        e += ">";
        for (int n = pick (4); n > 0; --n)
        {
            if (chance (4))
                e += hazard();
            e += chance (50) ? text (0) : space();
            if (chance (60))
                e += element (depth + 1);
        }
        return e + "</" + name + space() + ">";
    }

    std::string document()
    {
        plain = true;
        elements = 0;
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
// those holding markup that JUCE's reader must not see or nesting past the
// limit, and where it lets a document through, JUCE reads the same elements
// at the same depths. Every document cut short is refused.
TEST (SafeXml, StructuredDocumentsAgreeWithJucesReading)
{
    DocumentMaker maker { std::mt19937 (4711), 3 };
    int plainSeen = 0, refusedSeen = 0;
    for (int i = 0; i < 4000; ++i)
    {
        const auto doc = maker.document();
        ASSERT_EQ (isPlain (doc, maker.maxDepth), maker.plain) << doc;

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
            EXPECT_FALSE (SafeXml::isPlain (doc.data(), cut, maker.maxDepth)) << doc.substr (0, cut);
        }
        else
        {
            ++refusedSeen;
        }
    }
    EXPECT_GT (plainSeen, 500);
    EXPECT_GT (refusedSeen, 500);
}

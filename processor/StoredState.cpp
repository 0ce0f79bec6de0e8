#include "processor/StoredState.h"

#include "processor/ParameterLayout.h"
#include "processor/SafeXml.h"

#include <cmath>
#include <cstdint>

namespace larimozx
{
namespace
{
// A decimal number as a person or a program writes it: an optional sign,
// digits with an optional fraction (or a fraction alone), an optional
// exponent, and nothing else but surrounding white space. A float needs far
// fewer digits than the bounds here; JUCE's reader counts an exponent in an
// int, which longer ones overflow.
bool isNumberText (const juce::String& text)
{
    const auto trimmed = text.trim();
    auto p = trimmed.getCharPointer();
    const auto digits = [&p]
    {
        int n = 0;
        while (p.isDigit())
        {
            ++p;
            ++n;
        }
        return n;
    };

    if (*p == '+' || *p == '-')
        ++p;

    constexpr int maxMantissaDigits = 64, maxExponentDigits = 4;

    int mantissaDigits = digits();
    if (*p == '.')
    {
        ++p;
        mantissaDigits += digits();
    }
    if (mantissaDigits == 0 || mantissaDigits > maxMantissaDigits)
        return false;

    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        const int exponentDigits = digits();
        if (exponentDigits == 0 || exponentDigits > maxExponentDigits)
            return false;
    }
    return p.isEmpty();
}

// A saved value that is not a number would be read as 0, and one that reads
// as NaN or infinity would reach the engine as such: either makes the blob
// unreadable. A missing value is fine: JUCE restores that parameter to its
// default.
bool allValuesAreFiniteNumbers (const juce::ValueTree& tree)
{
    static const juce::Identifier valueId ("value");

    for (const auto& child : tree)
    {
        if (child.hasProperty (valueId))
        {
            const auto text = child.getProperty (valueId).toString();
            if (! isNumberText (text) || ! std::isfinite (text.getFloatValue()))
                return false;
        }

        if (! allValuesAreFiniteNumbers (child))
            return false;
    }
    return true;
}

// What the processor writes back once it has taken `tree` must be readable
// too, or a state taken once would be refused at the next load. JUCE's
// parameter state gives each parameter the last child that carries its id,
// or a new PARAM child, and keeps that child's value as it is (escaped as
// JUCE escapes text, which can make it several times longer) or writes it
// again as a float's text (some 20 characters at most); the rest of the tree
// is written as it is, escaped the same way.
bool writesReadably (const juce::ValueTree& tree)
{
    static const juce::Identifier idId ("id"), valueId ("value"), paramType ("PARAM");
    constexpr int widestValue = 24;

    auto written = tree.createCopy();
    for (const auto* id : ParamIDs::all)
    {
        juce::ValueTree child;
        for (const auto& c : written)
            if (c.getProperty (idId).toString() == id)
                child = c;

        if (! child.isValid())
        {
            child = juce::ValueTree (paramType);
            child.setProperty (idId, id, nullptr);
            written.appendChild (child, nullptr);
        }
        // The value as it is (kept when it reads as the parameter's value,
        // then escaped as written) or a float's text, whichever is longer.
        child.setProperty (valueId, child.getProperty (valueId).toString() + juce::String::repeatedString ("x", widestValue), nullptr);
    }

    const auto xml = written.createXml();
    if (xml == nullptr)
        return false;
    const auto text = xml->toString (juce::XmlElement::TextFormat().singleLine());
    return SafeXml::isPlain (text.toRawUTF8(), text.getNumBytesAsUTF8(), StoredState::stateLimits);
}

// JUCE's alphabet for the text form of a memory block: six bits a character.
constexpr char base64Alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
} // namespace

juce::ValueTree StoredState::read (const void* data, int sizeInBytes, const juce::Identifier& type)
{
    // The host's binary wrapper: a magic number, the text's length, the text.
    constexpr std::uint32_t xmlMagic = 0x21324356;
    if (data == nullptr || sizeInBytes <= 8 || sizeInBytes > maxBlobBytes
        || juce::ByteOrder::littleEndianInt (data) != xmlMagic)
        return {};

    const auto textLength = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    if (textLength <= 0
        || ! SafeXml::isPlain (static_cast<const char*> (data) + 8,
                               static_cast<std::size_t> (std::min (sizeInBytes - 8, textLength)), stateLimits))
        return {};

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (type))
        return {};

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid() || ! allValuesAreFiniteNumbers (tree) || ! writesReadably (tree))
        return {};

    return tree;
}

bool StoredState::decodeText (const juce::String& text, juce::MemoryBlock& result)
{
    result.reset();

    // "<byte count>.<characters>": at most ten digits, then only characters of
    // the alphabet, enough of them for the count. JUCE's own decoder, which
    // allocates the count it is given, then allocates no more than the text holds.
    const int dot = text.indexOfChar ('.');
    if (dot < 1 || dot > 10)
        return false;

    const auto count = text.substring (0, dot);
    const auto characters = text.substring (dot + 1);
    if (! count.containsOnly ("0123456789") || ! characters.containsOnly (base64Alphabet))
        return false;

    const auto numBytes = static_cast<std::uint64_t> (count.getLargeIntValue());
    if (numBytes * 8 > static_cast<std::uint64_t> (characters.length()) * 6
        || numBytes > static_cast<std::uint64_t> (maxBlobBytes))
        return false; // more bytes than the characters hold, or than a state has

    return result.fromBase64Encoding (text);
}

bool StoredState::isReadableText (const juce::String& text)
{
    juce::MemoryBlock blob;
    return decodeText (text, blob) && blob.getSize() > 0
           && read (blob.getData(), static_cast<int> (blob.getSize()), juce::Identifier (treeType)).isValid();
}
} // namespace larimozx

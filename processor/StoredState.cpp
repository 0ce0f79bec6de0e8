#include "processor/StoredState.h"

#include <cmath>
#include <cstdint>

namespace larimozx
{
namespace
{
// Strict UTF-8 up to the first zero byte or the end: complete sequences of
// the right continuation bytes, no overlong forms, surrogates or values past
// U+10FFFF.
bool isStrictUtf8 (const unsigned char* text, int numBytes)
{
    for (int i = 0; i < numBytes && text[i] != 0;)
    {
        const unsigned char lead = text[i];
        int extra = 0;
        unsigned char lo = 0x80, hi = 0xbf; // allowed range of the first continuation byte

        if (lead < 0x80)            { ++i; continue; }
        else if (lead >= 0xc2 && lead <= 0xdf) extra = 1;
        else if (lead == 0xe0)      { extra = 2; lo = 0xa0; }
        else if (lead == 0xed)      { extra = 2; hi = 0x9f; }
        else if (lead >= 0xe1 && lead <= 0xef) extra = 2;
        else if (lead == 0xf0)      { extra = 3; lo = 0x90; }
        else if (lead >= 0xf1 && lead <= 0xf3) extra = 3;
        else if (lead == 0xf4)      { extra = 3; hi = 0x8f; }
        else                        return false;

        if (i + extra >= numBytes)
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            const unsigned char c = text[i + k];
            if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xbf))
                return false;
        }
        i += extra + 1;
    }
    return true;
}

// JUCE's XML parser trusts its text to be valid UTF-8: a damaged multi-byte
// sequence can make it step past the end of the text. Such a blob is unreadable.
bool textIsValidUtf8 (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return true; // JUCE refuses it before reading any text

    const auto textLength = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    if (textLength <= 0)
        return true;

    return isStrictUtf8 (static_cast<const unsigned char*> (data) + 8, std::min (sizeInBytes - 8, textLength));
}

// A decimal number as a person or a program writes it: an optional sign,
// digits with an optional fraction (or a fraction alone), an optional
// exponent, and nothing else but surrounding white space.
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

    int mantissaDigits = digits();
    if (*p == '.')
    {
        ++p;
        mantissaDigits += digits();
    }
    if (mantissaDigits == 0)
        return false;

    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (digits() == 0)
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

// JUCE's alphabet for the text form of a memory block: six bits a character.
constexpr char base64Alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
} // namespace

juce::ValueTree StoredState::read (const void* data, int sizeInBytes, const juce::Identifier& type)
{
    if (! textIsValidUtf8 (data, sizeInBytes))
        return {};

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (type))
        return {};

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid() || ! allValuesAreFiniteNumbers (tree))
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
    if (numBytes * 8 > static_cast<std::uint64_t> (characters.length()) * 6)
        return false; // more bytes than the characters hold

    return result.fromBase64Encoding (text);
}

bool StoredState::isReadableText (const juce::String& text)
{
    juce::MemoryBlock blob;
    return decodeText (text, blob) && blob.getSize() > 0
           && read (blob.getData(), static_cast<int> (blob.getSize()), juce::Identifier (treeType)).isValid();
}

juce::String StoredState::setAsideUnreadable (juce::PropertiesFile& settings)
{
    // What the app will read: the settings' own value, or their fallback's.
    const auto text = settings.getValue (settingsKey);
    if (text.isEmpty() || isReadableText (text))
        return {};

    auto file = settings.getFile();
    if (! settings.containsKey (settingsKey))
        if (auto* fallback = dynamic_cast<juce::PropertiesFile*> (settings.getFallbackPropertySet()))
            file = fallback->getFile();

    // Keep the file as it is on disk before anything rewrites it: a copy made
    // at an earlier start is left alone unless it is the same.
    auto copy = file.getSiblingFile (file.getFileName() + ".damaged");
    if (copy.existsAsFile() && ! copy.hasIdenticalContentTo (file))
        copy = copy.getNonexistentSibling (false);
    const bool kept = copy.existsAsFile() || file.copyFileTo (copy);

    // An empty value hides the damaged one from the app, also where it comes
    // from the fallback, which is then left untouched; the app stores its
    // state over it when it quits.
    settings.setValue (settingsKey, juce::String());

    return juce::String ("Larimo ZX: the stored state could not be read; starting with the default state")
           + (kept ? "; the settings file as it was is kept in \"" + copy.getFullPathName() + "\""
                   : "; no copy of the settings file could be kept");
}
} // namespace larimozx

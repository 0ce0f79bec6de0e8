#include "processor/SafeXml.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace larimozx
{
namespace
{
bool strictUtf8 (const unsigned char* text, std::size_t end) noexcept
{
    for (std::size_t i = 0; i < end;)
    {
        const unsigned char lead = text[i];
        std::size_t extra = 0;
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

        if (i + extra >= end)
            return false;

        for (std::size_t k = 1; k <= extra; ++k)
        {
            const unsigned char c = text[i + k];
            if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xbf))
                return false;
        }
        i += extra + 1;
    }
    return true;
}

bool isXmlSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isNameStart (char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }
bool isNameChar (char c) noexcept { return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

int hexValue (char c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Follows a value's characters as JUCE's number reader would take them
// (white space, a sign, digits with a point, an exponent), and tells when the
// exponent has more significant digits than SafeXml::maxExponentDigits: that
// reader counts the exponent in an int, which a long one overflows.
struct NumberWatch
{
    enum State { lead, sign, mantissa, exponentMark, exponentSign, exponent, done } state = lead;
    bool pointSeen = false;
    int exponentDigits = 0;

    // Takes the next character; false once the exponent is too long.
    bool take (std::uint32_t c) noexcept
    {
        const bool digit = c >= '0' && c <= '9';
        switch (state)
        {
            case lead:
                // Any character past ASCII may be white space to JUCE (its test is the C library's).
                if (c == ' ' || (c >= '\t' && c <= '\r') || c >= 0x80) return true;
                if (c == '+' || c == '-') { state = sign; return true; }
                [[fallthrough]];
            case sign:
            case mantissa:
                if (digit) { state = mantissa; return true; }
                if (c == '.' && ! pointSeen) { pointSeen = true; state = mantissa; return true; }
                state = (state == mantissa && (c == 'e' || c == 'E')) ? exponentMark : done;
                return true;
            case exponentMark:
                if (c == '+' || c == '-') { state = exponentSign; return true; }
                [[fallthrough]];
            case exponentSign:
            case exponent:
                if (! digit) { state = done; return true; }
                state = exponent;
                if (exponentDigits > 0 || c != '0')
                    ++exponentDigits;
                return exponentDigits <= SafeXml::maxExponentDigits;
            case done:
                return true;
        }
        return true;
    }
};

// A scanner over the text, which ends at `end` (the first zero byte or the
// byte count). Every read past the end sees a zero.
struct Scanner
{
    const char* text;
    std::size_t end;
    std::size_t pos = 0;

    char at (std::size_t i) const noexcept { return i < end ? text[i] : '\0'; }
    char peek (std::size_t ahead = 0) const noexcept { return at (pos + ahead); }
    bool atEnd() const noexcept { return pos >= end; }

    bool startsWith (const char* literal) const noexcept
    {
        const auto n = std::strlen (literal);
        return pos + n <= end && std::memcmp (text + pos, literal, n) == 0;
    }

    void skipSpace() noexcept
    {
        while (isXmlSpace (peek()))
            ++pos;
    }

    // A name; returns its length (0 when there is none).
    std::size_t name() noexcept
    {
        if (! isNameStart (peek()))
            return 0;
        const auto start = pos;
        while (isNameChar (peek()))
            ++pos;
        return pos - start;
    }

    // A reference after '&': one of the five predefined entities or a
    // character reference to a character other than zero or a surrogate.
    // `code` is the character it stands for.
    bool reference (std::uint32_t& code) noexcept
    {
        ++pos; // '&'
        for (const char* entity : { "amp;", "lt;", "gt;", "quot;", "apos;" })
            if (startsWith (entity))
            {
                pos += std::strlen (entity);
                code = static_cast<std::uint32_t> (entity[0]); // not a digit, sign, point or 'e'
                return true;
            }

        if (peek() != '#')
            return false;
        ++pos;

        const bool hex = peek() == 'x';
        if (hex)
            ++pos;

        code = 0;
        int digits = 0;
        for (;; ++pos)
        {
            const char c = peek();
            const int digit = hex ? hexValue (c) : (c >= '0' && c <= '9' ? c - '0' : -1);
            if (digit < 0)
                break;
            if (++digits > 8)
                return false;
            code = code * (hex ? 16u : 10u) + static_cast<std::uint32_t> (digit);
        }
        if (digits == 0 || peek() != ';')
            return false;
        ++pos;
        return code != 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
    }

    // A quoted value up to its closing quote, with references checked and
    // no number in it that JUCE's reader would overflow on.
    bool quotedValue (char quote) noexcept
    {
        NumberWatch number;
        for (;;)
        {
            if (atEnd())
                return false;
            const char c = peek();
            if (c == quote)
            {
                ++pos;
                return true;
            }
            if (c == '<')
                return false;

            std::uint32_t code = static_cast<unsigned char> (c);
            if (c == '&')
            {
                if (! reference (code))
                    return false;
            }
            else
            {
                ++pos;
            }
            if (! number.take (code))
                return false;
        }
    }
};

bool startsWithIgnoringCase (const char* text, std::size_t length, const char* prefix) noexcept
{
    const auto n = std::strlen (prefix);
    if (length < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
    {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}
} // namespace

bool SafeXml::isStrictUtf8 (const char* text, std::size_t numBytes) noexcept
{
    return text != nullptr && strictUtf8 (reinterpret_cast<const unsigned char*> (text), numBytes);
}

bool SafeXml::isPlain (const char* text, std::size_t numBytes, const Limits& limits) noexcept
{
    if (text == nullptr || numBytes > limits.maxBytes)
        return false;

    const auto* zero = static_cast<const char*> (std::memchr (text, 0, numBytes));
    const auto end = zero != nullptr ? static_cast<std::size_t> (zero - text) : numBytes;
    if (! strictUtf8 (reinterpret_cast<const unsigned char*> (text), end))
        return false;

    const int maxDepth = std::clamp (limits.maxDepth, 0, maxSupportedDepth);
    const int maxAttributesPerElement = std::clamp (limits.maxAttributesPerElement, 0, maxSupportedAttributesPerElement);
    const auto rootTagWithin = limits.rootTagWithin > 0 ? limits.rootTagWithin : end;

    Scanner s { text, end };
    if (s.startsWith ("\xef\xbb\xbf"))
        s.pos += 3;

    s.skipSpace();
    if (s.startsWith ("<?xml"))
    {
        // The declaration: anything but markup up to its "?>".
        s.pos += 5;
        while (! s.atEnd() && ! s.startsWith ("?>"))
        {
            if (s.peek() == '<')
                return false;
            ++s.pos;
        }
        if (s.atEnd())
            return false;
        s.pos += 2;
    }
    s.skipSpace();

    // The open elements' names, for their end tags, and the attribute names
    // of the element being read, to find one given twice.
    struct Span { std::size_t start, length; };
    Span open[maxSupportedDepth] {};
    Span attributes[maxSupportedAttributesPerElement] {};
    int depth = 0;
    int elements = 0;
    int attributesInAll = 0;

    for (;;)
    {
        // Between tags only white space: JUCE never writes text content here.
        if (depth > 0)
            s.skipSpace();

        if (s.peek() != '<')
            return false; // text content, or the outer element is missing or unclosed

        ++s.pos;
        if (s.peek() == '/')
        {
            // An end tag: the innermost open element's name.
            ++s.pos;
            const auto start = s.pos;
            const auto length = s.name();
            if (depth == 0 || length != open[depth - 1].length
                || std::memcmp (s.text + start, s.text + open[depth - 1].start, length) != 0)
                return false;
            s.skipSpace();
            if (s.peek() != '>')
                return false;
            ++s.pos;
            --depth;
        }
        else
        {
            // A start tag (anything else after '<', such as '!' or '?', is refused).
            if (depth == maxDepth || ++elements > limits.maxElements)
                return false;
            const auto start = s.pos;
            const auto length = s.name();
            if (length == 0 || length > limits.maxNameBytes)
                return false;

            bool empty = false;
            int numAttributes = 0;
            for (;;)
            {
                const bool spaced = isXmlSpace (s.peek());
                s.skipSpace();
                if (s.startsWith ("/>"))
                {
                    s.pos += 2;
                    empty = true;
                    break;
                }
                if (s.peek() == '>')
                {
                    ++s.pos;
                    break;
                }

                const auto attributeStart = s.pos;
                const auto attributeLength = s.name();
                if (! spaced || attributeLength == 0 || attributeLength > limits.maxNameBytes
                    || startsWithIgnoringCase (s.text + attributeStart, attributeLength, "base64:"))
                    return false;

                if (numAttributes == maxAttributesPerElement || ++attributesInAll > limits.maxAttributes)
                    return false;
                for (int i = 0; i < numAttributes; ++i)
                    if (attributes[i].length == attributeLength
                        && std::memcmp (s.text + attributes[i].start, s.text + attributeStart, attributeLength) == 0)
                        return false; // readers and writers disagree on which one counts
                attributes[numAttributes++] = { attributeStart, attributeLength };

                s.skipSpace();
                if (s.peek() != '=')
                    return false;
                ++s.pos;
                s.skipSpace();
                const char quote = s.peek();
                if (quote != '"' && quote != '\'')
                    return false;
                ++s.pos;
                const auto valueStart = s.pos;
                if (! s.quotedValue (quote) || s.pos - valueStart - 1 > limits.maxValueBytes)
                    return false;
            }

            // JUCE first reads a file's outer start tag from a prefix of it.
            if (depth == 0 && s.pos > rootTagWithin)
                return false;

            if (! empty)
                open[depth++] = { start, length };
        }

        if (depth == 0)
            break; // the outer element is complete
    }

    s.skipSpace();
    return s.atEnd();
}
} // namespace larimozx

#pragma once

#include <cstddef>

namespace larimozx
{
/** Decides whether stored text may be handed to JUCE's XML reader.

    JUCE's reader trusts its input: it expands entities declared in a DOCTYPE
    without limit, decodes `base64:` attributes with whatever byte count they
    claim, recurses once per nesting level, and can step past the end of text
    that is not valid UTF-8. Its writer crashes on text beside child
    elements, and much of what reads the result (property sets, value trees,
    attribute lookups, the string pool) takes time growing with the square of
    the number of names. What we store needs none of that, so stored text is
    only read when it keeps to the plain XML that JUCE itself writes, within
    the shape and size of what the app could ever write (Limits):

    - strict UTF-8 up to the first zero byte or the end (a leading UTF-8 byte
      order mark is allowed), at most `maxBytes` in all;
    - an optional `<?xml ... ?>` declaration at the start, then one element and
      nothing after it but white space;
    - elements nested no deeper than `maxDepth` (the outer element is depth 1),
      every end tag naming its start tag, at most `maxElements` of them;
    - no text content: between tags only white space;
    - attributes as `name="value"` or `name='value'`, each name at most once
      in an element, none starting with `base64:`, no `<` in a value; at most
      `maxAttributesPerElement` in one element and `maxAttributes` in all;
      names of elements and attributes at most `maxNameBytes` long, values
      at most `maxValueBytes` as stored;
    - references only to the five predefined entities and to characters
      (`&#65;`, `&#x41;`) of Unicode other than zero and the surrogates;
    - no value that JUCE's number reader would take as a number with an
      exponent of more than `maxExponentDigits` significant digits (it counts
      the exponent in an int, which a longer one overflows);
    - no DOCTYPE, entity declaration, comment, CDATA section or processing
      instruction: no `<!` or `<?` past the declaration at all;
    - the outer element's start tag ends within the first `rootTagWithin`
      bytes (when that is nonzero).

    Checking needs time proportional to the text (times the attributes of one
    element), never allocates, and does not recurse. Any thread. */
class SafeXml
{
public:
    /** The most any check allows: the nesting and the attributes of one
        element are tracked in fixed arrays of these sizes. */
    static constexpr int maxSupportedDepth = 16;
    static constexpr int maxSupportedAttributesPerElement = 64;

    /** The longest exponent of a number in a value: JUCE writes three digits
        at most (1e+308). */
    static constexpr int maxExponentDigits = 4;

    /** The shape and size that stored text may have. */
    struct Limits
    {
        std::size_t maxBytes = 0;
        int maxDepth = 0;                ///< clamped to maxSupportedDepth
        int maxElements = 0;
        int maxAttributesPerElement = 0; ///< clamped to maxSupportedAttributesPerElement
        int maxAttributes = 0;
        std::size_t maxValueBytes = 0;
        std::size_t maxNameBytes = 0;
        std::size_t rootTagWithin = 0;   ///< 0: no bound beyond maxBytes
    };

    /** Whether the first `numBytes` bytes of `text` are strict UTF-8: complete
        sequences with the right continuation bytes, no overlong forms, no
        surrogates, nothing past U+10FFFF. */
    static bool isStrictUtf8 (const char* text, std::size_t numBytes) noexcept;

    /** Whether `text` (its first `numBytes` bytes, or up to a zero byte) keeps
        to the plain XML above, within `limits`. */
    static bool isPlain (const char* text, std::size_t numBytes, const Limits& limits) noexcept;
};
} // namespace larimozx

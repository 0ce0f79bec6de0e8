#pragma once

#include <cstddef>

namespace larimozx
{
/** Decides whether stored text may be handed to JUCE's XML reader.

    JUCE's reader trusts its input: it expands entities declared in a DOCTYPE
    without limit, decodes `base64:` attributes with whatever byte count they
    claim, recurses once per nesting level, and can step past the end of text
    that is not valid UTF-8. What we store needs none of that, so stored text
    is only read when it keeps to the plain XML that JUCE itself writes:

    - strict UTF-8 up to the first zero byte or the end (a leading UTF-8 byte
      order mark is allowed);
    - an optional `<?xml ... ?>` declaration at the start, then one element and
      nothing after it but white space;
    - elements nested no deeper than `maxDepth` (the outer element is depth 1),
      every end tag naming its start tag;
    - attributes as `name="value"` or `name='value'`, with no name starting with
      `base64:`, and no `<` in a value;
    - references only to the five predefined entities and to characters
      (`&#65;`, `&#x41;`) of Unicode other than zero and the surrogates;
    - no DOCTYPE, entity declaration, comment, CDATA section or processing
      instruction: no `<!` or `<?` past the declaration at all.

    Checking needs time and memory proportional to nothing but the text, never
    allocates, and does not recurse. Any thread. */
class SafeXml
{
public:
    /** The deepest nesting any check allows. */
    static constexpr int maxSupportedDepth = 16;

    /** Whether `text` (its first `numBytes` bytes, or up to a zero byte) keeps
        to the plain XML above with at most `maxDepth` levels of elements
        (clamped to maxSupportedDepth). */
    static bool isPlain (const char* text, std::size_t numBytes, int maxDepth) noexcept;
};
} // namespace larimozx

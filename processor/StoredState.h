#pragma once

#include "processor/SafeXml.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace larimozx
{
/** The processor's state as it is kept outside the processor: the blob of
    `getStateInformation`, and the text form of that blob that the standalone
    app keeps under "filterState" in its settings file.

    The processor and the app apply the same test to a stored state, so that
    what the app lets through is exactly what the processor takes. */
class StoredState
{
public:
    /** The parameter tree's type, the root tag of every saved state. */
    static constexpr const char* treeType = "PARAMETERS";

    /** The settings file's key under which the standalone app keeps the state. */
    static constexpr const char* settingsKey = "filterState";

    /** The shape and size of a state's XML text, with a wide margin over
        what the processor writes (about 1 KB: the root and one PARAM element
        with an id and a value for each parameter). */
    static constexpr SafeXml::Limits stateLimits {
        16 * 1024, // bytes
        2,         // the root and its PARAM children
        256,       // elements
        16,        // attributes of one element
        512,       // attributes in all
        256,       // bytes of one value
        128,       // bytes of one name
        0 };

    /** The most bytes a readable blob has: the host's 8-byte wrapper, the
        text and its terminating zero. */
    static constexpr int maxBlobBytes = static_cast<int> (stateLimits.maxBytes) + 9;

    /** The parameter tree a blob holds, or an invalid tree when the blob is
        unreadable: larger than maxBlobBytes, not the host's binary wrapper
        around XML, text that is not the plain XML JUCE writes within
        stateLimits (SafeXml; checked before any JUCE XML code sees it), a root
        tag other than `type` (letter case ignored), a parameter value that
        is not a finite number written in at most 64 digits with an exponent
        of at most 4 digits, or a tree that the processor, once it has taken
        it, would write back past stateLimits (JUCE escapes text and adds
        what the parameters need). A missing value is readable (JUCE restores such a
        parameter to its default). Allocates no more than the blob's size
        (a few times over); message thread only. */
    static juce::ValueTree read (const void* data, int sizeInBytes, const juce::Identifier& type);

    /** Decodes JUCE's base-64 text form of a memory block ("<byte count>.<characters>").
        Returns false, leaving `result` empty, when the text is not of that form,
        its byte count is more than its characters hold, or it would decode to
        more than maxBlobBytes, so that no text can make it allocate more than
        the text itself carries. Allocates. */
    static bool decodeText (const juce::String& text, juce::MemoryBlock& result);

    /** Whether stored text holds a state the processor would take. */
    static bool isReadableText (const juce::String& text);
};
} // namespace larimozx

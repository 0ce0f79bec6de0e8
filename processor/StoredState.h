#pragma once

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

    /** How deep the state's elements nest: the root and its PARAM children. */
    static constexpr int stateDepth = 2;

    /** The parameter tree a blob holds, or an invalid tree when the blob is
        unreadable: not the host's binary wrapper around XML, text that is not
        the plain XML JUCE writes, nested no deeper than the state's own format
        (SafeXml; checked before any JUCE XML code sees it), a root tag other
        than `type` (letter case ignored), or a parameter value that is not a
        finite number. A missing value is readable (JUCE restores such a
        parameter to its default). Allocates no more than the blob's size
        (a few times over); message thread only. */
    static juce::ValueTree read (const void* data, int sizeInBytes, const juce::Identifier& type);

    /** Decodes JUCE's base-64 text form of a memory block ("<byte count>.<characters>").
        Returns false, leaving `result` empty, when the text is not of that form
        or its byte count is more than its characters hold, so that no text can
        make it allocate more than the text itself carries. Allocates. */
    static bool decodeText (const juce::String& text, juce::MemoryBlock& result);

    /** Whether stored text holds a state the processor would take. */
    static bool isReadableText (const juce::String& text);
};
} // namespace larimozx

// The processor's stored state, from any bytes: as the blob a host hands to
// setStateInformation, as XML text in the host's binary wrapper around it,
// and as the base-64 text the standalone app keeps under "filterState".
//
// The first byte says which; the rest is the state:
//   0 mod 3: the blob as it is;
//   1 mod 3: XML text, wrapped as copyXmlToBinary wraps it (magic, length,
//            the text, a zero byte);
//   2 mod 3: the stored text, read as the app reads it (StoredState, then
//            JUCE's decoder in the standalone holder).
// A blob (forms 0 and 1) is also tried in its stored text form.
//
// Properties: no crash; the parameters are finite and within their ranges
// afterwards; a refused state leaves them as they were; stored text is
// readable exactly when the processor takes its blob; an accepted state,
// saved with getStateInformation and loaded again, is taken and gives the
// same values; the heap grows no more than the input's size allows.

#include "FuzzKit.h"

#include "processor/StoredState.h"

#include <cstring>

using namespace larimozx;
using namespace larimofuzz;

namespace
{
// Heap allowed for one input: a fixed allowance for the two text forms,
// the parameter tree and the second processor's load, and a multiple of the
// input for what JUCE makes of it (text, XML elements, the tree; the largest
// states the bounds allow take some 18 times their size).
constexpr std::size_t fixedHeap = 256 * 1024;
constexpr std::size_t heapPerInputByte = 32;

// The text as copyXmlToBinary lays it out: magic, length (both little
// endian), the text, a zero byte.
juce::MemoryBlock wrappedAsXmlText (const std::uint8_t* text, std::size_t size)
{
    juce::MemoryBlock blob (size + 9, true);
    auto* bytes = static_cast<std::uint8_t*> (blob.getData());
    const std::uint32_t magic = 0x21324356, length = static_cast<std::uint32_t> (size);
    for (int i = 0; i < 4; ++i)
    {
        bytes[i] = static_cast<std::uint8_t> (magic >> (8 * i));
        bytes[4 + i] = static_cast<std::uint8_t> (length >> (8 * i));
    }
    if (size > 0)
        std::memcpy (bytes + 8, text, size);
    return blob;
}

struct Processors
{
    LarimoZxAudioProcessor subject, second;
    TakenStates subjectTakes { subject }, secondTakes { second };
    ParameterValues before;

    Processors()
    {
        setOffDefaultValues (subject);
        setOffDefaultValues (second);
        before = valuesOf (subject);
    }

    // The processor's answer to a blob: taken, or refused without a trace.
    bool give (const juce::MemoryBlock& blob, const char* form)
    {
        subject.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        const bool taken = subjectTakes.takeOne();
        checkParametersInRange (subject, form);
        if (! taken)
            check (valuesOf (subject) == before, "a refused state leaves the parameters as they were",
                   juce::String (form) + ": " + before.toString() + " became " + valuesOf (subject).toString());
        return taken;
    }

    // A taken state, saved and loaded into the second processor, is taken
    // again with the same values, and its stored text is readable.
    void checkRoundTrip (const char* form)
    {
        juce::MemoryBlock saved;
        subject.getStateInformation (saved);
        check (StoredState::isReadableText (saved.toBase64Encoding()), "the stored text of a saved state is readable", form);

        second.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        check (secondTakes.takeOne(), "a saved state is taken again", form);
        check (valuesOf (second) == valuesOf (subject), "a saved state loads with the same values",
               juce::String (form) + ": " + valuesOf (subject).toString() + " came back as " + valuesOf (second).toString());
    }
};

void checkBlob (const juce::MemoryBlock& blob, const char* form)
{
    Processors processors;
    const HeapWatch heap;

    const bool taken = processors.give (blob, form);

    // The same blob as the app keeps it: JUCE's text of the bytes.
    const auto text = blob.toBase64Encoding();
    check (StoredState::isReadableText (text) == taken, "stored text is readable exactly when the processor takes its blob",
           juce::String (form) + (taken ? ": taken, text unreadable" : ": refused, text readable"));

    if (taken)
        processors.checkRoundTrip (form);

    checkHeapBound (heap, blob.getSize(), fixedHeap, heapPerInputByte, "reading a state needs heap in proportion to it");
}

void checkStoredText (const juce::String& text, std::size_t inputSize)
{
    Processors processors;
    const HeapWatch heap;
    const char* form = "stored text";

    if (StoredState::isReadableText (text))
    {
        // What the standalone holder does with the text the app let through.
        juce::MemoryBlock blob;
        check (blob.fromBase64Encoding (text) && blob.getSize() > 0, "JUCE decodes readable text");
        check (processors.give (blob, form), "the processor takes the state of readable text");
        processors.checkRoundTrip (form);
    }
    else
    {
        // The app hides such text from the holder; its bytes, where they
        // decode, are refused by the processor too.
        juce::MemoryBlock blob;
        if (StoredState::decodeText (text, blob) && blob.getSize() > 0)
            check (! processors.give (blob, form), "the processor refuses the state of unreadable text");
    }

    checkHeapBound (heap, inputSize, fixedHeap, heapPerInputByte, "reading stored text needs heap in proportion to it");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const bool ready = (setUpProcess(), true);
    (void) ready;

    if (size == 0)
        return 0;

    const auto* payload = data + 1;
    const auto payloadSize = size - 1;
    switch (data[0] % 3)
    {
        case 0: checkBlob (juce::MemoryBlock (payload, payloadSize), "blob"); break;
        case 1: checkBlob (wrappedAsXmlText (payload, payloadSize), "XML text in the host's wrapper"); break;
        default: checkStoredText (textOf (payload, payloadSize), payloadSize); break;
    }
    return 0;
}

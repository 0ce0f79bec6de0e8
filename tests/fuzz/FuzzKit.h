#pragma once

#include "processor/LarimoZxAudioProcessor.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// What the fuzz targets and their replay share: the properties' checks, a
// watch on the heap, the processor's parameters, and the process set-up.
// With LARIMO_FUZZ_VERBOSE set in the environment, the targets print what
// happened to each input (the settings file's report, the heap it took).
namespace larimofuzz
{
/** Prints which property failed (and a detail), then aborts: libFuzzer keeps
    the input as a crash, the replay fails on it. */
[[noreturn]] void fail (const char* property, const juce::String& detail = {});

inline void check (bool holds, const char* property, const juce::String& detail = {})
{
    if (! holds)
        fail (property, detail);
}

/** Once per process, before any input: keeps the audio and MIDI system out
    of the way (ALSA reads an empty configuration of our own, so that MIDI
    enumeration finds no sequencer on any machine, fast and the same
    everywhere, and says nothing about it), keeps JUCE's timer thread for the
    whole process, and hooks the heap watch into the allocator. No message
    manager is made: nothing is dispatched between or during inputs. */
void setUpProcess();

/** A fresh, empty folder for one input, under the process's own folder in
    $TMPDIR (or /dev/shm, where writes cost no disk); removed at exit. */
juce::File freshFolder();

/** The heap in use, at its highest since the watch was made, above what was in
    use when it was made. Seen through the sanitizer allocator's hooks, so only
    in the fuzz and the ASan builds; elsewhere it reads 0. */
class HeapWatch
{
public:
    HeapWatch() noexcept;
    std::size_t peakGrowth() const noexcept;

private:
    std::int64_t atStart;
};

/** Fails unless the heap grew by no more than `fixedBytes` plus
    `bytesPerInputByte` times the input's size while `watch` was alive. */
void checkHeapBound (const HeapWatch& watch, std::size_t inputSize, std::size_t fixedBytes,
                     std::size_t bytesPerInputByte, const char* what);

/** The processor's parameters: plain values (as the engine reads them) and
    normalised ones (as a host reads them), in the processor's order. */
struct ParameterValues
{
    std::vector<float> plain, normalised;

    /** Bit for bit. */
    bool operator== (const ParameterValues& other) const noexcept;
    juce::String toString() const;
};

ParameterValues valuesOf (larimozx::LarimoZxAudioProcessor& processor);

/** Fails unless every parameter is finite and within its range. */
void checkParametersInRange (larimozx::LarimoZxAudioProcessor& processor, const char* after);

/** Sets every parameter to a value other than its default, so that a state
    that is refused but half applied (or resets to the defaults) shows. */
void setOffDefaultValues (larimozx::LarimoZxAudioProcessor& processor);

/** Notices when the processor takes a state: its parameter tree is replaced. */
class TakenStates final : private juce::ValueTree::Listener
{
public:
    explicit TakenStates (larimozx::LarimoZxAudioProcessor& processor);
    ~TakenStates() override;

    /** Whether a state was taken since the last call. */
    bool takeOne() noexcept;

private:
    void valueTreeRedirected (juce::ValueTree&) override { ++count; }

    juce::ValueTree& state;
    int count = 0;
};

/** Text made of the bytes (up to the first zero byte) as a settings file may
    hold it: UTF-8 where the bytes are strict UTF-8, else one character per
    byte (Latin-1). */
juce::String textOf (const std::uint8_t* data, std::size_t size);
} // namespace larimofuzz

/*
 * Supports fuzz targets. It gives each process a scratch folder, which is removed at normal exit
 * and swept by later processes once the owning process is gone. setUpProcess points ALSA at an
 * empty configuration, silences ALSA errors, keeps one JUCE timer alive, and, under
 * AddressSanitizer, installs heap hooks that feed HeapWatch. Checks that fail print the property
 * and abort, so the fuzzer records a crash. The remaining helpers read, compare, range-check and
 * move the processor's parameters, and turn raw input bytes into a String.
 */
#include "FuzzKit.h"

#include "processor/SafeXml.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
 // gcc signals AddressSanitizer with __SANITIZE_ADDRESS__ and clang with __has_feature. Without
 // either, HeapWatch always reports zero growth.
 #define LARIMO_HEAP_HOOKS 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define LARIMO_HEAP_HOOKS 1
 #endif
#endif
#ifndef LARIMO_HEAP_HOOKS
 #define LARIMO_HEAP_HOOKS 0
#endif

#if LARIMO_HEAP_HOOKS
// The sanitizer allocator's interface (<sanitizer/allocator_interface.h>,
// which gcc does not ship).
extern "C"
{
int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*, std::size_t),
                                               void (*freeHook) (const volatile void*));
std::size_t __sanitizer_get_allocated_size (const volatile void* p);
}
#endif

namespace larimofuzz
{
namespace
{
// Where this process keeps its folders ("larimo-fuzz-<pid>"): removed when
// it ends, or, where it ended without a word (a crash, libFuzzer's fork
// mode), by the next process that starts.
struct ProcessFolder
{
    static constexpr const char* prefix = "larimo-fuzz-";
    juce::File root;

    // Picks TMPDIR when it is an absolute path, otherwise /dev/shm when it exists, otherwise /tmp.
    ProcessFolder()
    {
        juce::File base ("/tmp");
        if (const char* tmp = std::getenv ("TMPDIR"); tmp != nullptr && *tmp == '/')
            base = juce::File (juce::CharPointer_UTF8 (tmp));
        else if (juce::File ("/dev/shm").isDirectory())
            base = juce::File ("/dev/shm");

        // kill with signal 0 sends nothing and only tests whether the process exists. Only ESRCH
        // (no such process) removes a folder, so a live process owned by another user (EPERM)
        // keeps its folder.
        for (const auto& earlier : base.findChildFiles (juce::File::findDirectories, false, juce::String (prefix) + "*"))
        {
            const auto pid = earlier.getFileName().fromFirstOccurrenceOf (prefix, false, false);
            if (pid.containsOnly ("0123456789") && pid.isNotEmpty()
                && ::kill (static_cast<pid_t> (pid.getIntValue()), 0) != 0 && errno == ESRCH)
                earlier.deleteRecursively();
        }

        root = base.getChildFile (prefix + juce::String (static_cast<int> (getpid())));
        // Clears what an earlier process with the same pid may have left behind.
        root.deleteRecursively();
        if (! root.createDirectory())
            fail ("the process folder can be made", root.getFullPathName());
    }

    ~ProcessFolder() { root.deleteRecursively(); }
};

ProcessFolder& processFolder()
{
    // A function-local static is built on first use and destroyed at normal exit, which is when
    // its destructor removes the folder.
    static ProcessFolder folder;
    return folder;
}

void quietAlsa (const char*, int, const char*, int, const char*, ...) {}

#if LARIMO_HEAP_HOOKS
// Byte totals that the hooks update from any thread. Relaxed ordering is enough because only the
// sums are read.
std::atomic<std::int64_t> heapInUse { 0 };
std::atomic<std::int64_t> heapPeak { 0 };

void onMalloc (const volatile void*, std::size_t size)
{
    const auto now = heapInUse.fetch_add (static_cast<std::int64_t> (size), std::memory_order_relaxed)
                     + static_cast<std::int64_t> (size);
    auto peak = heapPeak.load (std::memory_order_relaxed);
    // On failure, compare_exchange_weak reloads peak, so the loop ends once the peak is at least
    // now, even if another thread raised it first.
    while (now > peak && ! heapPeak.compare_exchange_weak (peak, now, std::memory_order_relaxed))
    {
    }
}

void onFree (const volatile void* p)
{
    // The free hook receives no size, so it asks the sanitizer how much the block held.
    heapInUse.fetch_sub (static_cast<std::int64_t> (__sanitizer_get_allocated_size (p)), std::memory_order_relaxed);
}
#endif

std::vector<juce::RangedAudioParameter*> parametersOf (larimozx::LarimoZxAudioProcessor& processor)
{
    std::vector<juce::RangedAudioParameter*> result;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            result.push_back (ranged);
    return result;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    // Compares bits rather than values, so two NaNs with the same bits count as equal while 0 and
    // -0 differ. Two empty lists are equal.
    return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0);
}
} // namespace

void fail (const char* property, const juce::String& detail)
{
    std::fprintf (stderr, "\nPROPERTY FAILED: %s\n", property);
    if (detail.isNotEmpty())
        std::fprintf (stderr, "  %s\n", detail.toRawUTF8());
    std::fflush (stderr);
    // Aborting, instead of exiting, makes the fuzzer treat a failed property as a crash and keep
    // the input.
    std::abort();
}

void setUpProcess()
{
    auto& folder = processFolder();

    const auto alsaConfig = folder.root.getChildFile ("alsa.conf");
    // An empty configuration gives ALSA no devices and no sequencer to open.
    check (alsaConfig.replaceWithText ("# nothing: no sequencer, no devices\n"), "the ALSA configuration can be written");
    setenv ("ALSA_CONFIG_PATH", alsaConfig.getFullPathName().toRawUTF8(), 1);
    snd_lib_error_set_handler (quietAlsa);

    // Every processor's parameter state runs a timer. While one timer lives
    // for the whole process, JUCE keeps its timer thread instead of starting
    // and joining one for each input.
    struct IdleTimer final : juce::Timer
    {
        void timerCallback() override {}
    };
    // Static, so it lives until the process exits.
    static IdleTimer keepsTheTimerThread;

#if LARIMO_HEAP_HOOKS
    // static const installs the hooks only once, however often setUpProcess runs. A nonzero result
    // means success.
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree) != 0;
    check (hooked, "the heap hooks can be installed");
#endif
}

juce::File freshFolder()
{
    // Always the same path, emptied on each call, so only the latest folder's contents exist.
    const auto folder = processFolder().root.getChildFile ("input");
    folder.deleteRecursively();
    check (folder.createDirectory(), "a fresh folder can be made", folder.getFullPathName());
    return folder;
}

#if LARIMO_HEAP_HOOKS
HeapWatch::HeapWatch() noexcept : atStart (heapInUse.load())
{
    // Resets the shared peak to the current use, so peakGrowth measures from here. Two watches
    // alive at the same time disturb each other.
    heapPeak.store (atStart);
}

std::size_t HeapWatch::peakGrowth() const noexcept
{
    const auto peak = heapPeak.load();
    return peak > atStart ? static_cast<std::size_t> (peak - atStart) : 0;
}
#else
HeapWatch::HeapWatch() noexcept : atStart (0) {}
std::size_t HeapWatch::peakGrowth() const noexcept { return 0; }
#endif

void checkHeapBound (const HeapWatch& watch, std::size_t inputSize, std::size_t fixedBytes,
                     std::size_t bytesPerInputByte, const char* what)
{
    const auto grown = watch.peakGrowth();
    // For example, fixedBytes 4096, bytesPerInputByte 8 and 100 input bytes give a bound of 4896.
    const auto bound = fixedBytes + bytesPerInputByte * inputSize;
    if (std::getenv ("LARIMO_FUZZ_VERBOSE") != nullptr)
        std::fprintf (stderr, "heap: %zu bytes for %zu bytes of input (bound %zu)\n", grown, inputSize, bound);
    check (grown <= bound, what,
           juce::String (static_cast<juce::int64> (grown)) + " bytes of heap for " + juce::String (static_cast<juce::int64> (inputSize))
               + " bytes of input (bound " + juce::String (static_cast<juce::int64> (bound)) + ")");
}

bool ParameterValues::operator== (const ParameterValues& other) const noexcept
{
    return sameBits (plain, other.plain) && sameBits (normalised, other.normalised);
}

juce::String ParameterValues::toString() const
{
    juce::StringArray parts;
    for (std::size_t i = 0; i < plain.size(); ++i)
        parts.add (juce::String (plain[i], 9) + " (" + juce::String (normalised[i], 9) + ")");
    return parts.joinIntoString (", ");
}

ParameterValues valuesOf (larimozx::LarimoZxAudioProcessor& processor)
{
    ParameterValues values;
    for (auto* p : parametersOf (processor))
    {
        // The plain value comes from the state's raw value and the normalised value from the
        // parameter, so a mismatch between the two shows up.
        values.plain.push_back (processor.apvts.getRawParameterValue (p->getParameterID())->load());
        values.normalised.push_back (p->getValue());
    }
    return values;
}

void checkParametersInRange (larimozx::LarimoZxAudioProcessor& processor, const char* after)
{
    const auto parameters = parametersOf (processor);
    // The count is fixed, so the check fails if the processor's parameter list changes size.
    check (parameters.size() == 11, "the processor has its eleven parameters");

    for (auto* p : parameters)
    {
        const auto& range = p->getNormalisableRange();
        const float plain = processor.apvts.getRawParameterValue (p->getParameterID())->load();
        const float normalised = p->getValue();
        check (std::isfinite (plain) && plain >= range.start && plain <= range.end
                   && std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f,
               "every parameter is finite and within its range",
               juce::String (after) + ": " + p->getParameterID() + " = " + juce::String (plain, 9) + " ("
                   + juce::String (normalised, 9) + ")");
    }
}

void setOffDefaultValues (larimozx::LarimoZxAudioProcessor& processor)
{
    for (auto* p : parametersOf (processor))
    {
        // Switches flip; the others go a third of the way from the default
        // towards the far end of their range (the parameter snaps it to its step).
        const float d = p->getDefaultValue();
        // Each value moves away from its default. A default of 0.25 goes to 0.5, 0.75 goes to 0.5,
        // 0.5 goes to about 0.333, and a two-step switch at 1 goes to 0.
        p->setValueNotifyingHost (p->getNumSteps() == 2 ? 1.0f - d : (d < 0.5f ? d + (1.0f - d) / 3.0f : d * 2.0f / 3.0f));
    }
}

TakenStates::TakenStates (larimozx::LarimoZxAudioProcessor& processor) : state (processor.apvts.state)
{
    // Listens to the processor's state tree until the destructor removes the listener.
    state.addListener (this);
}

TakenStates::~TakenStates() { state.removeListener (this); }

bool TakenStates::takeOne() noexcept
{
    // Reports whether any count was recorded since the last call, and resets it.
    const bool taken = count > 0;
    count = 0;
    return taken;
}


juce::String textOf (const std::uint8_t* data, std::size_t size)
{
    // Up to the first zero byte: a String ends there.
    const auto* zero = size > 0 ? static_cast<const std::uint8_t*> (std::memchr (data, 0, size)) : nullptr;
    const auto length = zero != nullptr ? static_cast<std::size_t> (zero - data) : size;

    // Strict UTF-8 only: JUCE's own test, CharPointer_UTF8::isValidString,
    // lets continuation bytes out of range through, and a String made of such
    // bytes overruns its buffer when copied.
    if (larimozx::SafeXml::isStrictUtf8 (reinterpret_cast<const char*> (data), length))
        return juce::String::fromUTF8 (reinterpret_cast<const char*> (data), static_cast<int> (length));

    // Reads each byte as the code point of the same number (0 to 255), so any input yields a valid
    // String. Such characters need at most two UTF-8 bytes, hence length * 2.
    juce::String text;
    text.preallocateBytes (length * 2);
    for (std::size_t i = 0; i < length; ++i)
        text += juce::String::charToString (static_cast<juce::juce_wchar> (data[i]));
    return text;
}
} // namespace larimofuzz

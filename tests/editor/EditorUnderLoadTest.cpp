// The editor open while an audio thread runs the processor without pause:
// what the two threads share (parameters, meter values, the display
// snapshot and its frame counter) must be free of data races. Meant to run
// under ThreadSanitizer as well as in the ordinary builds.

#include "editor/LarimoZxAudioProcessorEditor.h"

#include "EditorWindowKit.h"

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

using namespace larimozx;
using namespace larimotest;

TEST (EditorUnderLoad, AudioThreadRunsWhileTheEditorPollsPaintsAndParametersChange)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    LarimoZxAudioProcessor processor;
    prepare (processor, sampleRate, blockSize);
    auto editor = std::make_unique<LarimoZxAudioProcessorEditor> (processor);
    EditorChildren view (*editor);

    // Ten seconds of signal, looped by the audio thread.
    const auto signal = makeSpeechLike (sampleRate, static_cast<int> (sampleRate) * 10, 2, 99);
    const auto length = static_cast<int> (signal[0].size());

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        int pos = 0;
        while (! stop.load())
        {
            const auto n = 64 + (pos / blockSize) % (blockSize - 63); // varying block lengths
            buffer.setSize (2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, signal[static_cast<size_t> (c)][static_cast<size_t> ((pos + i) % length)]);
            processor.processBlock (buffer, midi);
            pos = (pos + n) % length;
            blocks.fetch_add (1);
        }
    });

    // The message thread: ticks faster than the real timer, paints now and
    // then, and moves every parameter.
    const char* const switches[] = { ParamIDs::deessOn, ParamIDs::eqOn, ParamIDs::compOn, ParamIDs::autoGain,
                                     ParamIDs::bypass };
    const char* const amounts[] = { ParamIDs::deessReduction, ParamIDs::deessSensitivity, ParamIDs::eqStrength,
                                    ParamIDs::eqLowCut, ParamIDs::compAmount, ParamIDs::mix };
    std::mt19937 rng (2024);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    auto image = makeImage (editor->getWidth(), editor->getHeight());
    int ticks = 0, updates = 0;

    // At least 200 ticks (a second or more), and on until the view has shown
    // frames of the running audio.
    const auto& frames = processor.strip.resonanceEq.frameCounter;
    while (ticks < 200 || frames.load() < 10 || updates < 1)
    {
        const auto hadSpectrum = view.spectrum.hasSpectrum();
        editor->timerCallback();
        updates += (! hadSpectrum && view.spectrum.hasSpectrum()) ? 1 : 0;
        ++ticks;

        if (ticks % 20 == 0)
        {
            juce::Graphics g (image);
            editor->paintEntireComponent (g, false);
        }

        auto* p = processor.apvts.getParameter (ticks % 2 == 0 ? switches[rng() % std::size (switches)]
                                                                : amounts[rng() % std::size (amounts)]);
        p->setValueNotifyingHost (unit (rng));

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    // Closed while the audio goes on, then the audio stops.
    editor.reset();
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_GE (ticks, 200);
}

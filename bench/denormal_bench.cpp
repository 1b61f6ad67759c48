// What denormal input costs the processor, against normal input. The engine
// flushes denormals for every block, so the ratio should stay near 1; the
// control figure shows what this machine charges for denormal arithmetic when
// nothing flushes it, i.e. what the ratio would show if the flush were lost.
//
// Prints figures only; it never fails on timing.

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int secondsOfAudio = 20;
constexpr int repeats = 5;

using Fill = std::function<float (std::minstd_rand&)>;

// Best of several runs, in nanoseconds per sample frame.
double bestNanosecondsPerFrame (const std::function<void()>& run, int frames)
{
    double best = std::numeric_limits<double>::max();

    for (int r = 0; r < repeats; ++r)
    {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min (best, elapsed.count() / frames);
    }

    return best;
}

double processorCost (const Fill& fill)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);

    // The input is made once, so the timing holds nothing but processBlock.
    constexpr int frames = secondsOfAudio * (int) sampleRate;
    juce::AudioBuffer<float> input (2, frames);
    std::minstd_rand random (1);

    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < frames; ++n)
            input.setSample (c, n, fill (random));

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    return bestNanosecondsPerFrame ([&]
    {
        for (int start = 0; start + blockSize <= frames; start += blockSize)
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, input, c, start, blockSize);

            processor->processBlock (block, midi);
        }
    }, frames);
}

// A one-pole filter over the same data with no flushing, as a measuring stick.
double unflushedControlCost (float level)
{
    constexpr int frames = 1 << 22;
    std::vector<float> data ((size_t) frames, level);
    volatile float sink = 0.0f;

    return bestNanosecondsPerFrame ([&]
    {
        float state = 0.0f;

        for (const auto x : data)
            state = x * 0.5f + state * 0.25f;

        sink = state;
    }, frames);
}

} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI gui;

    const auto tiny = std::numeric_limits<float>::denorm_min();
    const Fill normal = [] (std::minstd_rand& r) { return std::uniform_real_distribution<float> (-0.5f, 0.5f) (r); };
    const Fill denormal = [tiny] (std::minstd_rand& r) { return tiny * (float) std::uniform_int_distribution<int> (-1000, 1000) (r); };
    const Fill silence = [] (std::minstd_rand&) { return 0.0f; };

    const auto normalCost = processorCost (normal);
    const auto denormalCost = processorCost (denormal);
    const auto silenceCost = processorCost (silence);

    std::printf ("Nimbrel processBlock, stereo, %g Hz, blocks of %d, best of %d runs over %d s of audio\n",
                 sampleRate, blockSize, repeats, secondsOfAudio);
    std::printf ("  normal input    %8.2f ns per frame\n", normalCost);
    std::printf ("  denormal input  %8.2f ns per frame   ratio to normal %.3f\n", denormalCost, denormalCost / normalCost);
    std::printf ("  silent input    %8.2f ns per frame   ratio to normal %.3f\n", silenceCost, silenceCost / normalCost);

    const auto controlNormal = unflushedControlCost (0.5f);
    const auto controlDenormal = unflushedControlCost (tiny * 100.0f);
    std::printf ("Control without flushing (one-pole filter): normal %.2f ns, denormal %.2f ns, ratio %.1f\n",
                 controlNormal, controlDenormal, controlDenormal / controlNormal);
    return 0;
}

// Ten minutes of audio at 48 kHz, rendered as fast as the machine goes, with
// the host doing everything at random between blocks: automation, odd block
// sizes, state loads and the odd reset. The audio path must stay clean and the
// output finite and within the input's bounds throughout.

#include "audio_path_guard.h"
#include "stress_support.h"

#include <gtest/gtest.h>

#include <vector>

using namespace stress;

TEST (Soak, TenMinutesOfRandomHostActivity)
{
    constexpr double sampleRate = 48000.0;
    constexpr int totalSamples = 10 * 60 * 48000;
    constexpr int maxBlockSize = 4096;

    // Every wet voice is a convex blend of samples of the input, so the output
    // can never leave the input's range by more than float rounding.
    constexpr float inputPeak = 0.9f;
    constexpr float outputBound = inputPeak * 1.0001f;

    auto processor = makeProcessor();
    activate (*processor, sampleRate, maxBlockSize);

    std::minstd_rand random (48000);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    std::uniform_int_distribution<int> blockSize (1, maxBlockSize);
    std::uniform_int_distribution<int> row (0, 3);

    // States to load: the defaults, a few random settings, and more saved along the way.
    std::vector<juce::MemoryBlock> states;

    for (int i = 0; i < 8; ++i)
    {
        auto source = makeProcessor();

        for (int r = 0; r < 4 && i > 0; ++r)
            parameter (*source, r).setValueNotifyingHost (unit (random));

        states.emplace_back();
        source->getStateInformation (states.back());
    }

    juce::AudioBuffer<float> block (2, maxBlockSize);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    int rendered = 0, blocks = 0, stateLoads = 0, firstBadSample = -1;

    audioPathGuardClear();

    while (rendered < totalSamples)
    {
        // One block in sixteen is tiny, to catch trouble at block edges.
        const auto size = juce::jmin (unit (random) < 0.0625f ? 1 + row (random) : blockSize (random),
                                      totalSamples - rendered);
        juce::AudioBuffer<float> io (block.getArrayOfWritePointers(), 2, size);

        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < size; ++n)
                io.setSample (c, n, (unit (random) * 2.0f - 1.0f) * inputPeak);

        const auto action = unit (random);

        if (action < 0.5f)
            parameter (*processor, row (random)).setValueNotifyingHost (unit (random));
        else if (action < 0.53f)
        {
            const auto& state = states[std::uniform_int_distribution<size_t> (0, states.size() - 1) (random)];
            processor->setStateInformation (state.getData(), (int) state.getSize());
            ++stateLoads;
        }
        else if (action < 0.54f && states.size() < 24)
        {
            states.emplace_back();
            processor->getStateInformation (states.back());
        }
        else if (action < 0.541f)
            processor->reset();

        {
            const AudioPathScope scope;
            processor->processBlock (io, midi);
        }

        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < size; ++n)
            {
                const auto y = io.getSample (c, n);

                if (firstBadSample < 0 && ! (std::abs (y) <= outputBound))
                    firstBadSample = rendered + n;

                peak = juce::jmax (peak, std::abs (y));
            }

        rendered += size;
        ++blocks;
    }

    EXPECT_EQ (audioPathGuardViolations(), 0) << "first forbidden call: " << audioPathGuardFirstViolation();
    EXPECT_EQ (firstBadSample, -1) << "peak " << peak;
    EXPECT_GT (stateLoads, 100);
    RecordProperty ("blocks", blocks);
}

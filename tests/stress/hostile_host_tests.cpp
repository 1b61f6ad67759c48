// What careless or hostile hosts do to a plug-in: absurd sample rates, ever
// changing activations, degenerate blocks, garbage in the audio and in the
// parameters, and many instances at once.

#include "parameters.h"
#include "stress_support.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace stress;

namespace
{

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// depth 0, harmony 0, mix 100: the output is the input 13 ms later, so an
// impulse shows exactly which sample rate the engine believes in.
void setPlainDelay (juce::AudioProcessor& processor)
{
    setPlainValue (processor, depthIndex, 0.0f);
    setPlainValue (processor, harmonyIndex, 0.0f);
    setPlainValue (processor, mixIndex, 100.0f);
}

double chorusDelaySamples (double sampleRate)
{
    return juce::jmax (13.0 * sampleRate * 0.001, 1.0);
}

int peakIndex (const juce::AudioBuffer<float>& buffer, int channel)
{
    int peak = 0;

    for (int n = 1; n < buffer.getNumSamples(); ++n)
        if (std::abs (buffer.getSample (channel, n)) > std::abs (buffer.getSample (channel, peak)))
            peak = n;

    return peak;
}

} // namespace

//==============================================================================
struct SampleRateCase
{
    double sampleRate;
    bool prepares;

    friend void PrintTo (const SampleRateCase& c, std::ostream* os) { *os << c.sampleRate << " Hz"; }
};

class HostileSampleRate : public testing::TestWithParam<SampleRateCase> {};

// A rate that is not positive and finite leaves the engine unprepared: blocks
// pass through untouched, even after an earlier good preparation.
TEST_P (HostileSampleRate, PreparesOnlyAtUsableRates)
{
    const auto [sampleRate, prepares] = GetParam();

    for (const auto earlierRate : { 0.0, 48000.0 })
    {
        SCOPED_TRACE (earlierRate);
        auto processor = makeProcessor();
        setPlainValue (*processor, mixIndex, 100.0f);

        if (earlierRate > 0.0)
            activate (*processor, earlierRate, 512);

        activate (*processor, sampleRate, 512);

        juce::AudioBuffer<float> input (2, 4096);
        fillNoise (input, 7);
        auto output = input;
        renderInBlocks (*processor, output, 512);

        ASSERT_TRUE (allFinite (output));
        EXPECT_EQ (identical (input, output), ! prepares);
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, HostileSampleRate, testing::Values (
    SampleRateCase { 0.0, false },
    SampleRateCase { -1.0, false },
    SampleRateCase { notANumber, false },
    SampleRateCase { infinity, false },
    SampleRateCase { -infinity, false },
    SampleRateCase { 1.0, true },
    SampleRateCase { 29.0, true },
    SampleRateCase { 8000.0, true },
    SampleRateCase { 768000.0, true }));

//==============================================================================
// Every activation must rebuild the engine for its own rate, whatever came before.
TEST (HostileActivations, EveryActivationTakesItsOwnSampleRateAndBlockSize)
{
    const double rates[] = { 1, 29, 8000, 11025, 22050, 44100, 48000, 88200, 96000, 176400, 192000, 384000, 768000, notANumber, 0 };
    std::minstd_rand random (2026);
    std::uniform_int_distribution<int> pickRate (0, (int) std::size (rates) - 1);
    std::uniform_int_distribution<int> pickBlockSize (1, 8192);

    auto processor = makeProcessor();
    setPlainDelay (*processor);

    for (int activation = 0; activation < 150; ++activation)
    {
        const auto sampleRate = rates[pickRate (random)];
        const auto blockSize = pickBlockSize (random);
        SCOPED_TRACE (testing::Message() << "activation " << activation << " at " << sampleRate << " Hz, blocks of " << blockSize);

        activate (*processor, sampleRate, blockSize);

        const auto prepared = sampleRate > 0.0;
        const auto delay = prepared ? chorusDelaySamples (sampleRate) : 0.0;
        juce::AudioBuffer<float> signal (2, prepared ? (int) delay + 64 : 64);
        signal.clear();
        signal.setSample (0, 0, 1.0f);
        signal.setSample (1, 0, 1.0f);
        renderInBlocks (*processor, signal, blockSize);

        ASSERT_TRUE (allFinite (signal));

        for (int c = 0; c < 2; ++c)
        {
            if (! prepared)
            {
                EXPECT_EQ (peakIndex (signal, c), 0);
            }
            else
            {
                EXPECT_LE (std::abs (peakIndex (signal, c) - delay), 1.0);

                // Linear interpolation keeps the impulse's weight, up to the float rounding
                // of a read position thousands of samples into the line.
                float sum = 0.0f;
                for (int n = 0; n < signal.getNumSamples(); ++n)
                    sum += signal.getSample (c, n);
                EXPECT_NEAR (sum, 1.0f, 1.0e-3f);
            }
        }

        processor->releaseResources();
    }
}

//==============================================================================
struct BlockPattern
{
    const char* name;
    std::vector<int> blockSizes; // cycled; 0 is an empty block

    friend void PrintTo (const BlockPattern& p, std::ostream* os) { *os << p.name; }
};

class HostileBlocks : public testing::TestWithParam<BlockPattern> {};

// The sound does not depend on how the host cuts the stream, empty blocks included.
TEST_P (HostileBlocks, SoundDoesNotDependOnBlockSizes)
{
    constexpr int length = 3 * 65536 + 17;
    juce::AudioBuffer<float> input (2, length);
    fillNoise (input, 11);

    auto reference = makeProcessor();
    activate (*reference, 48000.0, 512);
    auto expected = input;
    renderInBlocks (*reference, expected, 512);

    auto processor = makeProcessor();
    activate (*processor, 48000.0, 512);
    auto output = input;
    juce::MidiBuffer midi;
    const auto& sizes = GetParam().blockSizes;

    for (int start = 0, i = 0; start < length; ++i)
    {
        const auto size = juce::jmin (sizes[(size_t) i % sizes.size()], length - start);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, size);
        processor->processBlock (block, midi);

        // An empty block with no channels at all, as some hosts send while stopped.
        juce::AudioBuffer<float> nothing (nullptr, 0, 0);
        processor->processBlock (nothing, midi);
        start += size;
    }

    EXPECT_TRUE (identical (expected, output));
}

INSTANTIATE_TEST_SUITE_P (Patterns, HostileBlocks, testing::Values (
    BlockPattern { "single_samples", { 1 } },
    BlockPattern { "huge", { 65536 } },
    BlockPattern { "ragged_with_empty", { 0, 1, 4095, 0, 65536, 3, 128 } }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// Blocks that carry samples but no channels, or more channels than any
// accepted layout, must neither crash nor poison later blocks.
TEST (HostileBlocks, OddChannelCountsAreSurvived)
{
    auto processor = makeProcessor();
    activate (*processor, 48000.0, 512);
    juce::MidiBuffer midi;

    for (const auto channels : { 0, 1, 2, 8, 1, 0 })
    {
        SCOPED_TRACE (channels);
        juce::AudioBuffer<float> block (channels, 4096);
        fillNoise (block, (unsigned) channels + 1);
        processor->processBlock (block, midi);
        EXPECT_TRUE (allFinite (block));
    }
}

//==============================================================================
// Nothing feeds back, so once the delay line's span has passed after the last
// bad input sample, the output is exactly what clean input would have given.
TEST (HostileInput, NonFiniteInputIsForgottenAfterTheLineSpan)
{
    constexpr double sampleRate = 48000.0;
    constexpr int lineSpan = 3266; // 68 ms plus the guard samples at 48 kHz
    constexpr int burstStart = 1000, burstLength = 300, length = 16384;
    const float poisons[] = { std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() };

    juce::AudioBuffer<float> clean (2, length);
    fillNoise (clean, 3);

    auto dirty = clean;
    for (int n = burstStart; n < burstStart + burstLength; ++n)
        for (int c = 0; c < 2; ++c)
            dirty.setSample (c, n, poisons[(size_t) (n + c) % std::size (poisons)]);

    for (const auto harmony : { 0.0f, 25.0f, 100.0f })
    {
        SCOPED_TRACE (harmony);
        auto cleanProcessor = makeProcessor();
        auto dirtyProcessor = makeProcessor();

        for (auto* p : { cleanProcessor.get(), dirtyProcessor.get() })
        {
            setPlainValue (*p, harmonyIndex, harmony);
            activate (*p, sampleRate, 256);
        }

        auto expected = clean;
        auto output = dirty;
        renderInBlocks (*cleanProcessor, expected, 256);
        renderInBlocks (*dirtyProcessor, output, 256);

        EXPECT_FALSE (allFinite (output));
        EXPECT_TRUE (identical (expected, output, burstStart + burstLength + lineSpan));
    }
}

// VST3 hosts send normalised values, and the framework passes on one that is
// out of range or not a number.
TEST (HostileInput, GarbageParameterValuesDoNotBreakTheEngine)
{
    const float garbage[] = { std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              -1.0f, 2.0f, 1.0e30f };

    for (const auto value : garbage)
    {
        SCOPED_TRACE (value);
        auto processor = makeProcessor();
        activate (*processor, 48000.0, 512);
        juce::MidiBuffer midi;

        for (int row = 0; row < (int) paramSpecs.size(); ++row)
            parameter (*processor, row).setValueNotifyingHost (value);

        juce::AudioBuffer<float> block (2, 512);

        for (int i = 0; i < 40; ++i)
        {
            fillNoise (block, (unsigned) i);
            processor->processBlock (block, midi);

            if (i == 10)
                for (int row = 0; row < (int) paramSpecs.size(); ++row)
                    parameter (*processor, row).setValueNotifyingHost (0.5f);
        }

        // Two ramps and a line span after the host came to its senses.
        EXPECT_TRUE (allFinite (block));

        for (int row = 0; row < (int) paramSpecs.size(); ++row)
        {
            const auto range = parameter (*processor, row).getNormalisableRange();
            EXPECT_GE (plainValue (*processor, row), range.start);
            EXPECT_LE (plainValue (*processor, row), range.end);
        }
    }
}

//==============================================================================
// A hundred instances, each with its own settings and input, interleaved block
// by block, each sound exactly like the same instance running alone.
TEST (ManyInstances, HundredInstancesShareNothing)
{
    constexpr int numInstances = 100, blockSize = 480, numBlocks = 25;

    const auto configure = [] (juce::AudioProcessor& p, int i)
    {
        setPlainValue (p, rateIndex, 0.05f + 0.049f * (float) i);
        setPlainValue (p, depthIndex, (float) i);
        setPlainValue (p, harmonyIndex, (float) (99 - i));
        setPlainValue (p, mixIndex, (float) ((i * 37) % 101));
        activate (p, i % 2 == 0 ? 48000.0 : 44100.0, blockSize);
    };

    std::vector<std::unique_ptr<juce::AudioProcessor>> instances;
    std::vector<juce::AudioBuffer<float>> inputs, outputs;

    for (int i = 0; i < numInstances; ++i)
    {
        instances.push_back (makeProcessor());
        configure (*instances.back(), i);
        inputs.emplace_back (2, blockSize * numBlocks);
        fillNoise (inputs.back(), (unsigned) i + 100);
        outputs.push_back (inputs.back());
    }

    juce::MidiBuffer midi;

    for (int b = 0; b < numBlocks; ++b)
        for (int i = 0; i < numInstances; ++i)
        {
            juce::AudioBuffer<float> block (outputs[(size_t) i].getArrayOfWritePointers(), 2, b * blockSize, blockSize);
            instances[(size_t) i]->processBlock (block, midi);
        }

    for (int i = 0; i < numInstances; ++i)
    {
        SCOPED_TRACE (i);
        auto alone = makeProcessor();
        configure (*alone, i);
        auto expected = inputs[(size_t) i];
        renderInBlocks (*alone, expected, blockSize);

        EXPECT_TRUE (identical (expected, outputs[(size_t) i]));
        EXPECT_FLOAT_EQ (plainValue (*instances[(size_t) i], depthIndex), (float) i);
    }
}

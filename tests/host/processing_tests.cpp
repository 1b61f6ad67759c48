// Processing as a host drives it: blocks through IAudioProcessor::process with
// automation in IParameterChanges, the bypass switch, and the same run done
// in-process on the shipped code, which must give the same bits.

#include "host_fixture.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace hosttest
{
namespace
{

constexpr double sampleRate = 48000.0;
constexpr int32 blockSize = 256;
constexpr int numChannels = 2;

using Block = std::array<std::vector<float>, numChannels>;

// A steady tone per channel with a little deterministic noise on top, so
// that every tap of the delay line reads something different.
std::vector<Block> makeInput (int numBlocks)
{
    std::vector<Block> blocks ((size_t) numBlocks);
    uint32 noise = 12345;

    for (int b = 0; b < numBlocks; ++b)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& samples = blocks[(size_t) b][(size_t) ch];
            samples.resize ((size_t) blockSize);

            for (int i = 0; i < blockSize; ++i)
            {
                const auto n = b * blockSize + i;
                noise = noise * 1664525u + 1013904223u;
                const auto frequency = ch == 0 ? 440.0 : 660.0;
                samples[(size_t) i] = (float) (0.5 * std::sin (2.0 * 3.141592653589793 * frequency * n / sampleRate + ch))
                                    + 0.05f * ((float) (noise >> 8) / 16777216.0f - 0.5f);
            }
        }
    }

    return blocks;
}

struct Change
{
    int block;
    HostParameter parameter;
    int32 sampleOffset;
    double value;
};

// Runs blocks through the module as a host does, in place.
std::vector<Block> processThroughHost (vst3host::PluginInstance& plugin, std::vector<Block> blocks,
                                       const std::vector<Change>& automation)
{
    vst3host::ParameterChanges changes;

    for (int b = 0; b < (int) blocks.size(); ++b)
    {
        changes.clear();

        for (const auto& c : automation)
        {
            if (c.block == b)
            {
                EXPECT_TRUE (changes.addChange (vstParamIds[c.parameter], c.sampleOffset, c.value));
            }
        }

        float* channels[numChannels] { blocks[(size_t) b][0].data(), blocks[(size_t) b][1].data() };
        EXPECT_EQ (plugin.process (channels, numChannels, blockSize, &changes), kResultTrue);
    }

    return blocks;
}

void expectIdentical (const std::vector<Block>& actual, const std::vector<Block>& expected, const char* what)
{
    ASSERT_EQ (actual.size(), expected.size());

    for (size_t b = 0; b < actual.size(); ++b)
    {
        for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
        {
            const auto& a = actual[b][ch];
            const auto& e = expected[b][ch];
            const auto mismatch = std::mismatch (a.begin(), a.end(), e.begin(),
                                                 [] (float x, float y) { return std::memcmp (&x, &y, sizeof x) == 0; });

            if (mismatch.first != a.end())
            {
                const auto i = mismatch.first - a.begin();
                ADD_FAILURE() << what << ": block " << b << ", channel " << ch << ", sample " << i
                              << ": " << *mismatch.first << " instead of " << *mismatch.second;
                return;
            }
        }
    }
}

bool anyDifference (const Block& a, const Block& b)
{
    return a[0] != b[0] || a[1] != b[1];
}

class HostProcessing : public HostInstance
{
protected:
    void SetUp() override
    {
        HostInstance::SetUp();
        ASSERT_EQ (plugin->setupProcessing (sampleRate, blockSize), kResultOk);
        ASSERT_EQ (plugin->setActive (true), kResultOk);
    }

    std::unique_ptr<vst3host::PluginInstance> makeSecondInstance()
    {
        auto second = std::make_unique<vst3host::PluginInstance> (*factory, *host);
        EXPECT_EQ (second->setupProcessing (sampleRate, blockSize), kResultOk);
        EXPECT_EQ (second->setActive (true), kResultOk);
        return second;
    }
};

//==============================================================================
TEST_F (HostProcessing, BypassPassesBlocksThroughAndTheEngineResumesWhereItStopped)
{
    const auto input = makeInput (6);

    // Blocks 2 and 3 bypassed; the switch arrives as automation, as hosts send it.
    const std::vector<Change> bypassing { { 2, bypass, 0, 1.0 }, { 4, bypass, 0, 0.0 } };
    const auto bypassed = processThroughHost (*plugin, input, bypassing);

    EXPECT_DOUBLE_EQ (plugin->controller->getParamNormalized (vstParamIds[bypass]), 0.0)
        << "the host's automation of the processor is not echoed to the controller";

    for (const auto b : { 2, 3 })
        expectIdentical ({ bypassed[(size_t) b] }, { input[(size_t) b] }, "bypassed block");

    // An instance that never saw blocks 2 and 3 is where the bypassed one must be.
    auto reference = makeSecondInstance();
    std::vector<Block> skipping { input[0], input[1], input[4], input[5] };
    const auto unbypassed = processThroughHost (*reference, skipping, {});

    expectIdentical ({ bypassed[0], bypassed[1], bypassed[4], bypassed[5] }, unbypassed, "around the bypass");
    EXPECT_TRUE (anyDifference (unbypassed[0], input[0])) << "the plug-in did not process at all";
}

TEST_F (HostProcessing, AutomationTakesEffectAtTheStartOfTheBlockItArrivesIn)
{
    const auto input = makeInput (8);

    // Mix all the way down: once the smoothing has run out (25 ms, within the
    // five blocks that follow) only the dry signal is left.
    // The same change placed late in its block must act exactly as if it came at offset 0.
    const std::vector<Change> early { { 1, mix, 0, 0.0 } };
    const std::vector<Change> late { { 1, mix, blockSize - 1, 0.0 } };
    const std::vector<Change> twoPoints { { 1, mix, 0, 1.0 }, { 1, mix, 100, 0.0 } };

    const auto withEarly = processThroughHost (*plugin, input, early);
    const auto withLate = processThroughHost (*makeSecondInstance(), input, late);
    const auto withTwoPoints = processThroughHost (*makeSecondInstance(), input, twoPoints);
    const auto without = processThroughHost (*makeSecondInstance(), input, {});

    expectIdentical (withLate, withEarly, "change at the block's last sample");
    expectIdentical (withTwoPoints, withEarly, "two points, the last one wins");
    EXPECT_FALSE (anyDifference (withEarly[0], without[0]));
    EXPECT_TRUE (anyDifference (withEarly[1], without[1]));
    expectIdentical ({ withEarly[7] }, { input[7] }, "mix at 0 after the ramp");
}

//==============================================================================
// The same blocks and the same automation, driven once through the built
// module and once through createPluginFilter() in this process.
//
// JUCE's VST3 client applies a parameter's automation once per block, before
// processBlock, with the value of the queue's last point; the in-process run
// does the same.
std::vector<Block> processInProcess (std::vector<Block> blocks, const std::vector<Change>& automation)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);

    const auto& parameters = processor->getParameters();
    juce::MidiBuffer midi;

    for (int b = 0; b < (int) blocks.size(); ++b)
    {
        std::array<std::optional<double>, numHostParameters> lastValue;

        for (const auto& c : automation)
            if (c.block == b)
                lastValue[(size_t) c.parameter] = c.value;

        for (size_t p = 0; p < (size_t) parameters.size(); ++p)
            if (lastValue[p].has_value() && parameters[(int) p]->getValue() != (float) *lastValue[p])
                parameters[(int) p]->setValueNotifyingHost ((float) *lastValue[p]);

        float* channels[numChannels] { blocks[(size_t) b][0].data(), blocks[(size_t) b][1].data() };
        juce::AudioBuffer<float> buffer (channels, numChannels, blockSize);
        processor->processBlock (buffer, midi);
    }

    processor->releaseResources();
    return blocks;
}

TEST_F (HostProcessing, TheModuleRendersTheSameBitsAsTheProcessorInProcess)
{
    const auto input = makeInput (12);

    const std::vector<Change> automation {
        { 1, mix, 0, 0.9 },
        { 2, harmony, 100, 0.6 },
        { 3, rate, 10, 0.2 }, { 3, rate, 200, 0.8 },
        { 5, depth, 255, 0.3 },
        { 6, mix, 0, 0.3 }, { 6, harmony, 0, 1.0 },
        { 8, rate, 0, 0.0 }, { 8, depth, 17, 1.0 },
        { 10, mix, 64, 1.0 },
    };

    const auto hosted = processThroughHost (*plugin, input, automation);
    const auto inProcess = processInProcess (input, automation);
    const auto inProcessUnautomated = processInProcess (input, {});

    expectIdentical (hosted, inProcess, "hosted against in-process");

    // Guard against a comparison of two runs that both ignore the automation.
    for (const auto b : { 1, 3, 5, 8 })
        EXPECT_TRUE (anyDifference (inProcess[(size_t) b + 1], inProcessUnautomated[(size_t) b + 1])) << "block " << b + 1;
}

} // namespace
} // namespace hosttest

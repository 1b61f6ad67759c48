// The built module against the shipped code run in this process: the same
// blocks and automation must give the same bits.

#include "host_processing.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace hosttest
{
namespace
{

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

    const auto hosted = processThroughHost (plugin, input, automation);
    const auto inProcess = processInProcess (input, automation);
    const auto inProcessUnautomated = processInProcess (input, {});

    expectIdentical (hosted, inProcess, "hosted against in-process");

    // Guard against a comparison of two runs that both ignore the automation.
    for (const auto b : { 1, 3, 5, 8 })
        EXPECT_TRUE (anyDifference (inProcess[(size_t) b + 1], inProcessUnautomated[(size_t) b + 1])) << "block " << b + 1;
}

} // namespace
} // namespace hosttest

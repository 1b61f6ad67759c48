// The built module against the shipped code run in this process: the same
// blocks and automation must give the same bits.

#include "host_processing.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "host_automation.h"

#include <optional>

namespace hosttest
{
namespace
{

//==============================================================================
// The same blocks and the same automation, driven once through the built
// module and once through createPluginFilter() in this process.
//
// JUCE's VST3 client, as this build patches it, hands each block's queues to
// the HostCurve of plugin/host_automation.h and calls processBlock on the
// pieces it asks for; the in-process run hands the same points to the same
// curve.
struct PointQueue
{
    std::vector<std::pair<int32, double>> points;

    int32 getPointCount() const { return (int32) points.size(); }

    int getPoint (int32 index, int32& offset, double& value) const
    {
        offset = points[(size_t) index].first;
        value = points[(size_t) index].second;
        return 0;
    }
};

std::vector<Block> processInProcess (std::vector<Block> blocks, const std::vector<Change>& automation)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);

    const auto& parameters = processor->getParameters();
    juce::MidiBuffer midi;
    nimbrel::automation::HostCurve<juce::AudioProcessorParameter, PointQueue> curve;

    for (int b = 0; b < (int) blocks.size(); ++b)
    {
        std::array<PointQueue, numHostParameters> queues;
        curve.beginBlock ((int64) b * blockSize, blockSize);

        for (const auto& c : automation)
            if (c.block == b)
                queues[(size_t) c.parameter].points.emplace_back (c.sampleOffset, c.value);

        for (size_t p = 0; p < (size_t) parameters.size(); ++p)
            if (! queues[p].points.empty())
                curve.addQueue (*parameters[(int) p], queues[p], parameters[(int) p]->getValue(), false);

        float* channels[numChannels] { blocks[(size_t) b][0].data(), blocks[(size_t) b][1].data() };
        juce::AudioBuffer<float> buffer (channels, numChannels, blockSize);

        curve.run ([] (juce::AudioProcessorParameter& parameter, float value)
                   {
                       if (! std::equal_to<>() (parameter.getValue(), value))
                           parameter.setValueNotifyingHost (value);
                   },
                   [&] (int first, int count)
                   {
                       juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), numChannels, first, count);
                       processor->processBlock (piece, midi);
                   });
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

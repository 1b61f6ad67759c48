// Sample for sample: the LV2 module, its parameters set by patch:Set messages
// as LV2 hosts set them, against the VST3 module (its parameters set through
// its controller before activation, as VST3 hosts set them) and against
// nimbrel-render, for a table of values and the factory presets' values, in
// stereo and mono and at several block sizes. Bit for bit.

#include "lv2_fixture.h"

#include "child_process.h"
#include "factory_presets.h"
#include "hosted_instance.h"
#include "temporary_folder.h"

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace lv2test
{
namespace
{

using Channels = std::vector<std::vector<float>>;
using Values = std::array<double, 4>;   // rate, depth, harmony, mix, in their own units

constexpr int numFrames = 60000;   // 1.25 s: over a whole sweep at the faster rates

Channels makeInput (int numChannels)
{
    Channels input ((size_t) numChannels, std::vector<float> (numFrames));
    uint32_t noise = 2024;

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numFrames; ++i)
        {
            noise = noise * 1664525u + 1013904223u;
            input[(size_t) ch][(size_t) i] = (float) (0.45 * std::sin (2.0 * 3.141592653589793 * (ch == 0 ? 220.0 : 330.0) * i / sampleRate))
                                           + 0.05f * ((float) (noise >> 8) / 16777216.0f - 0.5f);
        }

    return input;
}

// The LV2 module's output for a mono input is its left output with the input
// on the left (the engine processes each channel on its own); the right
// input is silent.
Channels throughLv2 (lv2host::World& world, const Channels& input, const Values& values, uint32_t blockLength)
{
    lv2host::Instance instance (world, sampleRate, (int) blockLength);
    instance.activate();

    for (size_t p = 0; p < values.size(); ++p)
        instance.setParameter (parameterTable[p].id, (float) values[p]);

    const std::vector<float> silence (numFrames, 0.0f);
    const auto& left = input[0];
    const auto& right = input.size() > 1 ? input[1] : silence;
    Channels output (2, std::vector<float> (numFrames));

    for (uint32_t start = 0; start < (uint32_t) numFrames; start += blockLength)
    {
        const auto length = std::min (blockLength, (uint32_t) numFrames - start);
        const float* inputs[] { left.data() + start, right.data() + start };
        float* outputs[] { output[0].data() + start, output[1].data() + start };
        instance.run (inputs, outputs, length);
    }

    output.resize (input.size());
    return output;
}

double normalised (size_t parameter, double value)
{
    const auto& row = parameterTable[parameter];
    const auto proportion = (value - row.minimum) / (row.maximum - row.minimum);
    return parameter == 0 ? std::sqrt (proportion) : proportion;   // rate's skew is 0.5
}

Channels throughVst3 (const Channels& input, const Values& values, int32_t blockLength)
{
    using namespace Steinberg;
    vst3host::HostedInstance vst3;
    auto& plugin = vst3.plugin;
    const auto numChannels = (int32) input.size();

    Vst::SpeakerArrangement arrangement = numChannels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;
    EXPECT_EQ (plugin.processor->setBusArrangements (&arrangement, 1, &arrangement, 1), kResultTrue);

    const auto infos = plugin.getParameterInfos();

    for (size_t p = 0; p < values.size(); ++p)
        EXPECT_EQ (plugin.controller->setParamNormalized (infos[p].id, normalised (p, values[p])), kResultOk);

    EXPECT_EQ (plugin.setupProcessing (sampleRate, blockLength), kResultOk);
    EXPECT_EQ (plugin.setActive (true), kResultOk);

    Channels output = input;

    for (int32 start = 0; start < numFrames; start += blockLength)
    {
        const auto length = std::min (blockLength, numFrames - start);
        float* channels[] { output[0].data() + start, numChannels > 1 ? output[1].data() + start : nullptr };
        EXPECT_EQ (plugin.process (channels, numChannels, length), kResultTrue);
    }

    EXPECT_EQ (plugin.setActive (false), kResultOk);
    return output;
}

void writeFloatWav (const std::string& path, const Channels& channels)
{
    SF_INFO info {};
    info.samplerate = (int) sampleRate;
    info.channels = (int) channels.size();
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open (path.c_str(), SFM_WRITE, &info);
    ASSERT_NE (file, nullptr);
    std::vector<float> interleaved (channels.size() * numFrames);

    for (size_t i = 0; i < (size_t) numFrames; ++i)
        for (size_t ch = 0; ch < channels.size(); ++ch)
            interleaved[i * channels.size() + ch] = channels[ch][i];

    EXPECT_EQ (sf_writef_float (file, interleaved.data(), numFrames), numFrames);
    sf_close (file);
}

Channels readFloatWav (const std::string& path, size_t numChannels)
{
    SF_INFO info {};
    SNDFILE* file = sf_open (path.c_str(), SFM_READ, &info);
    Channels channels (numChannels, std::vector<float> (numFrames));

    if (file == nullptr || (size_t) info.channels != numChannels || info.frames < numFrames)
    {
        ADD_FAILURE() << path << " is not the render expected";
        if (file != nullptr) sf_close (file);
        return channels;
    }

    std::vector<float> interleaved (numChannels * numFrames);
    EXPECT_EQ (sf_readf_float (file, interleaved.data(), numFrames), numFrames);
    sf_close (file);

    for (size_t i = 0; i < (size_t) numFrames; ++i)
        for (size_t ch = 0; ch < numChannels; ++ch)
            channels[ch][i] = interleaved[i * numChannels + ch];

    return channels;
}

// nimbrel-render's --float output (the tail after the input left out).
Channels throughRender (const Channels& input, const Values& values, int blockLength)
{
    testsupport::TemporaryFolder folder ("nimbrel-lv2-render");
    const auto in = (folder / "in.wav").string(), out = (folder / "out.wav").string();
    writeFloatWav (in, input);

    std::vector<std::string> command { buildpaths::render, "--plugin", vst3host::bundleUnderTest(),
                                       "--block", std::to_string (blockLength), "--float" };
    const char* options[] { "--rate", "--depth", "--harmony", "--mix" };

    for (size_t p = 0; p < values.size(); ++p)
    {
        char text[32];
        std::snprintf (text, sizeof text, "%.2f", values[p]);
        command.insert (command.end(), { options[p], text });
    }

    command.insert (command.end(), { in, out });
    testsupport::ChildOptions childOptions;
    childOptions.captureErrors = true;
    childOptions.timeLimitSeconds = 300;
    const auto result = testsupport::runChild (command, childOptions);
    EXPECT_EQ (result.exitCode, 0) << result.errors;
    return readFloatWav (out, input.size());
}

void expectIdentical (const Channels& actual, const Channels& expected, const std::string& what)
{
    ASSERT_EQ (actual.size(), expected.size()) << what;

    for (size_t ch = 0; ch < actual.size(); ++ch)
        for (size_t i = 0; i < actual[ch].size(); ++i)
            if (std::memcmp (&actual[ch][i], &expected[ch][i], sizeof (float)) != 0)
            {
                ADD_FAILURE() << what << ": channel " << ch << ", frame " << i << ": "
                              << actual[ch][i] << " instead of " << expected[ch][i];
                return;
            }
}

struct Case
{
    std::string name;
    Values values;
};

std::vector<Case> cases()
{
    std::vector<Case> result {
        { "defaults",          { 0.72, 75.0, 25.0, 50.0 } },
        { "every end low",     { 0.05, 0.0, 0.0, 0.0 } },
        { "every end high",    { 5.0, 100.0, 100.0, 100.0 } },
        { "between the ends",  { 1.29, 33.33, 66.67, 71.11 } },
    };

    for (const auto& preset : factorypresets::factoryPresets)
        result.push_back ({ std::string ("preset ") + preset.name, factorypresets::valuesOf (preset) });

    return result;
}

TEST_F (Lv2Bundle, OutputEqualsTheVst3ModulesBitForBit)
{
    for (const auto numChannels : { 2, 1 })
    {
        const auto input = makeInput (numChannels);

        for (const auto& c : cases())
        {
            const auto what = c.name + (numChannels == 1 ? ", mono" : ", stereo");
            const auto vst3 = throughVst3 (input, c.values, 512);

            for (const auto blockLength : { 512u, 64u, 4096u, 1000u })
                expectIdentical (throughLv2 (world, input, c.values, blockLength), vst3,
                                 what + ", LV2 blocks of " + std::to_string (blockLength));
        }
    }
}

TEST_F (Lv2Bundle, OutputEqualsNimbrelRendersBitForBit)
{
    const auto allCases = cases();

    for (const auto numChannels : { 2, 1 })
    {
        const auto input = makeInput (numChannels);

        for (const auto& c : { allCases[0], allCases[2], allCases[5] })
        {
            const auto what = c.name + (numChannels == 1 ? ", mono" : ", stereo");
            expectIdentical (throughLv2 (world, input, c.values, 256), throughRender (input, c.values, 512), what);
        }
    }
}

// Automation inside a run: an LV2 message acts at its frame, a step to its
// value there, as a VST3 host's jump does (two points of a queue at one
// offset: the value in force, then the new one), which JUCE's patched VST3
// client sets at that sample; the 25 ms glide runs from there. Two messages
// for one parameter in a run act at their own frames. The same changes give
// the same samples in both formats, at any block length.
TEST_F (Lv2Bundle, AMessageInsideARunActsAtItsFrameAsAVst3JumpDoes)
{
    struct Point { int frame; size_t parameter; double value; };   // frame: from the start of the stream
    const Point points[] {
        { 3 * 512 + 100, 3, 90.0 },
        { 5 * 512,       0, 3.0 },
        { 7 * 512 + 511, 1, 10.0 },
        { 9 * 512 + 10,  2, 10.0 },
        { 9 * 512 + 400, 2, 80.0 },
        { 20000,         3, 5.0 },
    };
    const auto input = makeInput (2);

    // The VST3 module in blocks of 512, each change a jump in its block's queue.
    using namespace Steinberg;
    constexpr int vst3BlockLength = 512;
    vst3host::HostedInstance vst3;
    const auto infos = vst3.plugin.getParameterInfos();
    ASSERT_EQ (vst3.plugin.setupProcessing (sampleRate, vst3BlockLength), kResultOk);
    ASSERT_EQ (vst3.plugin.setActive (true), kResultOk);
    Channels vst3Output = input;
    vst3host::ParameterChanges changes;
    Values inForce { 0.72, 75.0, 25.0, 50.0 };

    for (int start = 0; start < numFrames; start += vst3BlockLength)
    {
        const auto length = std::min (vst3BlockLength, numFrames - start);
        changes.clear();

        for (const auto& p : points)
            if (p.frame >= start && p.frame < start + length)
            {
                changes.addChange (infos[p.parameter].id, (int32) (p.frame - start), normalised (p.parameter, inForce[p.parameter]));
                changes.addChange (infos[p.parameter].id, (int32) (p.frame - start), normalised (p.parameter, p.value));
                inForce[p.parameter] = p.value;
            }

        float* channels[] { vst3Output[0].data() + start, vst3Output[1].data() + start };
        ASSERT_EQ (vst3.plugin.process (channels, 2, (int32) length, &changes), kResultTrue);
    }

    // The LV2 module in runs of several lengths, each change a message at its frame.
    for (const auto runLength : { 512, 100, 1024, 4096 })
    {
        lv2host::Instance lv2 (world, sampleRate, runLength);
        lv2.activate();
        Channels lv2Output (2, std::vector<float> (numFrames));

        for (int start = 0; start < numFrames; start += runLength)
        {
            const auto length = std::min (runLength, numFrames - start);

            for (const auto& p : points)
                if (p.frame >= start && p.frame < start + length)
                    lv2.setParameter (parameterTable[p.parameter].id, (float) p.value, (uint32_t) (p.frame - start));

            const float* inputs[] { input[0].data() + start, input[1].data() + start };
            float* outputs[] { lv2Output[0].data() + start, lv2Output[1].data() + start };
            lv2.run (inputs, outputs, (uint32_t) length);
        }

        expectIdentical (lv2Output, vst3Output, "automated, LV2 runs of " + std::to_string (runLength));
    }
}

} // namespace
} // namespace lv2test

#pragma once

// The processing run that is made against both the Linux and the Windows
// module: a fixed stereo signal through the plug-in with fixed parameter
// values, in host-sized blocks. The input is made with integer arithmetic
// only, so that it is the same to the bit on both systems; what differs in
// the output is then the plug-in's own arithmetic and its C runtime.

#include "host_parameters.h"
#include "vst3_host.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace hosttest
{

struct RenderedAudio
{
    std::vector<float> input[2];
    std::vector<float> output[2];
};

struct ParameterSetting
{
    HostParameter parameter;
    double normalised;   // as hosts send values: 0 to 1 over the range
};

// Away from the defaults, so that every voice and every control takes part.
inline constexpr std::array<ParameterSetting, 4> renderSettings { {
    { rate, 0.7 },
    { depth, 0.6 },
    { harmony, 0.4 },
    { mix, 0.8 },
} };

inline constexpr double renderSampleRate = 44100.0;
inline constexpr int renderBlockSize = 256;
inline constexpr int renderBlocks = 345; // two seconds: several LFO and window cycles

inline std::vector<float> makeRenderInput (int channel, int numSamples)
{
    std::vector<float> samples (static_cast<size_t> (numSamples));
    uint32_t noise = 0x1234567u + static_cast<uint32_t> (channel);
    const int period = channel == 0 ? 200 : 137;

    for (int i = 0; i < numSamples; ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        const int phase = i % period;
        const int triangle = phase < period / 2 ? phase : period - phase; // 0 .. period/2
        const float tone = static_cast<float> (4 * triangle - period) / static_cast<float> (period);
        const float hiss = static_cast<float> (static_cast<int32_t> (noise >> 8) - (1 << 23)) / static_cast<float> (1 << 23);
        samples[static_cast<size_t> (i)] = 0.5f * tone + 0.05f * hiss;
    }

    return samples;
}

inline RenderedAudio renderFixture (const vst3host::Module& module)
{
    constexpr int numSamples = renderBlockSize * renderBlocks;
    RenderedAudio audio;

    for (int channel = 0; channel < 2; ++channel)
        audio.input[channel] = audio.output[channel] = makeRenderInput (channel, numSamples);

    auto factory = module.createFactory();
    auto host = vst3host::makeHostObject<vst3host::HostApplication>();
    vst3host::PluginInstance instance (*factory, *host);

    if (instance.setupProcessing (renderSampleRate, renderBlockSize) != Steinberg::kResultOk
        || instance.setActive (true) != Steinberg::kResultOk)
        throw std::runtime_error ("the plug-in did not start processing");

    vst3host::ParameterChanges changes;

    for (const auto& setting : renderSettings)
        changes.addChange (vstParamIds[setting.parameter], 0, setting.normalised);

    for (int block = 0; block < renderBlocks; ++block)
    {
        const auto offset = static_cast<size_t> (block * renderBlockSize);
        float* channels[] = { audio.output[0].data() + offset, audio.output[1].data() + offset };

        if (instance.process (channels, 2, renderBlockSize, block == 0 ? &changes : nullptr) != Steinberg::kResultOk)
            throw std::runtime_error ("the plug-in refused a block");
    }

    return audio;
}

} // namespace hosttest

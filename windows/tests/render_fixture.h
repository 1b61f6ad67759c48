#pragma once

// The processing run that is made against both the Linux and the Windows
// module: a fixed stereo signal through the plug-in with fixed parameter
// values, in host-sized blocks. The input is made with integer arithmetic
// only, so that it is the same to the bit on both systems; what differs in
// the output is then the plug-in's own arithmetic and its C runtime.

#include "vst3_host.h"

namespace nimbrel_host
{

struct RenderedAudio
{
    std::vector<float> input[2];
    std::vector<float> output[2];
};

struct ParameterSetting
{
    Vst::ParamID id;
    Vst::ParamValue normalised; // as hosts send values: 0 to 1 over the range
};

// Away from the defaults, so that every voice and every control takes part.
inline constexpr std::array<ParameterSetting, 4> renderSettings { {
    { publishedParameters[0].id, 0.7 }, // rate
    { publishedParameters[1].id, 0.6 }, // depth
    { publishedParameters[2].id, 0.4 }, // harmony
    { publishedParameters[3].id, 0.8 }, // mix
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

inline RenderedAudio renderFixture (IPluginFactory& factory, HostApplication& host)
{
    constexpr int numSamples = renderBlockSize * renderBlocks;
    RenderedAudio audio;

    for (int channel = 0; channel < 2; ++channel)
        audio.input[channel] = audio.output[channel] = makeRenderInput (channel, numSamples);

    Instance instance (factory, host);
    if (! instance.start (renderSampleRate, renderBlockSize))
        throw std::runtime_error ("the plug-in did not start processing");

    ParameterChanges changes;
    for (const auto& setting : renderSettings)
        changes.set (setting.id, setting.normalised);

    for (int block = 0; block < renderBlocks; ++block)
    {
        const auto offset = static_cast<size_t> (block * renderBlockSize);
        float* channels[] = { audio.output[0].data() + offset, audio.output[1].data() + offset };

        if (! instance.process (channels, renderBlockSize, block == 0 ? &changes : nullptr))
            throw std::runtime_error ("the plug-in refused a block");
    }

    return audio;
}

} // namespace nimbrel_host

#pragma once

#include "output_format.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

// Turns the plug-in's float output into the integer samples of the file,
// left-justified in 32 bits and interleaved, as libsndfile's int writes take them. 24-bit samples are
// rounded to the nearest step; 16-bit samples get TPDF dither of one step
// peak, from a generator started on the same seed for every file, so that a
// render is the same bit for bit each time it is made.
class SampleQuantiser
{
public:
    SampleQuantiser (SampleDepth depth, int numChannels)
        : bits (depth == SampleDepth::int16 ? 16 : 24),
          dithered (depth == SampleDepth::int16),
          numChannels (numChannels)
    {
    }

    // Frame by frame, channel by channel, so the dither sequence does not
    // depend on how the audio is split into blocks.
    const int* convert (const juce::AudioBuffer<float>& buffer, int numSamples)
    {
        if (interleaved.size() < (size_t) (numSamples * numChannels))
            interleaved.resize ((size_t) (numSamples * numChannels));

        const auto scale = std::ldexp (1.0, bits - 1);
        const auto shift = 32 - bits;

        for (int n = 0; n < numSamples; ++n)
        {
            for (int c = 0; c < numChannels; ++c)
            {
                auto value = (double) buffer.getSample (c, n) * scale;

                if (std::isnan (value))
                    value = 0.0;

                if (dithered)
                    value += nextUniform() + nextUniform() - 1.0;

                const auto step = juce::jlimit (-scale, scale - 1.0, std::floor (value + 0.5));
                interleaved[(size_t) (n * numChannels + c)] = (int) ((int64_t) step * (int64_t (1) << shift));
            }
        }

        return interleaved.data();
    }

    static constexpr uint32_t ditherSeed = 0x4e696d62; // the same for every file and every run

private:
    double nextUniform()
    {
        // xorshift32: fast, and enough for dither noise.
        generator ^= generator << 13;
        generator ^= generator >> 17;
        generator ^= generator << 5;
        return generator * (1.0 / 4294967296.0);
    }

    int bits;
    bool dithered;
    uint32_t generator = ditherSeed;
    int numChannels;
    std::vector<int> interleaved;
};

} // namespace

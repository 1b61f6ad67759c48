/*
 * Scales float samples to 16-bit or 24-bit steps, dithers the 16-bit ones, then rounds, clips and
 * shifts them to the top of an int. The dither generator and the clipping tally carry over between
 * calls to convert, so a file's blocks must go through one instance in order. The returned pointer
 * is to a buffer that the next call overwrites.
 */
#include "audio/sample_quantiser.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace nimbrel::render
{

SampleQuantiser::SampleQuantiser (SampleDepth depth, int channelCount)
    : bits (depth == SampleDepth::int16 ? 16 : 24),
      dithered (depth == SampleDepth::int16),
      numChannels (channelCount)
{
}

const int* SampleQuantiser::convert (const juce::AudioBuffer<float>& buffer, int numSamples)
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

            // NaN would pass through jlimit and make the integer cast undefined, so it becomes
            // silence.
            if (std::isnan (value))
                value = 0.0;

            clipped.peak = std::max (clipped.peak, std::abs (value) / scale);

            if (dithered)
                value += nextUniform() + nextUniform() - 1.0;

            const auto unclipped = std::floor (value + 0.5);
            const auto step = juce::jlimit (-scale, scale - 1.0, unclipped);
            clipped.samples += ! std::equal_to<>() (step, unclipped) ? 1 : 0;
            // At 24 bits, 1.0 scales to 8388608, is clipped to 8388607 and counted, then
            // multiplied by 256. Multiplying avoids shifting a negative number.
            interleaved[(size_t) (n * numChannels + c)] = (int) ((int64_t) step * (int64_t (1) << shift));
        }
    }

    return interleaved.data();
}

double SampleQuantiser::nextUniform()
{
    // xorshift32: fast, and enough for dither noise.
    generator ^= generator << 13;
    generator ^= generator >> 17;
    generator ^= generator << 5;
    return generator * (1.0 / 4294967296.0);
}

} // namespace nimbrel::render

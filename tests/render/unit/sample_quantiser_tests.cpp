// The float output turned into the file's integer samples: 24-bit samples
// rounded and clipped, 16-bit samples dithered from a fixed seed, so that a
// render is the same bit for bit however it is split into blocks.

#include "audio/sample_quantiser.h"

#include <gtest/gtest.h>

#include <iomanip>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

using namespace nimbrel::render;

// Checks how SampleQuantiser turns float buffers into left-justified integer samples. The 24-bit
// cases convert one sample each and compare the exact result. The 16-bit tests send a sine through
// quantise(), which carries one quantiser across a list of block lengths, then compare the splits
// and measure the dither's error. The last test checks the running count of clipped samples and
// the peak.
struct RoundingCase
{
    float sample;
    int step; // in 24-bit steps, before the shift into the top bits
};

void PrintTo (const RoundingCase& testCase, std::ostream* out) { *out << std::setprecision (9) << testCase.sample; }

class TwentyFourBit : public ::testing::TestWithParam<RoundingCase> {};

TEST_P (TwentyFourBit, RoundsToTheNearestStepAndClips)
{
    juce::AudioBuffer<float> buffer (1, 1);
    buffer.setSample (0, 0, GetParam().sample);
    SampleQuantiser quantiser (SampleDepth::int24, 1);

    // A 24-bit step sits in the top bits of a 32-bit int, hence the factor 256. Both ends fit:
    // -0x800000 * 256 is exactly the lowest int, and 0x7fffff * 256 is 2147483392.
    EXPECT_EQ (quantiser.convert (buffer, 1)[0], GetParam().step * 256) << GetParam().sample;
}

// One 24-bit step, 2^-23 of full scale, so 0.6f * step24 scales to 0.6 and must round to 1.
constexpr float step24 = 1.0f / 8388608.0f;

// The range is lopsided: -1.0 scales to -0x800000 and fits, while 1.0 scales to 0x800000, one more
// than the top step, and is clipped. Infinities clip like other large values, and NaN must give
// silence.
INSTANTIATE_TEST_SUITE_P (Cases, TwentyFourBit, ::testing::Values (
    RoundingCase { 0.0f, 0 },
    RoundingCase { 0.5f, 0x400000 },
    RoundingCase { -0.5f, -0x400000 },
    RoundingCase { 0.4f * step24, 0 },
    RoundingCase { 0.6f * step24, 1 },
    RoundingCase { -0.6f * step24, -1 },
    RoundingCase { 1.0f, 0x7fffff },
    RoundingCase { 7.5f, 0x7fffff },
    RoundingCase { -1.0f, -0x800000 },
    RoundingCase { -3.0f, -0x800000 },
    RoundingCase { std::numeric_limits<float>::infinity(), 0x7fffff },
    RoundingCase { -std::numeric_limits<float>::infinity(), -0x800000 },
    RoundingCase { std::numeric_limits<float>::quiet_NaN(), 0 }));

// The peak of 0.9 is about 29491 steps of 16 bits, so an error of 1.5 steps cannot reach the
// clipping limit. Each channel is shifted by 100 samples, so the channels differ.
juce::AudioBuffer<float> ramp (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int n = 0; n < numSamples; ++n)
            buffer.setSample (c, n, 0.9f * std::sin (0.01f * (float) (n + 100 * c)));

    return buffer;
}

// One quantiser serves all the blocks, so its state runs on from block to block. The lengths must
// not add up to more than the input holds, as each block is copied from where the last one ended.
std::vector<int> quantise (const juce::AudioBuffer<float>& input, const std::vector<int>& blockLengths)
{
    SampleQuantiser quantiser (SampleDepth::int16, input.getNumChannels());
    std::vector<int> out;
    int start = 0;

    for (const auto length : blockLengths)
    {
        juce::AudioBuffer<float> block (input.getNumChannels(), length);

        for (int c = 0; c < input.getNumChannels(); ++c)
            block.copyFrom (c, 0, input, c, start, length);

        const auto* samples = quantiser.convert (block, length);
        // The output is interleaved, so a block yields length times channels ints. They are copied
        // out before the next convert call.
        out.insert (out.end(), samples, samples + length * input.getNumChannels());
        start += length;
    }

    return out;
}

TEST (SixteenBit, DitherIsTheSameForEveryRunAndEveryBlockSplit)
{
    const auto input = ramp (2, 1000);
    const auto whole = quantise (input, { 1000 });

    EXPECT_EQ (quantise (input, { 1000 }), whole);
    EXPECT_EQ (quantise (input, { 1, 499, 300, 200 }), whole);
    // A thousand blocks of one sample: dither restarted at each block, or drawn channel by channel
    // over a block, would differ from the whole.
    EXPECT_EQ (quantise (input, std::vector<int> (1000, 1)), whole);
}

TEST (SixteenBit, DitherStaysWithinOneAndAHalfStepsAndAveragesOut)
{
    const auto input = ramp (2, 4000);
    const auto samples = quantise (input, { 4000 });
    double sumOfErrors = 0.0;
    int changed = 0;

    for (int n = 0; n < 4000; ++n)
    {
        for (int c = 0; c < 2; ++c)
        {
            const auto value = samples[(size_t) (n * 2 + c)];
            ASSERT_EQ (value % 65536, 0) << "16-bit samples are left-justified";

            // The error in 16-bit steps: dividing by 65536 undoes the left justification, and an
            // input of 0.5 stands at step 16384.
            const auto error = value / 65536.0 - (double) input.getSample (c, n) * 32768.0;
            ASSERT_LE (std::abs (error), 1.5) << "sample " << n;
            sumOfErrors += error;
            // Plain rounding is never off by more than half a step, so a larger error shows dither
            // at work. Over 800 of the 8000 samples must show one.
            changed += std::abs (error) > 0.5 ? 1 : 0;
        }
    }

    EXPECT_LT (std::abs (sumOfErrors / 8000.0), 0.05);
    EXPECT_GT (changed, 8000 / 10) << "no dither at all";
}

} // namespace

namespace
{

// What the range of an integer file cut is counted, and the peak kept, for
// the run's note; a float file (no quantiser) clips nothing.
TEST (SampleQuantiserClipping, CountsWhatTheRangeCutAndThePeak)
{
    struct ClippingCase
    {
        SampleDepth depth;
        std::vector<float> samples;
        int64_t clipped;
        double peak;
    };

    const ClippingCase cases[] {
        { SampleDepth::int24, { 0.5f, -0.25f }, 0, 0.5 },
        { SampleDepth::int24, { -1.0f }, 0, 1.0 },                        // full scale, held exactly
        { SampleDepth::int24, { 1.0f }, 1, 1.0 },                         // one step above the top
        { SampleDepth::int24, { 2.0f, -1.5f, 0.1f, 1.0001f }, 3, 2.0 },
        { SampleDepth::int16, { 0.25f, -4.0f, 4.0f }, 2, 4.0 },
        { SampleDepth::int16, { 0.0f, 0.0f }, 0, 0.0 },
    };

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> buffer (1, (int) c.samples.size());

        for (size_t n = 0; n < c.samples.size(); ++n)
            buffer.setSample (0, (int) n, c.samples[n]);

        SampleQuantiser quantiser (c.depth, 1);

        // Counted over every block converted.
        quantiser.convert (buffer, buffer.getNumSamples());
        quantiser.convert (buffer, buffer.getNumSamples());

        // The same buffer went through twice, so the count doubles while the peak, a largest
        // magnitude, stays the same. For 2.0, -1.5, 0.1 and 1.0001, three samples are cut each
        // time, giving 6 and a peak of 2.0.
        EXPECT_EQ (quantiser.clipping().samples, 2 * c.clipped) << c.samples.front();
        EXPECT_DOUBLE_EQ (quantiser.clipping().peak, c.peak) << c.samples.front();
    }
}

} // namespace

/*
 * Builds a repeatable stereo signal, renders it in place one block after another, and reports the
 * first sample whose bits differ between two renders. The fixture has its instance set up and
 * active before a test body runs, which processThroughHost relies on because it only feeds blocks.
 * Plug-in state carries over from block to block and from call to call, so comparing two renders
 * from the same start takes a second instance.
 */
#pragma once

// Processing as a host drives it: blocks of a fixed signal through
// IAudioProcessor::process, in place, with automation in IParameterChanges,
// and bit-exact comparison of the results.

#include "host_fixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace hosttest
{

constexpr double sampleRate = 48000.0;
constexpr int32 blockSize = 256;
constexpr int numChannels = 2;

using Block = std::array<std::vector<float>, numChannels>;

// A steady tone per channel with a little deterministic noise on top, so
// that every tap of the delay line reads something different.
inline std::vector<Block> makeInput (int numBlocks)
{
    std::vector<Block> blocks ((size_t) numBlocks);
    // The fixed seed makes each call return the same signal. The sequence runs on through channels
    // and blocks, so reordering the loops would change the samples.
    uint32 noise = 12345;

    for (int b = 0; b < numBlocks; ++b)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& samples = blocks[(size_t) b][(size_t) ch];
            samples.resize ((size_t) blockSize);

            for (int i = 0; i < blockSize; ++i)
            {
                // Counts from the start of the whole signal, so the tone runs on across block
                // edges: block 2, sample 5 is n = 517.
                const auto n = b * blockSize + i;
                noise = noise * 1664525u + 1013904223u;
                const auto frequency = ch == 0 ? 440.0 : 660.0;
                // The shift leaves 24 bits, which a float holds exactly; dividing by 2^24 and
                // centring keeps the noise within ±0.025.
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
inline std::vector<Block> processThroughHost (vst3host::PluginInstance& plugin, std::vector<Block> blocks,
                                       const std::vector<Change>& automation)
{
    vst3host::ParameterChanges changes;

    for (int b = 0; b < (int) blocks.size(); ++b)
    {
        // Needed even for blocks without automation, or the previous block's points would be sent
        // again.
        changes.clear();

        for (const auto& c : automation)
        {
            if (c.block == b)
            {
                EXPECT_TRUE (changes.addChange (vstParamIds[c.parameter], c.sampleOffset, c.value));
            }
        }

        // These point into the by-value copy, so the caller's input survives for another run.
        float* channels[numChannels] { blocks[(size_t) b][0].data(), blocks[(size_t) b][1].data() };
        EXPECT_EQ (plugin.process (channels, numChannels, blockSize, &changes), kResultTrue);
    }

    return blocks;
}

inline void expectIdentical (const std::vector<Block>& actual, const std::vector<Block>& expected, const char* what)
{
    ASSERT_EQ (actual.size(), expected.size());

    for (size_t b = 0; b < actual.size(); ++b)
    {
        for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
        {
            const auto& a = actual[b][ch];
            const auto& e = expected[b][ch];
            // Comparing bytes tells 0.0 from -0.0 and lets NaNs with equal bits match, unlike ==.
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

inline bool anyDifference (const Block& a, const Block& b)
{
    // Compares by value, so 0.0 equals -0.0 here and a NaN counts as a difference.
    return a[0] != b[0] || a[1] != b[1];
}

class HostProcessing : public HostInstance
{
protected:
    void SetUp() override
    {
        HostInstance::SetUp();
        ASSERT_EQ (plugin.setupProcessing (sampleRate, blockSize), kResultOk);
        ASSERT_EQ (plugin.setActive (true), kResultOk);
    }

    std::unique_ptr<vst3host::PluginInstance> makeSecondInstance()
    {
        auto second = std::make_unique<vst3host::PluginInstance> (*factory, *host);
        // EXPECT rather than ASSERT, since a fatal assertion cannot return from a function with a
        // result.
        EXPECT_EQ (second->setupProcessing (sampleRate, blockSize), kResultOk);
        EXPECT_EQ (second->setActive (true), kResultOk);
        return second;
    }
};

} // namespace hosttest

// The phrase the install demo plays: a few seconds of plucked strings that
// start on A3 and leave room for the effect, rendered through the plug-in.

#include "render_fixture.h"

#include <cmath>
#include <numeric>

namespace
{

// The strongest repetition period in a stretch of signal, in samples.
int strongestPeriod (const std::vector<float>& signal, int start, int length, int shortest, int longest)
{
    auto best = shortest;
    auto bestScore = -1.0;

    for (int lag = shortest; lag <= longest; ++lag)
    {
        double score = 0.0, energy = 0.0;

        for (int n = start; n < start + length; ++n)
        {
            score += (double) signal[(size_t) n] * signal[(size_t) (n + lag)];
            energy += (double) signal[(size_t) (n + lag)] * signal[(size_t) (n + lag)];
        }

        score /= std::sqrt (energy + 1.0e-12);

        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }

    return best;
}

// A constant offset in a file: a host's meters show it, and it thumps when
// playback starts or stops.
void expectNoDcOffset (const std::vector<std::vector<float>>& channels, const char* file)
{
    for (size_t channel = 0; channel < channels.size(); ++channel)
    {
        const auto& samples = channels[channel];
        const auto sum = std::accumulate (samples.begin(), samples.end(), 0.0);
        EXPECT_LT (std::abs (sum / (double) samples.size()), 1.0e-5) << file << ", channel " << channel;
    }
}

TEST_F (RenderTest, DemoPhraseIsAPluckedMelodyThatRendersThroughThePlugin)
{
    const auto made = runTool ({ buildpaths::demo, path ("phrase.wav") });
    ASSERT_EQ (made.exitCode, 0) << made.err;

    const auto phrase = readWav (path ("phrase.wav"));
    EXPECT_EQ (phrase.formatTag, 1);
    EXPECT_EQ (phrase.bitsPerSample, 24);
    ASSERT_EQ (phrase.audio.numChannels(), 2);
    EXPECT_EQ (phrase.audio.sampleRate, 44100);
    EXPECT_GT (phrase.audio.numSamples(), 3 * 44100);
    EXPECT_LT (phrase.audio.numSamples(), 10 * 44100);

    float peak = 0.0f;
    for (const auto& channel : phrase.audio.channels)
        for (const auto sample : channel)
            peak = std::max (peak, std::abs (sample));

    EXPECT_GT (peak, 0.3f);
    EXPECT_LE (peak, 0.51f) << "headroom for the wet voices";

    // The first pluck, before the second note: A3, 220 Hz, a period of 200.5 samples.
    const auto period = strongestPeriod (phrase.audio.channels[0], 2000, 4000, 150, 260);
    EXPECT_NEAR (period, 200.5, 1.0);
    expectNoDcOffset (phrase.audio.channels, "phrase.wav");

    const auto rendered = runTool ({ buildpaths::render, "--plugin", buildpaths::bundle, path ("phrase.wav"), path ("wet.wav") });
    ASSERT_EQ (rendered.exitCode, 0) << rendered.err;
    const auto wet = readWav (path ("wet.wav"));
    EXPECT_EQ (wet.audio.numSamples(), phrase.audio.numSamples() + 4410);
    expectNoDcOffset (wet.audio.channels, "wet.wav");
}

} // namespace

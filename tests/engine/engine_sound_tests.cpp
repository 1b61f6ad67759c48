// What a listener would hear from the processor: the dry path, the chorus
// delay and its sweep on each channel, and the pitch of the fifth voice.

#include "plugin_fixture.h"

#include <gtest/gtest.h>

namespace
{

constexpr double sampleRate = 48000.0;

// A prepared processor with the given parameters already settled, so no glide is running.
struct SettledPlugin : PluginUnderTest
{
    SettledPlugin (std::initializer_list<std::pair<int, float>> settings, int numChannels = 2)
    {
        for (const auto& [row, value] : settings)
            set (row, value);

        processor->setPlayConfigDetails (numChannels, numChannels, sampleRate, 512);
        processor->prepareToPlay (sampleRate, 512);
    }

    // Processes the signal in host-sized blocks.
    void render (juce::AudioBuffer<float>& signal) const
    {
        for (int start = 0; start < signal.getNumSamples(); start += 512)
        {
            const auto length = std::min (512, signal.getNumSamples() - start);
            juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), signal.getNumChannels(), start, length);
            process (block);
        }
    }
};

// Magnitude of one DFT bin, straight from the definition.
double magnitudeAt (const float* samples, int numSamples, double frequency)
{
    double re = 0, im = 0;

    for (int n = 0; n < numSamples; ++n)
    {
        const auto angle = juce::MathConstants<double>::twoPi * frequency * n / sampleRate;
        re += samples[n] * std::cos (angle);
        im -= samples[n] * std::sin (angle);
    }

    return std::hypot (re, im) / numSamples;
}

} // namespace

TEST (EngineSound, MixZeroGivesTheInputBackExactly)
{
    const SettledPlugin plugin { { mixIndex, 0.0f }, { depthIndex, 100.0f }, { harmonyIndex, 60.0f }, { rateIndex, 5.0f } };

    const auto input = makeNoise (2, 20000);
    auto output = input;
    plugin.render (output);
    EXPECT_TRUE (bitIdentical (output, input));
}

TEST (EngineSound, NoDepthNoHarmonyIsAPure13msDelay)
{
    for (const auto numChannels : { 1, 2 })
    {
        SCOPED_TRACE (numChannels);
        const SettledPlugin plugin ({ { depthIndex, 0.0f }, { harmonyIndex, 0.0f }, { mixIndex, 100.0f } }, numChannels);

        const auto input = makeNoise (numChannels, 10000);
        auto output = input;
        plugin.render (output);

        constexpr int delay = 624;

        for (int c = 0; c < numChannels; ++c)
        {
            EXPECT_EQ (output.getMagnitude (c, 0, delay), 0.0f);

            for (int n = delay; n < 10000; ++n)
                ASSERT_NEAR (output.getSample (c, n), input.getSample (c, n - delay), 2.0e-7f) << "sample " << n;
        }
    }
}

TEST (EngineSound, FifthVoiceSoundsAFifthAbove)
{
    const SettledPlugin plugin { { harmonyIndex, 100.0f }, { mixIndex, 100.0f } };

    // 500 Hz: 60 cycles to each 120 ms window cycle, so every spectral line of the
    // output sits at a multiple of 1 / 120 ms and a 480 ms analysis resolves them all.
    constexpr double input = 500.0, lineSpacing = 1.0 / 0.12;
    constexpr int settle = 4800, analysed = 23040;

    auto signal = makeSine (2, settle + analysed, input, sampleRate);
    plugin.render (signal);

    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE (c);
        const auto* samples = signal.getReadPointer (c, settle);

        double peakFrequency = 0, peak = 0;

        for (int line = 1; line * lineSpacing <= 2000.0; ++line)
            if (const auto m = magnitudeAt (samples, analysed, line * lineSpacing); m > peak)
            {
                peak = m;
                peakFrequency = line * lineSpacing;
            }

        EXPECT_NEAR (peakFrequency, 750.0, 1.0e-9);
        EXPECT_GT (peak, 4.0 * magnitudeAt (samples, analysed, input));
    }
}

TEST (EngineSound, ChorusDelaySweepsWithTheRightChannelAQuarterCycleAhead)
{
    // At 5 Hz one LFO cycle is 9600 samples; the delay sweeps 13 to 24 ms, 624 to 1152 samples.
    const SettledPlugin plugin { { rateIndex, 5.0f }, { depthIndex, 100.0f }, { harmonyIndex, 0.0f }, { mixIndex, 100.0f } };
    constexpr int cycle = 9600, quarter = cycle / 4, settle = 1200, numSamples = 30000;

    // A ramp reads back as its own index, so each output sample tells the delay it was read at.
    juce::AudioBuffer<float> signal (2, numSamples);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < numSamples; ++n)
            signal.setSample (c, n, (float) n);

    plugin.render (signal);

    const auto delay = [&] (int c, int n) { return (float) n - signal.getSample (c, n); };

    float shortest = 1.0e9f, longest = 0;
    for (int n = settle; n < numSamples; ++n)
    {
        shortest = std::min (shortest, delay (0, n));
        longest = std::max (longest, delay (0, n));
    }

    EXPECT_NEAR (shortest, 624.0f, 0.05f);
    EXPECT_NEAR (longest, 1152.0f, 0.05f);

    for (int n = settle; n + cycle < numSamples; ++n)
    {
        ASSERT_NEAR (delay (0, n + cycle), delay (0, n), 0.05f) << "sample " << n;
        ASSERT_NEAR (delay (1, n), delay (0, n + quarter), 0.05f) << "sample " << n;
    }

    // Tops of the sweep: the left channel's lowest point comes three quarters into its cycle.
    EXPECT_NEAR (delay (0, 3 * quarter + cycle), 624.0f, 0.05f);
    EXPECT_NEAR (delay (1, 2 * quarter + cycle), 624.0f, 0.05f);
}

TEST (EngineSound, FifthVoiceIsTheSameOnBothChannels)
{
    const SettledPlugin plugin { { harmonyIndex, 100.0f }, { mixIndex, 100.0f }, { depthIndex, 100.0f } };

    auto signal = makeNoise (1, 20000);
    juce::AudioBuffer<float> stereo (2, 20000);
    for (int c = 0; c < 2; ++c)
        stereo.copyFrom (c, 0, signal, 0, 0, 20000);

    plugin.render (stereo);

    for (int n = 0; n < 20000; ++n)
        ASSERT_NEAR (stereo.getSample (0, n), stereo.getSample (1, n), 5.0e-7f) << "sample " << n;
}

TEST (EngineSound, SilenceInGivesSilenceOut)
{
    const SettledPlugin plugin { { harmonyIndex, 50.0f }, { mixIndex, 100.0f } };

    auto loud = makeNoise (2, 3000);
    plugin.render (loud);

    // Once the line's span has passed, nothing of the earlier input may remain.
    juce::AudioBuffer<float> silence (2, 20000);
    silence.clear();
    plugin.render (silence);
    EXPECT_EQ (silence.getMagnitude (3266, 20000 - 3266), 0.0f);
}

// The processor through the AudioProcessor interface, as JUCE's plug-in
// client drives it: its answers, its bus rule, and its audio compared bit for
// bit with the plain reference engine.

#include "host_workarounds.h"
#include "plugin_fixture.h"
#include "reference_engine.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

namespace
{

juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}

// A run of blocks of uneven sizes, with parameter moves and a reset between
// some of them, compared with the reference engine sample by sample.
struct Step
{
    int numSamples;
    std::array<float, 4> newValues;   // negative: leave that parameter alone
    bool resetFirst = false;
};

// The plug-in and the reference get the same noise, resets and live values, and must give equal
// samples. Blocks may be empty or longer than the 512 samples announced here. A mismatch ends this
// run alone, since ASSERT_EQ returns from this function and the caller goes on to its next rate or
// channel count.
void expectMatchesReference (double sampleRate, int numChannels, const std::vector<Step>& steps)
{
    PluginUnderTest plugin;
    plugin.processor->prepareToPlay (sampleRate, 512);

    reference::Engine expected;
    expected.prepare (sampleRate, plugin.liveValues());

    juce::int64 seed = 7;
    int position = 0;

    for (const auto& step : steps)
    {
        for (int row = 0; row < 4; ++row)
            if (step.newValues[(size_t) row] >= 0.0f)
                plugin.set (row, step.newValues[(size_t) row]);

        if (step.resetFirst)
        {
            plugin.processor->reset();
            expected.reset();
        }

        // A new seed per block makes the old samples in the delay line differ from the new ones.
        // The copy is taken before either engine overwrites its buffer in place.
        auto actual = makeNoise (numChannels, step.numSamples, ++seed);
        auto wanted = actual;

        plugin.process (actual);
        // The reference gets the values as read back from the plug-in, not those in the step,
        // because setting a parameter snaps it to its grid.
        expected.process (wanted.getArrayOfWritePointers(), numChannels, step.numSamples, plugin.liveValues());

        for (int c = 0; c < numChannels; ++c)
            for (int n = 0; n < step.numSamples; ++n)
                ASSERT_EQ (actual.getSample (c, n), wanted.getSample (c, n))
                    << "channel " << c << ", sample " << position + n << " at " << sampleRate << " Hz";

        position += step.numSamples;
    }
}

// A negative number can serve as the marker because no parameter's range reaches below 0.
const std::array<float, 4> unchanged { -1.0f, -1.0f, -1.0f, -1.0f };

} // namespace

// The rule goes by channel set and not by count alone: two discrete channels are as many as
// stereo, yet they are refused. Input and output being equal is not enough either, as the pair of
// disabled buses shows.
TEST (Processor, AcceptsOnlyEqualMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool accepted; };
    const Case cases[] = {
        { Set::mono(),             Set::mono(),             true },
        { Set::stereo(),           Set::stereo(),           true },
        { Set::mono(),             Set::stereo(),           false },
        { Set::stereo(),           Set::mono(),             false },
        { Set::disabled(),         Set::disabled(),         false },
        { Set::disabled(),         Set::stereo(),           false },
        { Set::stereo(),           Set::disabled(),         false },
        { Set::quadraphonic(),     Set::quadraphonic(),     false },
        { Set::createLCR(),        Set::createLCR(),        false },
        { Set::discreteChannels (2), Set::discreteChannels (2), false },
    };

    const PluginUnderTest plugin;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.in.getDescription() + " in, " + c.out.getDescription() + " out").toStdString());
        EXPECT_EQ (plugin.processor->checkBusesLayoutSupported (layoutOf (c.in, c.out)), c.accepted);
    }
}

// Only Ardour gets stereo buses alone (it agrees mono buses, then sends two
// channels on each); every other host keeps the mono layout accepted above.
TEST (Processor, KnowsArdourByItsProgramsAndTheirFolder)
{
    // The program's name alone does not decide it: luasession passes because of the ardour7 folder
    // it sits in, while the folder ardourfan must not match although it begins with the same
    // letters.
    const struct { const char* hostPath; bool ardour; } cases[] = {
        { "/usr/lib/ardour7/ardour-7.3.0~ds0",         true },
        { "/usr/lib/ardour7/luasession",               true },
        { "/opt/Ardour-8.12.0/lib/ardour-8.12.0",      true },
        { "/usr/bin/reaper",                           false },
        { "/opt/bitwig-studio/bin/BitwigPluginHost",   false },
        { "/usr/lib/carla/carla-bridge-native",        false },
        { "/home/ardourfan/bin/pluginval",             false },
        { "",                                          false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (HostWorkarounds::isArdour (c.hostPath), c.ardour) << c.hostPath;

    EXPECT_FALSE (HostWorkarounds::refusesMonoBuses()) << "this test program is no Ardour";
}

TEST (Processor, AnswersTheHostsQuestions)
{
    const PluginUnderTest plugin;
    auto& p = *plugin.processor;

    EXPECT_EQ (p.getName(), "Nimbrel");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");

    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // There is one program, number 0, so selecting 3 or renaming 0 must change nothing.
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    p.changeProgramName (0, "Renamed");
    EXPECT_EQ (p.getProgramName (0), "");
    EXPECT_EQ (p.getProgramName (7), "");

    // The tail must not depend on preparation. It is longer than the 62 ms that the reference
    // engine's longest tap reaches back.
    EXPECT_EQ (p.getTailLengthSeconds(), 0.1);
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.getTailLengthSeconds(), 0.1);
}

TEST (Processor, PassesBlocksThroughUntilPrepared)
{
    // 1.0e300 is finite and above zero, so checks for those two alone would let it through, but no
    // delay line could be that long.
    const std::vector<double> unusableRates { 0.0, -1.0, std::nan (""), std::numeric_limits<double>::infinity(),
                                              -std::numeric_limits<double>::infinity(), 1.0e300 };

    const auto input = makeNoise (2, 300);

    {
        const PluginUnderTest neverPrepared;
        auto block = input;
        neverPrepared.process (block);
        EXPECT_TRUE (bitIdentical (block, input));
    }

    for (const auto rate : unusableRates)
    {
        SCOPED_TRACE (rate);
        const PluginUnderTest plugin;

        // Also after a good preparation: an unusable rate must not leave the old line half-valid.
        plugin.processor->prepareToPlay (48000.0, 512);
        plugin.processor->prepareToPlay (rate, 512);

        auto block = input;
        plugin.process (block);
        EXPECT_TRUE (bitIdentical (block, input));

        plugin.processor->reset();
        plugin.process (block);
        EXPECT_TRUE (bitIdentical (block, input));
    }
}

// The steps add up to 9190 samples, more than the 6530 slots of the reference's line at 96000 Hz,
// so the line wraps at each of the rates.
TEST (Processor, MatchesTheReferenceBitForBit)
{
    const std::vector<Step> steps {
        { 1,    unchanged },
        { 511,  unchanged },
        { 0,    { 3.1f, -1.0f, -1.0f, -1.0f } },                // a zero-sample block starts the glide
        { 700,  { -1.0f, 100.0f, 70.0f, 100.0f } },              // restarts it mid-way, all four moving
        { 97,   { 0.05f, 0.0f, -1.0f, 35.5f } },
        { 1500, unchanged },
        { 333,  { 5.0f, 42.42f, 100.0f, 80.0f }, true },         // reset mid-glide
        { 4000, { -1.0f, -1.0f, 0.0f, -1.0f } },
        { 2048, unchanged },
    };

    // Glides last 25 ms: 50 samples at 2000 Hz, 1102 at 44100 Hz and 2400 at 96000 Hz. At 29 Hz
    // the 0.725 samples round down to 0, so values jump, and the line has its minimum of 4 slots.
    // With 4 channels the reference processes the first two and leaves the others as they came.
    for (const auto sampleRate : { 2000.0, 29.0, 44100.0, 96000.0 })
        for (const auto numChannels : { 1, 2, 4 })
        {
            SCOPED_TRACE (juce::String (numChannels) + " channels at " + juce::String (sampleRate) + " Hz");
            expectMatchesReference (sampleRate, numChannels, steps);
        }
}

TEST (Processor, LeavesChannelsBeyondTheSecondUntouched)
{
    const PluginUnderTest plugin;
    plugin.processor->prepareToPlay (48000.0, 512);

    const auto input = makeNoise (4, 4096);
    auto block = input;
    plugin.process (block);

    for (int c = 2; c < 4; ++c)
        EXPECT_EQ (std::memcmp (block.getReadPointer (c), input.getReadPointer (c), sizeof (float) * 4096), 0) << c;
}

TEST (Processor, InstancesShareNothing)
{
    const PluginUnderTest first, second;
    first.set (mixIndex, 100.0f);
    first.set (depthIndex, 0.0f);
    EXPECT_EQ (second.parameter (mixIndex).get(), 50.0f);
    EXPECT_EQ (second.parameter (depthIndex).get(), 75.0f);

    first.processor->prepareToPlay (48000.0, 512);
    second.processor->prepareToPlay (48000.0, 512);

    auto loud = makeNoise (2, 2048);
    first.process (loud);

    // Anything of the first instance's input in the second's line would come out here.
    juce::AudioBuffer<float> silence (2, 4096);
    silence.clear();
    // The second instance still has mix at 50 and harmony at 25, so its delayed signal is part of
    // the output. 4096 samples outlast the longest delay, 62 ms or 2976 samples at 48000 Hz.
    second.process (silence);
    EXPECT_EQ (silence.getMagnitude (0, 4096), 0.0f);
}

// The second block is where a difference would show: its 2000 samples are fewer than the 2734 or
// so that 62 ms takes at 44100 Hz, so it still reads the first block's history. If
// releaseResources cleared the line, the two outputs would part.
TEST (Processor, ContinuesAfterReleaseResourcesWithoutNewPreparation)
{
    const PluginUnderTest released, running;
    const auto first = makeNoise (2, 2000, 3);
    const auto second = makeNoise (2, 2000, 4);

    for (const auto* plugin : { &released, &running })
        plugin->processor->prepareToPlay (44100.0, 512);

    auto a = first, b = first;
    released.process (a);
    running.process (b);

    released.processor->releaseResources();

    a = second;
    b = second;
    released.process (a);
    running.process (b);
    EXPECT_TRUE (bitIdentical (a, b));
}

TEST (Processor, FlushesDenormalsOnlyWhileProcessing)
{
    const PluginUnderTest plugin;
    // Set before prepareToPlay, so that no glide is running and the output is the dry input alone.
    plugin.set (mixIndex, 0.0f);
    plugin.processor->prepareToPlay (48000.0, 512);

    const auto callerMode = _mm_getcsr();
    // Clears flush-to-zero (0x8000) and denormals-are-zero (0x0040) in this thread's SSE control
    // register, so that any flushing comes from the processor itself. The magnitude check after
    // the block relies on it too, as a leftover 1.0e-40 must not read as zero there.
    _mm_setcsr (callerMode & ~0x8040u);

    // Flushed inside: a denormal input reads as zero, even on the dry path.
    juce::AudioBuffer<float> block (2, 64);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), 1.0e-40f, 64);

    plugin.process (block);
    EXPECT_EQ (block.getMagnitude (0, 64), 0.0f);

    // ... and the caller's mode is back afterwards.
    EXPECT_EQ (_mm_getcsr() & 0x8040u, 0u);
    // Reached even when a check above fails, because EXPECT_EQ does not return, so later tests run
    // in the mode this one found.
    _mm_setcsr (callerMode);
}

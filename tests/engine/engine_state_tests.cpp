// The engine's own state, seen through its accessors: the line's size, the
// glides, the phases and what each kind of block does to them.

#include "engine.h"
#include "plugin_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

// Holds the live parameter values and hands them to the engine with each call. A test changes a
// parameter by storing into values; the engine learns of it at the next prepare or process, not
// before.
struct EngineUnderTest
{
    std::array<std::atomic<float>, 4> values { { { 0.72f }, { 75.0f }, { 25.0f }, { 50.0f } } };
    // Addresses into values above. They stay valid because the atomics make this struct impossible
    // to copy or move.
    ChorusFifthEngine::RawParameters raw { &values[0], &values[1], &values[2], &values[3] };
    ChorusFifthEngine engine;

    void prepare (double sampleRate) { engine.prepare (sampleRate, raw); }
    void process (juce::AudioBuffer<float>& buffer) { engine.process (buffer, raw); }

    // A block with samples but no channels: the clock runs, nothing is heard.
    void advance (int numSamples)
    {
        juce::AudioBuffer<float> noChannels (0, numSamples);
        process (noChannels);
    }

    // A block of no samples hands new targets to the smoothers without taking a step of the glide,
    // so an advance (n) that follows ends exactly n steps in.
    void pickUpTargets() { advance (0); }

    const juce::SmoothedValue<float>& depth() const { return engine.getSmoother (depthIndex); }

    bool lineIsSilent() const
    {
        const auto& line = engine.getDelayLine();

        // Range<float>() runs from 0 to 0, so both the lowest and the highest sample must be zero.
        // A line with no channels counts as silent too, so this alone does not show that the
        // engine is prepared.
        for (int c = 0; c < line.getNumChannels(); ++c)
            if (line.findMinMax (c, 0, line.getNumSamples()) != juce::Range<float>())
                return false;

        return true;
    }
};

// The shortest distance between two phases on the unit circle.
double phaseDistance (double a, double b)
{
    // Phases on either side of the wrap are close: 0.99 and 0.01 give d = 0.98 and a distance of
    // 0.02. Both phases must lie between 0 and 1.
    const auto d = std::abs (a - b);
    return std::min (d, 1.0 - d);
}

} // namespace

TEST (EnginePreparation, SizesTheLineAndTheGlidesForTheSampleRate)
{
    struct Case { double sampleRate; int length; int rampSamples; };
    // The figures fit ceil (0.068 * rate) + 2 for the length and floor (0.025 * rate) for the
    // ramp. At 44100 Hz, 2998.8 becomes 2999 + 2 = 3001, and 1102.5 becomes 1102.
    const Case cases[] = {
        { 44100.0,  3001,  1102 },
        { 48000.0,  3266,  1200 },
        { 88200.0,  6000,  2205 },
        { 96000.0,  6530,  2400 },
        { 192000.0, 13058, 4800 },
        { 40.0,     5,     1 },
        { 39.0,     5,     0 },    // below 40 Hz a glide is shorter than one sample: changes jump
        { 29.0,     4,     0 },    // the shortest line there is
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        EngineUnderTest e;
        e.prepare (c.sampleRate);

        ASSERT_TRUE (e.engine.isPrepared());
        EXPECT_EQ (e.engine.getDelayLineLength(), c.length);
        EXPECT_EQ (e.engine.getDelayLine().getNumChannels(), 2);
        EXPECT_GT ((double) c.length, 62.0 * c.sampleRate * 0.001);
        EXPECT_TRUE (e.lineIsSilent());
        EXPECT_EQ (e.engine.getWritePosition(), 0);
        EXPECT_EQ (e.engine.getLfoPhase(), 0.0);
        EXPECT_EQ (e.engine.getWindowPhase(), 0.0);

        for (int row = 0; row < 4; ++row)
        {
            // Preparing puts the smoothers straight on the live values, so the first block does
            // not glide in from somewhere else.
            EXPECT_FALSE (e.engine.getSmoother (row).isSmoothing());
            EXPECT_EQ (e.engine.getSmoother (row).getCurrentValue(), e.values[(size_t) row].load());
        }

        e.values[depthIndex] = 0.0f;
        e.pickUpTargets();

        // One sample short of the ramp the glide must still be running, and one more sample must
        // end it; together they pin the length exactly. With a ramp of 0 the value already jumped
        // when the target was picked up, so there is no step to take.
        if (c.rampSamples > 0)
        {
            e.advance (c.rampSamples - 1);
            EXPECT_TRUE (e.depth().isSmoothing());
            EXPECT_GT (e.depth().getCurrentValue(), 0.0f);
            e.advance (1);
        }

        EXPECT_FALSE (e.depth().isSmoothing());
        EXPECT_EQ (e.depth().getCurrentValue(), 0.0f);
    }
}

TEST (EnginePreparation, RefusesUnusableSampleRates)
{
    for (const auto rate : { 0.0, -1.0, std::nan (""), std::numeric_limits<double>::infinity() })
    {
        SCOPED_TRACE (rate);
        EngineUnderTest e;
        // Prepared at a usable rate first, so the refusal has to give up an existing line and not
        // merely leave an empty engine empty.
        e.prepare (48000.0);
        e.prepare (rate);
        EXPECT_FALSE (e.engine.isPrepared());
        EXPECT_EQ (e.engine.getDelayLine().getNumChannels(), 0);
        EXPECT_EQ (e.engine.getWritePosition(), 0);
    }
}

TEST (EnginePreparation, RepeatedAtTheSameRateKeepsTheMemoryAndSilencesIt)
{
    EngineUnderTest e;
    e.prepare (48000.0);
    const auto* memory = e.engine.getDelayLine().getReadPointer (0);

    auto noise = makeNoise (2, 2000);
    e.process (noise);
    // Without this, the silence expected after the second prepare would also be seen if the noise
    // had never reached the line.
    ASSERT_FALSE (e.lineIsSilent());

    e.prepare (48000.0);
    EXPECT_EQ (e.engine.getDelayLine().getReadPointer (0), memory);
    EXPECT_TRUE (e.lineIsSilent());
    EXPECT_EQ (e.engine.getWritePosition(), 0);
}

TEST (EngineBlocks, UnpreparedTouchesNothing)
{
    EngineUnderTest e;
    // Differs from the 0 an unused smoother starts with, so a target picked up while unprepared
    // would show below.
    e.values[mixIndex] = 100.0f;

    const auto input = makeNoise (2, 256);
    auto block = input;
    e.process (block);

    EXPECT_TRUE (bitIdentical (block, input));
    EXPECT_EQ (e.engine.getSmoother (mixIndex).getTargetValue(), 0.0f);
    EXPECT_EQ (e.engine.getWritePosition(), 0);
    EXPECT_EQ (e.engine.getLfoPhase(), 0.0);
}

TEST (EngineBlocks, ZeroSamplesPickUpTargetsAndChangeNothingElse)
{
    EngineUnderTest e;
    e.prepare (48000.0);
    auto noise = makeNoise (2, 1000);
    e.process (noise);

    // Taken by value, this is a snapshot of the samples and not a view that would change along
    // with the engine.
    const auto line = e.engine.getDelayLine();
    const auto writePosition = e.engine.getWritePosition();
    const auto lfoPhase = e.engine.getLfoPhase();
    const auto windowPhase = e.engine.getWindowPhase();

    e.values[depthIndex] = 10.0f;
    juce::AudioBuffer<float> empty (2, 0);
    e.process (empty);

    EXPECT_EQ (e.depth().getTargetValue(), 10.0f);
    // The target has moved to 10 while the value still stands at 75: the glide has begun, but no
    // step of it is taken.
    EXPECT_EQ (e.depth().getCurrentValue(), 75.0f);
    EXPECT_TRUE (e.depth().isSmoothing());
    EXPECT_TRUE (bitIdentical (e.engine.getDelayLine(), line));
    EXPECT_EQ (e.engine.getWritePosition(), writePosition);
    EXPECT_EQ (e.engine.getLfoPhase(), lfoPhase);
    EXPECT_EQ (e.engine.getWindowPhase(), windowPhase);
}

TEST (EngineBlocks, NoChannelsAdvanceEverythingButWriteNothing)
{
    EngineUnderTest e;
    // Set before prepare, so the rate is settled and the phase grows by 2 / 48000 from the first
    // sample on. The depth changes after prepare and has to glide, but its 1200 samples fit well
    // within the 4000.
    e.values[rateIndex] = 2.0f;
    e.prepare (48000.0);
    e.values[depthIndex] = 15.0f;

    e.advance (4000);

    // The position has wrapped once, to 734. The phases, about 0.167 and 0.694, are still in their
    // first cycle, so they can be compared without regard to wrapping.
    EXPECT_EQ (e.engine.getWritePosition(), 4000 % 3266);
    EXPECT_NEAR (e.engine.getLfoPhase(), 4000.0 * 2.0 / 48000.0, 1.0e-9);
    EXPECT_NEAR (e.engine.getWindowPhase(), 4000.0 / 5760.0, 1.0e-9);
    EXPECT_EQ (e.depth().getCurrentValue(), 15.0f);
    EXPECT_TRUE (e.lineIsSilent());
}

TEST (EngineBlocks, MonoLeavesTheLinesSecondChannelSilent)
{
    EngineUnderTest mono, stereo;
    mono.prepare (48000.0);
    stereo.prepare (48000.0);

    // 6000 samples are more than the line's 3266, so the write position wraps and every place in
    // the first channel has been written by the time the line is inspected.
    auto monoBlock = makeNoise (1, 6000);
    juce::AudioBuffer<float> stereoBlock (2, 6000);
    stereoBlock.copyFrom (0, 0, monoBlock, 0, 0, 6000);
    stereoBlock.copyFrom (1, 0, monoBlock, 0, 0, 6000);

    mono.process (monoBlock);
    stereo.process (stereoBlock);

    const auto& line = mono.engine.getDelayLine();
    EXPECT_EQ (line.findMinMax (1, 0, line.getNumSamples()), juce::Range<float>());
    EXPECT_NE (line.findMinMax (0, 0, line.getNumSamples()), juce::Range<float>());

    // The one channel gets the left channel's treatment, LFO offset 0.
    EXPECT_EQ (std::memcmp (monoBlock.getReadPointer (0), stereoBlock.getReadPointer (0), sizeof (float) * 6000), 0);
}

TEST (EngineGlides, LandOnTheTargetAtTheNthSampleAndRestartOnANewOne)
{
    EngineUnderTest e;
    e.prepare (48000.0);

    e.values[depthIndex] = 0.0f;
    e.pickUpTargets();
    e.advance (600);
    // 75 to 0 in 1200 steps: after 600 the value is halfway.
    EXPECT_NEAR (e.depth().getCurrentValue(), 37.5f, 1.0e-3f);

    // A new target restarts the whole 1200-sample glide from where the value stands.
    e.values[depthIndex] = 100.0f;
    e.pickUpTargets();
    e.advance (600);
    // Halfway from 37.5 to 100: 37.5 + 62.5 / 2 = 68.75. Had the new target only been given the
    // 600 steps left over from the first glide, the value would already be 100 here.
    EXPECT_NEAR (e.depth().getCurrentValue(), 68.75f, 1.0e-3f);
    e.advance (599);
    EXPECT_TRUE (e.depth().isSmoothing());
    EXPECT_LT (e.depth().getCurrentValue(), 100.0f);
    e.advance (1);
    EXPECT_FALSE (e.depth().isSmoothing());
    // Exact equality holds because the last step puts the value on the target itself; the points
    // midway need a tolerance for rounding.
    EXPECT_EQ (e.depth().getCurrentValue(), 100.0f);
}

// The parameters refuse NaN and clamp infinities; should a live value that is no
// finite number reach the engine all the same, the glide keeps its target.
TEST (EngineGlides, KeepTheirTargetWhenALiveValueIsNoFiniteNumber)
{
    for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (bad);
        EngineUnderTest e;
        // Bad from the very first prepare, when there is no earlier target to fall back on; the
        // target must come out finite all the same.
        e.values[depthIndex] = bad;
        e.prepare (48000.0);
        EXPECT_TRUE (std::isfinite (e.depth().getTargetValue()));

        e.values[depthIndex] = 40.0f;
        e.pickUpTargets();
        e.values[depthIndex] = bad;
        e.pickUpTargets();
        EXPECT_EQ (e.depth().getTargetValue(), 40.0f);

        // The bad value is still live during this block. 4096 samples outlast both the 1200-sample
        // glide and the 3266-sample line, so a non-finite sample written early has time to be read
        // back.
        auto block = makeNoise (2, 4096);
        e.process (block);

        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < block.getNumSamples(); ++n)
                ASSERT_TRUE (std::isfinite (block.getSample (c, n)));
    }
}

TEST (EngineGlides, IgnoreANewValueWithinRoundingOfTheTarget)
{
    const auto up = [] (float v, int ulps) { while (ulps-- > 0) v = std::nextafter (v, 1.0e9f); return v; };
    const auto down = [] (float v) { return std::nextafter (v, -1.0e9f); };

    struct Case { float from, target, nudged; bool restarts; };
    // The tolerance grows with the value. Near 50, neighbouring floats lie about 3.8e-6 apart and
    // epsilon times 50 is about 6.0e-6, so one step is ignored while two, 7.6e-6, are not. At zero
    // that product vanishes and the smallest normal float, about 1.2e-38, takes over.
    const Case cases[] = {
        { 75.0f, 50.0f, up (50.0f, 1),   false },   // within float epsilon of the target
        { 75.0f, 50.0f, down (50.0f),    false },
        { 75.0f, 50.0f, up (50.0f, 2),   true },
        { 75.0f, 0.0f,  1.0e-38f,        false },   // within the smallest normal float of zero
        { 75.0f, 0.0f,  3.0e-38f,        true },
        { 10.0f, 20.0f, 20.01f,          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.nudged);
        EngineUnderTest e;
        e.values[depthIndex] = c.from;
        e.prepare (48000.0);

        e.values[depthIndex] = c.target;
        e.pickUpTargets();
        // 500 steps here and 700 after the nudge make up the 1200 of one glide. If the nudge is
        // ignored, the glide ends exactly then; if it restarts the glide, 500 steps remain.
        e.advance (500);

        e.values[depthIndex] = c.nudged;
        e.pickUpTargets();
        e.advance (700);

        if (c.restarts)
        {
            EXPECT_TRUE (e.depth().isSmoothing());
            EXPECT_EQ (e.depth().getTargetValue(), c.nudged);
        }
        else
        {
            EXPECT_FALSE (e.depth().isSmoothing());
            EXPECT_EQ (e.depth().getCurrentValue(), c.target);
        }
    }
}

#if JUCE_MAJOR_VERSION < 8
// Why the tolerance is ours to carry: JUCE 7's smoother restarts on any change at all.
TEST (EngineGlides, Juce7SmootherAloneWouldRestartOnRounding)
{
    juce::SmoothedValue<float> plain;
    // The same 1200-step ramp and the same split into 500 and 700 as in the test above, so a
    // restart leaves 500 steps to go.
    plain.reset (48000.0, 0.025);
    plain.setCurrentAndTargetValue (75.0f);
    plain.setTargetValue (50.0f);
    plain.skip (500);
    plain.setTargetValue (std::nextafter (50.0f, 100.0f));
    plain.skip (700);
    EXPECT_TRUE (plain.isSmoothing());
}
#endif

TEST (EngineGlides, CarryOnThroughAReset)
{
    EngineUnderTest e;
    e.prepare (48000.0);
    auto noise = makeNoise (2, 1000);
    e.process (noise);

    e.values[depthIndex] = 0.0f;
    e.pickUpTargets();
    e.advance (300);
    // 300 of 1200 steps from 75 towards 0, so about 56.25.
    const auto glidingValue = e.depth().getCurrentValue();

    e.engine.reset();

    EXPECT_TRUE (e.lineIsSilent());
    EXPECT_EQ (e.engine.getWritePosition(), 0);
    EXPECT_EQ (e.engine.getLfoPhase(), 0.0);
    EXPECT_EQ (e.engine.getWindowPhase(), 0.0);
    EXPECT_EQ (e.engine.getDelayLineLength(), 3266);
    EXPECT_EQ (e.depth().getCurrentValue(), glidingValue);

    // 300 steps before the reset and 899 after it make 1199, so just one is left. A reset that
    // ended the glide or started it afresh would fail one of these checks.
    e.advance (899);
    EXPECT_TRUE (e.depth().isSmoothing());
    e.advance (1);
    EXPECT_EQ (e.depth().getCurrentValue(), 0.0f);
}

TEST (EngineClock, LfoAndWindowRunAtTheirPeriods)
{
    struct Case { float rate; double periodSeconds; };
    const Case cases[] = { { 5.0f, 0.2 }, { 0.05f, 20.0 }, { 0.72f, 1.0 / 0.72 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        EngineUnderTest e;
        e.values[rateIndex] = c.rate;
        e.prepare (48000.0);

        // Not always a whole number: at 0.72 Hz it is 66666.67 samples. Rounding shifts the phase
        // by less than 1e-5, well inside the tolerance.
        const auto period = c.periodSeconds * 48000.0;
        e.advance ((int) std::round (period / 4));
        EXPECT_NEAR (phaseDistance (e.engine.getLfoPhase(), 0.25), 0.0, 1.0e-4);

        // Subtracting the quarter already run makes the total the rounded period. The phase may
        // then sit just below 1 or just above 0, hence the distance on the circle.
        e.advance ((int) std::round (period) - (int) std::round (period / 4));
        EXPECT_NEAR (phaseDistance (e.engine.getLfoPhase(), 0.0), 0.0, 1.0e-4);
    }

    // The fifth voice's window: one cycle in 120 ms, whatever the rate.
    EngineUnderTest e;
    e.prepare (48000.0);
    // 120 ms at 48000 Hz are 5760 samples, so this is half a cycle.
    e.advance (2880);
    EXPECT_NEAR (e.engine.getWindowPhase(), 0.5, 1.0e-9);
    e.advance (2880);
    EXPECT_NEAR (phaseDistance (e.engine.getWindowPhase(), 0.0), 0.0, 1.0e-9);
}

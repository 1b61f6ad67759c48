// The parameters as an LV2 host sets and reads them: patch:Set and patch:Get
// messages on the control ports, the first block, and the enabled port.

#include "lv2_fixture.h"

#include <cmath>
#include <vector>

namespace lv2test
{
namespace
{

// Plays short sine blocks through one plug-in instance per test and checks either the values the
// plug-in reports or the samples it returns. Signal keeps a block's input beside its output, so a
// test can ask whether the sound came through unchanged. The tests activate the instance, set
// parameters, run a block and only then read the results, because the plug-in takes in messages
// and answers them while it runs.
struct Signal
{
    // The channels differ in level, pitch and phase, so swapped channels cannot pass for untouched
    // ones: at frame 0 the left is 0 and the right about 0.337. The outputs start as zeros.
    explicit Signal (uint32_t frames) : left (frames), right (frames), outLeft (frames), outRight (frames)
    {
        for (uint32_t i = 0; i < frames; ++i)
        {
            left[i] = 0.5f * (float) std::sin (0.05 * i);
            right[i] = 0.4f * (float) std::sin (0.031 * i + 1.0);
        }
    }

    // Leaves the input as it was, so the same Signal can be run again; each run replaces the last
    // output.
    void runThrough (lv2host::Instance& instance)
    {
        const float* inputs[] { left.data(), right.data() };
        float* outputs[] { outLeft.data(), outRight.data() };
        instance.run (inputs, outputs, (uint32_t) left.size());
    }

    // Compares exactly, with no tolerance: a dry path that alters a single sample fails.
    bool outputIsInput() const { return outLeft == left && outRight == right; }

    std::vector<float> left, right, outLeft, outRight;
};

class Lv2Parameters : public Lv2Bundle
{
protected:
    // Built after the base class's world and destroyed before it, so the world outlives the
    // instance that uses it.
    lv2host::Instance instance { world, sampleRate, 512 };
};

TEST_F (Lv2Parameters, TheFirstRunReportsEveryParametersValue)
{
    instance.activate();
    Signal signal (256);
    signal.runThrough (instance);

    const auto& reported = instance.reportedValues();
    ASSERT_EQ (reported.size(), std::size (parameterTable));

    for (const auto& row : parameterTable)
    {
        ASSERT_EQ (reported.count (row.id), 1u) << row.id;
        EXPECT_NEAR (reported.at (row.id), row.defaultValue, 1.0e-4f) << row.id;
    }
}

TEST_F (Lv2Parameters, PatchGetIsAnsweredWithTheCurrentValues)
{
    instance.activate();
    Signal signal (256);
    instance.setParameter ("rate", 3.0f);
    instance.setParameter ("mix", 12.5f);
    signal.runThrough (instance);

    // Empties the record, so that whatever it holds after the next run was reported in that run.
    instance.forgetReportedValues();
    signal.runThrough (instance);
    EXPECT_TRUE (instance.reportedValues().empty()) << "values are reported again only when they change or are asked for";

    instance.requestValues();
    signal.runThrough (instance);
    const auto& reported = instance.reportedValues();
    ASSERT_EQ (reported.size(), std::size (parameterTable));
    EXPECT_NEAR (reported.at ("rate"), 3.0f, 1.0e-4f);
    // Depth and harmony were never set here, so the answer must include their defaults too.
    EXPECT_NEAR (reported.at ("depth"), 75.0f, 1.0e-4f);
    EXPECT_NEAR (reported.at ("harmony"), 25.0f, 1.0e-4f);
    EXPECT_NEAR (reported.at ("mix"), 12.5f, 1.0e-4f);
}

// With the mix at 0 the output is the input exactly; a glide from the
// default mix (50 %) would mix in the wet voices over the first 25 ms.
TEST_F (Lv2Parameters, ValuesSetBeforeTheFirstBlockAreWhereItStarts)
{
    for (const auto reactivated : { false, true })
    {
        SCOPED_TRACE (reactivated ? "after deactivate and activate" : "first activation");

        // The first pass leaves the mix at 0. Without a block at 50 in between, the second pass
        // would start at the value it sets and prove nothing about reactivation.
        if (reactivated)
        {
            instance.setParameter ("mix", 50.0f);
            Signal warmUp (256);
            warmUp.runThrough (instance);
            instance.deactivate();
        }

        instance.activate();
        instance.setParameter ("mix", 0.0f);
        // 512 frames at 48 kHz last about 10.7 ms, well inside a 25 ms glide, so one would still
        // be audible in this block.
        Signal signal (512);
        signal.runThrough (instance);
        EXPECT_TRUE (signal.outputIsInput());
    }
}

TEST_F (Lv2Parameters, AChangeInARunGlides)
{
    instance.activate();
    instance.setParameter ("mix", 0.0f);
    Signal first (256);
    first.runThrough (instance);
    // The second block needs a known start: a mix that has arrived at 0.
    ASSERT_TRUE (first.outputIsInput());

    instance.setParameter ("mix", 100.0f);
    Signal second (256);
    second.runThrough (instance);
    EXPECT_EQ (second.outLeft[0], second.left[0]) << "the glide starts at the old value";
    EXPECT_NE (second.outLeft[255], second.left[255]);
}

TEST_F (Lv2Parameters, DisabledThePluginPassesItsInputThrough)
{
    instance.activate();
    // A full mix makes the bypass the only reason for an unchanged output. The second half keeps
    // that mix and must differ, which shows that the plug-in does process once enabled.
    instance.setParameter ("mix", 100.0f);
    instance.setEnabled (false);
    Signal signal (512);
    signal.runThrough (instance);
    EXPECT_TRUE (signal.outputIsInput());

    instance.setEnabled (true);
    Signal enabled (512);
    enabled.runThrough (instance);
    EXPECT_FALSE (enabled.outputIsInput());
}

} // namespace
} // namespace lv2test

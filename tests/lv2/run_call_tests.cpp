// The LV2 module's whole run, as an LV2 host calls it: JUCE's LV2 client
// around processBlock (the control port's messages in and out, the enabled
// port, the first run after activation, which prepares the processor again)
// must allocate nothing and wait for nothing. The one kind of call it makes
// is an uncontended mutex lock, as JUCE's VST3 client does: the processor's
// callback lock in every run, and the parameters' listener locks when a run
// changes them.
//
// This executable exports the interposed calls of audio_path_guard.c, so
// the module lilv loads binds to them.

#include "audio_path_guard.h"
#include "lv2_fixture.h"

#include <vector>

namespace lv2test
{
namespace
{

constexpr int maxBlockLength = 1024;

void guardPluginRun (bool entering)
{
    if (entering)
        audioPathGuardEnter();
    else
        audioPathGuardLeave();
}

struct RunCase
{
    const char* name;
    bool automated;   // every parameter moves twice in every run, the enabled port now and then

    friend void PrintTo (const RunCase& c, std::ostream* os) { *os << c.name; }
};

class Lv2RunCall : public testing::TestWithParam<RunCase> {};

TEST_P (Lv2RunCall, MakesNoForbiddenCallFromTheFirstRunOn)
{
    const auto& c = GetParam();
    lv2host::World world { { lv2BundleUnderTest() } };
    lv2host::Instance instance (world, sampleRate, maxBlockLength);
    instance.aroundPluginRun = guardPluginRun;

    std::vector<float> left (maxBlockLength), right (maxBlockLength), outLeft (maxBlockLength), outRight (maxBlockLength);
    const float* inputs[] { left.data(), right.data() };
    float* outputs[] { outLeft.data(), outRight.data() };

    for (const auto activation : { 1, 2 })
    {
        instance.activate();
        audioPathGuardClear();
        int run = 0;

        for (const auto numFrames : { 512, 1, 0, 1024, 333, 64, 512, 0, 700, 256, 1024, 128 })
        {
            ++run;

            for (int i = 0; i < maxBlockLength; ++i)
                left[(size_t) i] = right[(size_t) i] = (float) ((i * 7 + run * 13) % 17) / 17.0f - 0.5f;

            // The first run after activation gets the host's values as hosts send them.
            if (c.automated || run == 1)
            {
                for (const auto& row : parameterTable)
                {
                    instance.setParameter (row.id, row.minimum + (row.maximum - row.minimum) * (float) ((run * 3) % 11) / 10.0f);
                    instance.setParameter (row.id, row.minimum + (row.maximum - row.minimum) * (float) (run % 5) / 4.0f,
                                           (uint32_t) numFrames / 2);
                }
            }

            if (c.automated)
            {
                instance.setEnabled (run % 4 != 3);

                if (run % 3 == 0)
                    instance.requestValues();
            }

            instance.run (inputs, outputs, (uint32_t) numFrames);

            const auto mutexLocks = audioPathGuardCallsOf ("pthread_mutex_lock");
            ASSERT_EQ (audioPathGuardViolations() - mutexLocks, 0)
                << "activation " << activation << ", run " << run << " of " << numFrames
                << " frames, first forbidden call: " << audioPathGuardFirstViolation();
            audioPathGuardClear();
        }

        instance.deactivate();
    }
}

INSTANTIATE_TEST_SUITE_P (Runs, Lv2RunCall, testing::Values (
    RunCase { "values_set_before_the_first_run", false },
    RunCase { "automated", true }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

} // namespace
} // namespace lv2test

// What a Windows host sees of one instance: buses, sample sizes, latency,
// tail, programs and the published parameters.

#include "test_module.h"

#include <gtest/gtest.h>

using namespace nimbrel_host;

namespace
{

// Instance uses the factory only while it is constructed, so the local reference may go on return.
// A failed set-up throws, which fails the calling test.
std::unique_ptr<Instance> makeInstance()
{
    auto factory = testFactory();
    return std::make_unique<Instance> (*factory.get(), testHost());
}

} // namespace

TEST (Instance, BusesAreOneStereoInputAndOutputWithoutEvents)
{
    auto instance = makeInstance();
    auto& component = *instance->component.get();

    EXPECT_EQ (component.getBusCount (Vst::kEvent, Vst::kInput), 0);
    EXPECT_EQ (component.getBusCount (Vst::kEvent, Vst::kOutput), 0);

    struct ExpectedBus { Vst::BusDirection direction; const char* name; };
    for (const auto& expected : { ExpectedBus { Vst::kInput, "Input" }, ExpectedBus { Vst::kOutput, "Output" } })
    {
        SCOPED_TRACE (expected.name);
        // Must hold before bus 0 is asked for below.
        ASSERT_EQ (component.getBusCount (Vst::kAudio, expected.direction), 1);

        Vst::BusInfo info {};
        ASSERT_EQ (component.getBusInfo (Vst::kAudio, expected.direction, 0, info), kResultOk);
        EXPECT_EQ (toAscii (info.name), expected.name);
        EXPECT_EQ (info.channelCount, 2);
        EXPECT_EQ (info.busType, Vst::kMain);
        // Instance activates just the buses with this flag; without it the audio tests would run
        // on inactive buses.
        EXPECT_TRUE ((info.flags & Vst::BusInfo::kDefaultActive) != 0);
    }
}

// Equal layouts alone are not enough, as the 5.1 pair shows, and mono into stereo is refused
// although both are accepted in pairs.
TEST (Instance, AcceptsMonoAndStereoPairsOnly)
{
    struct Case { Vst::SpeakerArrangement in, out; bool accepted; };
    const Case cases[] {
        { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo, true },
        { Vst::SpeakerArr::kMono,   Vst::SpeakerArr::kMono,   true },
        { Vst::SpeakerArr::kMono,   Vst::SpeakerArr::kStereo, false },
        { Vst::SpeakerArr::k51,     Vst::SpeakerArr::k51,     false },
    };

    for (const auto& c : cases)
    {
        auto instance = makeInstance();
        // setBusArrangements takes pointers to non-const values, so the const case is copied. The
        // instance is new for each case, so an accepted layout cannot affect the next answer.
        auto in = c.in, out = c.out;
        EXPECT_EQ (instance->processor->setBusArrangements (&in, 1, &out, 1) == kResultTrue, c.accepted)
            << std::hex << c.in << " -> " << c.out;
    }
}

TEST (Instance, ProcessesSinglePrecisionOnlyWithoutLatency)
{
    auto instance = makeInstance();
    EXPECT_EQ (instance->processor->canProcessSampleSize (Vst::kSample32), kResultTrue);
    EXPECT_NE (instance->processor->canProcessSampleSize (Vst::kSample64), kResultTrue);
    EXPECT_EQ (instance->processor->getLatencySamples(), 0u);
}

// The tail is counted in samples and so follows the sample rate: 0.1 s at 44100 Hz is 4410. start
// must come first, as it passes the rate to the processor; the block size of 512 plays no part in
// the expected value.
TEST (Instance, TailIsATenthOfASecond)
{
    struct Case { double sampleRate; uint32 tail; };
    for (const auto& c : { Case { 44100.0, 4410 }, Case { 48000.0, 4800 }, Case { 96000.0, 9600 } })
    {
        auto instance = makeInstance();
        ASSERT_TRUE (instance->start (c.sampleRate, 512));
        EXPECT_EQ (instance->processor->getTailSamples(), c.tail) << c.sampleRate;
    }
}

TEST (Instance, OneFactoryProgramList)
{
    auto instance = makeInstance();
    // The program list is read through the controller, not the component. An empty Ref means that
    // the interface is not offered, and the test stops before using it.
    auto units = queryRef<Vst::IUnitInfo> (instance->controller.get(), Vst::IUnitInfo_iid);
    ASSERT_TRUE (units);
    ASSERT_EQ (units->getProgramListCount(), 1);

    Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), kResultOk);
    EXPECT_EQ (list.id, 0x70727374);
    EXPECT_EQ (toAscii (list.name), "Factory Presets");
    EXPECT_EQ (list.programCount, 1);
}

TEST (Instance, PublishesFourParametersThenBypass)
{
    auto instance = makeInstance();
    auto& controller = *instance->controller.get();
    // Stops the test on a mismatch, because the loop uses the controller's count to index
    // publishedParameters.
    ASSERT_EQ (controller.getParameterCount(), static_cast<int32> (publishedParameters.size()));

    for (int32 index = 0; index < controller.getParameterCount(); ++index)
    {
        Vst::ParameterInfo info {};
        ASSERT_EQ (controller.getParameterInfo (index, info), kResultOk);
        SCOPED_TRACE (toAscii (info.title));

        EXPECT_EQ (info.id, publishedParameters[static_cast<size_t> (index)].id);
        // The factory program list must not appear among the parameters as a program selector.
        EXPECT_EQ (info.flags & Vst::ParameterInfo::kIsProgramChange, 0);

        // Of the five entries, index 4 must carry the bypass flag and 0 to 3 must not.
        const bool isBypass = index == controller.getParameterCount() - 1;
        EXPECT_EQ ((info.flags & Vst::ParameterInfo::kIsBypass) != 0, isBypass);
        if (isBypass)
        {
            EXPECT_EQ (toAscii (info.title), "Bypass");
            // One step means two states, and the default of 0.0 leaves the bypass off in a new
            // instance.
            EXPECT_EQ (info.stepCount, 1);
            EXPECT_EQ (info.defaultNormalizedValue, 0.0);
        }
    }
}

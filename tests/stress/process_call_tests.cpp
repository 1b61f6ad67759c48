// The whole of IAudioProcessor::process, as a host calls it on the built
// module: JUCE's VST3 client around processBlock (parameter changes in and
// out, bypass, buffer mapping) must allocate nothing and wait for nothing,
// from the first block after setProcessing on. JUCE 8 meets that; JUCE 7.0.5
// allocates once in every call.
//
// The one kind of call JUCE's client does make there is an uncontended mutex
// lock, in JUCE 7.0.5 and 8.0.10 alike: the processor's callback lock once per
// block (the main thread takes it only to suspend processing, which Nimbrel
// never does) and the parameters' listener locks when a block changes them.
// processBlock itself takes no lock at all (realtime_tests.cpp).
//
// The module is loaded with dlopen; this executable exports the interposed
// calls of audio_path_guard.c, so the module's own calls bind to them.

#include "audio_path_guard.h"
#include "hosted_instance.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{

using namespace Steinberg;

constexpr Vst::ParamID automatedIds[] { 0x00354CE0, 0x05B0CAC3, 0x2987D906, 0x0001A65C };
constexpr Vst::ParamID bypassId = 0x62797073;
constexpr int32 maxBlockSize = 1024;

#if NIMBREL_JUCE_MAJOR_VERSION >= 8
constexpr int clientHeapCallsPerBlock = 0;
#else
// JUCE 7.0.5's client allocates and frees once in every process call, inside
// JuceVST3Component::processAudio; JUCE 8 does not.
constexpr int clientHeapCallsPerBlock = 2;
#endif

struct ProcessCallCase
{
    const char* name;
    int32 numChannels;
    bool inPlace;
    bool automated;     // every parameter and the bypass move in every block

    friend void PrintTo (const ProcessCallCase& c, std::ostream* os) { *os << c.name; }
};

class ProcessCall : public testing::TestWithParam<ProcessCallCase> {};

TEST_P (ProcessCall, MakesNoForbiddenCallFromTheFirstBlockOn)
{
    const auto& c = GetParam();
    vst3host::HostedInstance hosted;
    auto& plugin = hosted.plugin;

    if (c.numChannels == 1)
    {
        Vst::SpeakerArrangement mono = Vst::SpeakerArr::kMono;
        ASSERT_EQ (plugin.processor->setBusArrangements (&mono, 1, &mono, 1), kResultTrue);
    }

    ASSERT_EQ (plugin.setupProcessing (48000.0, maxBlockSize), kResultOk);
    ASSERT_EQ (plugin.setActive (true), kResultOk);

    std::vector<std::vector<float>> in ((size_t) c.numChannels, std::vector<float> ((size_t) maxBlockSize));
    auto out = in;
    std::vector<float*> inputs, outputs;

    for (size_t ch = 0; ch < in.size(); ++ch)
    {
        inputs.push_back (in[ch].data());
        outputs.push_back (c.inPlace ? in[ch].data() : out[ch].data());
    }

    // Both capacities are reserved here, so the host's side of the call allocates nothing.
    vst3host::ParameterChanges inputChanges, outputChanges;
    audioPathGuardClear();

    int block = 0;
    for (const auto numSamples : { 512, 1, 0, 1024, 333, 64, 512, 0, 700, 256, 1024, 128 })
    {
        ++block;
        inputChanges.clear();
        outputChanges.clear();

        for (auto& channel : in)
            for (size_t i = 0; i < channel.size(); ++i)
                channel[i] = (float) ((i * 7 + (size_t) block * 13) % 17) / 17.0f - 0.5f;

        if (c.automated)
        {
            for (const auto id : automatedIds)
            {
                ASSERT_TRUE (inputChanges.addChange (id, 0, (double) ((block * 3 + (int) (id % 7)) % 11) / 10.0));
                ASSERT_TRUE (inputChanges.addChange (id, numSamples / 2, (double) (block % 5) / 4.0));
            }

            ASSERT_TRUE (inputChanges.addChange (bypassId, 0, block % 4 == 3 ? 1.0 : 0.0));
        }

        tresult result;
        {
            const AudioPathScope scope;
            result = plugin.process (inputs.data(), outputs.data(), c.numChannels, numSamples, &inputChanges, &outputChanges);
        }

        EXPECT_EQ (result, kResultTrue) << "block " << block;

        const auto mutexLocks = audioPathGuardCallsOf ("pthread_mutex_lock");
        const auto heapCalls = audioPathGuardCallsOf ("malloc") + audioPathGuardCallsOf ("free");
        ASSERT_EQ (audioPathGuardViolations() - mutexLocks, heapCalls) << "block " << block << " of " << numSamples
                                                                       << " samples, first forbidden call: " << audioPathGuardFirstViolation();
        ASSERT_EQ (heapCalls, clientHeapCallsPerBlock) << "block " << block;
        audioPathGuardClear();
    }

    EXPECT_EQ (plugin.setActive (false), kResultOk);
}

INSTANTIATE_TEST_SUITE_P (Blocks, ProcessCall, testing::Values (
    ProcessCallCase { "stereo_in_place", 2, true, false },
    ProcessCallCase { "stereo_automated", 2, true, true },
    ProcessCallCase { "stereo_separate_buffers_automated", 2, false, true },
    ProcessCallCase { "mono_automated", 1, true, true }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

} // namespace

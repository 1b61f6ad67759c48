// The audio path allocates nothing, takes no lock and waits for nothing.
// Every processBlock below runs inside a guarded scope (audio_path_guard.c),
// which notes each such call the audio thread makes.

#include "audio_path_guard.h"
#include "stress_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace stress;

namespace
{

// Storing the pointer through a volatile object makes the allocation observable, so the compiler
// cannot drop a new and delete pair whose result nobody uses.
void* volatile allocationSink;

struct ForbiddenCall
{
    const char* name;
    // Held by the static array and called through a reference, so wrapping the lambda happens
    // before any scope opens and cannot be what the guard counts.
    std::function<void()> call;
};

// The guard must see each kind of call it is there to catch, or a clean
// result for processBlock would mean nothing.
const ForbiddenCall forbiddenCalls[] = {
    { "operator new", [] { allocationSink = new int[64]; delete[] static_cast<int*> (allocationSink); } },
    { "malloc", [] { auto* volatile allocate = &std::malloc; allocationSink = allocate (32); std::free (allocationSink); } },
    { "std::mutex", [] { std::mutex m; const std::lock_guard<std::mutex> lock (m); } },
    { "juce::CriticalSection", [] { juce::CriticalSection c; const juce::ScopedLock lock (c); } },
    { "condition wait", [] { std::mutex m; std::condition_variable v; std::unique_lock<std::mutex> lock (m); v.wait_for (lock, std::chrono::microseconds (1)); } },
    { "juce::WaitableEvent", [] { juce::WaitableEvent e; e.wait (0); } },
    { "sleep", [] { std::this_thread::sleep_for (std::chrono::microseconds (1)); } },
    { "yield", [] { juce::Thread::yield(); } },
    { "write", [] { [[maybe_unused]] const auto r = ::write (-1, "x", 1); } },
    { "file open", [] { if (auto* f = std::fopen ("/nonexistent/nimbrel", "r")) std::fclose (f); } },
};

// Allocates the buffer it returns, so it has to be called while no guarded scope is open.
juce::AudioBuffer<float> makeBlock (int channels, int samples, unsigned seed)
{
    juce::AudioBuffer<float> block (channels, samples);
    fillNoise (block, seed);
    return block;
}

} // namespace

TEST (AudioPathGuard, NoticesEveryKindOfForbiddenCallInsideItsScopeOnly)
{
    for (const auto& forbidden : forbiddenCalls)
    {
        SCOPED_TRACE (forbidden.name);

        // Drops the calls the previous entry made inside its scope; without this the zero check
        // below would fail from the second entry on.
        audioPathGuardClear();
        forbidden.call();
        EXPECT_EQ (audioPathGuardViolations(), 0);

        {
            const AudioPathScope scope;
            forbidden.call();
        }

        // Only a lower bound, since one entry may make several watched calls: the malloc entry
        // also frees.
        EXPECT_GT (audioPathGuardViolations(), 0);
    }

    audioPathGuardClear();
}

//==============================================================================
struct AudioPathCase
{
    const char* name;
    double sampleRate;          // 0: never prepared
    int channels;
    int samples;
    bool bypassed;
    float inputOverride;        // 0: noise; otherwise every input sample

    // GoogleTest finds this by argument lookup and prints the name for a failing case instead of
    // the struct's raw bytes.
    friend void PrintTo (const AudioPathCase& c, std::ostream* os) { *os << c.name; }
};

class AudioPath : public testing::TestWithParam<AudioPathCase> {};

// Between blocks the host automates every parameter (outside the audio path,
// as JUCE's client does before calling processBlock) and once resets, so that
// glides start, restart and carry on across a reset inside the guarded calls.
TEST_P (AudioPath, ProcessBlockMakesNoForbiddenCall)
{
    const auto& c = GetParam();
    auto processor = makeProcessor();

    // Only the mono case changes the layout, and does so before activation. The case with 0
    // channels keeps the default layout and merely passes buffers without channels.
    if (c.channels == 1)
    {
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        ASSERT_TRUE (processor->setBusesLayout (mono));
    }

    if (! std::equal_to<>() (c.sampleRate, 0.0))
        activate (*processor, c.sampleRate, c.samples);

    juce::MidiBuffer midi;
    // Starts from zero even if an earlier test stopped at a failed assertion and left its count
    // behind.
    audioPathGuardClear();

    for (int b = 0; b < 12; ++b)
    {
        // Created before the scope opens and destroyed after it closes, so neither its allocation
        // nor its release is counted.
        auto block = makeBlock (c.channels, c.samples, (unsigned) b);

        // NaN compares unequal to 0, so the NaN case takes this branch too and overwrites the
        // noise.
        if (! std::equal_to<>() (c.inputOverride, 0.0f))
            for (int ch = 0; ch < c.channels; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), c.inputOverride, c.samples);

        // The step of 7 modulo 11 gives every parameter a new value in each block, always within 0
        // to 1: row 0 gets 0.0, 0.7, 0.3, and row 1 gets 0.3, 1.0, 0.6.
        for (int row = 0; row < 4; ++row)
            parameter (*processor, row).setValueNotifyingHost ((float) ((b * 7 + row * 3) % 11) / 10.0f);

        // Comes after block 6 has set its new values, so the next guarded call is the first to run
        // after both.
        if (b == 6)
            processor->reset();

        {
            const AudioPathScope scope;

            if (c.bypassed)
                processor->processBlockBypassed (block, midi);
            else
                processor->processBlock (block, midi);
        }

        // Checked once the scope has closed, so building the failure message is not counted. The
        // assertion ends the test at the first offending block, so no clear is needed between
        // blocks.
        ASSERT_EQ (audioPathGuardViolations(), 0) << "first forbidden call: " << audioPathGuardFirstViolation();
    }
}

// Three times the smallest subnormal float, about 4.2e-45, is still far below the normal range.
constexpr auto denormal = std::numeric_limits<float>::denorm_min() * 3.0f;
constexpr auto nanInput = std::numeric_limits<float>::quiet_NaN();

// The names become part of the test names, so each must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P (Blocks, AudioPath, testing::Values (
    AudioPathCase { "stereo_48k", 48000.0, 2, 512, false, 0.0f },
    AudioPathCase { "mono_44k1", 44100.0, 1, 441, false, 0.0f },
    AudioPathCase { "single_samples", 96000.0, 2, 1, false, 0.0f },
    AudioPathCase { "empty_blocks", 48000.0, 2, 0, false, 0.0f },
    AudioPathCase { "channelless_blocks", 48000.0, 0, 256, false, 0.0f },
    AudioPathCase { "huge_blocks", 48000.0, 2, 65536, false, 0.0f },
    AudioPathCase { "lowest_rate", 1.0, 2, 64, false, 0.0f },
    AudioPathCase { "highest_rate", 768000.0, 2, 2048, false, 0.0f },
    AudioPathCase { "never_prepared", 0.0, 2, 512, false, 0.0f },
    AudioPathCase { "bypassed_by_host", 48000.0, 2, 512, true, 0.0f },
    AudioPathCase { "denormal_input", 48000.0, 2, 512, false, denormal },
    AudioPathCase { "nan_input", 48000.0, 2, 512, false, nanInput }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

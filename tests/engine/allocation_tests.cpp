// The audio path against the heap: no allocation once prepared, and a failed
// allocation while preparing leaves a processor that passes audio through
// rather than one that reads freed memory.

#include "heap_hooks.h"
#include "plugin_fixture.h"

#include <gtest/gtest.h>

namespace
{

// Heap calls made inside processBlock alone; preparing and parameter moves happen outside.
int heapCallsWhileProcessing (const PluginUnderTest& plugin, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    const heap::AllocationCounter counter;
    plugin.processor->processBlock (buffer, midi);
    return counter.getCount();
}

bool passesThrough (const PluginUnderTest& plugin)
{
    const auto input = makeNoise (2, 1024);
    auto block = input;
    plugin.process (block);
    return bitIdentical (block, input);
}

} // namespace

TEST (HeapHooks, SeeAllocationsOnThisThreadOnly)
{
    // Both allocated inside JUCE's compiled code, where the compiler cannot elide them.
    {
        const heap::AllocationCounter counter;
        const juce::MemoryBlock throughMalloc (1000);
        EXPECT_EQ (counter.getCount(), 1);
    }
    {
        const heap::AllocationCounter counter;
        const auto throughNew = juce::String::repeatedString ("operator new", 10);
        EXPECT_EQ (counter.getCount(), 1);
    }

    const heap::AllocationCounter counter;
    std::thread ([] { std::vector<int> elsewhere (100); }).join();
    EXPECT_LE (counter.getCount(), 2);   // the thread's own start-up, not its vector
}

TEST (RealTime, ProcessBlockNeverTouchesTheHeap)
{
    for (const auto sampleRate : { 44100.0, 96000.0 })
        for (const auto numChannels : { 1, 2, 4 })
        {
            SCOPED_TRACE (juce::String (numChannels) + " channels at " + juce::String (sampleRate) + " Hz");
            const PluginUnderTest plugin;

            auto unprepared = makeNoise (numChannels, 256);
            EXPECT_EQ (heapCallsWhileProcessing (plugin, unprepared), 0);

            plugin.processor->prepareToPlay (sampleRate, 512);

            // Blocks larger than announced, empty ones, and glides started and restarted in between.
            int block = 0;
            for (const auto numSamples : { 512, 1, 0, 4096, 333, 512, 64, 8192 })
            {
                plugin.set (block % 4, (float) (block * 13 % 5) + 0.5f);
                auto buffer = makeNoise (numChannels, numSamples, ++block);
                EXPECT_EQ (heapCallsWhileProcessing (plugin, buffer), 0) << "block " << block;
            }
        }
}

TEST (AllocationFailure, LeavesTheProcessorPassingAudioThroughUntilAPreparationSucceeds)
{
    struct Case { double earlierRate, failingRate; bool stillProcesses; };
    const Case cases[] = {
        { 0.0,     48000.0, false },   // the very first preparation fails
        { 48000.0, 96000.0, false },   // a new length fails: the old line is gone too
        { 48000.0, 48000.0, true },    // the same length needs no memory: nothing can fail
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.earlierRate) + " then " + juce::String (c.failingRate));
        const PluginUnderTest plugin;

        if (c.earlierRate > 0.0)
        {
            plugin.processor->prepareToPlay (c.earlierRate, 512);
            ASSERT_FALSE (passesThrough (plugin));
        }

        {
            const heap::LargeAllocationFailure outOfMemory (16 * 1024);
            plugin.processor->prepareToPlay (c.failingRate, 512);
        }

        EXPECT_NE (passesThrough (plugin), c.stillProcesses);

        plugin.processor->reset();
        EXPECT_NE (passesThrough (plugin), c.stillProcesses);

        plugin.processor->prepareToPlay (c.failingRate, 512);
        EXPECT_FALSE (passesThrough (plugin));
    }
}

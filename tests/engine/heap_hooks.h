#pragma once

// Watches the heap of this test binary through the audio-path guard
// (tests/support/audio_path_guard.c), which the binary links: the C
// allocator is interposed there, and operator new and delete reach it
// through malloc and free, so every allocation made by the code under test,
// JUCE's included, passes through it.

#include "audio_path_guard.h"

#include <cstddef>
#include <cstdint>

namespace heap
{

// Counts the allocations and frees made on this thread while it lives.
class AllocationCounter
{
public:
    AllocationCounter() { audioPathGuardClear(); }

    int getCount() const { return audioPathGuardHeapCalls(); }

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

private:
    // Entered before the constructor's body clears the counts.
    AudioPathScope scope;
};

// While it lives, every request of at least the given size fails, as it would
// when memory runs out: malloc and calloc return null and operator new throws.
class LargeAllocationFailure
{
public:
    explicit LargeAllocationFailure (std::size_t smallestFailingBytes) { audioPathGuardFailAllocationsFrom (smallestFailingBytes); }
    ~LargeAllocationFailure() { audioPathGuardFailAllocationsFrom (SIZE_MAX); }

    LargeAllocationFailure (const LargeAllocationFailure&) = delete;
    LargeAllocationFailure& operator= (const LargeAllocationFailure&) = delete;
};

} // namespace heap

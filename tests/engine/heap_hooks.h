#pragma once

// Watches the heap of this test binary: the C allocator and operator new are
// replaced here, so every allocation made by the code under test, JUCE's
// included, passes through these hooks.

#include <cstddef>

namespace heap
{

// Counts the allocations and frees made on this thread while it lives.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    int getCount() const;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;
};

// While it lives, every request of at least the given size fails, as it would
// when memory runs out: malloc and calloc return null and operator new throws.
class LargeAllocationFailure
{
public:
    explicit LargeAllocationFailure (std::size_t smallestFailingBytes);
    ~LargeAllocationFailure();

    LargeAllocationFailure (const LargeAllocationFailure&) = delete;
    LargeAllocationFailure& operator= (const LargeAllocationFailure&) = delete;
};

} // namespace heap

/*
 * Replaces malloc and its relatives, and operator new and delete, for the whole test program, and
 * forwards them to glibc. On the way, calls are counted on a thread that has an AllocationCounter
 * alive, and requests at or above the size set by a LargeAllocationFailure are refused. The count
 * belongs to one thread, while the size limit applies to all of them.
 */
#include "heap_hooks.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

// glibc's own allocator under its internal names: forwarding to them keeps
// every pointer compatible with glibc's free, whoever allocated it.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);
}

namespace
{

// Thread-local, so JUCE's own background threads never show up in a count.
thread_local bool counting = false;
thread_local int count = 0;

// The maximum stands for no limit. Constant-initialised, so it already holds for heap calls made
// before main.
std::atomic<std::size_t> smallestFailingBytes { std::numeric_limits<std::size_t>::max() };

void noteHeapCall()
{
    if (counting)
        ++count;
}

bool mustFail (std::size_t bytes)
{
    // The limit itself fails too: with 16384 set, 16383 bytes still succeed. Relaxed order is
    // enough, as no other data depends on this number.
    return bytes >= smallestFailingBytes.load (std::memory_order_relaxed);
}

void* allocateForNew (std::size_t bytes, std::size_t alignment)
{
    noteHeapCall();

    if (mustFail (bytes))
        throw std::bad_alloc();

    // operator new must return a non-null pointer even for zero bytes.
    const auto size = bytes == 0 ? 1 : bytes;

    // Goes to glibc directly and not through the malloc below, which would count one new twice. An
    // alignment of 0 means the default.
    if (auto* p = alignment <= alignof (std::max_align_t) ? __libc_malloc (size) : __libc_memalign (alignment, size))
        return p;

    throw std::bad_alloc();
}

void freeForDelete (void* p)
{
    // Releasing a block counts as a heap call; deleting null does not.
    if (p != nullptr)
        noteHeapCall();

    __libc_free (p);
}

} // namespace

namespace heap
{

// Use one counter at a time on a thread: a second would zero the count, and its end would stop the
// counting for both.
AllocationCounter::AllocationCounter() { count = 0; counting = true; }
AllocationCounter::~AllocationCounter() { counting = false; }
int AllocationCounter::getCount() const { return count; }

LargeAllocationFailure::LargeAllocationFailure (std::size_t bytes) { smallestFailingBytes = bytes; }
// Lifts the limit altogether and does not bring back an earlier one, so these do not nest.
LargeAllocationFailure::~LargeAllocationFailure() { smallestFailingBytes = std::numeric_limits<std::size_t>::max(); }

} // namespace heap

extern "C"
{

void* malloc (std::size_t bytes) noexcept
{
    noteHeapCall();
    return mustFail (bytes) ? nullptr : __libc_malloc (bytes);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    noteHeapCall();
    // The parameter count hides the thread's counter here, which noteHeapCall still reaches. A
    // product that overflows may slip under the limit, but glibc's calloc detects that itself and
    // returns null.
    return size != 0 && mustFail (count * size) ? nullptr : __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t bytes) noexcept
{
    noteHeapCall();
    // Judged by the new total size, not by the growth. On refusal the old block stays valid and
    // still belongs to the caller.
    return mustFail (bytes) ? nullptr : __libc_realloc (p, bytes);
}

void free (void* p) noexcept
{
    if (p != nullptr)
        noteHeapCall();

    __libc_free (p);
}

} // extern "C"

void* operator new (std::size_t bytes) { return allocateForNew (bytes, 0); }
void* operator new[] (std::size_t bytes) { return allocateForNew (bytes, 0); }
void* operator new (std::size_t bytes, std::align_val_t a) { return allocateForNew (bytes, (std::size_t) a); }
void* operator new[] (std::size_t bytes, std::align_val_t a) { return allocateForNew (bytes, (std::size_t) a); }

void* operator new (std::size_t bytes, const std::nothrow_t&) noexcept
{
    try { return allocateForNew (bytes, 0); } catch (...) { return nullptr; }
}

void* operator new[] (std::size_t bytes, const std::nothrow_t&) noexcept
{
    try { return allocateForNew (bytes, 0); } catch (...) { return nullptr; }
}

// All forms of delete can share one path, since glibc's free needs neither size nor alignment,
// even for blocks from memalign.
void operator delete (void* p) noexcept { freeForDelete (p); }
void operator delete[] (void* p) noexcept { freeForDelete (p); }
void operator delete (void* p, std::size_t) noexcept { freeForDelete (p); }
void operator delete[] (void* p, std::size_t) noexcept { freeForDelete (p); }
void operator delete (void* p, std::align_val_t) noexcept { freeForDelete (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { freeForDelete (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { freeForDelete (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { freeForDelete (p); }

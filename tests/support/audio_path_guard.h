#pragma once

// Watches the calls that have no place in real-time audio code: memory
// allocation, locks, waits and blocking system calls. A test binary that
// links audio_path_guard.c has them interposed; while a thread has a guarded
// scope open, each such call it makes is counted (nothing is reported from
// inside the scope, where reporting would itself allocate).

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void audioPathGuardEnter (void);
void audioPathGuardLeave (void);

// Calls made inside guarded scopes since the last clear, and the name of the first.
int audioPathGuardViolations (void);
const char* audioPathGuardFirstViolation (void);
void audioPathGuardClear (void);

// Calls of one watched function (for example "pthread_mutex_lock") since the last clear.
int audioPathGuardCallsOf (const char* name);

// Heap calls alone (every allocation and every free of a block) made inside
// guarded scopes since the last clear; operator new and delete reach the
// heap through malloc and free, so they are among them.
int audioPathGuardHeapCalls (void);

// From now on every allocation of at least this many bytes fails, on every
// thread, as it would when memory runs out: malloc returns null and operator
// new throws. SIZE_MAX ends it. Not in sanitizer builds, whose runtime owns
// the allocator.
void audioPathGuardFailAllocationsFrom (size_t bytes);

#ifdef __cplusplus
}

struct AudioPathScope
{
    AudioPathScope() noexcept { audioPathGuardEnter(); }
    ~AudioPathScope() { audioPathGuardLeave(); }
    AudioPathScope (const AudioPathScope&) = delete;
    AudioPathScope& operator= (const AudioPathScope&) = delete;
};
#endif

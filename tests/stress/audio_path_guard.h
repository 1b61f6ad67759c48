#pragma once

// Watches the calls that have no place in real-time audio code: memory
// allocation, locks, waits and blocking system calls. A test binary that
// links audio_path_guard.c has them interposed; while a thread has a guarded
// scope open, each such call it makes is counted (nothing is reported from
// inside the scope, where reporting would itself allocate).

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

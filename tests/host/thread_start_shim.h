#pragma once

// Thread creation made to fail in this process, as a limit on memory
// (ulimit -v: no room for a thread's stack) or on processes (ulimit -u)
// makes it fail, and one thread's waits on a condition variable counted
// meanwhile. The test executable that links thread_start_shim.c must export
// its symbols (ENABLE_EXPORTS), so that the module's calls are bound to it.

#ifdef __cplusplus
extern "C" {
#endif

// From now on, pthread_create makes no thread, on any thread, and answers
// EAGAIN; the calling thread's waits are counted.
void threadStartShimFailThreads (void);

// pthread_create makes threads again (on the thread that called
// threadStartShimFailThreads), and the counts start from zero.
void threadStartShimRestore (void);

// Since the last threadStartShimFailThreads: the threads refused, and the
// watched thread's waits on a condition variable (pthread_cond_wait,
// _timedwait and _clockwait), which a wait for a thread ends in.
int threadStartShimRefusedThreads (void);
int threadStartShimConditionWaits (void);

#ifdef __cplusplus
}
#endif

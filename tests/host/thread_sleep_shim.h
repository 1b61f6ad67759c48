#pragma once

// Sleeps of exactly 2 ms in this process counted, on every thread: the
// interval of JUCE's Thread::waitForThreadToExit, which polls for a thread's
// end. The test executable that links thread_sleep_shim.c must export its
// symbols (ENABLE_EXPORTS), so that the module's calls are bound to it.

#ifdef __cplusplus
extern "C" {
#endif

// Starts counting from zero.
void threadSleepShimStartCounting (void);

// Since threadSleepShimStartCounting: the sleeps of 2 ms asked for
// (nanosleep, clock_nanosleep), each still slept.
int threadSleepShimPollingSleeps (void);

#ifdef __cplusplus
}
#endif

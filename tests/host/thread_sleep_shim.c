/* See thread_sleep_shim.h. The definitions live in the test executable, so the
   dynamic linker binds every call in the process to them first, the module's
   and the C++ library's (std::this_thread::sleep_for) included; each counts
   and forwards to the next definition. */

#define _GNU_SOURCE

#include "thread_sleep_shim.h"

#include <dlfcn.h>
#include <time.h>

/* dlsym hands each function back as an object pointer, which POSIX allows
   and ISO C does not: __extension__ marks the casts as meant. */

static int counting;
static int pollingSleeps;

void threadSleepShimStartCounting (void)
{
    __atomic_store_n (&pollingSleeps, 0, __ATOMIC_SEQ_CST);
    __atomic_store_n (&counting, 1, __ATOMIC_SEQ_CST);
}

int threadSleepShimPollingSleeps (void) { return __atomic_load_n (&pollingSleeps, __ATOMIC_SEQ_CST); }

static void count (const struct timespec* duration)
{
    if (duration != NULL && duration->tv_sec == 0 && duration->tv_nsec == 2000000
        && __atomic_load_n (&counting, __ATOMIC_SEQ_CST))
        __atomic_add_fetch (&pollingSleeps, 1, __ATOMIC_SEQ_CST);
}

int nanosleep (const struct timespec* duration, struct timespec* remaining)
{
    static int (*next) (const struct timespec*, struct timespec*);

    if (next == NULL)
        next = __extension__ (int (*) (const struct timespec*, struct timespec*)) dlsym (RTLD_NEXT, "nanosleep");

    count (duration);
    return next (duration, remaining);
}

int clock_nanosleep (clockid_t clock, int flags, const struct timespec* duration, struct timespec* remaining)
{
    static int (*next) (clockid_t, int, const struct timespec*, struct timespec*);

    if (next == NULL)
        next = __extension__ (int (*) (clockid_t, int, const struct timespec*, struct timespec*)) dlsym (RTLD_NEXT, "clock_nanosleep");

    if ((flags & TIMER_ABSTIME) == 0)
        count (duration);

    return next (clock, flags, duration, remaining);
}

/* See thread_start_shim.h. The definitions live in the test executable, so the
   dynamic linker binds every call in the process to them first, the module's
   included; each forwards to the next definition (the C library's, or a
   sanitizer's interceptor) unless threads are being refused. */

#define _GNU_SOURCE

#include "thread_start_shim.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <time.h>

static int failing;
static int refusedThreads;
static int conditionWaits;
static _Thread_local int isWatchedThread;

void threadStartShimFailThreads (void)
{
    __atomic_store_n (&refusedThreads, 0, __ATOMIC_SEQ_CST);
    __atomic_store_n (&conditionWaits, 0, __ATOMIC_SEQ_CST);
    isWatchedThread = 1;
    __atomic_store_n (&failing, 1, __ATOMIC_SEQ_CST);
}

void threadStartShimRestore (void)
{
    __atomic_store_n (&failing, 0, __ATOMIC_SEQ_CST);
    isWatchedThread = 0;
    __atomic_store_n (&refusedThreads, 0, __ATOMIC_SEQ_CST);
    __atomic_store_n (&conditionWaits, 0, __ATOMIC_SEQ_CST);
}

int threadStartShimRefusedThreads (void) { return __atomic_load_n (&refusedThreads, __ATOMIC_SEQ_CST); }
int threadStartShimConditionWaits (void) { return __atomic_load_n (&conditionWaits, __ATOMIC_SEQ_CST); }

static int isFailing (void) { return __atomic_load_n (&failing, __ATOMIC_SEQ_CST); }

/* The next definition of a function: the C library's, or a sanitizer's
   interceptor. dlsym hands it back as an object pointer, which POSIX allows
   and ISO C does not: __extension__ marks the cast as meant. */
#define NEXT(name) (__extension__ (__typeof__ (&name)) dlsym (RTLD_NEXT, #name))

int pthread_create (pthread_t* thread, const pthread_attr_t* attributes, void* (*function) (void*), void* argument)
{
    if (isFailing())
    {
        __atomic_add_fetch (&refusedThreads, 1, __ATOMIC_SEQ_CST);
        return EAGAIN;
    }

    return NEXT (pthread_create) (thread, attributes, function, argument);
}

static void countWait (void)
{
    if (isFailing() && isWatchedThread)
        __atomic_add_fetch (&conditionWaits, 1, __ATOMIC_SEQ_CST);
}

int pthread_cond_wait (pthread_cond_t* restrict condition, pthread_mutex_t* restrict mutex)
{
    countWait();
    return NEXT (pthread_cond_wait) (condition, mutex);
}

int pthread_cond_timedwait (pthread_cond_t* restrict condition, pthread_mutex_t* restrict mutex,
                            const struct timespec* restrict deadline)
{
    countWait();
    return NEXT (pthread_cond_timedwait) (condition, mutex, deadline);
}

int pthread_cond_clockwait (pthread_cond_t* restrict condition, pthread_mutex_t* restrict mutex,
                            clockid_t clock, const struct timespec* restrict deadline)
{
    countWait();
    return NEXT (pthread_cond_clockwait) (condition, mutex, clock, deadline);
}

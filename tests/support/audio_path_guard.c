/* Interposes the calls that real-time audio code must not make. The
   definitions here live in the test executable, so the dynamic linker binds
   every call in the process to them first; each one notes the call when the
   calling thread is inside a guarded scope and then forwards to the next
   definition (the C library's, or a sanitizer's interceptor).

   Debian's clang 14 has no real-time sanitizer; this is the stand-in. */

#undef _FORTIFY_SOURCE
#define _GNU_SOURCE

#include "audio_path_guard.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define GUARD_UNDER_SANITIZER 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
  #define GUARD_UNDER_SANITIZER 1
 #endif
#endif

/* Counts open scopes on this thread alone, so it needs no atomics, and calls made by other threads
   do not count. */
static _Thread_local int guardDepth;
static int violationCount;
static int heapCallCount;
static const char* firstViolation;
/* mustFail compares with >=, so at SIZE_MAX a request would have to ask for SIZE_MAX bytes itself
   to be refused. */
static size_t smallestFailingBytes = SIZE_MAX;

/* Scopes nest: after two enters and one leave the depth is 1 and calls are still noted. Each enter
   needs its leave on the same thread. */
void audioPathGuardEnter (void) { ++guardDepth; }
void audioPathGuardLeave (void) { --guardDepth; }

int audioPathGuardViolations (void) { return __atomic_load_n (&violationCount, __ATOMIC_SEQ_CST); }

const char* audioPathGuardFirstViolation (void)
{
    const char* name = __atomic_load_n (&firstViolation, __ATOMIC_SEQ_CST);
    return name != NULL ? name : "";
}

/* Calls per watched function, for tests that must tell the kinds apart. A
   slot is claimed once per name and never freed; every name is a literal. */
enum { maxNamedCounts = 64 };
/* Slots fill from the front, and a name stays in its slot for the life of the process. A name that
   finds all 64 taken by others still counts in violationCount but has no count of its own. */
static struct { const char* name; int count; } namedCounts[maxNamedCounts];

int audioPathGuardHeapCalls (void) { return __atomic_load_n (&heapCallCount, __ATOMIC_SEQ_CST); }

/* The limit holds whether or not a scope is open. With 4096, a request for 4095 bytes goes through
   and one for 4096 is refused. */
void audioPathGuardFailAllocationsFrom (size_t bytes) { __atomic_store_n (&smallestFailingBytes, bytes, __ATOMIC_SEQ_CST); }

void audioPathGuardClear (void)
{
    /* The name goes before the count. The other way round, a call noted between the two stores
       would find the count at 0, store its name and then have it wiped. */
    __atomic_store_n (&firstViolation, NULL, __ATOMIC_SEQ_CST);
    __atomic_store_n (&violationCount, 0, __ATOMIC_SEQ_CST);
    __atomic_store_n (&heapCallCount, 0, __ATOMIC_SEQ_CST);

    for (int i = 0; i < maxNamedCounts; ++i)
        __atomic_store_n (&namedCounts[i].count, 0, __ATOMIC_SEQ_CST);
}

/* Runs inside guarded scopes on several threads at once, so it takes no lock and allocates
   nothing: a watched call made from here would come back through note. */
static void countByName (const char* name)
{
    for (int i = 0; i < maxNamedCounts; ++i)
    {
        const char* slotName = __atomic_load_n (&namedCounts[i].name, __ATOMIC_ACQUIRE);

        if (slotName == NULL)
        {
            /* Claims the empty slot with a compare-and-swap. When another thread wins, expected
               comes back holding the winner's name: two threads both noting "read" end up on one
               slot, while a loser with a different name moves on to the next. */
            const char* expected = NULL;

            if (! __atomic_compare_exchange_n (&namedCounts[i].name, &expected, name, 0, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
                slotName = expected;
            else
                slotName = name;
        }

        if (strcmp (slotName, name) == 0)
        {
            __atomic_fetch_add (&namedCounts[i].count, 1, __ATOMIC_SEQ_CST);
            return;
        }
    }
}

/* Compares text, so a test may pass its own literal. A name that is not watched gives 0, just like
   one that was not called. */
int audioPathGuardCallsOf (const char* name)
{
    for (int i = 0; i < maxNamedCounts; ++i)
    {
        const char* slotName = __atomic_load_n (&namedCounts[i].name, __ATOMIC_ACQUIRE);

        if (slotName != NULL && strcmp (slotName, name) == 0)
            return __atomic_load_n (&namedCounts[i].count, __ATOMIC_SEQ_CST);
    }

    return 0;
}

static void note (const char* name)
{
    if (guardDepth <= 0)
        return;

    /* fetch_add returns the old value, so after a clear exactly one thread sees 0 and writes the
       name, however many calls arrive together. */
    if (__atomic_fetch_add (&violationCount, 1, __ATOMIC_SEQ_CST) == 0)
        __atomic_store_n (&firstViolation, name, __ATOMIC_SEQ_CST);

    countByName (name);
}

/* A heap call: noted as any watched call, and counted apart. */
static void noteHeap (const char* name)
{
    /* A guarded heap call raises both totals: one malloc adds 1 here and 1 to violationCount. */
    if (guardDepth > 0)
        __atomic_fetch_add (&heapCallCount, 1, __ATOMIC_SEQ_CST);

    note (name);
}

static void* nextDefinition (void** cache, const char* name)
{
    void* next = __atomic_load_n (cache, __ATOMIC_ACQUIRE);

    if (next == NULL)
    {
        next = dlsym (RTLD_NEXT, name);

        if (next == NULL)
            abort();

        __atomic_store_n (cache, next, __ATOMIC_RELEASE);
    }

    return next;
}

/* dlsym hands a function back as an object pointer, which POSIX allows and
   ISO C does not: __extension__ marks the cast as meant. */
#define NEXT(name) (__extension__ (__typeof__ (&name)) nextDefinition (&next_##name, #name))

/* A watched function whose arguments pass straight through. */
/* __extension__: the C library declares the socket calls with GNU C's
   transparent union of address types, which ISO C does not know. */
#define WATCH(result, name, parameters, arguments) \
    static void* next_##name; \
    __extension__ result name parameters \
    { \
        note (#name); \
        return NEXT (name) arguments; \
    }

/* Locks and waits. */
WATCH (int, pthread_mutex_lock, (pthread_mutex_t* m), (m))
WATCH (int, pthread_mutex_trylock, (pthread_mutex_t* m), (m))
WATCH (int, pthread_mutex_timedlock, (pthread_mutex_t* restrict m, const struct timespec* restrict t), (m, t))
WATCH (int, pthread_mutex_clocklock, (pthread_mutex_t* restrict m, clockid_t c, const struct timespec* restrict t), (m, c, t))
WATCH (int, pthread_rwlock_rdlock, (pthread_rwlock_t* l), (l))
WATCH (int, pthread_rwlock_wrlock, (pthread_rwlock_t* l), (l))
WATCH (int, pthread_rwlock_tryrdlock, (pthread_rwlock_t* l), (l))
WATCH (int, pthread_rwlock_trywrlock, (pthread_rwlock_t* l), (l))
WATCH (int, pthread_rwlock_timedrdlock, (pthread_rwlock_t* restrict l, const struct timespec* restrict t), (l, t))
WATCH (int, pthread_rwlock_timedwrlock, (pthread_rwlock_t* restrict l, const struct timespec* restrict t), (l, t))
WATCH (int, pthread_spin_lock, (pthread_spinlock_t* l), (l))
WATCH (int, pthread_spin_trylock, (pthread_spinlock_t* l), (l))
WATCH (int, pthread_cond_wait, (pthread_cond_t* restrict c, pthread_mutex_t* restrict m), (c, m))
WATCH (int, pthread_cond_timedwait, (pthread_cond_t* restrict c, pthread_mutex_t* restrict m, const struct timespec* restrict t), (c, m, t))
WATCH (int, pthread_cond_clockwait, (pthread_cond_t* restrict c, pthread_mutex_t* restrict m, clockid_t k, const struct timespec* restrict t), (c, m, k, t))
WATCH (int, pthread_barrier_wait, (pthread_barrier_t* b), (b))
WATCH (int, pthread_join, (pthread_t t, void** r), (t, r))
WATCH (int, sem_wait, (sem_t* s), (s))
WATCH (int, sem_timedwait, (sem_t* restrict s, const struct timespec* restrict t), (s, t))
WATCH (int, sem_clockwait, (sem_t* restrict s, clockid_t c, const struct timespec* restrict t), (s, c, t))

/* The first pass through a function-local static takes the C++ runtime's guard lock. */
int __cxa_guard_acquire (int64_t* guard);
WATCH (int, __cxa_guard_acquire, (int64_t* guard), (guard))

/* Sleeping and yielding. */
WATCH (int, nanosleep, (const struct timespec* d, struct timespec* r), (d, r))
WATCH (int, clock_nanosleep, (clockid_t c, int f, const struct timespec* d, struct timespec* r), (c, f, d, r))
WATCH (int, usleep, (useconds_t u), (u))
WATCH (unsigned int, sleep, (unsigned int s), (s))
WATCH (int, sched_yield, (void), ())

/* Files, pipes, sockets and waiting for them. */
WATCH (ssize_t, read, (int fd, void* b, size_t n), (fd, b, n))
WATCH (ssize_t, write, (int fd, const void* b, size_t n), (fd, b, n))
WATCH (ssize_t, pread, (int fd, void* b, size_t n, off_t o), (fd, b, n, o))
WATCH (ssize_t, pwrite, (int fd, const void* b, size_t n, off_t o), (fd, b, n, o))
WATCH (ssize_t, readv, (int fd, const struct iovec* v, int n), (fd, v, n))
WATCH (ssize_t, writev, (int fd, const struct iovec* v, int n), (fd, v, n))
WATCH (FILE*, fopen, (const char* restrict p, const char* restrict m), (p, m))
WATCH (int, close, (int fd), (fd))
WATCH (int, fsync, (int fd), (fd))
WATCH (int, fdatasync, (int fd), (fd))
WATCH (int, poll, (struct pollfd* f, nfds_t n, int t), (f, n, t))
WATCH (int, ppoll, (struct pollfd* f, nfds_t n, const struct timespec* t, const sigset_t* s), (f, n, t, s))
WATCH (int, select, (int n, fd_set* restrict r, fd_set* restrict w, fd_set* restrict e, struct timeval* restrict t), (n, r, w, e, t))
WATCH (int, pselect, (int n, fd_set* restrict r, fd_set* restrict w, fd_set* restrict e, const struct timespec* restrict t, const sigset_t* restrict s), (n, r, w, e, t, s))
WATCH (int, epoll_wait, (int fd, struct epoll_event* e, int n, int t), (fd, e, n, t))
WATCH (int, epoll_pwait, (int fd, struct epoll_event* e, int n, int t, const sigset_t* s), (fd, e, n, t, s))
WATCH (ssize_t, recv, (int fd, void* b, size_t n, int f), (fd, b, n, f))
WATCH (ssize_t, recvfrom, (int fd, void* restrict b, size_t n, int f, struct sockaddr* restrict a, socklen_t* restrict l), (fd, b, n, f, a, l))
WATCH (ssize_t, recvmsg, (int fd, struct msghdr* m, int f), (fd, m, f))
WATCH (ssize_t, send, (int fd, const void* b, size_t n, int f), (fd, b, n, f))
WATCH (ssize_t, sendto, (int fd, const void* b, size_t n, int f, const struct sockaddr* a, socklen_t l), (fd, b, n, f, a, l))
WATCH (ssize_t, sendmsg, (int fd, const struct msghdr* m, int f), (fd, m, f))
WATCH (int, accept, (int fd, struct sockaddr* restrict a, socklen_t* restrict l), (fd, a, l))
WATCH (int, connect, (int fd, const struct sockaddr* a, socklen_t l), (fd, a, l))
WATCH (pid_t, waitpid, (pid_t p, int* s, int o), (p, s, o))

/* Fresh pages from the kernel are an allocation too. */
WATCH (void*, mmap, (void* a, size_t n, int p, int f, int fd, off_t o), (a, n, p, f, fd, o))
WATCH (int, munmap, (void* a, size_t n), (a, n))

/* Variadic ones: the optional arguments are fetched and passed on. */
static void* next_open;
static void* next_open64;
static void* next_openat;
static void* next_syscall;

/* O_TMPFILE shares a bit with O_DIRECTORY, so the whole mask is compared. A plain test for a
   non-zero result would take open (path, O_DIRECTORY) for a call with a mode and fetch an argument
   nobody passed. */
static int needsMode (int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

/* va_start must stand in the variadic function itself, hence a macro. */
#define OPTIONAL_MODE(mode, flags) \
    mode_t mode = 0; \
    if (needsMode (flags)) \
    { \
        va_list args; \
        va_start (args, flags); \
        mode = va_arg (args, mode_t); \
        va_end (args); \
    }

int open (const char* path, int flags, ...)
{
    OPTIONAL_MODE (mode, flags)
    note ("open");
    return NEXT (open) (path, flags, mode);
}

int open64 (const char* path, int flags, ...)
{
    OPTIONAL_MODE (mode, flags)
    note ("open64");
    return NEXT (open64) (path, flags, mode);
}

int openat (int directory, const char* path, int flags, ...)
{
    OPTIONAL_MODE (mode, flags)
    note ("openat");
    return NEXT (openat) (directory, path, flags, mode);
}

/* Futex waits reach the kernel through here. */
long syscall (long number, ...)
{
    /* Linux system calls take at most six arguments, so six are fetched and passed on whatever the
       number; the kernel uses as many as that call needs. All are counted under the one name
       "syscall". */
    long a[6];
    va_list args;
    va_start (args, number);

    for (int i = 0; i < 6; ++i)
        a[i] = va_arg (args, long);

    va_end (args);
    note ("syscall");
    return NEXT (syscall) (number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

/* Allocation. A sanitizer owns malloc and reports every allocation to its
   hooks; without one, the C library's allocator is called by its own names,
   so that resolving a forwarded function can never recurse into malloc. */
#if GUARD_UNDER_SANITIZER

int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*, size_t),
                                              void (*freeHook) (const volatile void*));

/* The hook is not told which function was called, so calloc or realloc is noted as "malloc" in
   this build and audioPathGuardCallsOf ("calloc") stays 0. */
static void mallocHook (const volatile void* p, size_t n) { (void) p; (void) n; noteHeap ("malloc"); }
static void freeHook (const volatile void* p) { (void) p; noteHeap ("free"); }

/* A constructor runs before main, so the hooks are in place when the first test starts. They only
   observe: smallestFailingBytes has no effect in this build. */
__attribute__ ((constructor)) static void installAllocationHooks (void)
{
    __sanitizer_install_malloc_and_free_hooks (mallocHook, freeHook);
}

#else

void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

static int mustFail (size_t n) { return n >= __atomic_load_n (&smallestFailingBytes, __ATOMIC_RELAXED); }

void* malloc (size_t n) { noteHeap ("malloc"); return mustFail (n) ? NULL : __libc_malloc (n); }
/* A refusal leaves the old block as it was, still owned by the caller, as realloc promises. */
void* realloc (void* p, size_t n) { noteHeap ("realloc"); return mustFail (n) ? NULL : __libc_realloc (p, n); }
/* free (NULL) releases nothing and is not counted. */
void free (void* p) { if (p != NULL) noteHeap ("free"); __libc_free (p); }

void* calloc (size_t count, size_t n)
{
    size_t total;
    noteHeap ("calloc");
    /* The limit applies to the product: at a limit of 1000, calloc (10, 100) is refused and calloc
       (10, 99) goes through. An overflowing product is passed on to __libc_calloc, which refuses
       it itself, and a product of 0 is passed on whatever the limit. */
    return ! __builtin_mul_overflow (count, n, &total) && total != 0 && mustFail (total) ? NULL : __libc_calloc (count, n);
}

void* memalign (size_t alignment, size_t n)
{
    noteHeap ("memalign");
    return mustFail (n) ? NULL : __libc_memalign (alignment, n);
}

void* aligned_alloc (size_t alignment, size_t n)
{
    noteHeap ("aligned_alloc");
    return mustFail (n) ? NULL : __libc_memalign (alignment, n);
}

void* valloc (size_t n)
{
    noteHeap ("valloc");
    return mustFail (n) ? NULL : __libc_memalign ((size_t) sysconf (_SC_PAGESIZE), n);
}

void* pvalloc (size_t n)
{
    const size_t page = (size_t) sysconf (_SC_PAGESIZE);
    noteHeap ("pvalloc");
    /* Rounds up to whole pages: with 4096-byte pages, 5000 becomes (5000 + 4095) / 4096 = 2 pages,
       8192 bytes, and 4096 stays one page. The limit sees the 5000, not the 8192. */
    return mustFail (n) ? NULL : __libc_memalign (page, (n + page - 1) / page * page);
}

void* reallocarray (void* p, size_t count, size_t n)
{
    size_t total;
    noteHeap ("reallocarray");

    /* An overflowing product has to fail here, because __libc_realloc gets only total, which would
       hold the wrapped-around value. The old block stays valid. */
    if (__builtin_mul_overflow (count, n, &total) || mustFail (total))
        return NULL;

    return __libc_realloc (p, total);
}

/* Reports failure through its return value, and writes *result on success alone. */
int posix_memalign (void** result, size_t alignment, size_t n)
{
    noteHeap ("posix_memalign");

    /* Tests for a multiple of the pointer size, then for a second set bit. With 8-byte pointers,
       16 passes (16 & 15 is 0), while 24 is a multiple of 8 but 24 & 23 is 16, so it is refused. */
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
        return 22; /* EINVAL */

    void* p = mustFail (n) ? NULL : __libc_memalign (alignment, n);

    if (p == NULL)
        return 12; /* ENOMEM */

    *result = p;
    return 0;
}

#endif

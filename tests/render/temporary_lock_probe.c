// Preloaded (LD_PRELOAD) into a run, for the tests of the renderer's
// temporary files: each time a name of their pattern (".NAME.nimbrel-" and
// eight hexadecimal digits, what a run's sweep removes when it can lock it)
// comes to be, by openat, linkat, renameat or renameat2, the file is opened
// again and a lock tried on it, as a sweep would. The log named by
// NIMBREL_TEST_LOCK_PROBE_LOG gets "locked NAME" where a live render held
// it, "UNLOCKED NAME" where a sweep could have taken it. With
// NIMBREL_TEST_NO_TMPFILE set, openat refuses O_TMPFILE (EOPNOTSUPP), as
// file systems without it do.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

/* dlsym hands each function back as an object pointer, which POSIX allows
   and ISO C does not: __extension__ marks the casts as meant. */

static int isSweptName (const char* path)
{
    const char* slash = strrchr (path, '/');
    const char* name = slash != NULL ? slash + 1 : path;
    const size_t length = strlen (name);

    if (name[0] != '.' || length < 1 + 9 + 8 || strncmp (name + length - 17, ".nimbrel-", 9) != 0)
        return 0;

    for (size_t i = length - 8; i < length; ++i)
        if (strchr ("0123456789abcdef", name[i]) == NULL)
            return 0;

    return 1;
}

static void probe (int folder, const char* name)
{
    const char* log = getenv ("NIMBREL_TEST_LOCK_PROBE_LOG");
    int (*realOpenat) (int, const char*, int, ...) = __extension__ (int (*) (int, const char*, int, ...)) dlsym (RTLD_NEXT, "openat");

    if (log == NULL || ! isSweptName (name))
        return;

    const int fd = realOpenat (folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);

    if (fd < 0)
        return;

    const int sweepCouldLock = flock (fd, LOCK_EX | LOCK_NB) == 0;
    close (fd); // the lock, if taken, goes with it

    FILE* out = fopen (log, "a");

    if (out != NULL)
    {
        fprintf (out, "%s %s\n", sweepCouldLock ? "UNLOCKED" : "locked", name);
        fclose (out);
    }
}

int openat (int folder, const char* path, int flags, ...)
{
    int (*real) (int, const char*, int, ...) = __extension__ (int (*) (int, const char*, int, ...)) dlsym (RTLD_NEXT, "openat");
    mode_t mode = 0;

    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
    {
        va_list arguments;
        va_start (arguments, flags);
        mode = (mode_t) va_arg (arguments, int);
        va_end (arguments);
    }

    if ((flags & O_TMPFILE) == O_TMPFILE && getenv ("NIMBREL_TEST_NO_TMPFILE") != NULL)
    {
        errno = EOPNOTSUPP;
        return -1;
    }

    const int fd = real (folder, path, flags, mode);
    const int saved = errno;

    if (fd >= 0 && (flags & O_CREAT) != 0)
        probe (folder, path);

    errno = saved;
    return fd;
}

int linkat (int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    int (*real) (int, const char*, int, const char*, int) = __extension__ (int (*) (int, const char*, int, const char*, int)) dlsym (RTLD_NEXT, "linkat");
    const int result = real (fromFolder, from, toFolder, to, flags);
    const int saved = errno;

    if (result == 0)
        probe (toFolder, to);

    errno = saved;
    return result;
}

int renameat (int fromFolder, const char* from, int toFolder, const char* to)
{
    int (*real) (int, const char*, int, const char*) = __extension__ (int (*) (int, const char*, int, const char*)) dlsym (RTLD_NEXT, "renameat");
    const int result = real (fromFolder, from, toFolder, to);
    const int saved = errno;

    if (result == 0)
        probe (toFolder, to);

    errno = saved;
    return result;
}

int renameat2 (int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    int (*real) (int, const char*, int, const char*, unsigned int)
        = __extension__ (int (*) (int, const char*, int, const char*, unsigned int)) dlsym (RTLD_NEXT, "renameat2");
    const int result = real (fromFolder, from, toFolder, to, flags);
    const int saved = errno;

    if (result == 0)
        probe (toFolder, to);

    errno = saved;
    return result;
}

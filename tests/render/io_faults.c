// Injected I/O errors for the tests, preloaded (LD_PRELOAD) into a run:
// NIMBREL_TEST_FAIL=folder-fsync fails fsync on a folder with EIO, and
// NIMBREL_TEST_FAIL=close fails close on the renderer's temporary files
// (".NAME.nimbrel-XXXXXXXX", made unnamed and linked in) with EIO, after closing them as Linux does, and
// NIMBREL_TEST_FAIL=rename-noreplace refuses renameat2's RENAME_NOREPLACE
// with EINVAL, as file systems without it do (some network and FUSE ones).
// No other call is touched.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* dlsym hands each function back as an object pointer, which POSIX allows
   and ISO C does not: __extension__ marks the casts as meant. */

static int asked (const char* fault)
{
    const char* fail = getenv ("NIMBREL_TEST_FAIL");
    return fail != NULL && strcmp (fail, fault) == 0;
}

int fsync (int fd)
{
    int (*real) (int) = __extension__ (int (*) (int)) dlsym (RTLD_NEXT, "fsync");
    struct stat status;

    if (asked ("folder-fsync") && fstat (fd, &status) == 0 && S_ISDIR (status.st_mode))
    {
        errno = EIO;
        return -1;
    }

    return real (fd);
}

int close (int fd)
{
    int (*real) (int) = __extension__ (int (*) (int)) dlsym (RTLD_NEXT, "close");
    char link[64], target[4096] = { 0 };
    snprintf (link, sizeof (link), "/proc/self/fd/%d", fd);
    struct stat status;
    const int named = asked ("close") && readlink (link, target, sizeof (target) - 1) > 0;

    /* A temporary file made without a name (O_TMPFILE) and linked in later
       keeps showing as "/folder/#INODE (deleted)", though it has a link. */
    const int failIt = named
                       && ((strstr (target, "/.") != NULL && strstr (target, ".nimbrel-") != NULL)
                           || (strstr (target, "/#") != NULL && strstr (target, " (deleted)") != NULL
                               && fstat (fd, &status) == 0 && S_ISREG (status.st_mode) && status.st_nlink > 0));
    const int result = real (fd);

    if (failIt)
    {
        errno = EIO;
        return -1;
    }

    return result;
}

int renameat2 (int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    int (*real) (int, const char*, int, const char*, unsigned int)
        = __extension__ (int (*) (int, const char*, int, const char*, unsigned int)) dlsym (RTLD_NEXT, "renameat2");

    if (asked ("rename-noreplace") && (flags & RENAME_NOREPLACE) != 0)
    {
        errno = EINVAL;
        return -1;
    }

    return real (fromFolder, from, toFolder, to, flags);
}

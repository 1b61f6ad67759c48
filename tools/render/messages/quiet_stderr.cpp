/*
 * Swaps descriptor 2 for /dev/null and later restores it from a duplicate. If opening or
 * duplicating fails, saved stays -1 and stderr is left as it was.
 */
#include "messages/quiet_stderr.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace nimbrel::render
{

QuietStderr::QuietStderr (bool quiet)
{
    if (! quiet)
        return;

    std::fflush (stderr);
    const auto nowhere = ::open ("/dev/null", O_WRONLY | O_CLOEXEC);
    saved = nowhere >= 0 ? ::fcntl (STDERR_FILENO, F_DUPFD_CLOEXEC, 0) : -1;

    if (saved >= 0)
        ::dup2 (nowhere, STDERR_FILENO);

    if (nowhere >= 0)
        ::close (nowhere);
}

QuietStderr::~QuietStderr()
{
    if (saved < 0)
        return;

    // Text still buffered belongs to the quiet scope, so it must go out before the swap back.
    std::fflush (stderr);
    ::dup2 (saved, STDERR_FILENO);
    ::close (saved);
}

} // namespace nimbrel::render

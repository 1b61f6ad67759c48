#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace
{

// libmpg123, which libsndfile (1.2.0) decodes MP3 with, prints its warnings
// about damaged streams on stderr ("Warning: Xing stream size off..."), and
// libsndfile gives no way to quiet it; they would break the one-line message
// that reports the damage. So stderr points to /dev/null while libsndfile
// opens a file or decodes MP3, and back where it was afterwards. This can go
// when libsndfile sets MPG123_QUIET itself.
class QuietStderr
{
public:
    explicit QuietStderr (bool quiet = true)
    {
        if (! quiet)
            return;

        const auto nowhere = ::open ("/dev/null", O_WRONLY | O_CLOEXEC);
        saved = nowhere >= 0 ? ::fcntl (STDERR_FILENO, F_DUPFD_CLOEXEC, 0) : -1;

        if (saved >= 0)
            ::dup2 (nowhere, STDERR_FILENO);

        if (nowhere >= 0)
            ::close (nowhere);
    }

    ~QuietStderr()
    {
        if (saved < 0)
            return;

        ::dup2 (saved, STDERR_FILENO);
        ::close (saved);
    }

    QuietStderr (const QuietStderr&) = delete;
    QuietStderr& operator= (const QuietStderr&) = delete;

private:
    int saved = -1;
};

} // namespace

// nimbrel-render as the tests build it: the program itself, with holds at the
// points run/hold_points.h names, so that a test acts while a render is at a
// known point instead of guessing when it gets there. The shipped program
// has no holds.
//
// NIMBREL_RENDER_TEST_HOLDS names a folder. A FIFO in it named
// <output file name>.<point> (for example "out.wav.writing") holds the render
// of that output at that point: the render opens it for writing, which waits
// until the test opens it for reading, writes the point's name and a newline,
// and waits until the test closes its end. A regular file of that name
// instead makes the render spin there past a limit on CPU time (ulimit -t)
// of one second more than it has used, which the system then enforces with
// SIGXCPU as it would any user's limit: the limit falls at that point
// whatever the machine's speed. Without the variable, or without the file,
// the render goes on as the shipped one does.

#include "cli/program.h"
#include "run/hold_points.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace
{

void holdIfAsked (nimbrel::render::HoldPoint point, const nimbrel::render::FilePath& output)
{
    const auto* folder = std::getenv ("NIMBREL_RENDER_TEST_HOLDS");

    if (folder == nullptr)
        return;

    const auto fifo = std::string (folder) + "/" + output.fileName() + "." + nameOf (point);
    struct stat status {};

    if (::stat (fifo.c_str(), &status) != 0)
        return;

    if (S_ISREG (status.st_mode))
    {
        rusage used {};
        ::getrusage (RUSAGE_SELF, &used);
        const auto seconds = (rlim_t) (used.ru_utime.tv_sec + used.ru_stime.tv_sec) + 2;
        const rlimit limit { seconds, seconds + 60 };
        ::setrlimit (RLIMIT_CPU, &limit);

        for (volatile unsigned long spins = 0;; spins = spins + 1) {}
    }

    if (! S_ISFIFO (status.st_mode))
        return;

    const auto fd = ::open (fifo.c_str(), O_WRONLY | O_CLOEXEC);

    if (fd < 0)
        return;

    const auto line = std::string (nameOf (point)) + "\n";
    [[maybe_unused]] const auto written = ::write (fd, line.data(), line.size());

    // A pipe's writing end reports POLLERR once no one reads it.
    pollfd closed { fd, 0, 0 };

    while (::poll (&closed, 1, -1) < 0 && errno == EINTR) {}

    ::close (fd);
}

} // namespace

int main (int argc, char* argv[])
{
    nimbrel::render::setHoldHook (holdIfAsked);
    return nimbrel::render::runProgram (argc, argv);
}

// nimbrel-render as the tests build it: the program itself, with holds at the
// points run/hold_points.h names, so that a test acts while a render is at a
// known point instead of guessing when it gets there. The shipped program
// has no holds.
//
// NIMBREL_RENDER_TEST_HOLDS names a folder. A FIFO in it named
// <output file name>.<point> (for example "out.wav.writing") holds the render
// of that output at that point: the render opens it for writing, which waits
// until the test opens it for reading, writes the point's name and a newline,
// and waits until the test closes its end. Without the variable, or without
// the FIFO, the render goes on as the shipped one does.

#include "cli/program.h"
#include "run/hold_points.h"

#include <poll.h>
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

    if (::stat (fifo.c_str(), &status) != 0 || ! S_ISFIFO (status.st_mode))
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

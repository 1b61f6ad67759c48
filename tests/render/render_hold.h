#pragma once

// A render held at a known point by the test build of nimbrel-render
// (held_render.cpp): made before the render starts, reached() waits until
// the render is there, release() lets it go on.

#include "temporary_folder.h"

#include <poll.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// The processes a process started that are still running (a batch's renders).
inline std::vector<pid_t> childrenOf (pid_t parent)
{
    std::ifstream list ("/proc/" + std::to_string (parent) + "/task/" + std::to_string (parent) + "/children");
    std::vector<pid_t> children;

    for (pid_t child = 0; list >> child;)
        children.push_back (child);

    return children;
}

// Only a guard against a run that hangs: far beyond what any run here needs,
// on the slowest machine and under any load.
constexpr double hangGuardSeconds = 300.0;

// The folder the holds are made in, passed to the renders in their environment.
class HoldFolder
{
public:
    std::map<std::string, std::string> environment() const { return { { "NIMBREL_RENDER_TEST_HOLDS", path } }; }

    testsupport::TemporaryFolder holds { "nimbrel-render-holds" };
    std::string path = holds.path.string();
};

class RenderHold
{
public:
    // point: "writing" (the temporary file holds the first block) or
    // "in-place" (the output is whole and in place; the run is ending).
    RenderHold (const HoldFolder& folder, const std::string& outputName, const std::string& point)
        : fifo (folder.path + "/" + outputName + "." + point)
    {
        if (::mkfifo (fifo.c_str(), 0600) != 0)
            throw std::runtime_error ("cannot make the FIFO " + fifo);
    }

    ~RenderHold() { release(); }

    RenderHold (const RenderHold&) = delete;
    RenderHold& operator= (const RenderHold&) = delete;

    // True once the render is held there; false if it never got there
    // within the hang guard (the test then fails instead of waiting for ever).
    bool reached()
    {
        if (fd < 0)
            fd = ::open (fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

        pollfd ready { fd, POLLIN, 0 };
        int polled = 0;

        while ((polled = ::poll (&ready, 1, (int) (hangGuardSeconds * 1000))) < 0 && errno == EINTR) {}

        char line[32];
        return polled > 0 && ::read (fd, line, sizeof (line)) > 0;
    }

    // True once the render has let go of the hold without being released:
    // it has ended (or been killed) while held.
    bool endedWhileHeld()
    {
        pollfd hungUp { fd, 0, 0 };
        int polled = 0;

        while ((polled = ::poll (&hungUp, 1, (int) (hangGuardSeconds * 1000))) < 0 && errno == EINTR) {}

        return polled > 0 && (hungUp.revents & POLLHUP) != 0;
    }

    void release()
    {
        if (fd >= 0)
            ::close (fd);

        fd = -1;
    }

private:
    std::string fifo;
    int fd = -1;
};

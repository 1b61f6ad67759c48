#pragma once

// Runs the command-line programs as a user would: as their own processes,
// with plain pipes or on a pseudo-terminal.

#include "build_paths.h"
#include "child_process.h"

#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct RunResult
{
    int exitCode = -1;
    std::string out, err;
    bool timedOut = false;  // killed after the time allowed
};

// Starts a program without waiting for it, for tests that stop it mid-way;
// with a path, its stderr goes to that file; the environment is this
// process's with the given variables set.
inline pid_t startTool (std::vector<std::string> arguments, const std::string& errorsTo = {},
                        const std::map<std::string, std::string>& environment = {})
{
    testsupport::ChildOptions options;
    options.errorsPath = errorsTo;
    options.environment = environment;
    return testsupport::startChild (std::move (arguments), options);
}

// stdout and stderr captured apart, the environment this process's with the
// given variables set. With secondsAllowed, for a run that might hang: the
// program is then killed and the result says so (timedOut), so that the test
// fails instead of waiting for ever.
inline RunResult runTool (std::vector<std::string> arguments,
                          const std::map<std::string, std::string>& environment = {},
                          double secondsAllowed = 0.0)
{
    testsupport::ChildOptions options;
    options.environment = environment;
    options.captureErrors = true;
    options.timeLimitSeconds = secondsAllowed;
    const auto run = testsupport::runChild (std::move (arguments), options);
    return { run.exitCode, run.output, run.errors, run.timedOut };
}

// Everything the program writes to the terminal, stdout and stderr together.
inline RunResult runOnTerminal (std::vector<std::string> arguments)
{
    std::vector<char*> argv;

    for (auto& argument : arguments)
        argv.push_back (argument.data());

    argv.push_back (nullptr);
    int master = -1;
    const auto child = ::forkpty (&master, nullptr, nullptr, nullptr);

    if (child < 0)
        throw std::runtime_error ("forkpty failed");

    if (child == 0)
    {
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }

    RunResult result;
    char chunk[4096];

    for (;;)
    {
        const auto got = ::read (master, chunk, sizeof (chunk));

        if (got > 0)
            result.out.append (chunk, (size_t) got);
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break; // EIO once the child has closed the terminal
    }

    ::close (master);
    result.exitCode = testsupport::waitForChild (child).exitCode;
    return result;
}

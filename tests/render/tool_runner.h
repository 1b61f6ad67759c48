#pragma once

// Runs the command-line programs as a user would: as their own processes,
// with plain pipes or on a pseudo-terminal.

#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct RunResult
{
    int exitCode = -1;
    std::string out, err;
};

namespace tool_runner_detail
{
    inline std::vector<char*> argvOf (std::vector<std::string>& arguments)
    {
        std::vector<char*> argv;

        for (auto& argument : arguments)
            argv.push_back (argument.data());

        argv.push_back (nullptr);
        return argv;
    }

    inline int exitCodeOf (pid_t child)
    {
        int status = 0;

        while (::waitpid (child, &status, 0) < 0)
            if (errno != EINTR)
                throw std::runtime_error ("waitpid failed");

        return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }

    inline std::string slurp (const std::string& path)
    {
        std::ifstream file (path, std::ios::binary);
        return { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };
    }
}

// Starts a program without waiting for it, for tests that stop it mid-way;
// with a path, its stderr goes to that file.
inline pid_t startTool (std::vector<std::string> arguments, const std::string& errorsTo = {})
{
    auto argv = tool_runner_detail::argvOf (arguments);
    const auto child = ::fork();

    if (child == 0)
    {
        if (! errorsTo.empty())
        {
            const auto err = ::open (errorsTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2 (err, 2);
        }

        ::execv (argv[0], argv.data());
        ::_exit (127);
    }

    return child;
}

// stdout and stderr go to files, so neither can fill a pipe and stall the child.
// The environment is this process's, with the given variables set.
inline RunResult runTool (std::vector<std::string> arguments, const std::string& scratchFolder,
                          const std::vector<std::pair<std::string, std::string>>& environment = {})
{
    using namespace tool_runner_detail;
    const auto outPath = scratchFolder + "/.stdout", errPath = scratchFolder + "/.stderr";
    auto argv = argvOf (arguments);
    const auto child = ::fork();

    if (child == 0)
    {
        const auto in = ::open ("/dev/null", O_RDONLY);
        const auto out = ::open (outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const auto err = ::open (errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2 (in, 0);
        ::dup2 (out, 1);
        ::dup2 (err, 2);

        for (const auto& [name, value] : environment)
            ::setenv (name.c_str(), value.c_str(), 1);

        ::execv (argv[0], argv.data());
        ::_exit (127);
    }

    RunResult result;
    result.exitCode = exitCodeOf (child);
    result.out = slurp (outPath);
    result.err = slurp (errPath);
    ::unlink (outPath.c_str());
    ::unlink (errPath.c_str());
    return result;
}

// As runTool, for a run that might hang: after `seconds` the program is
// killed and the result says so (timedOut), so that the test fails instead of
// waiting for ever.
struct BoundedRunResult : RunResult
{
    bool timedOut = false;
};

inline BoundedRunResult runToolWithin (double seconds, std::vector<std::string> arguments, const std::string& scratchFolder)
{
    using namespace tool_runner_detail;
    const auto outPath = scratchFolder + "/.stdout", errPath = scratchFolder + "/.stderr";
    auto argv = argvOf (arguments);
    const auto child = ::fork();

    if (child == 0)
    {
        const auto in = ::open ("/dev/null", O_RDONLY);
        const auto out = ::open (outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const auto err = ::open (errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2 (in, 0);
        ::dup2 (out, 1);
        ::dup2 (err, 2);
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }

    BoundedRunResult result;
    int status = 0;

    for (int waited = 0;; waited += 10)
    {
        const auto ended = ::waitpid (child, &status, WNOHANG);

        if (ended == child)
            break;

        if (ended < 0 && errno != EINTR)
            throw std::runtime_error ("waitpid failed");

        if (waited >= (int) (seconds * 1000.0))
        {
            result.timedOut = true;
            ::kill (child, SIGKILL);
            ::waitpid (child, &status, 0);
            break;
        }

        ::usleep (10000);
    }

    result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    result.out = slurp (outPath);
    result.err = slurp (errPath);
    ::unlink (outPath.c_str());
    ::unlink (errPath.c_str());
    return result;
}

// Everything the program writes to the terminal, stdout and stderr together.
inline RunResult runOnTerminal (std::vector<std::string> arguments)
{
    using namespace tool_runner_detail;
    auto argv = argvOf (arguments);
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
    result.exitCode = exitCodeOf (child);
    return result;
}

#pragma once

// Starting another program from a test, the one way the tests do it: the
// program's path (or a name looked up on PATH) and its arguments, no shell,
// standard input from /dev/null, extra environment variables on top of the
// test's own, and its output either appended to a log file or captured.

#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport
{

struct ChildOptions
{
    // Added to the test's environment, replacing a variable of the same name.
    std::map<std::string, std::string> environment;
    // Where stdout and stderr are appended; when empty, stdout is captured
    // into ChildResult::output and stderr is the test's own.
    std::string logPath;
};

struct ChildResult
{
    int exitCode = -1;              // 128 + the signal's number when a signal ended it
    bool killedBySignal = false;
    std::string output;             // stdout, when no log was named
};

inline ChildResult runChild (std::vector<std::string> arguments, const ChildOptions& options = {})
{
    if (arguments.empty())
        throw std::invalid_argument ("runChild: no program named");

    std::vector<std::string> environment;

    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text = *entry;

        if (options.environment.count (text.substr (0, text.find ('='))) == 0)
            environment.push_back (text);
    }

    for (const auto& [name, value] : options.environment)
        environment.push_back (name + "=" + value);

    std::vector<char*> argv, envp;

    for (auto& argument : arguments)
        argv.push_back (argument.data());

    for (auto& entry : environment)
        envp.push_back (entry.data());

    argv.push_back (nullptr);
    envp.push_back (nullptr);

    const auto capture = options.logPath.empty();
    int outputPipe[2] = { -1, -1 };

    if (capture && ::pipe (outputPipe) != 0)
        throw std::runtime_error ("pipe failed");

    const auto child = ::fork();

    if (child < 0)
        throw std::runtime_error ("fork failed");

    if (child == 0)
    {
        const auto in = ::open ("/dev/null", O_RDONLY);
        ::dup2 (in, 0);

        if (capture)
        {
            ::dup2 (outputPipe[1], 1);
            ::close (outputPipe[0]);
            ::close (outputPipe[1]);
        }
        else
        {
            const auto log = ::open (options.logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            ::dup2 (log, 1);
            ::dup2 (log, 2);
        }

        ::execvpe (argv[0], argv.data(), envp.data());
        ::_exit (127);
    }

    ChildResult result;

    if (capture)
    {
        ::close (outputPipe[1]);
        char buffer[4096];

        for (;;)
        {
            const auto n = ::read (outputPipe[0], buffer, sizeof buffer);

            if (n > 0)
                result.output.append (buffer, static_cast<size_t> (n));
            else if (n == 0 || errno != EINTR)
                break;
        }

        ::close (outputPipe[0]);
    }

    int status = 0;

    while (::waitpid (child, &status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error ("waitpid failed");

    result.killedBySignal = WIFSIGNALED (status);
    result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    return result;
}

} // namespace testsupport

#pragma once

// Starting another program from a test or a benchmark, the one way they do
// it: the program's path (or a name looked up on PATH) and its arguments, no
// shell, standard input from /dev/null, extra environment variables on top of
// the test's own, a working folder if one is given, and its output either
// appended to a log file or captured.
// runChild waits for the program (for at most a given time, if asked);
// startChild leaves it running, for tests that signal it mid-way.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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
    // Without a log: stderr captured apart, into ChildResult::errors.
    bool captureErrors = false;
    // For startChild: stderr alone written to this file, replacing it.
    std::string errorsPath;
    // The folder the program starts in, as an open descriptor (O_PATH will
    // do), so that a folder too deep for one path, or one already deleted,
    // can be given; -1 leaves the test's own. A program that cannot enter it
    // ends with 126 before it is run.
    int workingFolder = -1;
    // When above zero, runChild kills the program after this long and says
    // so (timedOut), so that a hung program fails the test instead of
    // stalling it.
    double timeLimitSeconds = 0.0;
};

struct ChildResult
{
    int exitCode = -1;              // 128 + the signal's number when a signal ended it
    bool killedBySignal = false;
    bool timedOut = false;
    std::string output;             // stdout, when no log was named
    std::string errors;             // stderr, with captureErrors
};

namespace child_process_detail
{
    inline int openOrFail (const std::string& path, int flags)
    {
        const auto fd = ::open (path.c_str(), flags, 0644);

        if (fd < 0)
            throw std::runtime_error ("cannot open " + path);

        return fd;
    }

    // Forks and executes; the child's stdout and stderr become the given
    // descriptors (or stay the test's own when -1). The parent keeps its copies.
    inline pid_t spawn (std::vector<std::string> arguments, const ChildOptions& options,
                        int stdoutTo, int stderrTo, const std::vector<int>& closeInChild)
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

        const auto child = ::fork();

        if (child < 0)
            throw std::runtime_error ("fork failed");

        if (child == 0)
        {
            const auto in = ::open ("/dev/null", O_RDONLY);
            ::dup2 (in, 0);

            if (stdoutTo >= 0)
                ::dup2 (stdoutTo, 1);

            if (stderrTo >= 0)
                ::dup2 (stderrTo, 2);

            for (const auto fd : closeInChild)
                ::close (fd);

            if (options.workingFolder >= 0 && ::fchdir (options.workingFolder) != 0)
                ::_exit (126);

            ::execvpe (argv[0], argv.data(), envp.data());
            ::_exit (127);
        }

        return child;
    }

    inline ChildResult resultOf (int status)
    {
        ChildResult result;
        result.killedBySignal = WIFSIGNALED (status);
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        return result;
    }
}

// Waits for a child started by startChild (or any other) and reports how it ended.
inline ChildResult waitForChild (pid_t child)
{
    int status = 0;

    while (::waitpid (child, &status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error ("waitpid failed");

    return child_process_detail::resultOf (status);
}

// Starts a program without waiting for it. Its output goes to the log, or
// its stderr alone to errorsPath, or stays the test's own.
inline pid_t startChild (std::vector<std::string> arguments, const ChildOptions& options = {})
{
    using namespace child_process_detail;
    int out = -1, err = -1;

    if (! options.logPath.empty())
        out = err = openOrFail (options.logPath, O_WRONLY | O_CREAT | O_APPEND);
    else if (! options.errorsPath.empty())
        err = openOrFail (options.errorsPath, O_WRONLY | O_CREAT | O_TRUNC);

    std::vector<int> opened;

    if (out >= 0) opened.push_back (out);
    if (err >= 0 && err != out) opened.push_back (err);

    const auto child = spawn (std::move (arguments), options, out, err, opened);

    for (const auto fd : opened)
        ::close (fd);

    return child;
}

inline ChildResult runChild (std::vector<std::string> arguments, const ChildOptions& options = {})
{
    using namespace child_process_detail;
    using clock = std::chrono::steady_clock;

    const auto capture = options.logPath.empty();
    const auto captureErrors = capture && options.captureErrors;
    int outputPipe[2] = { -1, -1 }, errorsPipe[2] = { -1, -1 };
    int log = -1;

    if (capture && ::pipe (outputPipe) != 0)
        throw std::runtime_error ("pipe failed");

    if (captureErrors && ::pipe (errorsPipe) != 0)
        throw std::runtime_error ("pipe failed");

    if (! capture)
        log = openOrFail (options.logPath, O_WRONLY | O_CREAT | O_APPEND);

    std::vector<int> inChild;

    for (const auto fd : { outputPipe[0], outputPipe[1], errorsPipe[0], errorsPipe[1], log })
        if (fd >= 0)
            inChild.push_back (fd);

    const auto child = spawn (std::move (arguments), options,
                              capture ? outputPipe[1] : log,
                              captureErrors ? errorsPipe[1] : (capture ? -1 : log),
                              inChild);

    for (const auto fd : { outputPipe[1], errorsPipe[1], log })
        if (fd >= 0)
            ::close (fd);

    const auto limited = options.timeLimitSeconds > 0.0;
    const auto deadline = clock::now() + std::chrono::milliseconds ((long long) (options.timeLimitSeconds * 1000.0));
    const auto millisecondsLeft = [&]
    {
        return limited ? (int) std::max<long long> (0, std::chrono::duration_cast<std::chrono::milliseconds> (deadline - clock::now()).count())
                       : -1;
    };

    bool timedOut = false;
    std::string output, errors;
    struct Stream { int fd; std::string* text; };
    std::vector<Stream> open;

    if (capture) open.push_back ({ outputPipe[0], &output });
    if (captureErrors) open.push_back ({ errorsPipe[0], &errors });

    // Both pipes are read as data comes, so that neither can fill and stall the child.
    while (! open.empty() && ! timedOut)
    {
        std::vector<pollfd> watched;

        for (const auto& stream : open)
            watched.push_back ({ stream.fd, POLLIN, 0 });

        const auto ready = ::poll (watched.data(), watched.size(), millisecondsLeft());

        if (ready < 0 && errno != EINTR)
            throw std::runtime_error ("poll failed");

        if (ready == 0)
        {
            timedOut = true;
            break;
        }

        for (size_t i = watched.size(); i-- > 0;)
        {
            if (watched[i].revents == 0)
                continue;

            char buffer[4096];
            const auto n = ::read (open[i].fd, buffer, sizeof buffer);

            if (n > 0)
                open[i].text->append (buffer, static_cast<size_t> (n));
            else if (n == 0 || errno != EINTR)
            {
                ::close (open[i].fd);
                open.erase (open.begin() + (long) i);
            }
        }
    }

    for (const auto& stream : open)
        ::close (stream.fd);

    if (timedOut)
        ::kill (child, SIGKILL);

    int status = 0;

    for (;;)
    {
        const auto ended = ::waitpid (child, &status, timedOut || ! limited ? 0 : WNOHANG);

        if (ended == child)
            break;

        if (ended < 0 && errno != EINTR)
            throw std::runtime_error ("waitpid failed");

        if (timedOut)
            continue;

        if (millisecondsLeft() == 0)
        {
            timedOut = true;
            ::kill (child, SIGKILL);
            continue;
        }

        ::usleep (10000);
    }

    auto result = resultOf (status);
    result.timedOut = timedOut;
    result.output = std::move (output);
    result.errors = std::move (errors);
    return result;
}

} // namespace testsupport

/*
 * Makes sure that a plug-in that crashes or exits ends the run with one line and status 1.
 * guardAgainstForeignExits registers an exit hook, which stands aside once programEndsItself has
 * set its flag; a PluginCodeWatch adds signal handlers and its own wording while it lives.
 * Handlers and hook work on state shared by the whole file, so one watch must end before the next
 * begins: a second would overwrite the first one's texts and its record of installed handlers.
 */
#include "hosting/plugin_code_guard.h"

#include "messages/quoting.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace nimbrel::render
{

namespace
{
    struct FatalSignal
    {
        int number;
        const char* name;
    };

    constexpr FatalSignal fatalSignals[] {
        { SIGSEGV, "SIGSEGV" }, { SIGBUS, "SIGBUS" }, { SIGILL, "SIGILL" }, { SIGFPE, "SIGFPE" }, { SIGABRT, "SIGABRT" },
    };

    std::atomic<bool> endingItself { false };

    // The run's stderr as it was at the start: while the plug-in's code
    // runs, stderr itself is pointed to /dev/null (plugin_output.h).
    int messages = STDERR_FILENO;

    // What a crash or an exit says, composed before the plug-in's code runs:
    // a signal handler may do no more than write it.
    char crashStart[1024] {};
    char exitStart[1024] {};
    char step[128] {};
    std::atomic<bool> watching { false };
    struct sigaction previousActions[std::size (fatalSignals)] {};
    bool installed[std::size (fatalSignals)] {};

    // write may take only part of the text, so the rest is sent again; on an error there is
    // nowhere left to report to.
    void writeAll (const char* text)
    {
        for (auto length = std::strlen (text); length > 0;)
        {
            const auto put = ::write (messages, text, length);

            if (put <= 0)
                return;

            text += put;
            length -= (size_t) put;
        }
    }

    extern "C" void reportCrash (int signalNumber);
    extern "C" void reportForeignExit (int status, void*);

    extern "C" void reportCrash (int signalNumber)
    {
        writeAll (crashStart);

        for (const auto& fatal : fatalSignals)
            if (fatal.number == signalNumber)
                writeAll (fatal.name);

        // _exit runs no exit hooks, so reportForeignExit does not add a second line.
        writeAll ("); nothing was written\n");
        ::_exit (1);
    }

    extern "C" void reportForeignExit (int status, void*)
    {
        if (endingItself)
            return;

        char line[1400];

        if (watching)
            std::snprintf (line, sizeof (line), "%s (exit status %d); nothing was written\n", exitStart, status);
        else
            std::snprintf (line, sizeof (line), "nimbrel-render: the program was ended (exit status %d) by the plug-in "
                                                "or a library it uses before the run was done; nothing was written\n", status);

        // _exit does not flush stdio, so buffered output would be lost without this.
        std::fflush (stdout);
        writeAll (line);
        ::_exit (1);
    }

    void copyInto (char* into, size_t size, const std::string& text)
    {
        std::snprintf (into, size, "%s", text.c_str());
    }
}

// The hook is registered with on_exit, not atexit, because it needs the exit status for its
// message.
void guardAgainstForeignExits()
{
    if (const auto copy = ::fcntl (STDERR_FILENO, F_DUPFD_CLOEXEC, 3); copy >= 0)
        messages = copy;

    ::on_exit (reportForeignExit, nullptr);
}

void programEndsItself()
{
    endingItself = true;
}

PluginCodeWatch::PluginCodeWatch (const std::string& failure, const char* stepName)
{
    const auto start = "nimbrel-render: " + oneLine (failure) + ": it ";
    copyInto (step, sizeof (step), stepName);
    copyInto (crashStart, sizeof (crashStart), start + "crashed while " + step + " (");
    copyInto (exitStart, sizeof (exitStart), start + "ended the program while " + step);
    watching = true;

    struct sigaction action {};
    action.sa_handler = reportCrash;
    sigemptyset (&action.sa_mask);
    // The handler is dropped as it is entered, so the same signal raised again takes its default
    // action instead of looping.
    action.sa_flags = static_cast<int> (SA_RESETHAND);

    for (size_t i = 0; i < std::size (fatalSignals); ++i)
    {
        installed[i] = false;

        // sa_handler is meaningful only without SA_SIGINFO, so that flag is tested first.
        if (::sigaction (fatalSignals[i].number, nullptr, &previousActions[i]) == 0
            && (previousActions[i].sa_flags & SA_SIGINFO) == 0 && previousActions[i].sa_handler == SIG_DFL)
            installed[i] = ::sigaction (fatalSignals[i].number, &action, nullptr) == 0;
    }
}

PluginCodeWatch::~PluginCodeWatch()
{
    for (size_t i = 0; i < std::size (fatalSignals); ++i)
        if (installed[i])
            ::sigaction (fatalSignals[i].number, &previousActions[i], nullptr);

    watching = false;
}

} // namespace nimbrel::render

/*
 * Ends a run on a stop signal without leaving an unfinished file. The first watch() blocks the
 * signals and then starts one thread that waits for them. That thread reads the temporary file's
 * name and the finished flag under the mutex that startOutput and finishWith hold.
 */
#include "run/stop_signals.h"

#include <pthread.h>
#include <string.h>
#include <unistd.h>

#include <thread>

namespace nimbrel::render
{

sigset_t stopSignalSet()
{
    sigset_t set;
    sigemptyset (&set);

    for (const auto signalNumber : stopSignals)
        sigaddset (&set, signalNumber);

    return set;
}

void holdBackStopSignalsInEveryThread()
{
    const auto set = stopSignalSet();
    ::pthread_sigmask (SIG_BLOCK, &set, nullptr);
}

std::string signalName (int signalNumber)
{
    if (const auto* abbreviation = ::sigabbrev_np (signalNumber))
        return std::string ("SIG") + abbreviation;

    return "signal " + std::to_string (signalNumber);
}

RenderStops& RenderStops::watch()
{
    // Never deleted, since the detached thread goes on using its members until the process ends.
    static auto& stops = *new RenderStops();
    return stops;
}

RenderStops::RenderStops()
{
    // sigwait needs its signals blocked, and the thread started below inherits this mask.
    holdBackStopSignalsInEveryThread();

    // A held-back signal is kept pending even while ignored, so the
    // ignored ones are left out of the wait rather than taken.
    sigemptyset (&taken);

    for (const auto signalNumber : stopSignals)
    {
        struct sigaction inherited {};
        ::sigaction (signalNumber, nullptr, &inherited);

        if (inherited.sa_handler != SIG_IGN)
            sigaddset (&taken, signalNumber);
    }

    std::thread ([this] { takeStops(); }).detach();
}

void RenderStops::takeStops()
{
    for (;;)
    {
        int signalNumber = 0;

        if (::sigwait (&taken, &signalNumber) != 0)
            continue;

        // When the stop goes ahead this is held until _exit, so no output can be created or put in
        // place meanwhile.
        const std::lock_guard<std::mutex> lock (mutex);

        if (finished)
            continue;

        if (! temporary.empty())
            ::unlinkat (temporaryFolder, temporary.c_str(), 0);

        // Under a progress bar, the line takes its place.
        const auto line = std::string (::isatty (STDERR_FILENO) ? "\r\033[K" : "") + "nimbrel-render: stopped by "
                        + signalName (signalNumber) + ": " + notWritten + "\n";
        // Written straight to the descriptor, with _exit after it, so that no destructor runs
        // while other threads are at work; SIGINT, 2, exits with 130.
        [[maybe_unused]] const auto written = ::write (STDERR_FILENO, line.data(), line.size());

        ::_exit (128 + signalNumber);
    }
}

} // namespace nimbrel::render

#pragma once

#include <array>
#include <csignal>
#include <mutex>
#include <string>

namespace nimbrel::render
{

// The signals that would end a run, all taken so that none leaves an
// unfinished file: Ctrl-C, a kill, a closed terminal, Ctrl-\, a user's
// signals, timers, CPU limits (ulimit -t), a closed pipe, power. A file size
// limit (ulimit -f) raises SIGXFSZ at the write that passes it, in the
// writing thread, which holds it back: the write fails with EFBIG instead, and
// the render fails on that. SIGPIPE from a write to a closed pipe is held the
// same way (the write fails with EPIPE); sent by kill, it stops the run.
inline constexpr std::array<int, 14> stopSignals { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                                   SIGXCPU, SIGXFSZ, SIGPIPE, SIGVTALRM, SIGPROF, SIGIO, SIGPWR };

sigset_t stopSignalSet();

// A signal sent to the process goes to any one of its threads that does not
// hold it back, and the plug-in we host starts threads of its own. So the
// stop signals are held back first thing, before any other thread exists:
// every thread inherits the mask, and a stop is then taken only where the
// program chooses to take it.
void holdBackStopSignalsInEveryThread();

// "SIGINT", "SIGXCPU", "SIGKILL": any signal by its name.
std::string signalName (int signalNumber);

// What a stop does to a single render, decided in one thread that waits for
// the stop signals (held back everywhere else). Before the output is in
// place, its unfinished temporary file is removed, one line says the output
// was not written, and the run ends with 128 + the signal. Once it is in
// place the render has succeeded, and the stop is let go so that the exit
// says so (a batch counts the file as rendered). The file's creation and its
// last step run under the lock the stop takes, so a stop falls wholly before
// or after each. A signal the run was started with ignored, as nohup ignores
// the hangup, is never taken and stays ignored.
class RenderStops
{
public:
    // The one instance, started by the first call: make that call before any
    // other thread starts. It lives as long as the process, as does the
    // thread that waits for the signals.
    static RenderStops& watch();

    // Makes the output's temporary file, as a pointer to an object whose
    // temporaryFile() is a TemporaryOutput, and has a stop remove it from then on: a stop falls
    // wholly before the file exists or after its name is known here.
    template <typename Make>
    auto startOutput (const std::string& outputName, Make&& make)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        notWritten = outputName + " was not written";
        auto output = make();
        temporaryFolder = output->temporaryFile().folder();
        temporary = output->temporaryFile().name();
        return output;
    }

    // Runs the step that puts the output in place; once it has returned, a
    // stop is let go. A step that throws leaves stops as they were.
    template <typename Step>
    void finishWith (Step&& step)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        step();
        finished = true;
    }

private:
    RenderStops();

    [[noreturn]] void takeStops();

    sigset_t taken;
    std::mutex mutex;
    int temporaryFolder = -1;
    std::string temporary; // its name in temporaryFolder
    std::string notWritten = "nothing was written";
    bool finished = false;
};

} // namespace nimbrel::render

#include "batch/batch.h"

#include "audio/audio_input.h"
#include "audio/output_format.h"
#include "files/file_identity.h"
#include "files/regular_file.h"
#include "files/temporary_output.h"
#include "hosting/plugin_setup.h"
#include "messages/quoting.h"
#include "messages/render_error.h"
#include "run/batch_child.h"
#include "run/progress.h"
#include "run/stop_signals.h"

#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace nimbrel::render
{

namespace
{

// Each render runs this very program, whatever its path (which may be
// deeper than a path can be given, or have been replaced by an upgrade
// since the batch started).
constexpr const char* ownProgram = "/proc/self/exe";

void checkOutputFolder (const FilePath& folder)
{
    const auto what = "--output-dir " + pathOf (folder);
    struct stat status {};

    if (::stat (folder.c_str(), &status) != 0)
        throw RenderError (what + ": no such folder");

    if (! S_ISDIR (status.st_mode))
        throw RenderError (what + ": is " + (S_ISREG (status.st_mode) ? "a file" : describeFileKind (status.st_mode)) + ", not a folder");

    // Asked of the file system itself: access rights say nothing for root or
    // on a read-only mount. The probe is a temporary file of the renders'
    // own kind, so that a batch killed here leaves one the next run removes.
    try
    {
        const TemporaryOutput probe (folder.child ("probe"), what);
    }
    catch (const RenderError&)
    {
        throw RenderError (what + ": cannot be written");
    }
}

// The inputs and outputs of a batch, by identity: an output must be neither
// an input (reached through a symlinked folder, a hard link or another name)
// nor another file's output.
class BatchFileIdentities
{
public:
    explicit BatchFileIdentities (const RenderOptions& options)
    {
        for (const auto& input : options.inputs)
            if (const auto identity = FileIdentity::of (input))
                inputs.push_back ({ *identity, input });

        for (const auto& file : { options.presetToLoad, options.stateToLoad })
            if (! file.isEmpty())
                if (const auto identity = FileIdentity::of (file))
                    inputs.push_back ({ *identity, file });
    }

    void claim (const FilePath& input, const FilePath& output)
    {
        const auto identity = FileIdentity::of (output);

        if (! identity)
            return;

        for (const auto& [known, file] : inputs)
            if (known == *identity)
                throw RenderError (pathOf (output) + " is the same file as the input " + pathOf (file)
                                   + ": an input is never written over; nothing was rendered");

        for (const auto& [known, earlierInput] : outputs)
            if (known == *identity)
                throw RenderError (pathOf (earlierInput) + " and " + pathOf (input) + " would both be written to "
                                   + pathOf (output) + "; nothing was rendered");

        outputs.push_back ({ *identity, input });
    }

private:
    std::vector<std::pair<FileIdentity, FilePath>> inputs, outputs;
};

} // namespace

std::vector<BatchFile> planBatch (const RenderOptions& options)
{
    checkOutputFolder (options.outputDir);

    if (options.batchFormat)
        checkDepthFits (std::string ("--format ") + nameOf (*options.batchFormat).name,
                        { *options.batchFormat, options.depth }, options.depthGiven);

    std::vector<BatchFile> files;
    BatchFileIdentities identities (options);

    for (const auto& input : options.inputs)
    {
        BatchFile file;
        file.input = input;
        const auto extension = options.batchFormat ? std::string (nameOf (*options.batchFormat).extension) : input.extension();
        file.output = options.outputDir.child (input.nameWithoutExtension() + "." + extension);

        try
        {
            // A FIFO or a device is refused here, never opened to wait on.
            checkRegularFile (input, pathOf (input), "an audio file");

            if (! options.batchFormat && findContainer (input.extension()) == nullptr)
                throw RenderError (pathOf (input) + ": its extension names no format to write its render in; give the batch"
                                   " --format NAME (" + formatNamesText + ")");

            checkDepthFits (pathOf (file.output), { containerForFile (file.output), options.depth }, options.depthGiven);
            file.seconds = headerSeconds (input);
        }
        catch (const RenderError& error)
        {
            file.failure = error.what();
        }

        if (file.failure.empty())
        {
            identities.claim (input, file.output);
            file.skipped = nameIsTaken (file.output) && ! options.force;
        }

        files.push_back (file);
    }

    return files;
}

int usableCpus()
{
    // The CPUs the process may run on (taskset, a container's cpuset), not
    // every CPU online.
    cpu_set_t cpus;
    CPU_ZERO (&cpus);

    if (::sched_getaffinity (0, sizeof (cpus), &cpus) == 0 && CPU_COUNT (&cpus) > 0)
        return CPU_COUNT (&cpus);

    return (int) juce::jmax (1u, std::thread::hardware_concurrency());
}

int batchJobs (int asked, const std::vector<BatchFile>& files)
{
    const auto toRender = (int) std::count_if (files.begin(), files.end(),
                                               [] (const BatchFile& f) { return f.failure.empty() && ! f.skipped; });
    const auto wanted = asked > 0 ? asked : usableCpus();
    return juce::jlimit (1, maxJobs, juce::jmin (wanted, juce::jmax (1, toRender)));
}

namespace
{

// A stop signal only sets this; the batch's loop, which waits with the stop
// signals let through (ppoll), then stops the renders, waits while each
// removes its unfinished file, and says what was finished and what was not.
volatile std::sig_atomic_t stopSignalReceived = 0;

extern "C" void noteStopSignal (int signalNumber);

extern "C" void noteStopSignal (int signalNumber)
{
    stopSignalReceived = signalNumber;
}

class BatchRun
{
public:
    BatchRun (const RenderOptions& options, std::vector<BatchFile> batchFiles)
        : files (std::move (batchFiles)),
          outputDir (options.outputDir),
          progressShown (::isatty (STDERR_FILENO) != 0)
    {
        arguments.push_back ("nimbrel-render");
        arguments.insert (arguments.end(), options.renderArguments.begin(), options.renderArguments.end());

        // Every file gets the bundle found once here.
        if (options.plugin.isEmpty())
        {
            arguments.push_back ("--plugin");
            arguments.push_back (pluginToLoad (options).bytes());
        }

        jobs = batchJobs (options.jobs, files);

        // Each render is told which batch it belongs to (see run/batch_child.h).
        const auto variable = std::string (batchParentVariable) + "=";

        for (auto** entry = environ; *entry != nullptr; ++entry)
            if (std::strncmp (*entry, variable.c_str(), variable.size()) != 0)
                environment.push_back (*entry);

        environment.push_back (variable + std::to_string (::getpid()));

        struct sigaction action {};
        action.sa_handler = noteStopSignal;
        sigemptyset (&action.sa_mask);

        // A signal the batch was started with ignored stays ignored, as
        // nohup's hangup must (the renders inherit that too).
        for (const auto signalNumber : stopSignals)
        {
            struct sigaction inherited {};
            ::sigaction (signalNumber, nullptr, &inherited);

            if (inherited.sa_handler != SIG_IGN)
                ::sigaction (signalNumber, &action, nullptr);
        }
    }

    int run()
    {
        // Held back (main did so already) except while waiting, so that a
        // stop is seen at once and never lost between a check and the wait.
        holdBackStopSignalsInEveryThread();
        started = juce::Time::getMillisecondCounterHiRes();

        for (const auto& stale : removeStaleTemporaries (outputDir))
            report ("nimbrel-render: removed " + quoted (stale) + ", an unfinished file that a stopped render left behind");

        std::vector<std::string> outputNames;

        for (const auto& file : files)
            if (file.failure.empty() && ! file.skipped)
                outputNames.push_back (file.output.fileName());

        for (const auto& earlier : earlierVersionsTemporaries (outputDir, outputNames))
            report (earlierVersionsTemporaryNote (earlier));

        for (auto& file : files)
        {
            if (! file.failure.empty())
                reportFailure ("nimbrel-render: " + file.failure);
            else if (file.skipped)
                ++skipped, report ("nimbrel-render: " + pathOf (file.output) + ": exists, skipped (--force overwrites it)");
        }

        size_t next = 0;

        while (next < files.size() || ! running.empty())
        {
            if (stopSignalReceived != 0)
                return stop (next);

            while (running.size() < (size_t) jobs && next < files.size())
            {
                auto& file = files[next++];

                if (file.failure.empty() && ! file.skipped)
                {
                    try
                    {
                        start (file);
                    }
                    catch (const RenderError& error)
                    {
                        // The report is the last thing the batch changes.
                        throw RenderError (error.what() + stopRenders());
                    }
                }
            }

            if (! running.empty())
                waitForOutput();

            drawProgress();
        }

        if (progressShown)
            std::fputc ('\n', stderr);

        const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        std::printf ("%d rendered, %d skipped, %d failed: %s of audio in %s, %.1fx real time\n",
                     rendered, skipped, failed, describeSeconds (secondsDone).c_str(),
                     describeSeconds (elapsed).c_str(), secondsDone / juce::jmax (elapsed, 1.0e-6));
        return failed > 0 ? 1 : 0;
    }

private:
    struct Render
    {
        BatchFile* file;
        pid_t pid;
        int errors; // the read end of its stderr
        std::string said;
    };

    void start (BatchFile& file)
    {
        auto command = arguments;
        command.insert (command.end(), { "--", file.input.bytes(), file.output.bytes() });
        std::vector<char*> argv;

        for (auto& argument : command)
            argv.push_back (argument.data());

        argv.push_back (nullptr);

        int errorPipe[2];

        if (::pipe2 (errorPipe, O_CLOEXEC) != 0)
            throw RenderError ("cannot start a render: out of file descriptors");

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2 (&actions, errorPipe[1], STDERR_FILENO);

        // The batch holds the stop signals back (see run); the render itself
        // starts with none held back.
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        sigset_t noSignals;
        sigemptyset (&noSignals);
        posix_spawnattr_setsigmask (&attributes, &noSignals);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        // SIGTERM is how the batch and its death stop a render: never left
        // ignored, whatever the batch was started with.
        sigset_t stopByDefault;
        sigemptyset (&stopByDefault);
        sigaddset (&stopByDefault, SIGTERM);
        posix_spawnattr_setsigdefault (&attributes, &stopByDefault);

        std::vector<char*> envp;

        for (auto& entry : environment)
            envp.push_back (entry.data());

        envp.push_back (nullptr);

        pid_t pid = 0;
        const auto spawned = ::posix_spawn (&pid, ownProgram, &actions, &attributes, argv.data(), envp.data());
        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);
        ::close (errorPipe[1]);

        if (spawned != 0)
        {
            ::close (errorPipe[0]);
            reportFailure ("nimbrel-render: " + pathOf (file.input) + ": cannot start its render");
            return;
        }

        running.push_back ({ &file, pid, errorPipe[0], {} });
    }

    // Waits a little for what the running renders say; a render whose stderr
    // closes has ended.
    void waitForOutput()
    {
        std::vector<pollfd> waiting;

        for (const auto& render : running)
            waiting.push_back ({ render.errors, POLLIN, 0 });

        const timespec timeout { 0, 250'000'000 };

        if (::ppoll (waiting.data(), waiting.size(), &timeout, &unblockedSignals) <= 0)
            return;

        for (size_t i = waiting.size(); i-- > 0;)
        {
            if (waiting[i].revents == 0)
                continue;

            auto& render = running[i];
            char chunk[4096];
            const auto got = ::read (render.errors, chunk, sizeof (chunk));

            if (got > 0)
            {
                render.said.append (chunk, (size_t) got);
                continue;
            }

            finish (render);
            running.erase (running.begin() + (long) i);
        }
    }

    void finish (Render& render)
    {
        ::close (render.errors);
        int status = 0;

        while (::waitpid (render.pid, &status, 0) < 0 && errno == EINTR) {}

        if (WIFEXITED (status) && WEXITSTATUS (status) == 0)
        {
            ++rendered;
            secondsDone += render.file->seconds;

            // A finished render's notes (what it clipped) are passed on.
            for (const auto& note : juce::StringArray::fromLines (juce::String (render.said).trim()))
                if (note.isNotEmpty())
                    report (note.toStdString());

            return;
        }

        // The render's last line is its reason; a note before it is not.
        auto said = juce::String (render.said).trim().fromLastOccurrenceOf ("\n", false, false);
        const auto input = juce::String (pathOf (render.file->input));

        if (said.isEmpty())
            said = "nimbrel-render: " + input + ": the render stopped"
                   + juce::String (WIFSIGNALED (status) ? " on " + signalName (WTERMSIG (status)) : std::string());

        // A render killed by a signal it cannot take (SIGKILL, a crash) left
        // its unfinished file: no one holds it now.
        if (WIFSIGNALED (status))
            removeStaleTemporaries (outputDir);
        else if (! said.contains (input))
            said = "nimbrel-render: " + input + ": " + said.fromFirstOccurrenceOf ("nimbrel-render: ", false, false);

        reportFailure (said.toStdString());
    }

    void reportFailure (const std::string& line)
    {
        ++failed;
        report (line);
    }

    // One line per event; the progress line, if any, is redrawn under it.
    void report (const std::string& line)
    {
        if (progressShown)
            std::fputs ("\r\033[K", stderr);

        std::fprintf (stderr, "%s\n", oneLine (line).c_str());
        lastProgress.clear();
        drawProgress();
    }

    void drawProgress()
    {
        if (! progressShown)
            return;

        const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        char line[160];
        std::snprintf (line, sizeof (line), "%d of %d files, %s of audio, %.1fx real time",
                       rendered + skipped + failed, (int) files.size(), describeSeconds (secondsDone).c_str(),
                       secondsDone / juce::jmax (elapsed, 1.0e-6));

        if (lastProgress != line)
        {
            std::fprintf (stderr, "\r\033[K%s", line);
            std::fflush (stderr);
            lastProgress = line;
        }
    }

    // Stops the running renders and waits for them, each removing its
    // unfinished file; says how many there were.
    std::string stopRenders()
    {
        for (const auto& render : running)
            ::kill (render.pid, SIGTERM);

        for (const auto& render : running)
        {
            while (::waitpid (render.pid, nullptr, 0) < 0 && errno == EINTR) {}

            ::close (render.errors);
        }

        const auto count = running.size();
        running.clear();

        if (count == 0)
            return "; no render had started";

        return "; the " + std::to_string (count) + " render" + (count == 1 ? "" : "s") + " already started stopped, nothing of them kept";
    }

    // Ends the batch on a stop signal: the running renders are stopped and
    // waited for (each removes its unfinished file), then one line says what
    // was finished and what was not.
    int stop (size_t next)
    {
        const auto signalNumber = (int) stopSignalReceived;

        for (const auto& render : running)
            ::kill (render.pid, SIGTERM);

        // A render that ended just before it was stopped has its file whole.
        std::string unfinished;
        size_t stopped = 0;

        for (const auto& render : running)
        {
            int status = 0;

            while (::waitpid (render.pid, &status, 0) < 0 && errno == EINTR) {}

            ::close (render.errors);

            if (WIFEXITED (status) && WEXITSTATUS (status) == 0)
            {
                ++rendered;
                secondsDone += render.file->seconds;
                continue;
            }

            ++stopped;
            unfinished += (unfinished.empty() ? "" : ", ") + pathOf (render.file->input);
        }

        const auto notStarted = std::count_if (files.begin() + (long) next, files.end(),
                                               [] (const BatchFile& f) { return f.failure.empty() && ! f.skipped; });

        if (progressShown)
            std::fputs ("\r\033[K", stderr);

        const auto line = "nimbrel-render: stopped by " + signalName (signalNumber) + ": "
                        + std::to_string (rendered) + " rendered, " + std::to_string (skipped) + " skipped, "
                        + std::to_string (failed) + " failed; not finished: " + std::to_string (stopped)
                        + " stopped while rendering" + (unfinished.empty() ? "" : " (" + unfinished + ")")
                        + ", nothing of them kept, and " + std::to_string (notStarted) + " not started";
        std::fprintf (stderr, "%s\n", oneLine (line).c_str());
        return 128 + signalNumber;
    }

    std::vector<BatchFile> files;
    FilePath outputDir;
    std::vector<std::string> arguments, environment;
    std::vector<Render> running;
    int jobs = 1, rendered = 0, skipped = 0, failed = 0;
    double secondsDone = 0.0, started = 0.0;
    bool progressShown;
    std::string lastProgress;
    sigset_t unblockedSignals = maskWithoutStopSignals();

    static sigset_t maskWithoutStopSignals()
    {
        sigset_t mask;
        ::sigprocmask (SIG_SETMASK, nullptr, &mask);

        for (const auto signalNumber : stopSignals)
            sigdelset (&mask, signalNumber);

        return mask;
    }
};

} // namespace

int runBatch (const RenderOptions& options)
{
    // Mistakes that every file would make are found once, before anything
    // starts: the plug-in, the values, the preset or state.
    configurePlugin (options, 44100.0, 2);

    return BatchRun (options, planBatch (options)).run();
}

} // namespace nimbrel::render

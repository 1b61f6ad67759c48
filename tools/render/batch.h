/*
 * Renders many files by running this program once per file, several at a time, and sums up the
 * results. planBatch first decides each output path and which files fail or are skipped; BatchRun
 * then spawns the remaining renders, collects their stderr through pipes and reaps them. One
 * thread does all of this in a poll loop. The process IDs are also kept in a global array, because
 * the signal handler that stops the batch can reach nothing else.
 */
#pragma once

#include "audio_files.h"
#include "executable.h"
#include "options.h"
#include "output_format.h"
#include "plugin_setup.h"
#include "progress.h"
#include "render_error.h"
#include "stop_signals.h"

#include <juce_core/juce_core.h>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{

// A batch renders each file in a process of its own: this program run on one
// INPUT and its OUTPUT with the batch's options. So every output is made by
// exactly the single-file render, whatever the number of jobs, and a file
// that crashes the plug-in is one failed file, not a failed batch.
struct BatchFile
{
    juce::File input, output;
    double seconds = 0.0;  // of the input, from its header
    std::string failure;   // known before rendering: the file is not rendered
    // Set only when failure is empty, so a file is counted as failed or as skipped, not both.
    bool skipped = false;
};

inline void checkOutputFolder (const juce::File& folder)
{
    const auto what = "--output-dir " + pathOf (folder);

    if (folder.existsAsFile())
        throw RenderError (what + ": is a file, not a folder");

    if (! folder.isDirectory())
        throw RenderError (what + ": no such folder");

    // Asked of the file system itself: access rights say nothing for root or
    // on a read-only mount.
    juce::TemporaryFile probe (folder.getChildFile ("probe"), juce::TemporaryFile::useHiddenFile);

    // The probe is a hidden file inside the folder itself, and TemporaryFile deletes it when it
    // goes out of scope.
    if (! probe.getFile().create())
        throw RenderError (what + ": cannot be written");
}

// A fault of one input is stored in its BatchFile and the others go on; a clash between files
// throws, which refuses the whole batch before any render starts.
inline std::vector<BatchFile> planBatch (const RenderOptions& options)
{
    checkOutputFolder (options.outputDir);

    if (options.batchFormat)
        checkDepthFits (std::string ("--format ") + nameOf (*options.batchFormat).name,
                        { *options.batchFormat, options.depth }, options.depthGiven);

    std::vector<BatchFile> files;
    std::map<juce::String, juce::File> claimed;
    std::set<juce::String> inputPaths;

    // Collected in full before the main loop, so that an output is also compared with inputs that
    // come later in the list.
    for (const auto& input : options.inputs)
        inputPaths.insert (input.getFullPathName());

    for (const auto& input : options.inputs)
    {
        BatchFile file;
        file.input = input;
        // Without a batch format the input's own extension is kept: "take.1.wav" splits into
        // "take.1" and "wav" and is written under the same name in the output folder.
        const auto extension = options.batchFormat ? juce::String (nameOf (*options.batchFormat).extension)
                                                   : input.getFileExtension().fromFirstOccurrenceOf (".", false, false);
        file.output = options.outputDir.getChildFile (input.getFileNameWithoutExtension() + "." + extension);

        try
        {
            if (input.isDirectory())
                throw RenderError (pathOf (input) + ": is a folder, not an audio file");

            if (! input.existsAsFile())
                throw RenderError (pathOf (input) + ": no such file");

            // Checked per file, since without a batch format the container follows from each
            // output's extension.
            checkDepthFits (pathOf (file.output), { containerForFile (file.output), options.depth }, options.depthGiven);
            file.seconds = headerSeconds (input);
        }
        catch (const RenderError& error)
        {
            file.failure = error.what();
        }

        if (file.failure.empty())
        {
            // a/x.wav and b/x.wav both map to x.wav. emplace keeps the first entry, so earlier
            // names the input that claimed the path before this one. Files that already failed
            // claim nothing.
            const auto [earlier, isNew] = claimed.emplace (file.output.getFullPathName(), input);

            if (! isNew)
                throw RenderError (pathOf (earlier->second) + " and " + pathOf (input) + " would both be written to "
                                   + pathOf (file.output) + "; nothing was rendered");

            // One file's output must not replace another's input, read later or meanwhile.
            if (inputPaths.count (file.output.getFullPathName()) != 0)
                throw RenderError (pathOf (file.output) + " would be written over an input of the batch; nothing was rendered");

            file.skipped = file.output.exists() && ! options.force;
        }

        files.push_back (file);
    }

    return files;
}

// Running renders are stopped with the batch, and waited for while each
// removes its unfinished temporary file: what is left are whole files only.
pid_t runningRenders[maxJobs] = {};

// Signals every render before waiting for the first, so that they wind down side by side. The exit
// status follows the shell's convention: SIGINT, signal 2, gives 130.
extern "C" void stopRendersAndExit (int signalNumber)
{
    // Free slots hold 0 and must be passed over: kill with a process ID of 0 would signal this
    // process's whole group.
    for (const auto pid : runningRenders)
        if (pid > 0)
            ::kill (pid, SIGTERM);

    for (const auto pid : runningRenders)
        if (pid > 0)
            while (::waitpid (pid, nullptr, 0) < 0 && errno == EINTR) {}

    ::_exit (128 + signalNumber);
}

class BatchRun
{
public:
    BatchRun (const RenderOptions& options, std::vector<BatchFile> batchFiles)
        : files (std::move (batchFiles)),
          progressShown (::isatty (STDERR_FILENO) != 0)
    {
        // The part of the command line that all renders share; start copies it and appends the two
        // paths.
        arguments.push_back (pathOf (runningExecutable()));
        arguments.insert (arguments.end(), options.renderArguments.begin(), options.renderArguments.end());

        // Every file gets the bundle found once here.
        if (options.plugin == juce::File())
        {
            arguments.push_back ("--plugin");
            arguments.push_back (pathOf (pluginToLoad (options)));
        }

        // hardware_concurrency may return 0 when the count is unknown; at least one job must run
        // or the loop in run would never advance.
        const auto cores = (int) std::thread::hardware_concurrency();
        jobs = options.jobs > 0 ? options.jobs : juce::jmax (1, cores);

        for (const auto signalNumber : stopSignals)
            std::signal (signalNumber, stopRendersAndExit);
    }

    // Returns the exit status: 1 if any file failed, 0 otherwise, with skipped files not counting
    // as failures.
    int run()
    {
        started = juce::Time::getMillisecondCounterHiRes();

        // Files settled by the plan are counted here, before any render, and the loop below passes
        // over them so that they are not counted twice.
        for (auto& file : files)
        {
            if (! file.failure.empty())
                reportFailure ("nimbrel-render: " + file.failure);
            else if (file.skipped)
                ++skipped, report ("nimbrel-render: " + pathOf (file.output) + ": exists, skipped (--force overwrites it)");
        }

        size_t next = 0;

        // Goes on until every file has been taken and every render reaped; a slot freed by
        // waitForOutput is refilled on the next turn.
        while (next < files.size() || ! running.empty())
        {
            while (running.size() < (size_t) jobs && next < files.size())
            {
                auto& file = files[next++];

                if (file.failure.empty() && ! file.skipped)
                    start (file);
            }

            // Nothing may be running here, for instance when the last files were all skipped.
            if (! running.empty())
                waitForOutput();

            drawProgress();
        }

        if (progressShown)
            std::fputc ('\n', stderr);

        const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        // Speed is audio time over elapsed time: 600 s of audio in 60 s prints 10.0x. The lower
        // bound on elapsed prevents a division by zero.
        std::printf ("%d rendered, %d skipped, %d failed: %s of audio in %s, %.1fx real time\n",
                     rendered, skipped, failed, describeSeconds (secondsDone).c_str(),
                     describeSeconds (elapsed).c_str(), secondsDone / juce::jmax (elapsed, 1.0e-6));
        return failed > 0 ? 1 : 0;
    }

private:
    struct Render
    {
        // Points into files, which must therefore not grow or shrink while renders run.
        BatchFile* file;
        pid_t pid;
        int errors; // the read end of its stderr
        std::string said;
    };

    void start (BatchFile& file)
    {
        auto command = arguments;
        // The "--" ends the options, so a path that begins with a dash is still read as a path.
        command.insert (command.end(), { "--", pathOf (file.input), pathOf (file.output) });
        std::vector<char*> argv;

        // argv borrows the strings' own buffers, so command must stay unchanged and alive until
        // posix_spawn returns.
        for (auto& argument : command)
            argv.push_back (argument.data());

        argv.push_back (nullptr);

        int errorPipe[2];

        // Close-on-exec keeps later renders from inheriting this pipe. If one held the write end,
        // or this process kept its own copy open, the end of this render's stderr would not be
        // seen in time.
        if (::pipe2 (errorPipe, O_CLOEXEC) != 0)
            throw RenderError ("cannot start a render: out of file descriptors");

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        // A render's stdout is discarded, which leaves the batch's stdout to its summary.
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2 (&actions, errorPipe[1], STDERR_FILENO);

        // A render started must be in runningRenders before a signal can stop
        // the batch; the render itself starts with no signal held back.
        const BlockedStopSignals blocked;
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        sigset_t noSignals;
        sigemptyset (&noSignals);
        posix_spawnattr_setsigmask (&attributes, &noSignals);
        // Without this flag the empty mask is ignored and the render would inherit the blocked
        // signals.
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK);

        pid_t pid = 0;
        const auto spawned = ::posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);
        ::close (errorPipe[1]);

        // posix_spawn returns the error itself. The file counts as failed and the batch carries
        // on.
        if (spawned != 0)
        {
            ::close (errorPipe[0]);
            reportFailure ("nimbrel-render: " + pathOf (file.input) + ": cannot start its render");
            return;
        }

        for (auto& slot : runningRenders)
        {
            if (slot == 0)
            {
                slot = pid;
                break;
            }
        }

        running.push_back ({ &file, pid, errorPipe[0], {} });
    }

    // Waits a little for what the running renders say; a render whose stderr
    // closes has ended.
    void waitForOutput()
    {
        std::vector<pollfd> waiting;

        // Built in the order of running, so that index i means the same render in both.
        for (const auto& render : running)
            waiting.push_back ({ render.errors, POLLIN, 0 });

        // After 250 ms without output, or when interrupted, control returns to run so that the
        // progress line stays current.
        if (::poll (waiting.data(), waiting.size(), 250) <= 0)
            return;

        // Backwards, because erasing entry i shifts only the entries after it, which have been
        // dealt with.
        for (size_t i = waiting.size(); i-- > 0;)
        {
            // A closed pipe shows up as a hang-up even though only POLLIN was asked for; the read
            // below then returns 0.
            if (waiting[i].revents == 0)
                continue;

            auto& render = running[i];
            char chunk[4096];
            // One read per render and turn: with input waiting it does not block, and anything
            // beyond 4096 bytes is picked up by the next poll.
            const auto got = ::read (render.errors, chunk, sizeof (chunk));

            if (got > 0)
            {
                render.said.append (chunk, (size_t) got);
                continue;
            }

            // render refers to an element of running, so it must be finished before that element
            // is erased.
            finish (render);
            running.erase (running.begin() + (long) i);
        }
    }

    void finish (Render& render)
    {
        ::close (render.errors);
        int status = 0;

        while (::waitpid (render.pid, &status, 0) < 0 && errno == EINTR) {}

        // The slot is freed once the process is reaped, as the system may then give the same ID to
        // an unrelated process.
        for (auto& slot : runningRenders)
            if (slot == render.pid)
                slot = 0;

        // Only a normal exit with status 0 counts as rendered and adds to the audio time.
        if (WIFEXITED (status) && WEXITSTATUS (status) == 0)
        {
            ++rendered;
            secondsDone += render.file->seconds;
            return;
        }

        auto said = juce::String (render.said).trim();
        const auto input = render.file->input.getFullPathName();

        // A render that died without a word still gets a line with its input, such as "the render
        // stopped on signal 11".
        if (said.isEmpty())
            said = "nimbrel-render: " + input + ": the render stopped"
                   + (WIFSIGNALED (status) ? " on signal " + juce::String (WTERMSIG (status)) : juce::String());
        else if (! said.contains (input))
            said = "nimbrel-render: " + input + ": " + said.fromFirstOccurrenceOf ("nimbrel-render: ", false, false);

        reportFailure (said.toStdString());
    }

    void reportFailure (const std::string& line)
    {
        // Counted before reporting, because report redraws the progress line with the new total.
        ++failed;
        report (line);
    }

    // One line per event; the progress line, if any, is redrawn under it.
    void report (const std::string& line)
    {
        if (progressShown)
            std::fputs ("\r\033[K", stderr);

        std::fprintf (stderr, "%s\n", line.c_str());
        // Forgetting the last text forces a redraw; an unchanged line would otherwise be left out
        // after being erased.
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

        // Written only when the text changes, so an idle turn of the loop sends nothing to the
        // terminal.
        if (lastProgress != line)
        {
            std::fprintf (stderr, "\r\033[K%s", line);
            std::fflush (stderr);
            lastProgress = line;
        }
    }

    std::vector<BatchFile> files;
    std::vector<std::string> arguments;
    std::vector<Render> running;
    int jobs = 1, rendered = 0, skipped = 0, failed = 0;
    double secondsDone = 0.0, started = 0.0;
    // True when stderr is a terminal; a log file gets the event lines without escape codes.
    bool progressShown;
    std::string lastProgress;
};

inline int runBatch (const RenderOptions& options)
{
    // Mistakes that every file would make are found once, before anything
    // starts: the plug-in, the values, the preset or state.
    configurePlugin (options, 44100.0, 2);

    // The plan is made before BatchRun's constructor body runs, so a refused batch ends with no
    // signal handler installed and no render started.
    return BatchRun (options, planBatch (options)).run();
}

} // namespace

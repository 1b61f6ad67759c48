#include "cli/program.h"

#include "batch/batch.h"
#include "cli/options.h"
#include "hosting/plugin_code_guard.h"
#include "hosting/plugin_search.h"
#include "messages/quoting.h"
#include "messages/render_error.h"
#include "run/batch_child.h"
#include "run/single_render.h"
#include "run/stop_signals.h"
#include "state/preset_search.h"

#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

namespace nimbrel::render
{

namespace
{

std::string describePluginSearch()
{
    const auto search = searchForPlugin();
    std::string text = "\nWithout --plugin this run would load ";
    text += ! search.found.isEmpty() ? pathOf (search.found) : std::string ("nothing: no Nimbrel.vst3 in any of those places");
    return text + "\n";
}

} // namespace

int runOnce (int argc, char* argv[]);

int runProgram (int argc, char* argv[])
{
    endWithTheBatchThatStartedThis();

    // A standard stream the run was started with closed is opened on
    // /dev/null, so that no file the run opens gets its number and a
    // message or the summary written into it.
    for (const auto fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
        if (::fcntl (fd, F_GETFD) < 0 && errno == EBADF && ::open ("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd)
            return 1;

    guardAgainstForeignExits();
    const auto status = runOnce (argc, argv);
    programEndsItself();

    // The summary is the run's report: one that cannot be written (a full
    // disk, an I/O error) fails the run, though the file is kept.
    if (std::fflush (stdout) != 0 || std::ferror (stdout) != 0)
    {
        const auto error = errno != 0 ? errno : EIO;
        std::fprintf (stderr, "nimbrel-render: the summary could not be written: %s\n", std::strerror (error));
        return status == 0 ? 1 : status;
    }

    return status;
}

int runOnce (int argc, char* argv[])
{
    try
    {
        const auto options = parseCommandLine (std::vector<std::string> (argv + 1, argv + argc));

        if (options.showVersion)
        {
            std::printf ("nimbrel-render %s\n", NIMBREL_VERSION);
            return 0;
        }

        if (options.listPresets)
        {
            std::fputs (presetListText().c_str(), stdout);
            return 0;
        }

        if (options.showHelp)
        {
            std::fputs (usageText().c_str(), stdout);
            std::fputs (describePluginSearch().c_str(), stdout);
            return 0;
        }

        // Before JUCE or the plug-in starts a thread: see stop_signals.h. A
        // batch takes its stops in its loop, a single render in a thread of
        // its own.
        holdBackStopSignalsInEveryThread();

        if (! options.isBatch())
            RenderStops::watch();

        // JUCE's VST3 hosting expects a message manager on the calling thread.
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        return options.isBatch() ? runBatch (options) : renderFile (options);
    }
    catch (const RenderError& error)
    {
        std::fprintf (stderr, "nimbrel-render: %s\n", oneLine (error.what()).c_str());
        return 1;
    }
    catch (const std::bad_alloc&)
    {
        std::fputs ("nimbrel-render: out of memory (is the limit on memory, ulimit -v, too small?)\n", stderr);
        return 1;
    }
    catch (const std::system_error& error)
    {
        // A thread that cannot start: memory for its stack, or the limit on
        // processes (ulimit -u).
        if (error.code().value() == EAGAIN || error.code().value() == ENOMEM)
        {
            std::fputs ("nimbrel-render: cannot start a thread: out of memory or of processes "
                        "(is ulimit -v or ulimit -u too small?)\n", stderr);
            return 1;
        }

        std::fprintf (stderr, "nimbrel-render: stopped: %s\n", oneLine (error.what()).c_str());
        return 1;
    }
    catch (const std::exception& error)
    {
        std::fprintf (stderr, "nimbrel-render: stopped: %s\n", oneLine (error.what()).c_str());
        return 1;
    }
}

} // namespace nimbrel::render

// What a loaded, idle instance of the built module costs the host: CPU time
// (per cent of one core) and thread wakeups per second, in three states:
// loaded with no editor, editor open and idle, and after the editor closed.
// The host here serves the VST3 run loop (Linux::IRunLoop) from its main
// thread as a Linux DAW does, blocking until a registered descriptor is ready
// or the next registered timer is due, so every wakeup of that thread is one
// the plug-in asked for. Wakeups are the threads' context switches (voluntary
// and involuntary) from /proc/self/task/*/status.
//
// The editor states need an X server: xvfb-run build/default/bench/idle_bench
// Usage: idle_bench [SECONDS_PER_STATE]   (default 5)

#include "bundle_under_test.h"
#include "run_loop_frame.h"
#include "vst3_host.h"

#include <X11/Xlib.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace
{

using namespace Steinberg;
using vst3host::RunLoopFrame;
using Clock = RunLoopFrame::Clock;

// Every thread of this process: its name and its context switches so far.
struct ThreadCounts
{
    std::map<int, std::pair<std::string, long long>> byThread;
    double cpuSeconds = 0.0;
    Clock::time_point when;
};

std::string firstLineOf (const std::string& path)
{
    std::ifstream file (path);
    std::string line;
    std::getline (file, line);
    return line;
}

ThreadCounts countNow()
{
    ThreadCounts counts;

    if (auto* tasks = ::opendir ("/proc/self/task"))
    {
        while (const auto* entry = ::readdir (tasks))
        {
            if (entry->d_name[0] == '.')
                continue;

            const std::string task = std::string ("/proc/self/task/") + entry->d_name;
            std::ifstream status (task + "/status");
            long long switches = 0;

            for (std::string line; std::getline (status, line);)
                if (line.rfind ("voluntary_ctxt_switches:", 0) == 0 || line.rfind ("nonvoluntary_ctxt_switches:", 0) == 0)
                    switches += std::atoll (line.substr (line.find (':') + 1).c_str());

            counts.byThread[std::atoi (entry->d_name)] = { firstLineOf (task + "/comm"), switches };
        }

        ::closedir (tasks);
    }

    rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);
    counts.cpuSeconds = (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec * 1.0e-6
                      + (double) usage.ru_stime.tv_sec + (double) usage.ru_stime.tv_usec * 1.0e-6;
    counts.when = Clock::now();
    return counts;
}

// Runs the host's loop for the state's time and prints one row: CPU, wakeups, and the busiest threads.
void measure (const char* state, RunLoopFrame& loop, double seconds)
{
    const auto mainThread = ::getpid();
    // A moment to settle: what the last step started or stopped is not counted.
    loop.serveUntil (Clock::now() + std::chrono::milliseconds (300));

    const auto before = countNow();
    loop.serveUntil (before.when + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (seconds)));
    const auto after = countNow();

    const auto elapsed = std::chrono::duration<double> (after.when - before.when).count();
    long long total = 0;
    std::ostringstream threads;

    for (const auto& [tid, entry] : after.byThread)
    {
        const auto earlier = before.byThread.find (tid);
        const auto woken = entry.second - (earlier != before.byThread.end() ? earlier->second.second : 0);
        total += woken;

        if (woken > 0)
        {
            char figure[96];
            const auto name = tid == mainThread ? std::string ("host run loop") : entry.first + " [" + std::to_string (tid) + "]";
            std::snprintf (figure, sizeof (figure), "%s%s %.1f", threads.tellp() > 0 ? ", " : "", name.c_str(), (double) woken / elapsed);
            threads << figure;
        }
    }

    std::printf ("| %-26s | %8.3f | %10.1f | %s |\n", state, 100.0 * (after.cpuSeconds - before.cpuSeconds) / elapsed,
                 (double) total / elapsed, threads.tellp() > 0 ? threads.str().c_str() : "none");
    std::fflush (stdout);
}

int keepGoingOnXErrors (Display*, XErrorEvent*) { return 0; }

} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 5.0;

    if (! (seconds > 0.0))
    {
        std::fprintf (stderr, "usage: %s [SECONDS_PER_STATE]\n", argv[0]);
        return 2;
    }

    try
    {
        vst3host::Module module (vst3host::bundleUnderTest());
        auto factory = module.createFactory();
        auto host = vst3host::makeHostObject<vst3host::HostApplication>();
        auto loop = vst3host::makeHostObject<RunLoopFrame>();

        std::printf ("Nimbrel, one instance, idle (built on JUCE %d), %.1f s per state\n\n", NIMBREL_JUCE_MAJOR_VERSION, seconds);
        std::printf ("| %-26s | %8s | %10s | %s |\n", "state", "CPU %", "wakeups/s", "wakeups/s by thread");
        std::printf ("|%s|%s|%s|%s|\n", std::string (28, '-').c_str(), std::string (10, '-').c_str(),
                     std::string (12, '-').c_str(), std::string (21, '-').c_str());

        vst3host::PluginInstance plugin (*factory, *host);
        measure ("loaded, no editor", *loop, seconds);

        XSetErrorHandler (keepGoingOnXErrors);
        Display* display = XOpenDisplay (nullptr);

        if (display == nullptr)
        {
            std::printf ("\nNo X server: the editor states need one (xvfb-run %s).\n", argv[0]);
            return 0;
        }

        const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 540, 370, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);

        {
            IPtr<IPlugView> view (plugin.controller->createView (Vst::ViewType::kEditor), false);

            if (view == nullptr || view->setFrame (loop) != kResultOk
                || view->attached (reinterpret_cast<void*> (window), kPlatformTypeX11EmbedWindowID) != kResultOk)
            {
                std::fprintf (stderr, "the editor does not open\n");
                return 1;
            }

            measure ("editor open, idle", *loop, seconds);
            view->removed();
            view->setFrame (nullptr);
        }

        measure ("after the editor closed", *loop, seconds);

        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }

    return 0;
}

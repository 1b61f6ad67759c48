// nimbrel-render's batches: 32 generated 10-second stereo files rendered with
// --jobs 1 and with one job per core. Prints files per second and the
// speed-up, against 0.8 x the number of cores (up to 8); then single renders
// of a short and a long file, with the real-time factor and the peak memory
// (RSS) of each, which should not grow with the length.
//
// Prints figures only; it never fails on timing.

#include "build_paths.h"
#include "child_process.h"
#include "temporary_folder.h"
#include "test_signal.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr int numFiles = 32;
constexpr int secondsPerFile = 10;
constexpr int sampleRate = 44100;

struct Timing
{
    double wall, cpu; // seconds; cpu is the renders' user and system time
};

double childCpuSeconds()
{
    rusage usage {};
    ::getrusage (RUSAGE_CHILDREN, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec / 1.0e6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

Timing timeBatch (const std::vector<std::string>& inputs, const std::string& outputDir, int jobs)
{
    std::filesystem::remove_all (outputDir);
    std::filesystem::create_directories (outputDir);

    std::vector<std::string> command { buildpaths::render, "--plugin", buildpaths::bundle, "--jobs", std::to_string (jobs) };
    command.insert (command.end(), inputs.begin(), inputs.end());
    command.insert (command.end(), { "--output-dir", outputDir });

    const auto cpuBefore = childCpuSeconds();
    const auto start = std::chrono::steady_clock::now();

    // Its stdout (a summary line) is captured and dropped; its errors show.
    if (testsupport::runChild (command).exitCode != 0)
    {
        std::fprintf (stderr, "batch_render_bench: the batch with --jobs %d into '%s' failed\n", jobs, outputDir.c_str());
        std::exit (1);
    }

    return { std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count(), childCpuSeconds() - cpuBefore };
}

struct SingleRender
{
    double wall, peakMegabytes;
};

// One render as its own process, measured alone (wait4 gives its own peak).
SingleRender timeSingleRender (const std::string& input, const std::string& output)
{
    const auto start = std::chrono::steady_clock::now();
    const auto child = ::fork();

    if (child == 0)
    {
        ::execl (buildpaths::render, buildpaths::render, "--plugin", buildpaths::bundle, "--force", input.c_str(), output.c_str(),
                 (char*) nullptr);
        ::_exit (127);
    }

    int status = 0;
    rusage usage {};
    ::wait4 (child, &status, 0, &usage);

    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
    {
        std::fprintf (stderr, "batch_render_bench: the render of '%s' failed\n", input.c_str());
        std::exit (1);
    }

    return { std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count(), usage.ru_maxrss / 1024.0 };
}

} // namespace

int main()
{
    const testsupport::TemporaryFolder scratch ("nimbrel-batch-bench");
    const auto folder = scratch.path.string();
    std::vector<std::string> inputs;

    for (int i = 0; i < numFiles; ++i)
    {
        const auto path = folder + "/take" + std::to_string (i) + ".wav";
        writeWav24 (path, makeTestSignal (2, secondsPerFile * sampleRate, sampleRate, (uint32_t) i + 1));
        inputs.push_back (path);
    }

    const auto cores = (int) std::max (1u, std::thread::hardware_concurrency());
    const auto serial = timeBatch (inputs, folder + "/out1", 1);
    const auto parallel = timeBatch (inputs, folder + "/outN", cores);
    const auto speedUp = serial.wall / parallel.wall;
    const auto target = 0.8 * std::min (cores, 8);

    // CPU time that grows with the jobs means cores shared with other work
    // or contention, not work the batch adds.
    std::printf ("batch of %d stereo files of %d s at %d Hz, 24-bit WAV\n", numFiles, secondsPerFile, sampleRate);
    std::printf ("  --jobs 1:  %6.2f s, %6.1f files/s, %6.2f s of CPU\n", serial.wall, numFiles / serial.wall, serial.cpu);
    std::printf ("  --jobs %-2d: %6.2f s, %6.1f files/s, %6.2f s of CPU\n", cores, parallel.wall, numFiles / parallel.wall, parallel.cpu);
    std::printf ("  speed-up %.2fx on %d cores (aim: at least %.1fx)\n", speedUp, cores, target);

    // 24-bit WAV out; the render's own report counts the tail too, this the input.
    for (const auto seconds : { 10, 300 })
    {
        const auto input = folder + "/single" + std::to_string (seconds) + ".wav";
        writeWav24 (input, makeTestSignal (2, seconds * sampleRate, sampleRate, 99));
        const auto single = timeSingleRender (input, folder + "/single-out.wav");
        std::printf ("single render of %3d s, 24-bit WAV out: %6.2f s, %6.1fx real time, peak RSS %.1f MB\n",
                     seconds, single.wall, seconds / single.wall, single.peakMegabytes);
    }

    return 0;
}

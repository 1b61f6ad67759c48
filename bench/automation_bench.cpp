// What following a host's automation curve costs the built module: the
// instructions of IAudioProcessor::process over 2 s of stereo audio in
// blocks of 256, with all four parameters automated at one point every 64
// samples, against the same audio with no automation and against what
// JUCE's client did with the same queues before it followed them (the last
// point of each, set before one processBlock call: sent here as that point
// at offset 0, which the client still handles that way). Instructions are
// counted by callgrind (this program runs itself under valgrind, once for
// each case), which makes the figure the same on any machine; the time of a
// native run is printed beside it.
//
//     build/default/bench/automation_bench [BUNDLE]

#include "build_paths.h"
#include "child_process.h"
#include "hosted_instance.h"

#include <valgrind/callgrind.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace
{

using namespace Steinberg;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int numChannels = 2;
constexpr int numFrames = 96000;
constexpr int pointSpacing = 64;
constexpr Vst::ParamID parameterIds[] { 0x00354CE0, 0x05B0CAC3, 0x2987D906, 0x0001A65C };

enum class Automation { none, lastPointAtStart, curve };

// Processes the whole signal; automated, every parameter gets a point every
// pointSpacing samples on a slow sine of its own.
double processAll (const std::string& bundle, Automation automation)
{
    vst3host::Module module (bundle);
    const auto factory = module.createFactory();
    const auto host = vst3host::makeHostObject<vst3host::HostApplication>();
    vst3host::PluginInstance plugin (*factory, *host);
    plugin.setupProcessing (sampleRate, blockSize);
    plugin.setActive (true);

    std::vector<std::vector<float>> audio (numChannels, std::vector<float> (numFrames));

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numFrames; ++i)
            audio[(size_t) ch][(size_t) i] = (float) std::sin (0.01 * i + ch);

    vst3host::ParameterChanges changes (8, blockSize / pointSpacing + 1);
    double seconds = 0.0;

    for (int start = 0; start < numFrames; start += blockSize)
    {
        changes.clear();

        for (size_t p = 0; p < std::size (parameterIds) && automation != Automation::none; ++p)
        {
            const auto valueAt = [&] (int offset) { return 0.5 + 0.4 * std::sin ((start + offset) * 1.0e-4 * (double) (p + 1)); };

            if (automation == Automation::lastPointAtStart)
                changes.addChange (parameterIds[p], 0, valueAt (blockSize - pointSpacing));
            else
                for (int offset = 0; offset < blockSize; offset += pointSpacing)
                    changes.addChange (parameterIds[p], offset, valueAt (offset));
        }

        // Only the plug-in's call is counted and timed, not the host's making of the queues.
        float* channels[numChannels] { audio[0].data() + start, audio[1].data() + start };
        const auto started = std::chrono::steady_clock::now();
        CALLGRIND_TOGGLE_COLLECT;
        plugin.process (channels, numChannels, blockSize, &changes);
        CALLGRIND_TOGGLE_COLLECT;
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    }

    plugin.setActive (false);
    return seconds;
}

// The instructions callgrind counted in processAll, from its summary line.
long long instructionsOf (const char* self, const std::string& bundle, const char* which)
{
    testsupport::ChildOptions options;
    options.captureErrors = true;
    const auto result = testsupport::runChild ({ "valgrind", "--tool=callgrind", "--collect-atstart=no", "--callgrind-out-file=/dev/null",
                                                 self, "--measure", which, bundle }, options);
    const auto& report = result.errors;

    std::smatch match;
    static const std::regex collected ("Collected : ([0-9]+)");

    if (! std::regex_search (report, match, collected))
    {
        std::fprintf (stderr, "automation_bench: valgrind gave no count (is valgrind installed?):\n%s\n", report.c_str());
        return -1;
    }

    return std::stoll (match[1]);
}

} // namespace

int main (int argc, char** argv)
{
    static constexpr const char* names[] { "none", "last", "curve" };

    if (argc >= 3 && std::strcmp (argv[1], "--measure") == 0)
    {
        for (int i = 0; i < 3; ++i)
            if (std::strcmp (argv[2], names[i]) == 0)
                processAll (argc > 3 ? argv[3] : buildpaths::bundle, (Automation) i);

        return 0;
    }

    const std::string bundle = argc > 1 ? argv[1] : buildpaths::bundle;
    const char* descriptions[] { "no automation", "each block's last points at its start", "4 parameters, a point every 64 samples" };
    long long instructions[3] {};
    std::printf ("2 s of stereo at 48 kHz in blocks of %d through IAudioProcessor::process\n", blockSize);

    for (int i = 0; i < 3; ++i)
    {
        const auto seconds = processAll (bundle, (Automation) i);
        instructions[i] = instructionsOf (argv[0], bundle, names[i]);

        if (instructions[i] <= 0)
            return 1;

        std::printf ("  %-40s %11lld instructions, %.1f ms\n", descriptions[i], instructions[i], seconds * 1000.0);
    }

    std::printf ("  following the curve: %.3fx the instructions of the last points at the start, %.3fx those of no automation\n",
                 (double) instructions[2] / (double) instructions[1], (double) instructions[2] / (double) instructions[0]);
    return 0;
}

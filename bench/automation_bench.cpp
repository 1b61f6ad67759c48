// What following a host's automation curve costs the built module: the
// instructions of IAudioProcessor::process over 2 s of stereo audio in
// blocks of 256, with all four parameters automated at one point every 64
// samples, against the same audio with no automation. Instructions are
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

// Processes the whole signal; with automated, every parameter gets a point
// every pointSpacing samples on a slow sine of its own.
double processAll (const std::string& bundle, bool automated)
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
    const auto started = std::chrono::steady_clock::now();
    CALLGRIND_TOGGLE_COLLECT;

    for (int start = 0; start < numFrames; start += blockSize)
    {
        changes.clear();

        if (automated)
            for (size_t p = 0; p < std::size (parameterIds); ++p)
                for (int offset = 0; offset < blockSize; offset += pointSpacing)
                    changes.addChange (parameterIds[p], offset, 0.5 + 0.4 * std::sin ((start + offset) * 1.0e-4 * (double) (p + 1)));

        float* channels[numChannels] { audio[0].data() + start, audio[1].data() + start };
        plugin.process (channels, numChannels, blockSize, &changes);
    }

    CALLGRIND_TOGGLE_COLLECT;
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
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
    if (argc >= 3 && std::strcmp (argv[1], "--measure") == 0)
    {
        processAll (argc > 3 ? argv[3] : buildpaths::bundle, std::strcmp (argv[2], "automated") == 0);
        return 0;
    }

    const std::string bundle = argc > 1 ? argv[1] : buildpaths::bundle;
    const auto plainSeconds = processAll (bundle, false);
    const auto automatedSeconds = processAll (bundle, true);
    const auto plain = instructionsOf (argv[0], bundle, "plain");
    const auto automated = instructionsOf (argv[0], bundle, "automated");

    if (plain <= 0 || automated <= 0)
        return 1;

    std::printf ("2 s of stereo at 48 kHz in blocks of %d through IAudioProcessor::process\n", blockSize);
    std::printf ("  no automation:                              %lld instructions, %.1f ms\n", plain, plainSeconds * 1000.0);
    std::printf ("  4 parameters, a point every %d samples:     %lld instructions, %.1f ms\n", pointSpacing, automated, automatedSeconds * 1000.0);
    std::printf ("  cost of following the curve: %.3fx the instructions, %.3fx the time\n",
                 (double) automated / (double) plain, automatedSeconds / plainSeconds);
    return 0;
}

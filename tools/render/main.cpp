// nimbrel-render: renders audio files through the built Nimbrel.vst3, loaded
// through JUCE's VST3 hosting the way a host loads it.

#include "audio_files.h"
#include "automation.h"
#include "hosted_plugin.h"
#include "options.h"
#include "progress.h"
#include "render_error.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace
{

// On Ctrl-C or a kill the unfinished temporary file is removed, so that
// nothing half-written is left behind even beside the output.
char temporaryPathForSignals[PATH_MAX] = {};

extern "C" void removeTemporaryAndExit (int signalNumber)
{
    if (temporaryPathForSignals[0] != 0)
        ::unlink (temporaryPathForSignals);

    ::_exit (128 + signalNumber);
}

void removeTemporaryOnSignals (const juce::File& temporary)
{
    std::strncpy (temporaryPathForSignals, temporary.getFullPathName().toRawUTF8(), PATH_MAX - 1);

    for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP })
        std::signal (signalNumber, removeTemporaryAndExit);
}

juce::MemoryBlock readStateFile (const juce::File& file)
{
    juce::MemoryBlock bytes;

    if (! file.existsAsFile())
        throw RenderError ("--state " + pathOf (file) + ": no such file");

    if (! file.loadFileAsData (bytes) || bytes.isEmpty())
        throw RenderError ("--state " + pathOf (file) + ": cannot be read or is empty");

    return bytes;
}

struct BoundLane
{
    const AutomationLane* lane;
    HostedPlugin::Parameter target;
};

void checkInRange (const HostedPlugin::Parameter& target, const RenderParameter& parameter, double value,
                   const std::string& given)
{
    // The ends are read back from the texts the plug-in shows; the slack keeps
    // a value typed exactly as shown inside the range.
    const auto slack = 1.0e-9 * juce::jmax (1.0, std::abs (target.maxValue));

    if (value < target.minValue - slack || value > target.maxValue + slack)
        throw RenderError (given + " is out of range: " + target.name.toStdString() + " goes from "
                           + juce::String (target.minValue, 2).toStdString() + " to "
                           + juce::String (target.maxValue, 2).toStdString() + " " + parameter.unit);
}

std::string describeSeconds (double seconds)
{
    return juce::String (seconds, seconds < 10.0 ? 3 : 1).toStdString() + " s";
}

int render (const RenderOptions& options)
{
    auto reader = openInput (options.input);
    checkOutputPath (options.output, options.force, "OUTPUT");

    if (options.stateToSave != juce::File())
        checkOutputPath (options.stateToSave, options.force, "--save-state");

    const auto stateToLoad = options.stateToLoad != juce::File() ? readStateFile (options.stateToLoad)
                                                                   : juce::MemoryBlock();

    const auto numChannels = (int) reader->numChannels;
    const auto sampleRate = reader->sampleRate;
    HostedPlugin plugin (options.plugin, sampleRate, options.blockSize, numChannels);

    std::vector<std::pair<HostedPlugin::Parameter, double>> fixedValues;

    for (const auto& fixed : options.fixedValues)
    {
        auto target = plugin.findParameter (*fixed.parameter);
        checkInRange (target, *fixed.parameter, fixed.value, "--" + std::string (fixed.parameter->option) + " " + fixed.text);
        fixedValues.emplace_back (target, fixed.value);
    }

    std::vector<BoundLane> lanes;

    for (const auto& lane : options.automation)
    {
        auto target = plugin.findParameter (*lane.parameter);

        for (const auto& point : lane.points)
            checkInRange (target, *lane.parameter, point.value,
                          "--automate " + std::string (lane.parameter->option) + " value " + juce::String (point.value).toStdString());

        lanes.push_back ({ &lane, target });
    }

    // As a host restores a project: the saved state first, then the values the
    // user set, all before the plug-in is activated, so it starts on them
    // instead of gliding to them.
    if (! stateToLoad.isEmpty())
        plugin.loadState (stateToLoad);

    for (const auto& [target, value] : fixedValues)
        HostedPlugin::setValue (target, value);

    for (const auto& bound : lanes)
        HostedPlugin::setValue (bound.target, bound.lane->valueAt (0.0));

    plugin.prepare();

    const auto inputLength = reader->lengthInSamples;
    const auto totalLength = inputLength + plugin.tailSamples();

    TemporaryWavFile output (options.output, sampleRate, numChannels, options.floatOutput);
    removeTemporaryOnSignals (output.file());

    ProgressBar progress (::isatty (STDERR_FILENO) != 0);
    juce::AudioBuffer<float> buffer (numChannels, options.blockSize);
    const auto started = juce::Time::getMillisecondCounterHiRes();

    for (juce::int64 position = 0; position < totalLength; position += options.blockSize)
    {
        const auto blockLength = (int) juce::jmin ((juce::int64) options.blockSize, totalLength - position);
        buffer.clear();

        if (position < inputLength)
        {
            const auto toRead = (int) juce::jmin ((juce::int64) blockLength, inputLength - position);

            if (! reader->read (&buffer, 0, toRead, position, true, numChannels > 1))
                throw RenderError (pathOf (options.input) + ": reading failed at sample " + std::to_string (position));
        }

        // Automation reaches the plug-in as a host's does: a new value for the
        // parameter ahead of each block, which the hosting passes on as a
        // parameter change with that block.
        if (position > 0)
            for (const auto& bound : lanes)
                HostedPlugin::setValue (bound.target, bound.lane->valueAt ((double) position / sampleRate));

        // The plug-in sees a block of the length the host has for it, as the
        // last block of a file is shorter.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), numChannels, blockLength);
        plugin.process (block);
        output.write (block, blockLength);
        progress.update ((double) (position + blockLength) / (double) totalLength);
    }

    if (options.stateToSave != juce::File())
    {
        const auto state = plugin.saveState();

        if (! options.stateToSave.replaceWithData (state.getData(), state.getSize()))
            throw RenderError ("--save-state " + pathOf (options.stateToSave) + ": cannot be written");
    }

    output.moveIntoPlace();
    temporaryPathForSignals[0] = 0;
    progress.finish();

    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    const auto duration = (double) totalLength / sampleRate;
    std::printf ("%s: %s of audio (%d ch, %d Hz, %s) rendered in %s, %.1fx real time\n",
                 pathOf (options.output).c_str(),
                 describeSeconds (duration).c_str(),
                 numChannels,
                 (int) sampleRate,
                 options.floatOutput ? "32-bit float" : "24-bit",
                 describeSeconds (elapsed).c_str(),
                 duration / juce::jmax (elapsed, 1.0e-6));
    return 0;
}

} // namespace

int main (int argc, char* argv[])
{
    try
    {
        const auto options = parseCommandLine (std::vector<std::string> (argv + 1, argv + argc));

        if (options.showHelp)
        {
            std::fputs (usageText, stdout);
            return 0;
        }

        // JUCE's VST3 hosting expects a message manager on the calling thread.
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        return render (options);
    }
    catch (const RenderError& error)
    {
        std::fprintf (stderr, "nimbrel-render: %s\n", error.what());
        return 1;
    }
    catch (const std::exception& error)
    {
        std::fprintf (stderr, "nimbrel-render: stopped: %s\n", error.what());
        return 1;
    }
}

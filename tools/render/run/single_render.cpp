#include "run/single_render.h"

#include "audio/audio_input.h"
#include "audio/audio_output.h"
#include "files/file_identity.h"
#include "files/regular_file.h"
#include "files/standard_streams.h"
#include "files/temporary_output.h"
#include "hosting/host_queues.h"
#include "hosting/plugin_setup.h"
#include "messages/quoting.h"
#include "messages/render_error.h"
#include "run/batch_child.h"
#include "run/hold_points.h"
#include "run/progress.h"
#include "run/stop_signals.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace nimbrel::render
{

namespace
{

// Written as the output is: beside its place, made lasting, then given its
// name, which replaces nothing without --force.
void saveFile (const FilePath& file, const juce::MemoryBlock& bytes, const std::string& what, bool replace)
{
    TemporaryOutput temporary (file, what + " " + pathOf (file));
    const auto fd = temporary.openDescriptor();
    const auto* data = static_cast<const char*> (bytes.getData());
    size_t done = 0;

    while (done < bytes.getSize())
    {
        const auto put = ::write (fd, data + done, bytes.getSize() - done);

        if (put < 0 && errno == EINTR)
            continue;

        if (put <= 0)
            break;

        done += (size_t) put;
    }

    const auto whole = done == bytes.getSize() && ::fsync (fd) == 0;
    const auto error = errno;

    if (::close (fd) != 0 || ! whole)
        throw RenderError (what + " " + pathOf (file) + ": cannot be written: " + std::strerror (whole ? errno : error));

    temporary.place (replace);
}

// Every file the run reads or writes; no two may be one file.
void checkFilesAreApart (const RenderOptions& options)
{
    FilesOfARun files;

    if (! isStandardStream (options.inputs.front()))
        files.addInput (options.inputs.front(), "INPUT " + pathOf (options.inputs.front()));

    if (! options.stateToLoad.isEmpty())
        files.addInput (options.stateToLoad, "--state " + pathOf (options.stateToLoad));

    if (! options.presetToLoad.isEmpty())
        files.addInput (options.presetToLoad, "--preset " + pathOf (options.presetToLoad));

    if (! isStandardStream (options.output))
        files.addOutput (options.output, "OUTPUT " + pathOf (options.output));

    if (! options.stateToSave.isEmpty())
        files.addOutput (options.stateToSave, "--save-state " + pathOf (options.stateToSave));

    if (! options.presetToSave.isEmpty())
        files.addOutput (options.presetToSave, "--save-preset " + pathOf (options.presetToSave));

    files.checkNoneIsAnother();
}

// A float file can hold NaN or infinity, which no signal is: the plug-in
// would turn it into an output of NaN.
void checkSamplesAreFinite (const juce::AudioBuffer<float>& buffer, int numSamples, juce::int64 position,
                            double sampleRate, const std::string& input)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto* samples = buffer.getReadPointer (c);

        for (int n = 0; n < numSamples; ++n)
        {
            if (! std::isfinite (samples[n]))
            {
                char at[32];
                std::snprintf (at, sizeof (at), "%.6f", (double) (position + n) / sampleRate);
                throw RenderError (input + ": holds a sample that is not a number (NaN or infinity) at "
                                   + at + " s, channel " + std::to_string (c + 1) + "; nothing was written");
            }
        }
    }
}

} // namespace

int renderFile (const RenderOptions& givenOptions)
{
    checkFilesAreApart (givenOptions);
    const auto toStandardOutput = isStandardStream (givenOptions.output);
    const OutputFormat format { toStandardOutput ? *givenOptions.batchFormat : containerForFile (givenOptions.output, givenOptions.batchFormat),
                                givenOptions.depth };
    checkDepthFits (toStandardOutput ? std::string ("OUTPUT '-'") : pathOf (givenOptions.output), format, givenOptions.depthGiven);

    // Standard input and output go through files of the run's own; from
    // here the render reads and writes those as it would any others.
    std::unique_ptr<StandardInputCopy> inputCopy;
    std::unique_ptr<StandardOutputCopy> outputCopy;
    auto options = givenOptions;

    if (toStandardOutput)
    {
        outputCopy = std::make_unique<StandardOutputCopy> (nameOf (format.container).extension);
        options.output = outputCopy->file();
    }

    if (isStandardStream (givenOptions.inputs.front()))
    {
        inputCopy = std::make_unique<StandardInputCopy>();
        options.inputs = { inputCopy->file() };
    }

    const auto& input = options.inputs.front();
    const auto inputName = inputCopy != nullptr ? std::string ("standard input") : "INPUT " + pathOf (input);
    auto reader = openInput (input, inputCopy != nullptr ? std::string ("standard input") : pathOf (input));

    // The reader holds the copy open; nothing of it is left behind, whatever stops the run.
    inputCopy.reset();

    if (outputCopy == nullptr)
        checkOutputPath (options.output, options.force, "OUTPUT");

    if (! options.stateToSave.isEmpty())
        checkOutputPath (options.stateToSave, options.force, "--save-state");

    if (! options.presetToSave.isEmpty())
        checkOutputPath (options.presetToSave, options.force, "--save-preset");

    const auto numChannels = reader->numChannels();
    const auto sampleRate = reader->sampleRate();
    auto configured = configurePlugin (options, sampleRate, numChannels);
    auto& plugin = *configured.plugin;
    plugin.prepare();

    const auto inputLength = (juce::int64) reader->lengthInSamples();
    const auto totalLength = inputLength + plugin.tailSamples();

    // What a killed render left in the output's folders goes first; what a
    // killed render of an earlier version may have left is named. A batch
    // has done both for its folder already.
    std::set<std::pair<dev_t, ino_t>> folders;

    for (const auto& file : { options.output, options.stateToSave, options.presetToSave })
    {
        // The folder standard output is written through is the run's own.
        if (file.isEmpty() || isABatchRender() || (outputCopy != nullptr && file == options.output))
            continue;

        if (struct stat folder {}; ::stat (file.parent().c_str(), &folder) == 0 && folders.insert ({ folder.st_dev, folder.st_ino }).second)
            removeAndReportStaleTemporaries (file.parent());

        for (const auto& earlier : earlierVersionsTemporaries (file.parent(), { file.fileName() }))
            std::fprintf (stderr, "%s\n", earlierVersionsTemporaryNote (earlier).c_str());
    }

    // From here a stop removes the unfinished file, so that nothing
    // half-written is left behind even beside the output.
    auto& stops = RenderStops::watch();
    const auto output = stops.startOutput (outputCopy != nullptr ? std::string ("standard output") : "OUTPUT " + pathOf (options.output), [&] {
        return std::make_unique<TemporaryAudioFile> (options.output, format, sampleRate, numChannels, totalLength);
    });

    const auto metadataLeftOut = output->carry (readMetadata (reader->libsndfile()));

    std::unique_ptr<HostParameterChanges> automation;
    std::vector<LaneCursor> cursors;

    if (! configured.lanes.empty())
    {
        std::vector<Steinberg::Vst::ParamID> ids;

        for (const auto& bound : configured.lanes)
        {
            ids.push_back (HostedPlugin::vstParameterId (bound.target));
            cursors.emplace_back (bound.host);
        }

        automation = std::make_unique<HostParameterChanges> (ids);
    }

    ProgressBar progress (::isatty (STDERR_FILENO) != 0);
    juce::AudioBuffer<float> buffer (numChannels, options.blockSize);
    const auto started = juce::Time::getMillisecondCounterHiRes();

    for (juce::int64 position = 0; position < totalLength; position += options.blockSize)
    {
        const auto blockLength = (int) juce::jmin ((juce::int64) options.blockSize, totalLength - position);
        buffer.clear();

        if (position < inputLength)
        {
            const auto readLength = (int) juce::jmin ((juce::int64) blockLength, inputLength - position);
            reader->read (buffer, readLength);
            checkSamplesAreFinite (buffer, readLength, position, sampleRate, inputName);
        }

        // The plug-in sees a block of the length the host has for it, as the
        // last block of a file is shorter.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), numChannels, blockLength);

        // Automation reaches the plug-in as a DAW's does: each block's points
        // in a queue for each lane, at their sample offsets.
        if (automation != nullptr)
        {
            for (size_t i = 0; i < cursors.size(); ++i)
                cursors[i].pointsForBlock (position, blockLength, automation->queue (i).points);

            plugin.process (block, *automation, position);
        }
        else
        {
            plugin.process (block);
        }
        output->write (block, blockLength);

        if (position == 0)
            reachHoldPoint (HoldPoint::writingOutput, options.output);

        progress.update ((double) (position + blockLength) / (double) totalLength);
    }

    // A full disk fails the render before the state files are written.
    output->complete();

    if (! options.stateToSave.isEmpty())
        saveFile (options.stateToSave, plugin.saveState(), "--save-state", options.force);

    if (! options.presetToSave.isEmpty())
        saveFile (options.presetToSave, plugin.savePreset(), "--save-preset", options.force);

    // Once the output is whole and in place the render has succeeded.
    stops.finishWith ([&] { output->moveIntoPlace (options.force); });
    reachHoldPoint (HoldPoint::outputInPlace, options.output);

    progress.finish();

    const auto outputName = outputCopy != nullptr ? std::string ("standard output") : "OUTPUT " + pathOf (options.output);

    if (const auto note = metadataNote (outputName, describeFormat (format), metadataLeftOut); ! note.empty())
        std::fprintf (stderr, "%s\n", oneLine (note).c_str());

    if (const auto note = clippingNote (outputName, format, output->clipping()); ! note.empty())
        std::fprintf (stderr, "%s\n", oneLine (note).c_str());

    if (outputCopy != nullptr)
        outputCopy->copyToStandardOutput();

    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    const auto duration = (double) totalLength / sampleRate;
    // Standard output holds the audio then.
    auto* summary = outputCopy != nullptr ? stderr : stdout;
    std::fprintf (summary, "%s: %s of audio (%d ch, %d Hz, %s) rendered in %s, %.1fx real time\n",
                  outputCopy != nullptr ? "standard output" : pathOf (options.output).c_str(),
                  describeSeconds (duration).c_str(),
                  numChannels,
                  (int) sampleRate,
                  describeFormat (format).c_str(),
                  describeSeconds (elapsed).c_str(),
                  duration / juce::jmax (elapsed, 1.0e-6));
    return 0;
}

} // namespace nimbrel::render

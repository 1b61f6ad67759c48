#pragma once

#include "aiff_float_writer.h"
#include "flac_check.h"
#include "output_format.h"
#include "quoting.h"
#include "render_error.h"
#include "sample_quantiser.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>

namespace
{

// The header only: nothing is checked or decoded.
inline std::unique_ptr<juce::AudioFormatReader> createReader (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

inline std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& file)
{
    if (file.isDirectory())
        throw RenderError (pathOf (file) + ": is a folder, not an audio file");

    if (! file.existsAsFile())
        throw RenderError (pathOf (file) + ": no such file");

    if (! file.hasReadAccess())
        throw RenderError (pathOf (file) + ": permission denied");

    auto reader = createReader (file);

    if (reader == nullptr)
        throw RenderError (pathOf (file) + ": not a WAV, AIFF or FLAC file that can be read");

    if (reader->numChannels != 1 && reader->numChannels != 2)
        throw RenderError (pathOf (file) + ": has " + std::to_string (reader->numChannels)
                           + " channels; only mono and stereo files can be rendered");

    // JUCE's WAV and AIFF readers fill whatever lies beyond the end of a cut-off
    // file with silence and report success, so a truncated file would render as
    // a complete one with a silent end. Their samples are stored uncompressed,
    // so the file must at least hold the frames its header declares.
    const auto declaredBytes = reader->lengthInSamples * (juce::int64) reader->numChannels
                               * (juce::int64) (reader->bitsPerSample / 8);

    if ((reader->getFormatName() == juce::WavAudioFormat().getFormatName()
         || reader->getFormatName() == juce::AiffAudioFormat().getFormatName())
        && file.getSize() < declaredBytes)
        throw RenderError (pathOf (file) + ": is cut short: its header declares "
                           + std::to_string (reader->lengthInSamples) + " samples, more than the file holds");

    if (! (reader->sampleRate >= 1000.0 && reader->sampleRate <= 1.0e6))
        throw RenderError (pathOf (file) + ": unusable sample rate " + std::to_string (reader->sampleRate));

    if (reader->getFormatName() == juce::FlacAudioFormat().getFormatName())
        FlacStreamCheck::check (file);

    return reader;
}

// Checked before anything is rendered, so that a mistake costs nothing.
inline void checkOutputPath (const juce::File& file, bool force, const std::string& what)
{
    const auto folder = file.getParentDirectory();

    if (! folder.isDirectory())
        throw RenderError (what + " " + pathOf (file) + ": the folder " + pathOf (folder) + " does not exist");

    if (file.isDirectory())
        throw RenderError (what + " " + pathOf (file) + ": is a folder");

    if (file.exists() && ! force)
        throw RenderError (what + " " + pathOf (file) + ": already exists (--force overwrites it)");
}

// The file is written beside its final place under a hidden temporary name
// and renamed into place only when it is complete, so an interrupted or failed
// run never leaves a half-written file where the output belongs.
class TemporaryAudioFile
{
public:
    TemporaryAudioFile (const juce::File& target, OutputFormat format, double sampleRate, int numChannels)
        : temporary (target, juce::TemporaryFile::useHiddenFile),
          floatSamples (format.depth == SampleDepth::float32)
    {
        checkDepthFits (target, format);
        auto stream = temporary.getFile().createOutputStream();

        if (stream == nullptr || stream->failedToOpen())
            throw RenderError ("cannot write in " + pathOf (target.getParentDirectory()));

        const auto bits = bitsOf (format.depth);
        writer.reset (createWriter (format, stream.get(), sampleRate, (unsigned int) numChannels, bits));

        if (writer == nullptr)
            throw RenderError ("cannot write a " + describeDepth (format.depth) + " " + nameOf (format.container).name
                               + " file at " + std::to_string ((int) sampleRate) + " Hz");

        stream.release(); // the writer owns it now

        if (! floatSamples)
            quantiser = std::make_unique<SampleQuantiser> (format.depth, numChannels);
    }

    const juce::File& file() const noexcept { return temporary.getFile(); }

    void write (const juce::AudioBuffer<float>& buffer, int numSamples)
    {
        const auto written = floatSamples ? writer->writeFromAudioSampleBuffer (buffer, 0, numSamples)
                                          : writer->write (quantiser->convert (buffer, numSamples), numSamples);

        if (! written)
            throw RenderError ("writing " + pathOf (temporary.getFile()) + " failed (is the disk full?)");
    }

    void moveIntoPlace()
    {
        writer.reset(); // completes the header and closes the file

        if (! temporary.overwriteTargetFileWithTemporary())
            throw RenderError ("cannot move the finished file to " + pathOf (temporary.getTargetFile()));
    }

private:
    static juce::AudioFormatWriter* createWriter (OutputFormat format, juce::OutputStream* stream, double sampleRate,
                                                  unsigned int numChannels, int bits)
    {
        constexpr int flacDefaultCompression = 5; // libFLAC's own default level

        // JUCE 8 adds an options-based createWriterFor and may deprecate this
        // overload; it is still present there, so the warning alone is silenced.
        JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
        switch (format.container)
        {
            case Container::wav:  // 32 bits make JUCE's WAV writer use IEEE float
                return juce::WavAudioFormat().createWriterFor (stream, sampleRate, numChannels, bits, {}, 0);
            case Container::aiff:
                if (format.depth == SampleDepth::float32)
                    return new AiffFloatWriter (stream, sampleRate, numChannels);
                return juce::AiffAudioFormat().createWriterFor (stream, sampleRate, numChannels, bits, {}, 0);
            case Container::flac:
                return juce::FlacAudioFormat().createWriterFor (stream, sampleRate, numChannels, bits, {}, flacDefaultCompression);
        }
        JUCE_END_IGNORE_WARNINGS_GCC_LIKE

        return nullptr;
    }

    juce::TemporaryFile temporary;
    bool floatSamples;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::unique_ptr<SampleQuantiser> quantiser;
};

// The demo's phrase: a WAV file.
struct TemporaryWavFile : TemporaryAudioFile
{
    TemporaryWavFile (const juce::File& target, double sampleRate, int numChannels, bool floatSamples)
        : TemporaryAudioFile (target, { Container::wav, floatSamples ? SampleDepth::float32 : SampleDepth::int24 },
                              sampleRate, numChannels)
    {
    }
};

} // namespace

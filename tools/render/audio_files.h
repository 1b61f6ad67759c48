#pragma once

#include "render_error.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>

namespace
{

inline std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

inline std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& file)
{
    if (file.isDirectory())
        throw RenderError (pathOf (file) + ": is a folder, not an audio file");

    if (! file.existsAsFile())
        throw RenderError (pathOf (file) + ": no such file");

    if (! file.hasReadAccess())
        throw RenderError (pathOf (file) + ": permission denied");

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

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

// The WAV file is written beside its final place under a hidden temporary name
// and renamed into place only when it is complete, so an interrupted or failed
// run never leaves a half-written file where the output belongs.
class TemporaryWavFile
{
public:
    TemporaryWavFile (const juce::File& target, double sampleRate, int numChannels, bool floatSamples)
        : temporary (target, juce::TemporaryFile::useHiddenFile)
    {
        auto stream = temporary.getFile().createOutputStream();

        if (stream == nullptr || stream->failedToOpen())
            throw RenderError ("cannot write in " + pathOf (target.getParentDirectory()));

        const auto bitsPerSample = floatSamples ? 32 : 24; // 32 bits make JUCE's WAV writer use IEEE float

        // JUCE 8 adds an options-based createWriterFor and may deprecate this
        // overload; it is still present there, so the warning alone is silenced.
        JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
        writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels,
                                                              bitsPerSample, {}, 0));
        JUCE_END_IGNORE_WARNINGS_GCC_LIKE

        if (writer == nullptr)
            throw RenderError ("cannot write a " + std::to_string (bitsPerSample) + "-bit WAV file at "
                               + std::to_string ((int) sampleRate) + " Hz");

        stream.release(); // the writer owns it now
    }

    const juce::File& file() const noexcept { return temporary.getFile(); }

    void write (const juce::AudioBuffer<float>& buffer, int numSamples)
    {
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, numSamples))
            throw RenderError ("writing " + pathOf (temporary.getFile()) + " failed (is the disk full?)");
    }

    void moveIntoPlace()
    {
        writer.reset(); // completes the header and closes the file

        if (! temporary.overwriteTargetFileWithTemporary())
            throw RenderError ("cannot move the finished file to " + pathOf (temporary.getTargetFile()));
    }

private:
    juce::TemporaryFile temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};

} // namespace

#include "audio/audio_input.h"

#include "audio/declared_length.h"
#include "audio/flac_length.h"
#include "messages/quiet_stderr.h"
#include "messages/quoting.h"
#include "messages/render_error.h"

namespace nimbrel::render
{

AudioInput::AudioInput (const FilePath& source)
    : file (source), opened (source, pathOf (source), "an audio file")
{
    // libmpg123, which libsndfile (1.2.0) decodes MP3 with, prints its
    // warnings about damaged streams on stderr ("Warning: Xing stream size
    // off..."), and libsndfile gives no way to quiet it; they would break the
    // one-line message that reports the damage. So stderr is quiet while
    // libsndfile opens a file or decodes MP3. This can go when libsndfile
    // sets MPG123_QUIET itself.
    {
        const QuietStderr quiet;
        sndfile.reset (sf_open_fd (opened.descriptor(), SFM_READ, &info, SF_FALSE));
    }

    if (sndfile == nullptr)
        throw RenderError (pathOf (file) + ": not an audio file that can be read (" + libsndfileMessage (nullptr) + ")");

    if (info.channels != 1 && info.channels != 2)
        throw RenderError (pathOf (file) + ": has " + std::to_string (info.channels)
                           + " channels; only mono and stereo files can be rendered");

    if (! (info.samplerate >= 1000 && info.samplerate <= 1000000))
        throw RenderError (pathOf (file) + ": unusable sample rate " + std::to_string (info.samplerate));

    // libsndfile's count for a FLAC stream whose header leaves its length
    // open, and for an Ogg stream cut before its last page.
    if (info.frames == SF_COUNT_MAX)
        throw RenderError (pathOf (file) + ": its length is unknown: its header does not say how many samples it holds,"
                                           " or the file is cut short");

    checkDeclaredLength();
}

void AudioInput::read (juce::AudioBuffer<float>& buffer, int numFrames)
{
    interleaved.resize ((size_t) (numFrames * info.channels));
    const QuietStderr quiet ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG);
    const auto got = sf_readf_float (sndfile.get(), interleaved.data(), numFrames);

    if (got != numFrames || sf_error (sndfile.get()) != SF_ERR_NO_ERROR)
        throw RenderError (pathOf (file) + ": is damaged or cut short: decoding stopped at sample "
                           + std::to_string (framesRead + (got > 0 ? got : 0)) + " of the "
                           + std::to_string (info.frames) + " its header declares");

    for (int c = 0; c < info.channels; ++c)
        for (int n = 0; n < numFrames; ++n)
            buffer.setSample (c, n, interleaved[(size_t) (n * info.channels + c)]);

    framesRead += got;
}

void AudioInput::checkDeclaredLength()
{
    // The counts read the file by a name of their own: this one reaches the
    // file libsndfile reads, wherever its own name leads by now.
    const auto sameFile = "/proc/self/fd/" + std::to_string (opened.descriptor());

    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
    {
        const auto held = countFlacSamples (sameFile);

        if (held > (uint64_t) info.frames)
            throw RenderError (pathOf (file) + ": the FLAC stream holds more samples than its header declares ("
                               + std::to_string (held) + ", not " + std::to_string (info.frames) + ")");

        // Known now, so the render is not started for nothing.
        if (held < (uint64_t) info.frames)
            throw RenderError (pathOf (file) + ": is damaged or cut short: its header declares "
                               + std::to_string (info.frames) + " samples, the stream decodes to " + std::to_string (held));
    }

    const auto declared = declaredFrames (sndfile.get(), info, sameFile);

    if (declared && *declared > (uint64_t) info.frames)
        throw RenderError (pathOf (file) + ": is cut short: its header declares " + std::to_string (*declared)
                           + " samples, the file holds " + std::to_string (info.frames));

    if (declared && *declared < (uint64_t) info.frames)
        throw RenderError (pathOf (file) + ": is damaged: its header declares " + std::to_string (*declared)
                           + " samples, the file holds " + std::to_string (info.frames));
}

std::unique_ptr<AudioInput> openInput (const FilePath& file)
{
    return std::make_unique<AudioInput> (file);
}

double headerSeconds (const FilePath& file)
{
    SF_INFO info {};
    const QuietStderr quiet;
    auto* sndfile = sf_open (file.c_str(), SFM_READ, &info);

    if (sndfile == nullptr)
        return 0.0;

    sf_close (sndfile);
    return info.samplerate > 0 && info.frames != SF_COUNT_MAX ? (double) info.frames / info.samplerate : 0.0;
}

} // namespace nimbrel::render

#include "audio/audio_input.h"

#include "audio/declared_length.h"
#include "audio/flac_length.h"
#include "audio/decoded_stream.h"
#include "audio/mpeg_stream.h"
#include "audio/ogg_chain.h"
#include "audio/riff_lists.h"
#include "audio/unfilled_wav.h"
#include "audio/vorbis_chain.h"
#include "messages/quiet_stderr.h"
#include "messages/quoting.h"
#include "messages/render_error.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace nimbrel::render
{

namespace
{

constexpr int lowestRate = 1000, highestRate = 1000000;

std::string rateRange()
{
    return "rates from " + std::to_string (lowestRate) + " Hz to " + std::to_string (highestRate) + " Hz can be rendered";
}

} // namespace

AudioInput::AudioInput (const FilePath& source, const std::string& inputName)
    : name (inputName), opened (source, inputName, "an audio file")
{
    // Refused before libsndfile's header reader, which would never return (riff_lists.h).
    if (const auto fault = impossibleListMember (opened.descriptor()))
        throw RenderError (name + ": is damaged: " + *fault);

    // libmpg123, which libsndfile (1.2.0) decodes MP3 with, prints its
    // warnings about a stream's length on stderr ("Warning: Xing stream size
    // off..."), and libsndfile gives no way to quiet it. An MP3 is read by
    // MpegStream, which acts on what those warnings say, so stderr is quiet
    // while libsndfile opens a file. This can go when libsndfile sets
    // MPG123_QUIET itself.
    {
        const QuietStderr quiet;
        sndfile.reset (sf_open_fd (opened.descriptor(), SFM_READ, &info, SF_FALSE));

        // A WAV whose data size was left 0 reads as empty (unfilled_wav.h).
        if (sndfile != nullptr && info.frames == 0 && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV)
        {
            if (const auto sizeField = unfilledWavDataSize (opened.descriptor()))
            {
                sndfile.reset();
                unfilled = std::make_unique<UnfilledWavView> (opened.descriptor(), *sizeField);
                auto io = unfilled->io();
                info = {};
                sndfile.reset (sf_open_virtual (&io, SFM_READ, &info, unfilled.get()));
            }
        }
    }

    // libsndfile's words for a header whose sample rate is 0.
    if (sndfile == nullptr && libsndfileMessage (nullptr) == "SF_INFO struct incomplete")
        throw RenderError (name + ": its header gives a sample rate of 0 Hz; " + rateRange());

    if (sndfile == nullptr)
        throw RenderError (name + ": not an audio file that can be read (" + libsndfileMessage (nullptr) + ")");

    if (info.channels != 1 && info.channels != 2)
        throw RenderError (name + ": has " + std::to_string (info.channels)
                           + " channels; only mono and stereo files can be rendered");

    const auto major = info.format & SF_FORMAT_TYPEMASK;
    const auto headerRate = major == SF_FORMAT_AIFF ? aiffSampleRate (sndfile.get()) : std::nullopt;

    if (headerRate && *headerRate < lowestRate)
    {
        char rate[32];
        std::snprintf (rate, sizeof (rate), "%g", *headerRate);
        throw RenderError (name + ": its header gives a sample rate of " + rate + " Hz; " + rateRange());
    }

    if (! (info.samplerate >= lowestRate && info.samplerate <= highestRate))
        throw RenderError (name + ": has a sample rate of " + std::to_string (info.samplerate) + " Hz; " + rateRange());

    // libsndfile's count for a FLAC stream whose header leaves its length
    // open, and for an Ogg stream cut before its last page.
    if (info.frames == SF_COUNT_MAX)
        throw RenderError (name + ": its length is unknown: its header does not say how many samples it holds,"
                                  " or the file is cut short");

    // Read by a decoder of their own, whole (the first frames are libsndfile's
    // to check, the rate and channels above).
    const auto readWith = [&] (auto stream)
    {
        if (stream->numChannels() != info.channels || stream->sampleRate() != info.samplerate)
            throw RenderError (name + ": decodes at another sample rate or channel count than its first frames give");

        info.frames = (sf_count_t) stream->lengthInFrames();
        decoder = std::move (stream);
        sndfile.reset();
    };

    if (major == SF_FORMAT_OGG)
    {
        const auto links = countOggLinks (opened.descriptor());

        if (links > 1 && (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS)
        {
            readWith (std::make_unique<ChainedVorbisStream> (opened.descriptor(), name));
            return;
        }

        if (links > 1)
            throw RenderError (name + ": is a chained Ogg file, " + std::to_string (links)
                               + " streams one after another; only the first can be read, and the "
                               + std::to_string (links - 1) + " after it would be lost: join them into one stream first");
    }

    if (major == SF_FORMAT_MPEG)
    {
        readWith (std::make_unique<MpegStream> (opened.descriptor(), name));
        return;
    }

    checkDeclaredLength();

    // What the padding of a block codec's last block adds is no part of the signal.
    if (const auto fact = factFrames (sndfile.get(), info); fact && *fact < (uint64_t) info.frames)
        info.frames = (sf_count_t) *fact;
}

AudioInput::~AudioInput() = default;

void AudioInput::read (juce::AudioBuffer<float>& buffer, int numFrames)
{
    interleaved.resize ((size_t) (numFrames * info.channels));

    if (decoder != nullptr)
    {
        decoder->read (interleaved.data(), numFrames);
    }
    else
    {
        const auto got = sf_readf_float (sndfile.get(), interleaved.data(), numFrames);

        if (got != numFrames || sf_error (sndfile.get()) != SF_ERR_NO_ERROR)
            throw RenderError (name + ": is damaged or cut short: decoding stopped at sample "
                               + std::to_string (framesRead + (got > 0 ? got : 0)) + " of the "
                               + std::to_string (info.frames) + " its header declares");
    }

    for (int c = 0; c < info.channels; ++c)
        for (int n = 0; n < numFrames; ++n)
            buffer.setSample (c, n, interleaved[(size_t) (n * info.channels + c)]);

    framesRead += numFrames;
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
            throw RenderError (name + ": the FLAC stream holds more samples than its header declares ("
                               + std::to_string (held) + ", not " + std::to_string (info.frames) + ")");

        // Known now, so the render is not started for nothing.
        if (held < (uint64_t) info.frames)
            throw RenderError (name + ": is damaged or cut short: its header declares "
                               + std::to_string (info.frames) + " samples, the stream decodes to " + std::to_string (held));
    }

    const auto major = info.format & SF_FORMAT_TYPEMASK;

    if (const auto second = repeatedHeader (sameFile, major))
    {
        const std::string kind = major == SF_FORMAT_CAF ? "CAF" : "W64";
        throw RenderError (name + ": is damaged: a second " + kind + " header starts at byte " + std::to_string (*second)
                           + ", where its audio should, as SoX writes " + kind + " to a pipe; have SoX write WAV to a pipe instead");
    }

    const auto declared = declaredFrames (sndfile.get(), info, sameFile);

    if (declared && *declared > (uint64_t) info.frames)
        throw RenderError (name + ": is cut short: its header declares " + std::to_string (*declared)
                           + " samples, the file holds " + std::to_string (info.frames));

    if (declared && *declared < (uint64_t) info.frames)
        throw RenderError (name + ": is damaged: its header declares " + std::to_string (*declared)
                           + " samples, the file holds " + std::to_string (info.frames));
}

std::unique_ptr<AudioInput> openInput (const FilePath& file, const std::string& name)
{
    return std::make_unique<AudioInput> (file, name);
}

double headerSeconds (const FilePath& file)
{
    SF_INFO info {};
    const QuietStderr quiet;
    const auto fd = ::open (file.c_str(), O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return 0.0;

    // The render refuses such a file itself, with its reason (riff_lists.h).
    if (impossibleListMember (fd))
    {
        ::close (fd);
        return 0.0;
    }

    auto* sndfile = sf_open_fd (fd, SFM_READ, &info, SF_FALSE);
    const auto readable = sndfile != nullptr;

    if (readable)
        sf_close (sndfile);

    ::close (fd);

    if (! readable)
        return 0.0;

    return info.samplerate > 0 && info.frames != SF_COUNT_MAX ? (double) info.frames / info.samplerate : 0.0;
}

} // namespace nimbrel::render

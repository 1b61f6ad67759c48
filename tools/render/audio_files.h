#pragma once

#include "declared_length.h"
#include "flac_length.h"
#include "output_format.h"
#include "quiet_stderr.h"
#include "quoting.h"
#include "render_error.h"
#include "sample_quantiser.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <sndfile.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

// libsndfile's messages start with "Error : " or "System error : " and some
// end with a full stop; the line they go into has its own.
inline std::string libsndfileMessage (SNDFILE* file)
{
    juce::String text (sf_strerror (file));
    text = text.fromLastOccurrenceOf ("error : ", false, true).trim();
    return text.trimCharactersAtEnd (".").toStdString();
}

// Closes a libsndfile handle with its owner, a constructor that throws included.
struct SndfileCloser
{
    void operator() (SNDFILE* file) const { sf_close (file); }
};

using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

// A read audio file, checked against what its header declares.
class AudioInput
{
public:
    explicit AudioInput (const juce::File& source) : file (source)
    {
        if (file.isDirectory())
            throw RenderError (pathOf (file) + ": is a folder, not an audio file");

        if (! file.existsAsFile())
            throw RenderError (pathOf (file) + ": no such file");

        if (! file.hasReadAccess())
            throw RenderError (pathOf (file) + ": permission denied");

        {
            const QuietStderr quiet;
            sndfile.reset (sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info));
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

    AudioInput (const AudioInput&) = delete;
    AudioInput& operator= (const AudioInput&) = delete;

    int numChannels() const noexcept { return info.channels; }
    double sampleRate() const noexcept { return (double) info.samplerate; }
    int64_t lengthInSamples() const noexcept { return (int64_t) info.frames; }

    // The next frames, in order; a stream that ends or fails to decode before
    // the length its header declares is damaged.
    void read (juce::AudioBuffer<float>& buffer, int numFrames)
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

private:
    // See declared_length.h and flac_length.h for where libsndfile is lenient.
    void checkDeclaredLength()
    {
        if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
        {
            const auto held = countFlacSamples (file.getFullPathName().toStdString());

            if (held > (uint64_t) info.frames)
                throw RenderError (pathOf (file) + ": the FLAC stream holds more samples than its header declares ("
                                   + std::to_string (held) + ", not " + std::to_string (info.frames) + ")");

            // Known now, so the render is not started for nothing.
            if (held < (uint64_t) info.frames)
                throw RenderError (pathOf (file) + ": is damaged or cut short: its header declares "
                                   + std::to_string (info.frames) + " samples, the stream decodes to " + std::to_string (held));
        }

        const auto declared = declaredFrames (sndfile.get(), info, file.getFullPathName().toStdString());

        if (declared && *declared > (uint64_t) info.frames)
            throw RenderError (pathOf (file) + ": is cut short: its header declares " + std::to_string (*declared)
                               + " samples, the file holds " + std::to_string (info.frames));

        if (declared && *declared < (uint64_t) info.frames)
            throw RenderError (pathOf (file) + ": is damaged: its header declares " + std::to_string (*declared)
                               + " samples, the file holds " + std::to_string (info.frames));
    }

    juce::File file;
    SF_INFO info {};
    SndfileHandle sndfile;
    int64_t framesRead = 0;
    std::vector<float> interleaved;
};

inline std::unique_ptr<AudioInput> openInput (const juce::File& file)
{
    return std::make_unique<AudioInput> (file);
}

// The length a file's header gives, for a batch's figures; 0 when it cannot be read.
inline double headerSeconds (const juce::File& file)
{
    SF_INFO info {};
    const QuietStderr quiet;
    auto* sndfile = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);

    if (sndfile == nullptr)
        return 0.0;

    sf_close (sndfile);
    return info.samplerate > 0 && info.frames != SF_COUNT_MAX ? (double) info.frames / info.samplerate : 0.0;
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

// libsndfile writes through these, so that every write, the header's
// rewrite on closing included, is checked here: sf_close does not report
// every failed write (1.2.0), and a short write must fail the file.
struct CheckedDescriptor
{
    int fd = -1;
    int firstError = 0; // errno of the first failed write or seek

    CheckedDescriptor() = default;
    CheckedDescriptor (const CheckedDescriptor&) = delete;
    CheckedDescriptor& operator= (const CheckedDescriptor&) = delete;

    ~CheckedDescriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }

    static CheckedDescriptor& of (void* user) { return *static_cast<CheckedDescriptor*> (user); }

    static sf_count_t length (void* user)
    {
        struct stat status {};
        return ::fstat (of (user).fd, &status) == 0 ? (sf_count_t) status.st_size : -1;
    }

    static sf_count_t seek (sf_count_t offset, int whence, void* user)
    {
        const auto position = ::lseek (of (user).fd, (off_t) offset, whence);

        if (position < 0)
            of (user).fail();

        return (sf_count_t) position;
    }

    static sf_count_t read (void* buffer, sf_count_t count, void* user)
    {
        sf_count_t done = 0;

        while (done < count)
        {
            const auto got = ::read (of (user).fd, static_cast<char*> (buffer) + done, (size_t) (count - done));

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
                break;

            done += got;
        }

        return done;
    }

    static sf_count_t write (const void* buffer, sf_count_t count, void* user)
    {
        sf_count_t done = 0;

        while (done < count)
        {
            const auto put = ::write (of (user).fd, static_cast<const char*> (buffer) + done, (size_t) (count - done));

            if (put < 0 && errno == EINTR)
                continue;

            if (put <= 0)
            {
                if (put == 0)
                    errno = ENOSPC; // a write that takes nothing: the disk is full

                of (user).fail();
                break;
            }

            done += put;
        }

        return done;
    }

    static sf_count_t tell (void* user) { return (sf_count_t) ::lseek (of (user).fd, 0, SEEK_CUR); }

    void fail()
    {
        if (firstError == 0)
            firstError = errno != 0 ? errno : EIO;
    }
};

// The file is written beside its final place under a hidden temporary name,
// made complete on the disk, and renamed into place only then, so that a
// failed or interrupted run never leaves a half-written file where the output
// belongs, and a run that says it wrote a file did.
class TemporaryAudioFile
{
public:
    TemporaryAudioFile (const juce::File& target, OutputFormat format, double sampleRate, int numChannels, int64_t totalFrames)
        : temporary (target, juce::TemporaryFile::useHiddenFile),
          format (format),
          numChannels (numChannels)
    {
        checkDepthFits (pathOf (target), format, false);
        checkLengthFits (pathOf (target), format, totalFrames, numChannels);
        checkSampleRateFits (pathOf (target), format, (int) sampleRate);

        descriptor.fd = ::open (temporary.getFile().getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

        if (descriptor.fd < 0)
            throw RenderError ("cannot write in " + pathOf (target.getParentDirectory()) + ": " + std::strerror (errno));

        SF_INFO info {};
        info.samplerate = (int) sampleRate;
        info.channels = numChannels;
        info.format = majorFormat (totalFrames) | libsndfileSubtype (format);

        SF_VIRTUAL_IO io { CheckedDescriptor::length, CheckedDescriptor::seek, CheckedDescriptor::read,
                           CheckedDescriptor::write, CheckedDescriptor::tell };
        sndfile.reset (sf_open_virtual (&io, SFM_WRITE, &info, &descriptor));

        if (sndfile == nullptr)
            throw RenderError (pathOf (target) + ": cannot write " + describeFormat (format) + " at "
                               + std::to_string (info.samplerate) + " Hz: " + libsndfileMessage (nullptr));

        // A PEAK chunk carries the time of writing, and would make every
        // render of a file differ.
        sf_command (sndfile.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);

        if (! isLossy (format.container) && format.depth != SampleDepth::float32)
            quantiser = std::make_unique<SampleQuantiser> (format.depth, numChannels);
    }

    TemporaryAudioFile (const TemporaryAudioFile&) = delete;
    TemporaryAudioFile& operator= (const TemporaryAudioFile&) = delete;

    const juce::File& file() const noexcept { return temporary.getFile(); }

    void write (const juce::AudioBuffer<float>& buffer, int numSamples)
    {
        sf_count_t written = 0;

        if (quantiser != nullptr)
        {
            written = sf_writef_int (sndfile.get(), quantiser->convert (buffer, numSamples), numSamples);
        }
        else
        {
            interleaved.resize ((size_t) (numSamples * numChannels));

            for (int n = 0; n < numSamples; ++n)
                for (int c = 0; c < numChannels; ++c)
                    interleaved[(size_t) (n * numChannels + c)] = buffer.getSample (c, n);

            written = sf_writef_float (sndfile.get(), interleaved.data(), numSamples);
        }

        if (written != numSamples || descriptor.firstError != 0 || sf_error (sndfile.get()) != SF_ERR_NO_ERROR)
            throw failure (libsndfileMessage (sndfile.get()));
    }

    // The whole file on the disk, still under its temporary name.
    void complete()
    {
        if (sndfile == nullptr)
            return;

        // Closing completes the header and hands the encoders' last bytes on.
        const auto closed = sf_close (sndfile.release());

        if (closed != 0 || descriptor.firstError != 0)
            throw failure (sf_error_number (closed));

        clearPeakTimeStamp();

        if (::fsync (descriptor.fd) != 0 || ::close (std::exchange (descriptor.fd, -1)) != 0)
            throw failure (std::strerror (errno));
    }

    void moveIntoPlace()
    {
        complete();
        const auto& target = temporary.getTargetFile();

        if (::rename (temporary.getFile().getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
            throw RenderError ("cannot move the finished file to " + pathOf (target) + ": " + std::strerror (errno));

        // The rename itself is made lasting too; a folder that cannot be
        // synced (some network file systems) still holds the file.
        const auto folder = ::open (temporary.getTargetFile().getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (folder >= 0)
        {
            ::fsync (folder);
            ::close (folder);
        }
    }

private:
    int majorFormat (int64_t totalFrames) const
    {
        if (format.container != Container::wav)
            return nameOf (format.container).majorFormat;

        if (sampleBytes (format, totalFrames, numChannels) > largestPlainChunkBytes)
            return SF_FORMAT_RF64;

        // Float samples need the extended fmt chunk; the plain one is read everywhere for PCM.
        return format.depth == SampleDepth::float32 ? SF_FORMAT_WAVEX : SF_FORMAT_WAV;
    }

    // libsndfile (1.2.0) writes a PEAK chunk into a float RF64 file whatever
    // SFC_SET_ADD_PEAK_CHUNK says, and the chunk holds the time of writing:
    // zeroed here, so that every render of a file is the same bit for bit.
    // This can go when libsndfile leaves the chunk out of RF64 files too.
    void clearPeakTimeStamp()
    {
        if (format.container != Container::wav || format.depth != SampleDepth::float32)
            return;

        char header[512] {};
        const auto got = ::pread (descriptor.fd, header, sizeof (header), 0);

        if (got < 12 || std::memcmp (header, "RF64", 4) != 0)
            return;

        for (ssize_t at = 12; at + 16 <= got; ++at)
        {
            if (std::memcmp (header + at, "PEAK", 4) == 0)
            {
                const char zero[4] {};

                // The chunk's ID, its size, its version, then the time stamp.
                if (::pwrite (descriptor.fd, zero, sizeof (zero), (off_t) at + 12) != (ssize_t) sizeof (zero))
                    throw failure (std::strerror (errno));

                return;
            }
        }
    }

    RenderError failure (const std::string& libraryMessage) const
    {
        const auto reason = descriptor.firstError != 0 ? std::string (std::strerror (descriptor.firstError)) : libraryMessage;
        return RenderError ("writing " + pathOf (temporary.getTargetFile()) + " failed: " + reason);
    }

    // Destroyed in reverse order: the handle is closed while its descriptor is
    // open, and the file is removed last unless it was moved into place.
    juce::TemporaryFile temporary;
    OutputFormat format;
    int numChannels;
    CheckedDescriptor descriptor;
    SndfileHandle sndfile;
    std::unique_ptr<SampleQuantiser> quantiser;
    std::vector<float> interleaved;
};

// The demo's phrase: a 24-bit WAV file.
struct TemporaryWavFile : TemporaryAudioFile
{
    TemporaryWavFile (const juce::File& target, double sampleRate, int numChannels, int64_t totalFrames)
        : TemporaryAudioFile (target, { Container::wav, SampleDepth::int24 }, sampleRate, numChannels, totalFrames)
    {
    }
};

} // namespace

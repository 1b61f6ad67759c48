/*
 * Checks where a render may be written, writes it through libsndfile, and words the message about
 * clipped samples. TemporaryAudioFile hands libsndfile a CheckedDescriptor as its file: the
 * callbacks do the system calls and keep the errno of the first failed seek or write in
 * firstError, which write() and complete() test beside libsndfile's own results. The calls run in
 * order: construct, carry() before any samples, write() block by block, then moveIntoPlace(),
 * which completes the file first. Failures are thrown as RenderError.
 */
#include "audio/audio_output.h"

#include "files/regular_file.h"
#include "messages/quoting.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace nimbrel::render
{

void checkOutputPath (const FilePath& file, bool force, const std::string& what)
{
    const auto folder = file.parent();

    // "out.wav/" asks for a folder, as the system reads it.
    if (file.bytes().back() == '/')
        throw RenderError (what + " " + pathOf (file) + ": a name that ends in '/' names a folder, not a file");

    // Tested before pathconf below, which needs a folder that exists.
    if (! isFolder (folder))
        throw RenderError (what + " " + pathOf (file) + ": the folder " + pathOf (folder) + " does not exist");

    // Stands ahead of the force test, so force never lets a folder be taken for a file to
    // overwrite.
    if (isFolder (file))
        throw RenderError (what + " " + pathOf (file) + ": is a folder");

    // The name's fault, not the folder's (the temporary name is made to fit).
    const auto nameBytes = file.fileName().size();
    // Gives -1 when the folder sets no limit or cannot be asked; the length test is then passed
    // over.
    const auto longest = ::pathconf (folder.c_str(), _PC_NAME_MAX);

    if (longest > 0 && nameBytes > (size_t) longest)
        throw RenderError (what + " " + pathOf (file) + ": the name is " + std::to_string (nameBytes)
                           + " bytes long, longer than the " + std::to_string (longest) + " a name may have there");

    if (nameIsTaken (file) && ! force)
        throw RenderError (what + " " + pathOf (file) + ": already exists (--force overwrites it)");
}

// complete() leaves -1 here once it has closed the descriptor, so it is not closed twice.
CheckedDescriptor::~CheckedDescriptor()
{
    if (fd >= 0)
        ::close (fd);
}

sf_count_t CheckedDescriptor::length (void* user)
{
    struct stat status {};
    return ::fstat (of (user).fd, &status) == 0 ? (sf_count_t) status.st_size : -1;
}

sf_count_t CheckedDescriptor::seek (sf_count_t offset, int whence, void* user)
{
    const auto position = ::lseek (of (user).fd, (off_t) offset, whence);

    if (position < 0)
        of (user).fail();

    return (sf_count_t) position;
}

// Reads until count bytes are in; end of file or an error ends the loop, and the caller sees the
// short count.
sf_count_t CheckedDescriptor::read (void* buffer, sf_count_t count, void* user)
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

// The system may take fewer bytes than asked: of 4096, if 1000 go out, the next turn offers the
// 3096 from offset 1000. A signal's interruption is retried and is no failure.
sf_count_t CheckedDescriptor::write (const void* buffer, sf_count_t count, void* user)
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

sf_count_t CheckedDescriptor::tell (void* user) { return (sf_count_t) ::lseek (of (user).fd, 0, SEEK_CUR); }

// Must be called before anything else can change errno. The first error is kept, as later ones
// often only follow from it, and EIO stands in for an errno of 0 because firstError == 0 means no
// failure.
void CheckedDescriptor::fail()
{
    if (firstError == 0)
        firstError = errno != 0 ? errno : EIO;
}

TemporaryAudioFile::TemporaryAudioFile (const FilePath& target, OutputFormat outputFormat, double sampleRate, int channelCount, int64_t totalFrames)
    : temporary (target, "OUTPUT " + pathOf (target)),
      format (outputFormat),
      numChannels (channelCount)
{
    checkDepthFits (pathOf (target), outputFormat, false);
    checkLengthFits (pathOf (target), outputFormat, totalFrames, channelCount);
    checkSampleRateFits (pathOf (target), outputFormat, (int) sampleRate);

    descriptor.fd = temporary.openDescriptor();

    SF_INFO info {};
    info.samplerate = (int) sampleRate;
    info.channels = channelCount;
    info.format = majorFormat (totalFrames) | libsndfileSubtype (outputFormat);
    rf64 = majorFormat (totalFrames) == SF_FORMAT_RF64;

    SF_VIRTUAL_IO io { CheckedDescriptor::length, CheckedDescriptor::seek, CheckedDescriptor::read,
                       CheckedDescriptor::write, CheckedDescriptor::tell };
    // libsndfile copies io but keeps the address of descriptor, which therefore has to outlive the
    // handle and stay where it is.
    sndfile.reset (sf_open_virtual (&io, SFM_WRITE, &info, &descriptor));

    if (sndfile == nullptr)
        throw RenderError (pathOf (target) + ": cannot write " + describeFormat (outputFormat) + " at "
                           + std::to_string (info.samplerate) + " Hz: " + libsndfileMessage (nullptr));

    // A PEAK chunk carries the time of writing, and would make every
    // render of a file differ.
    sf_command (sndfile.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);

    // Without a quantiser, write() passes floats straight to libsndfile: lossy encoders and float
    // files take them as they are.
    if (! isLossy (outputFormat.container) && outputFormat.depth != SampleDepth::float32)
        quantiser = std::make_unique<SampleQuantiser> (outputFormat.depth, channelCount);
}

std::vector<std::string> TemporaryAudioFile::carry (const AudioMetadata& metadata)
{
    if (metadata.isEmpty())
        return {};

    return carryMetadata (sndfile.get(), roomIn (format.container, rf64), metadata);
}

void TemporaryAudioFile::write (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    sf_count_t written = 0;

    if (quantiser != nullptr)
    {
        written = sf_writef_int (sndfile.get(), quantiser->convert (buffer, numSamples), numSamples);
    }
    else
    {
        // Frame by frame: in stereo, channel 1 of frame 3 goes to index 3 * 2 + 1 = 7.
        interleaved.resize ((size_t) (numSamples * numChannels));

        for (int n = 0; n < numSamples; ++n)
            for (int c = 0; c < numChannels; ++c)
                interleaved[(size_t) (n * numChannels + c)] = buffer.getSample (c, n);

        written = sf_writef_float (sndfile.get(), interleaved.data(), numSamples);
    }

    if (written != numSamples || descriptor.firstError != 0 || sf_error (sndfile.get()) != SF_ERR_NO_ERROR)
        throw failure (libsndfileMessage (sndfile.get()));
}

// Releasing the handle marks the work as done, so moveIntoPlace() can follow an earlier
// complete().
void TemporaryAudioFile::complete()
{
    if (sndfile == nullptr)
        return;

    // Closing completes the header and hands the encoders' last bytes on.
    const auto closed = sf_close (sndfile.release());

    if (closed != 0 || descriptor.firstError != 0)
        throw failure (sf_error_number (closed));

    // After sf_close, which rewrites the header, and before fsync, so that the zeroed stamp
    // reaches the disk too.
    clearPeakTimeStamp();

    // The member is -1 before close runs, so the destructor leaves it alone even if close fails;
    // if fsync fails, the descriptor is still the destructor's to close.
    if (::fsync (descriptor.fd) != 0 || ::close (std::exchange (descriptor.fd, -1)) != 0)
        throw failure (std::strerror (errno));
}

void TemporaryAudioFile::moveIntoPlace (bool replace)
{
    complete();
    temporary.place (replace);
}

int TemporaryAudioFile::majorFormat (int64_t totalFrames) const
{
    if (format.container != Container::wav)
        return nameOf (format.container).majorFormat;

    // RIFF chunk sizes are 32-bit fields, so longer audio goes to RF64 at any sample depth.
    if (sampleBytes (format, totalFrames, numChannels) > largestPlainChunkBytes)
        return SF_FORMAT_RF64;

    // Float samples need the extended fmt chunk; the plain one is read everywhere for PCM.
    return format.depth == SampleDepth::float32 ? SF_FORMAT_WAVEX : SF_FORMAT_WAV;
}

void TemporaryAudioFile::clearPeakTimeStamp()
{
    if (format.container != Container::wav || format.depth != SampleDepth::float32)
        return;

    char header[512] {};
    const auto got = ::pread (descriptor.fd, header, sizeof (header), 0);

    if (got < 12 || std::memcmp (header, "RF64", 4) != 0)
        return;

    // Looks at every byte offset, not chunk by chunk. The bound keeps the stamp inside what was
    // read: with 512 bytes, the last offset tried is 496, its stamp at 508 to 511.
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

RenderError TemporaryAudioFile::failure (const std::string& libraryMessage) const
{
    // The system's error comes first, since libsndfile sees only a short count.
    const auto reason = descriptor.firstError != 0 ? std::string (std::strerror (descriptor.firstError)) : libraryMessage;
    return RenderError ("writing " + pathOf (temporary.target()) + " failed: " + reason);
}

std::string clippingNote (const std::string& output, const OutputFormat& format, const SampleQuantiser::Clipping& clipping)
{
    if (clipping.samples == 0)
        return {};

    char peak[32];
    // Full scale is 1.0, so a peak of 2.0 reads "+6.0 dBFS".
    std::snprintf (peak, sizeof (peak), "%+.1f dBFS", 20.0 * std::log10 (clipping.peak));

    // FLAC holds integer samples only, so its users are pointed to other containers.
    return "nimbrel-render: " + output + ": " + std::to_string (clipping.samples) + " sample"
           + (clipping.samples == 1 ? "" : "s") + " clipped (peak " + peak + "); "
           + (format.container == Container::flac ? "a WAV, AIFF, CAF or W64 file with --float keeps them"
                                                  : "--float keeps them");
}

} // namespace nimbrel::render

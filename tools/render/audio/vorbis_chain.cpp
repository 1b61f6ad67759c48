/*
 * Decodes an Ogg Vorbis file of one or more links into a single run of interleaved floats. The
 * constructor gives libvorbisfile callbacks over the caller's descriptor, compares every later
 * link with the first and rewinds to the start. After that, read moves strictly forward and counts
 * frames until the summed length is reached. Failures leave through fail as a RenderError.
 */
#include "audio/vorbis_chain.h"

#include "messages/render_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace nimbrel::render
{


ChainedVorbisStream::ChainedVorbisStream (int descriptor, const std::string& what) : name (what), source { descriptor }
{
    // The position lives in Source and pread leaves the descriptor's own offset alone, so other
    // users of the descriptor are not disturbed. The close callback is null, so ov_clear does not
    // close what the caller owns.
    const ov_callbacks callbacks {
        [] (void* buffer, size_t size, size_t count, void* user) -> size_t
        {
            auto& from = *static_cast<Source*> (user);
            const auto wanted = size * count;
            size_t done = 0;

            while (done < wanted)
            {
                const auto got = ::pread (from.fd, static_cast<char*> (buffer) + done, wanted - done, (off_t) from.position);

                if (got < 0 && errno == EINTR)
                    continue;

                if (got <= 0)
                    break;

                done += (size_t) got;
                from.position += got;
            }

            return size > 0 ? done / size : 0;
        },
        [] (void* user, ogg_int64_t offset, int whence) -> int
        {
            auto& from = *static_cast<Source*> (user);
            struct stat status {};

            if (whence == SEEK_END && ::fstat (from.fd, &status) != 0)
                return -1;

            // The base is the start, the current position or the file size: offset -10 from the
            // end of a 100-byte file gives 90.
            const auto base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? from.position : (int64_t) status.st_size;

            if (base + offset < 0)
                return -1;

            from.position = base + offset;
            return 0;
        },
        nullptr,
        [] (void* user) -> long { return (long) static_cast<Source*> (user)->position; },
    };

    // On failure libvorbisfile has already cleaned up after itself, so opened stays false and
    // ov_clear is skipped.
    if (ov_open_callbacks (&source, &file, nullptr, 0, callbacks) != 0)
        fail ("is not an Ogg Vorbis stream that can be decoded");

    open.opened = true;
    const auto* first = ov_info (&file, 0);

    if (first == nullptr)
        fail ("is not an Ogg Vorbis stream that can be decoded");

    channels = first->channels;
    rate = first->rate;

    for (int link = 1; link < ov_streams (&file); ++link)
    {
        const auto* info = ov_info (&file, link);

        if (info == nullptr || info->channels != channels || info->rate != rate)
            fail ("is a chained Ogg file whose stream " + std::to_string (link + 1) + " of " + std::to_string (ov_streams (&file))
                  + (info == nullptr ? std::string (" cannot be read")
                                     : " is " + describeStreamFormat (info->rate, info->channels) + ", the first "
                                           + describeStreamFormat (rate, channels) + "; one render has one sample rate and channel count"));
    }

    // Opening a chained file scans its links and may leave the decoder in the last.
    length = (int64_t) ov_pcm_total (&file, -1);

    if (length < 0 || ov_pcm_seek (&file, 0) != 0)
        fail ("is damaged: the length of its streams cannot be read");
}

ChainedVorbisStream::~ChainedVorbisStream() = default;

ChainedVorbisStream::OpenFile::~OpenFile()
{
    if (opened)
        ov_clear (&file);
}

void ChainedVorbisStream::fail (const std::string& what) const
{
    throw RenderError (name + ": " + what);
}

void ChainedVorbisStream::read (float* interleaved, int numFrames)
{
    for (int done = 0; done < numFrames;)
    {
        float** decoded = nullptr;
        int link = 0;
        const auto got = ov_read_float (&file, &decoded, numFrames - done, &link);

        // Zero is the end of the last link and a negative value is an error or a gap in the data;
        // either way the frames asked for cannot be filled.
        if (got <= 0)
            fail ("is damaged or cut short: decoding stopped at sample " + std::to_string (framesRead + done) + " of the "
                  + std::to_string (length) + " its streams declare");

        // libvorbisfile hands out one array per channel. In stereo, frame 12 of channel 1 goes to
        // index 12 * 2 + 1 = 25.
        for (long n = 0; n < got; ++n)
            for (int c = 0; c < channels; ++c)
                interleaved[(size_t) (done + n) * (size_t) channels + (size_t) c] = decoded[c][n];

        done += (int) got;
    }

    framesRead += numFrames;

    if (framesRead == length)
    {
        float** decoded = nullptr;
        int link = 0;

        // One more frame is asked for at the end: only a return of 0 shows that the links stop at
        // the summed length.
        if (ov_read_float (&file, &decoded, 1, &link) != 0)
            fail ("decodes to more samples than its streams declare (" + std::to_string (length) + ")");
    }
}

} // namespace nimbrel::render

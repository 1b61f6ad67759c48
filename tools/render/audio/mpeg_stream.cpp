/*
 * Decodes an MP3 stream from an open descriptor into interleaved float frames through libmpg123.
 * The constructor settles the rate and channel count, then scans the stream for its length and
 * rewinds, so damage found by the scan throws before anything is read. Reads then follow one
 * another, adding to a running frame count, and the one that reaches the scanned length also
 * checks that nothing more decodes.
 */
#include "audio/mpeg_stream.h"

#include "messages/render_error.h"

#include <juce_core/juce_core.h>

#include <mpg123.h>

#include <unistd.h>

namespace nimbrel::render
{

MpegStream::MpegStream (int descriptor, const std::string& what) : name (what)
{
    // Only needed by libmpg123 before 1.27, and harmless after.
    static const auto initialised = mpg123_init();
    int error = initialised;

    if (error == MPG123_OK)
        owned.reset (mpg123_new (nullptr, &error));

    handle = owned.get();

    if (handle == nullptr)
        throw RenderError (name + ": cannot be decoded (libmpg123: " + mpg123_plain_strerror (error) + ")");

    // Quiet, as every message it would print is one this reader acts on: a
    // stream that goes on past its LAME header's count ("Xing stream size
    // off", "Frankenstein stream") is read whole, and damage stops the read.
    mpg123_param (handle, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_NO_RESYNC, 0.0);
    // Clearing every format and then allowing only 32-bit float lets read() decode straight into
    // the caller's float buffer.
    mpg123_format_none (handle);

    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates (&rates, &count);

    for (size_t i = 0; i < count; ++i)
        mpg123_format (handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

    long foundRate = 0;
    int encoding = 0;

    // libmpg123 reads from the descriptor's current position, hence the rewind; a descriptor that
    // cannot seek fails here.
    if (::lseek (descriptor, 0, SEEK_SET) != 0 || mpg123_open_fd (handle, descriptor) != MPG123_OK
        || mpg123_getformat (handle, &foundRate, &channels, &encoding) != MPG123_OK)
        fail ("is not an MP3 stream that can be decoded");

    rate = (int) foundRate;

    // The LAME header's count: libmpg123 knows the encoder's delay only from it.
    long delay = -1;
    double unused = 0.0;
    mpg123_getstate (handle, MPG123_ENC_DELAY, &delay, &unused);
    // Taken before the scan, which replaces the header's figure with a count of the frames; -1 can
    // never exceed the length below.
    const auto declared = delay >= 0 ? (int64_t) mpg123_length (handle) : -1;

    const auto scanned = mpg123_scan (handle);
    length = (int64_t) mpg123_length (handle);

    // The error code is asked as well, so that lost sync counts as damage even if the scan returns
    // OK.
    if (scanned != MPG123_OK || mpg123_errcode (handle) == MPG123_OUT_OF_SYNC)
        fail ("is damaged: bytes that are no MP3 frame follow sample " + std::to_string (juce::jmax ((int64_t) 0, length)));

    if (length <= 0 || mpg123_seek (handle, 0, SEEK_SET) != 0)
        fail ("is damaged: its frames cannot be read");

    // Only a shortfall fails: 1000 declared and 900 held throws, 900 declared and 1000 held does
    // not.
    if (declared > length)
        fail ("is damaged or cut short: its LAME header declares " + std::to_string (declared) + " samples, the stream holds "
              + std::to_string (length));
}

MpegStream::~MpegStream() = default;

void MpegStream::HandleDeleter::operator() (mpg123_handle_struct* opened) const
{
    // This leaves the descriptor itself open, as libmpg123 does not close one it was handed.
    mpg123_close (opened);
    mpg123_delete (opened);
}

void MpegStream::fail (const std::string& what) const
{
    throw RenderError (name + ": " + what);
}

void MpegStream::read (float* interleaved, int numFrames)
{
    const auto frameBytes = sizeof (float) * (size_t) channels;
    auto* out = reinterpret_cast<unsigned char*> (interleaved);
    size_t wanted = frameBytes * (size_t) numFrames, done = 0;

    while (done < wanted)
    {
        size_t got = 0;
        const auto result = mpg123_read (handle, out + done, wanted - done, &got);
        // Added before the result is examined, since bytes can arrive along with a status other
        // than OK.
        done += got;

        if (result == MPG123_NEW_FORMAT)
        {
            long newRate = 0;
            int newChannels = 0, encoding = 0;
            mpg123_getformat (handle, &newRate, &newChannels, &encoding);

            // A report that repeats the known format is no change. The position counts whole
            // frames: in stereo (8 bytes a frame), 4096 bytes done after 1000 earlier frames gives
            // sample 1512.
            if (newRate != rate || newChannels != channels)
                fail ("changes from " + describeStreamFormat (rate, channels) + " to " + describeStreamFormat (newRate, newChannels)
                      + " at sample " + std::to_string (framesRead + (int64_t) (done / frameBytes))
                      + "; one render has one sample rate and channel count");

            continue;
        }

        if (result != MPG123_OK)
            fail ("is damaged: decoding stopped at sample " + std::to_string (framesRead + (int64_t) (done / frameBytes))
                  + " of the " + std::to_string (length) + " its frames hold");
    }

    framesRead += numFrames;

    // A request reaching past the length never gets here: it meets the end of the stream in the
    // loop and throws.
    if (framesRead == length)
        checkEndsHere();
}

void MpegStream::checkEndsHere()
{
    unsigned char spare[4096];
    size_t got = 0;
    int result = MPG123_OK;

    // A format report that brings no samples is passed over; the loop ends at the first other
    // status, and only MPG123_DONE is a proper end.
    while ((result = mpg123_read (handle, spare, sizeof (spare), &got)) == MPG123_OK || result == MPG123_NEW_FORMAT)
        if (got > 0)
            fail ("decodes to more samples than its frames count (" + std::to_string (length) + ")");

    if (result != MPG123_DONE)
        fail ("is damaged after sample " + std::to_string (length) + " (libmpg123: " + mpg123_plain_strerror (result) + ")");
}

} // namespace nimbrel::render

#pragma once

#include "audio/decoded_stream.h"

#include <cstdint>
#include <memory>
#include <string>

struct mpg123_handle_struct;

namespace nimbrel::render
{

// An MP3 stream read by libmpg123 directly. libsndfile (1.2.0) decodes MP3
// with libmpg123 but stops at the length libmpg123 first guesses, which is
// the stream's own count only when a Xing/LAME header gives one: from the
// first frame's bit rate otherwise, so a VBR stream without that header ends
// early, and a CBR one is thought cut short when its guess overshoots; and it
// stops at the first stream's count when streams were joined (`cat a.mp3
// b.mp3`). Here every frame is counted first (mpg123_scan), and that count is
// what is read. A LAME header's count, the only length an MP3 declares, is
// held against it: fewer frames than it says is a file cut short; more is a
// stream that goes on past it, read whole. libmpg123 resyncs silently past
// damaged bytes; here damage stops the read instead, so that no part of a
// stream is passed over. This can go when libsndfile reads an MP3 whole.
class MpegStream : public DecodedStream
{
public:
    // what names the file in messages; descriptor stays the caller's.
    MpegStream (int descriptor, const std::string& what);
    ~MpegStream() override;

    MpegStream (const MpegStream&) = delete;
    MpegStream& operator= (const MpegStream&) = delete;

    int numChannels() const noexcept { return channels; }
    int sampleRate() const noexcept { return rate; }
    int64_t lengthInFrames() const noexcept { return length; }

    // After the last frame, anything undecodable is damage.
    void read (float* interleaved, int numFrames) override;

private:
    [[noreturn]] void fail (const std::string& what) const;
    void checkEndsHere();

    // Closed and deleted with its owner, a constructor that throws included.
    struct HandleDeleter
    {
        void operator() (mpg123_handle_struct* opened) const;
    };

    std::string name;
    std::unique_ptr<mpg123_handle_struct, HandleDeleter> owned;
    mpg123_handle_struct* handle = nullptr;
    int channels = 0;
    int rate = 0;
    int64_t length = 0;
    int64_t framesRead = 0;
};

} // namespace nimbrel::render

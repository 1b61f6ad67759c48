#pragma once

#include <string>

namespace nimbrel::render
{

// "44100 Hz stereo": a stream's rate and channels, as messages give them.
inline std::string describeStreamFormat (long rate, int channels)
{
    return std::to_string (rate) + " Hz "
         + (channels == 1 ? std::string ("mono") : channels == 2 ? std::string ("stereo") : std::to_string (channels) + " channels");
}

// A stream that a decoder of its own reads in libsndfile's place, where
// libsndfile would read a part of it (see mpeg_stream.h, vorbis_chain.h).
class DecodedStream
{
public:
    virtual ~DecodedStream() = default;

    // Exactly numFrames interleaved float frames, the next in the stream; a
    // RenderError if the stream cannot give them, or, once the last frame is
    // read, if anything follows it that should not.
    virtual void read (float* interleaved, int numFrames) = 0;
};

} // namespace nimbrel::render

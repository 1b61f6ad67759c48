#pragma once

namespace nimbrel::render
{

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

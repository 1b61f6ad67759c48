#pragma once

#include "audio/decoded_stream.h"

#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <string>

namespace nimbrel::render
{

// A chained Ogg Vorbis file (links one after another, as `cat a.ogg b.ogg`
// and streaming recorders make), read whole by libvorbisfile: libsndfile
// (1.2.0) reads its first link alone. Its links must share one sample rate
// and channel count, as one render has one; a file whose links differ is
// refused, naming the first that does.
class ChainedVorbisStream : public DecodedStream
{
public:
    // what names the file in messages; descriptor stays the caller's.
    ChainedVorbisStream (int descriptor, const std::string& what);
    ~ChainedVorbisStream() override;

    ChainedVorbisStream (const ChainedVorbisStream&) = delete;
    ChainedVorbisStream& operator= (const ChainedVorbisStream&) = delete;

    int numChannels() const noexcept { return channels; }
    int sampleRate() const noexcept { return (int) rate; }
    int64_t lengthInFrames() const noexcept { return length; }

    void read (float* interleaved, int numFrames) override;

private:
    [[noreturn]] void fail (const std::string& what) const;

    struct Source
    {
        int fd;
        int64_t position = 0;
    };

    // Cleared with its owner, a constructor that throws included.
    struct OpenFile
    {
        OggVorbis_File file {};
        bool opened = false;

        ~OpenFile();
    };

    std::string name;
    Source source;
    OpenFile open;
    OggVorbis_File& file = open.file;
    int channels = 0;
    long rate = 0;
    int64_t length = 0;
    int64_t framesRead = 0;
};

} // namespace nimbrel::render

#include "audio/declared_length.h"

#include <cmath>
#include <cstring>
#include <fstream>

namespace nimbrel::render
{

namespace
{

uint64_t littleEndian (const unsigned char* bytes, int count)
{
    uint64_t value = 0;

    for (int i = count; i-- > 0;)
        value = value << 8 | bytes[i];

    return value;
}

// What a writer leaves in a size field when it streams the file (to a pipe,
// say) and so cannot go back to fill it in: all ones (ffmpeg), 0, or a
// large round figure of SoX's. Such a header declares no length at all; the
// stream runs to the end of the file. WAV and W64 give bytes, AIFF frames.
bool isStreamedDataSize (uint64_t size, int major, uint64_t frameBytes)
{
    if (major == SF_FORMAT_AIFF)
        return size == 0 || size == UINT32_MAX || (frameBytes > 0 && size == 0x7f000000u / frameBytes);

    return size == 0 || size == UINT32_MAX || size == 0x7ffff000u || size == UINT64_MAX;
}

} // namespace

int storedSampleBytes (int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_ULAW: case SF_FORMAT_ALAW: return 1;
        case SF_FORMAT_PCM_16: return 2;
        case SF_FORMAT_PCM_24: return 3;
        case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: return 4;
        case SF_FORMAT_DOUBLE: return 8;
        default: return 0;
    }
}

std::optional<uint64_t> chunkSize (SNDFILE* file, const char* id, std::vector<unsigned char>* body)
{
    SF_CHUNK_INFO wanted {};
    std::strncpy (wanted.id, id, sizeof (wanted.id) - 1);
    wanted.id_size = (unsigned) std::strlen (id);
    auto* iterator = sf_get_chunk_iterator (file, &wanted);
    SF_CHUNK_INFO found {};

    if (iterator == nullptr || sf_get_chunk_size (iterator, &found) != SF_ERR_NO_ERROR)
        return std::nullopt;

    if (body != nullptr)
    {
        body->resize (found.datalen);
        found.data = body->data();

        if (sf_get_chunk_data (iterator, &found) != SF_ERR_NO_ERROR)
            return std::nullopt;
    }

    return found.datalen;
}

std::optional<uint64_t> dataBytesFromHeader (const std::string& path, int major)
{
    std::ifstream file (path, std::ios::binary);
    unsigned char header[40] {};

    if (! file.read (reinterpret_cast<char*> (header), sizeof (header)))
        return std::nullopt;

    // "RF64", size, "WAVE", then "ds64", its size, the RIFF size, the data size.
    if (major == SF_FORMAT_RF64)
        return std::memcmp (header + 12, "ds64", 4) == 0 ? std::optional<uint64_t> (littleEndian (header + 28, 8)) : std::nullopt;

    // Chunks of a 16-byte ID (whose first four bytes are the WAV ID) and a
    // 64-bit size that counts the 24 bytes of the chunk's own header, each
    // aligned to 8 bytes, after the 40 bytes of the file's own.
    for (uint64_t at = 40; file.seekg ((std::streamoff) at) && file.read (reinterpret_cast<char*> (header), 24);)
    {
        const auto size = littleEndian (header + 16, 8);

        // ffmpeg streams a W64 file with the largest signed size.
        if (std::memcmp (header, "data", 4) == 0)
            return size >= 24 && size != (uint64_t) INT64_MAX ? std::optional<uint64_t> (size - 24) : std::nullopt;

        // Each chunk aligned to 8 bytes. A size within 7 of 2^64 would wrap
        // to a step of 0, and the walk would read the same chunk for ever.
        if (size < 24 || size > UINT64_MAX - 7 || at > UINT64_MAX - (size + 7) / 8 * 8)
            return std::nullopt;

        at += (size + 7) / 8 * 8;
    }

    return std::nullopt;
}

std::optional<uint64_t> repeatedHeader (const std::string& path, int major)
{
    std::ifstream file (path, std::ios::binary);
    unsigned char chunk[24] {};
    const auto bytesAt = [&] (uint64_t at, const char* expected, size_t count)
    {
        char found[16] {};
        return file.seekg ((std::streamoff) at) && file.read (found, (std::streamsize) count) && std::memcmp (found, expected, count) == 0;
    };

    // "caff", version 1, flags 0; then chunks of a 4-byte type and a signed
    // 64-bit big-endian size.
    if (major == SF_FORMAT_CAF)
    {
        for (uint64_t at = 8; file.seekg ((std::streamoff) at) && file.read (reinterpret_cast<char*> (chunk), 12);)
        {
            uint64_t size = 0;

            for (int i = 4; i < 12; ++i)
                size = size << 8 | chunk[i];

            if (size > (uint64_t) INT64_MAX - at - 12)
                return std::nullopt;

            if (std::memcmp (chunk, "data", 4) == 0)
                return bytesAt (at + 12 + size, "caff\0\1\0\0", 8) ? std::optional<uint64_t> (at + 12 + size) : std::nullopt;

            at += 12 + size;
        }
    }

    // The 16-byte ID that starts a W64 file, right after the data chunk's own header.
    if (major == SF_FORMAT_W64)
    {
        static const char riff[] = "riff\x2e\x91\xcf\x11\xa5\xd6\x28\xdb\x04\xc1\x00\x00";

        for (uint64_t at = 40; file.seekg ((std::streamoff) at) && file.read (reinterpret_cast<char*> (chunk), 24);)
        {
            const auto size = littleEndian (chunk + 16, 8);

            if (std::memcmp (chunk, "data", 4) == 0)
                return bytesAt (at + 24, riff, 16) ? std::optional<uint64_t> (at + 24) : std::nullopt;

            if (size < 24 || size > UINT64_MAX - 7 || at > UINT64_MAX - (size + 7) / 8 * 8)
                return std::nullopt;

            at += (size + 7) / 8 * 8;
        }
    }

    return std::nullopt;
}

std::optional<uint64_t> declaredFrames (SNDFILE* file, const SF_INFO& info, const std::string& path)
{
    const auto major = info.format & SF_FORMAT_TYPEMASK;
    const auto frameBytes = (uint64_t) storedSampleBytes (info.format) * (uint64_t) info.channels;
    std::optional<uint64_t> dataBytes;

    if (major == SF_FORMAT_AIFF)
    {
        // COMM: channels (2 bytes), then the frame count (4, big-endian).
        std::vector<unsigned char> common;

        if (! chunkSize (file, "COMM", &common) || common.size() < 8)
            return std::nullopt;

        const auto declared = (uint64_t) common[2] << 24 | (uint64_t) common[3] << 16 | (uint64_t) common[4] << 8 | common[5];
        const auto bits = (uint64_t) common[6] << 8 | common[7];
        return isStreamedDataSize (declared, major, (bits + 7) / 8 * (uint64_t) info.channels) ? std::nullopt
                                                                                             : std::optional<uint64_t> (declared);
    }

    if (frameBytes == 0)
        return std::nullopt;

    if (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX)
        dataBytes = chunkSize (file, "data");

    // The data chunk starts with a 4-byte edit count; a size of -1 is a file
    // whose writer never finished it, and says nothing.
    if (major == SF_FORMAT_CAF)
        if (const auto size = chunkSize (file, "data"); size && *size >= 4 && *size != UINT64_MAX && *size != UINT32_MAX)
            dataBytes = *size - 4;

    if (major == SF_FORMAT_RF64 || major == SF_FORMAT_W64)
        dataBytes = dataBytesFromHeader (path, major);

    if (! dataBytes || isStreamedDataSize (*dataBytes, major, frameBytes))
        return std::nullopt;

    return *dataBytes / frameBytes;
}

} // namespace nimbrel::render

namespace nimbrel::render
{

std::optional<uint64_t> factFrames (SNDFILE* file, const SF_INFO& info)
{
    const auto major = info.format & SF_FORMAT_TYPEMASK;
    std::vector<unsigned char> fact;

    if ((major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) || storedSampleBytes (info.format) != 0
        || ! chunkSize (file, "fact", &fact) || fact.size() < 4)
        return std::nullopt;

    // A writer to a pipe leaves it unfilled, as it does the data size.
    const auto frames = littleEndian (fact.data(), 4);
    return isStreamedDataSize (frames, SF_FORMAT_WAV, 0) ? std::nullopt : std::optional<uint64_t> (frames);
}

std::optional<double> aiffSampleRate (SNDFILE* file)
{
    // COMM: channels (2), frames (4), bits (2), then the rate as an 80-bit
    // IEEE extended number: sign and a 15-bit exponent, a 64-bit mantissa.
    std::vector<unsigned char> common;

    if (! chunkSize (file, "COMM", &common) || common.size() < 18)
        return std::nullopt;

    const auto* rate = common.data() + 8;
    const auto exponent = ((rate[0] & 0x7f) << 8 | rate[1]) - 16383 - 63;
    uint64_t mantissa = 0;

    for (int i = 2; i < 10; ++i)
        mantissa = mantissa << 8 | rate[i];

    return (rate[0] & 0x80) != 0 ? -1.0 : std::ldexp ((double) mantissa, exponent);
}

} // namespace nimbrel::render

/*
 * Converts between 32-bit float WAV files and one sample vector per channel, holding the whole
 * file as a byte string in both directions. The reader walks the chunks from byte 12, takes the
 * channel count from the format chunk and returns once it has split the data chunk into channels,
 * so the format has to come first. Both WAV directions build their numbers byte by byte, low byte
 * first, while the raw writer copies memory as it stands. Reading reports its failures as
 * std::runtime_error.
 */
#pragma once

// 32-bit float WAV files, written for nimbrel-render and read back from
// Ardour's bounces and exports (which carry chunks of their own before the
// samples: those are skipped).

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

using Channels = std::vector<std::vector<float>>;

namespace float_wav_detail
{
    inline uint32_t word (const std::string& bytes, size_t at, int size)
    {
        // A chunk whose stated size runs past the end of the file ends here, not in a read outside
        // the string.
        if (at + (size_t) size > bytes.size())
            throw std::runtime_error ("truncated WAV file");

        uint32_t value = 0;

        // The step through uint8_t matters where char is signed: a byte of 0x80 or more would
        // otherwise fill the higher bits with ones. Bytes 44 ac 00 00 give 0xac44, which is 44100.
        for (int i = 0; i < size; ++i)
            value |= (uint32_t) (uint8_t) bytes[at + (size_t) i] << (8 * i);

        return value;
    }

    inline void put (std::string& out, uint32_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            out.push_back ((char) ((value >> (8 * i)) & 0xff));
    }
}

inline Channels readFloatWav (const std::string& path)
{
    using namespace float_wav_detail;
    std::ifstream file (path, std::ios::binary);

    if (! file)
        throw std::runtime_error ("cannot open " + path);

    const std::string bytes { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };

    if (bytes.compare (0, 4, "RIFF") != 0 || bytes.compare (8, 4, "WAVE") != 0)
        throw std::runtime_error (path + " is not a WAV file");

    uint32_t numChannels = 0;

    // A chunk needs its 8-byte header, four of id and four of size, before it can be looked at.
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const auto id = bytes.substr (at, 4);
        const auto size = word (bytes, at + 4, 4);

        if (id == "fmt ")
        {
            // Offsets count from the chunk's id, so the fields start at 8: format tag at 8,
            // channels at 10, bits per sample at 22. Tag 3 is IEEE float and 0xfffe the extensible
            // format.
            const auto format = word (bytes, at + 8, 2), bits = word (bytes, at + 22, 2);

            if ((format != 3 && format != 0xfffe) || bits != 32)
                throw std::runtime_error (path + " does not hold 32-bit float samples");

            numChannels = word (bytes, at + 10, 2);
        }
        else if (id == "data")
        {
            // This also keeps the division below from dividing by zero.
            if (numChannels == 0)
                throw std::runtime_error (path + " has samples before its format");

            // 800 bytes of stereo make 800 / (4 * 2) = 100 frames.
            const auto frames = size / (4 * numChannels);
            Channels channels (numChannels, std::vector<float> (frames));

            for (uint32_t n = 0; n < frames; ++n)
                for (uint32_t c = 0; c < numChannels; ++c)
                {
                    const auto bits = word (bytes, at + 8 + 4 * ((size_t) n * numChannels + c), 4);
                    // Copying the bits leaves the sample exactly as stored, so callers can compare
                    // for equality.
                    std::memcpy (&channels[c][n], &bits, 4);
                }

            return channels;
        }

        // RIFF pads odd chunks to an even length: a size of 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }

    throw std::runtime_error (path + " has no samples");
}

inline void writeFloatWav (const std::string& path, const Channels& channels, int sampleRate)
{
    using namespace float_wav_detail;
    const auto numChannels = (uint32_t) channels.size();
    // The first channel sets the length for all: there must be one, and the others must be at
    // least as long.
    const auto frames = (uint32_t) channels.front().size();
    const auto dataBytes = frames * numChannels * 4;

    std::string out = "RIFF";
    // 36 is "WAVE" (4), the format chunk with its header (24) and the data header (8). 100 mono
    // frames give 436.
    put (out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    put (out, 16, 4);
    put (out, 3, 2); // IEEE float
    put (out, numChannels, 2);
    put (out, (uint32_t) sampleRate, 4);
    // Bytes per second, then bytes per frame: 384000 and 8 for stereo at 48000 Hz.
    put (out, (uint32_t) sampleRate * numChannels * 4, 4);
    put (out, numChannels * 4, 2);
    put (out, 32, 2);
    out += "data";
    put (out, dataBytes, 4);

    for (uint32_t n = 0; n < frames; ++n)
        for (const auto& channel : channels)
        {
            uint32_t bits = 0;
            std::memcpy (&bits, &channel[n], 4);
            put (out, bits, 4);
        }

    std::ofstream (path, std::ios::binary) << out;
}

// Raw little-endian floats, as the session script writes them over a take.
inline void writeRawFloats (const std::string& path, const std::vector<float>& samples)
{
    std::ofstream (path, std::ios::binary).write (reinterpret_cast<const char*> (samples.data()),
                                                   (std::streamsize) (samples.size() * sizeof (float)));
}

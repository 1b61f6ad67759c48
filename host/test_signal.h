/*
 * Builds repeatable audio in memory and serialises it as 24-bit PCM. makeTestSignal fills an
 * AudioData; writeWav24 turns one into a single byte string with put and toInt24, then passes it
 * to writeFile. The generated samples are already multiples of 1/8388608, so turning them into
 * integers loses nothing.
 */
#pragma once

// The test signal, a tone and noise on each channel, and the 24-bit WAV file it
// is written as, byte by byte: what the renderer's tests and its benchmark
// hand nimbrel-render. The tests' other formats, and the readers, are in
// tests/render/audio_fixtures.h.

#include <cmath>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

struct AudioData
{
    int sampleRate = 44100;
    std::vector<std::vector<float>> channels;

    int numChannels() const { return (int) channels.size(); }
    // The first channel speaks for the rest: writeWav24 reads each channel up to this count, so
    // they must be equally long.
    int numSamples() const { return channels.empty() ? 0 : (int) channels[0].size(); }
};

// Values on the 24-bit grid, so that every format the tests write stores them exactly.
inline AudioData makeTestSignal (int numChannels, int numSamples, int sampleRate, uint32_t seed = 7)
{
    AudioData data;
    data.sampleRate = sampleRate;
    data.channels.assign ((size_t) numChannels, std::vector<float> ((size_t) numSamples));
    uint32_t state = seed;

    for (int c = 0; c < numChannels; ++c)
    {
        for (int n = 0; n < numSamples; ++n)
        {
            // Unsigned arithmetic wraps by definition, so a seed gives the same sequence
            // everywhere. The state runs on from one channel to the next instead of restarting,
            // which keeps their noise different.
            state = state * 1664525u + 1013904223u;
            const auto noise = (double) (state >> 8) / (double) (1u << 24) - 0.5;
            const auto tone = std::sin (2.0 * M_PI * (220.0 + 110.0 * c) * n / sampleRate);
            const auto value = 0.4 * tone + 0.2 * noise;
            data.channels[(size_t) c][(size_t) n] = (float) ((double) std::lround (value * 8388608.0) / 8388608.0);
        }
    }

    return data;
}

namespace audio_fixture_detail
{
    inline void put (std::string& out, uint64_t value, int bytes, bool bigEndian)
    {
        for (int i = 0; i < bytes; ++i)
        {
            const auto shift = 8 * (bigEndian ? bytes - 1 - i : i);
            out.push_back ((char) ((value >> shift) & 0xff));
        }
    }

    inline int32_t toInt24 (float sample)
    {
        // The upper limit is one step below 1.0 because signed 24-bit values end at 8388607: 1.0
        // becomes 8388607, while -1.0 becomes -8388608.
        return (int32_t) std::lround (std::fmax (-1.0, std::fmin (8388607.0 / 8388608.0, (double) sample)) * 8388608.0);
    }

    inline void writeFile (const std::string& path, const std::string& bytes)
    {
        std::ofstream file (path, std::ios::binary);
        file.write (bytes.data(), (std::streamsize) bytes.size());

        if (! file)
            throw std::runtime_error ("cannot write " + path);
    }
}

inline void writeWav24 (const std::string& path, const AudioData& data)
{
    using namespace audio_fixture_detail;
    const auto channels = data.numChannels();
    const auto dataBytes = (uint64_t) data.numSamples() * (uint64_t) channels * 3;
    std::string out = "RIFF";
    // The 36 bytes are what follows this field besides the samples: 4 for WAVE, 24 for the fmt
    // chunk and 8 for the data chunk's header.
    put (out, 36 + dataBytes, 4, false);
    out += "WAVEfmt ";
    put (out, 16, 4, false);
    put (out, 1, 2, false);
    put (out, (uint64_t) channels, 2, false);
    put (out, (uint64_t) data.sampleRate, 4, false);
    put (out, (uint64_t) data.sampleRate * (uint64_t) channels * 3, 4, false);
    put (out, (uint64_t) channels * 3, 2, false);
    put (out, 24, 2, false);
    out += "data";
    put (out, dataBytes, 4, false);

    for (int n = 0; n < data.numSamples(); ++n)
        for (int c = 0; c < channels; ++c)
            put (out, (uint32_t) toInt24 (data.channels[(size_t) c][(size_t) n]), 3, false);

    writeFile (path, out);
}

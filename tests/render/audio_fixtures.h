/*
 * Turns an AudioData of float samples into AIFF or FLAC files for tests to feed in, and turns
 * files back into floats for tests to compare. readAudioFile looks at the leading bytes and passes
 * on to one reader. The WAV, AIFF and CAF readers walk a chain of chunks: a format chunk sets the
 * channel count and depth, and the sample chunk after it is decoded with them, so that order
 * matters. FLAC arrives through libFLAC callbacks, the lossy formats in blocks from libsndfile. A
 * file that cannot be read ends in an exception, not in a partial result.
 */
#pragma once

// Audio files written and read byte by byte, independently of libsndfile
// (which the renderer uses), so that the tests check the renderer's files
// rather than share its reading of them. Only the lossy formats, which no few
// lines decode, are read back with libsndfile.

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>
#include <sndfile.h>

#include "file_bytes.h"
#include "little_endian.h"
#include "test_signal.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

inline std::string fileBytes (const std::string& path)
{
    return testsupport::readFileText (path);
}

namespace audio_fixture_detail
{
    // A sample read as an unsigned word: float bits, or an integer of
    // bitsPerSample bits, sign-extended and scaled to [-1, 1).
    inline float sampleValue (uint32_t raw, bool isFloat, int bitsPerSample)
    {
        // The shift moves the sample's sign bit up to bit 31, so the cast to int32_t extends the
        // sign at any depth. At 16 bits 0x8000 becomes 0x80000000, which gives -1.0; at 24 bits
        // 0x400000 becomes 2^30, which gives 0.5. The depth must be from 1 to 32, as a shift by 32
        // is undefined.
        float value = 0.0f;

        if (isFloat)
            std::memcpy (&value, &raw, sizeof (value));
        else
            value = (float) ((double) (int32_t) (raw << (32 - bitsPerSample)) / 2147483648.0);

        return value;
    }

    // AIFF's and CAF's fields; a field past the end throws std::out_of_range.
    inline uint64_t getBigEndian (const std::string& in, size_t at, int bytes)
    {
        uint64_t value = 0;

        // The first byte ends up highest: 0x01 0x02 gives 0x0102. The cast to uint8_t matters
        // where char is signed, since a byte of 0x80 or more would otherwise set all the bits
        // above it.
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | (uint8_t) in.at (at + (size_t) i);

        return value;
    }

    inline uint64_t get (const std::string& in, size_t at, int bytes)
    {
        // Checked before the read, so that a chunk size reaching past the end of the file is
        // reported as truncation.
        if (at + (size_t) bytes > in.size())
            throw std::runtime_error ("truncated file");

        return testsupport::readLittleEndian (in, at, bytes);
    }
}

// Samples rounded to the grid of a depth, so that a file of that depth holds them exactly.
inline AudioData onGrid (AudioData data, int bits)
{
    // The grid has 2^(bits - 1) steps to each side of zero, but the top one is missing: at 16 bits
    // the steps run from -32768 to 32767, so 1.0 becomes 32767/32768 while -1.0 stays. Up to 24
    // bits a float holds every step exactly. The data is taken by value, so the caller's samples
    // are unchanged.
    const auto scale = std::ldexp (1.0, bits - 1);

    for (auto& channel : data.channels)
        for (auto& sample : channel)
            sample = (float) (std::fmax (-scale, std::fmin (scale - 1.0, std::round (sample * scale))) / scale);

    return data;
}

// AIFF of any integer depth from 8 to 24 bits, each sample left-justified in
// the bytes its depth needs; as AIFF-C (compression "NONE") if asked.
inline void writeAiff (const std::string& path, const AudioData& data, int bits, bool aifc = false)
{
    using namespace audio_fixture_detail;
    const auto channels = data.numChannels();
    // Rounded up to whole bytes: 12 bits take 2, 20 bits take 3.
    const auto sampleBytes = (bits + 7) / 8;
    const auto dataBytes = (uint64_t) data.numSamples() * (uint64_t) channels * (uint64_t) sampleBytes;

    // Built apart from the body, because the chunk's size goes before it and depends on the
    // compression fields: 18 bytes for AIFF, 38 for AIFF-C.
    std::string common;
    put (common, (uint64_t) channels, 2, true);
    put (common, (uint64_t) data.numSamples(), 4, true);
    put (common, (uint64_t) bits, 2, true);

    // The sample rate as an 80-bit extended float: exponent, then a 64-bit
    // mantissa with its leading one explicit.
    const auto rate = (uint64_t) data.sampleRate;
    // Looks for the highest set bit of the rate. For 44100 that is bit 15, so the loop stops at
    // exponent 15, the stored exponent is 16383 + 15 = 16398 and the mantissa is 44100 shifted
    // left by 48. The rate must not be zero, which has no set bit to stop at.
    int exponent = 63;
    while (((rate << (63 - exponent)) & (1ull << 63)) == 0)
        --exponent;
    put (common, (uint64_t) (16383 + exponent), 2, true);
    put (common, rate << (63 - exponent), 8, true);

    // The compression's name is a counted string: 0x0e is the 14 characters of "not compressed".
    // Count and text make 15 bytes, so a zero byte pads them to an even 16. It is added as a char,
    // since a zero at the end of a literal would be lost.
    if (aifc)
        common += std::string ("NONE") + '\x0e' + "not compressed" + '\0';

    std::string body = aifc ? "AIFCFVER" : "AIFF";

    if (aifc)
    {
        put (body, 4, 4, true);
        put (body, 0xa2805140u, 4, true); // AIFF-C version 1
    }

    body += "COMM";
    put (body, common.size(), 4, true);
    body += common;
    body += "SSND";
    // The 8 extra bytes are the chunk's offset and block size fields, both written as zero just
    // below, so the samples follow them directly.
    put (body, 8 + dataBytes, 4, true);
    put (body, 0, 8, true);

    for (int n = 0; n < data.numSamples(); ++n)
    {
        for (int c = 0; c < channels; ++c)
        {
            // Nothing is clamped here: a sample of 1.0 would give a step one above the largest of
            // the depth. Samples that went through onGrid at the same depth are in range and come
            // out as exact steps.
            const auto step = (int64_t) std::lround (data.channels[(size_t) c][(size_t) n] * std::ldexp (1.0, bits - 1));
            // Moves the sample to the top of its bytes, leaving the spare low bits zero: at 20
            // bits in 3 bytes the factor is 2^4 = 16. A multiplication, because shifting a
            // negative number left is undefined before C++20.
            put (body, (uint64_t) (step * (int64_t (1) << (8 * sampleBytes - bits))), sampleBytes, true);
        }
    }

    std::string out = "FORM";
    // The form's size counts all that follows the size field, the form type included, which is why
    // the type is already at the front of the body.
    put (out, body.size(), 4, true);
    writeFile (path, out + body);
}

inline void writeAiff24 (const std::string& path, const AudioData& data) { writeAiff (path, data, 24); }

// Where a chunk's header starts in a RIFF (little-endian) or IFF (big-endian)
// file, for the tests that damage one.
inline size_t findChunk (const std::string& bytes, const std::string& id, bool bigEndian)
{
    // Skips the file's ID, its size and its form type, 4 bytes each. The result is the position of
    // the chunk's ID, so its size is at +4 and its contents at +8.
    size_t at = 12;

    while (at + 8 <= bytes.size())
    {
        uint64_t size = 0;

        for (int i = 0; i < 4; ++i)
            size |= (uint64_t) (uint8_t) bytes[at + 4 + (size_t) i] << (8 * (bigEndian ? 3 - i : i));

        if (bytes.compare (at, 4, id) == 0)
            return at;

        // A chunk of odd size is followed by a padding byte that its size does not count: a size
        // of 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }

    throw std::runtime_error ("no " + id + " chunk");
}

// Overwrites a field in place, such as the size at findChunk's result + 4, without moving the
// bytes after it.
inline void putBytes (std::string& bytes, size_t at, uint64_t value, int count, bool bigEndian)
{
    std::string field;
    audio_fixture_detail::put (field, value, count, bigEndian);
    bytes.replace (at, (size_t) count, field);
}

inline void writeFlac24 (const std::string& path, const AudioData& data)
{
    auto* encoder = FLAC__stream_encoder_new();
    // The encoder takes its settings only before it is initialised; afterwards these calls are
    // refused.
    FLAC__stream_encoder_set_channels (encoder, (unsigned) data.numChannels());
    FLAC__stream_encoder_set_bits_per_sample (encoder, 24);
    FLAC__stream_encoder_set_sample_rate (encoder, (unsigned) data.sampleRate);
    FLAC__stream_encoder_set_total_samples_estimate (encoder, (FLAC__uint64) data.numSamples());

    if (FLAC__stream_encoder_init_file (encoder, path.c_str(), nullptr, nullptr) != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        throw std::runtime_error ("cannot start a FLAC file at " + path);

    std::vector<FLAC__int32> interleaved;

    for (int n = 0; n < data.numSamples(); ++n)
        for (const auto& channel : data.channels)
            interleaved.push_back (audio_fixture_detail::toInt24 (channel[(size_t) n]));

    // The length is given in samples per channel, not in values: the vector holds that number
    // times the channels.
    const auto written = FLAC__stream_encoder_process_interleaved (encoder, interleaved.data(), (unsigned) data.numSamples());
    // Finishing writes out what the encoder still buffers and completes the header, so its result
    // counts as much as the one above. Both are kept and tested after the delete, so that a failed
    // write still frees the encoder.
    const auto finished = FLAC__stream_encoder_finish (encoder);
    FLAC__stream_encoder_delete (encoder);

    if (! written || ! finished)
        throw std::runtime_error ("cannot write the FLAC file " + path);
}

// A WAV file as the renderer writes it: PCM (format 1, or the extensible
// form) or IEEE float (format 3), any chunk order. Sony's Wave64 is read too:
// the same chunks with 16-byte IDs (whose first four bytes are the WAV IDs)
// and 64-bit sizes that count their own header, aligned to 8 bytes.
struct WavFile
{
    // 1 for PCM or 3 for float, also for the extensible form, whose own tag readWav replaces with
    // that of its sub-format.
    int formatTag = 0;
    int bitsPerSample = 0;
    AudioData audio;
};

inline WavFile readWav (const std::string& path)
{
    using namespace audio_fixture_detail;
    const auto bytes = testsupport::readFileText (path);

    // Wave64 spells its IDs in lower case, and its form type comes after a 16-byte ID and an
    // 8-byte size, at 24. The first chunk follows that 16-byte type, at 40.
    const auto isWave64 = bytes.compare (0, 4, "riff") == 0 && bytes.compare (24, 4, "wave") == 0;

    if (! isWave64 && (bytes.compare (0, 4, "RIFF") != 0 || bytes.compare (8, 4, "WAVE") != 0))
        throw std::runtime_error (path + " is not a RIFF WAVE file");

    const size_t idBytes = isWave64 ? 16 : 4, sizeBytes = isWave64 ? 8 : 4, alignment = isWave64 ? 8 : 2;
    WavFile wav;
    int channels = 0;
    size_t at = isWave64 ? 40 : 12;

    while (at + idBytes + sizeBytes <= bytes.size())
    {
        const auto id = bytes.substr (at, 4);
        const auto body = at + idBytes + sizeBytes;
        // From here on the size is that of the contents alone. A Wave64 format chunk that gives 40
        // has 40 - 24 = 16 bytes of contents.
        const auto size = (size_t) get (bytes, at + idBytes, (int) sizeBytes) - (isWave64 ? body - at : 0);

        if (id == "fmt ")
        {
            wav.formatTag = (int) get (bytes, body, 2);
            channels = (int) get (bytes, body + 2, 2);
            wav.audio.sampleRate = (int) get (bytes, body + 4, 4);
            wav.bitsPerSample = (int) get (bytes, body + 14, 2);

            if (wav.formatTag == 0xfffe)
                wav.formatTag = (int) get (bytes, body + 24, 2); // the sub-format's first two bytes
        }
        else if (id == "data")
        {
            const auto frameBytes = (size_t) channels * (size_t) wav.bitsPerSample / 8;

            // Both factors are still zero if no format chunk has come before, and the division
            // below needs them.
            if (frameBytes == 0)
                throw std::runtime_error (path + ": data before format");

            // An incomplete frame at the end is dropped.
            const auto frames = size / frameBytes;
            wav.audio.channels.assign ((size_t) channels, std::vector<float> (frames));

            for (size_t n = 0; n < frames; ++n)
            {
                for (int c = 0; c < channels; ++c)
                {
                    const auto sampleAt = body + n * frameBytes + (size_t) c * (size_t) wav.bitsPerSample / 8;
                    float value = 0.0f;

                    if (wav.formatTag == 3 && wav.bitsPerSample == 32)
                    {
                        const auto raw = (uint32_t) get (bytes, sampleAt, 4);
                        std::memcpy (&value, &raw, sizeof (value));
                    }
                    else if (wav.formatTag == 1 && wav.bitsPerSample == 16)
                    {
                        value = (float) ((int16_t) get (bytes, sampleAt, 2) / 32768.0);
                    }
                    else if (wav.formatTag == 1 && wav.bitsPerSample == 24)
                    {
                        auto raw = (int32_t) get (bytes, sampleAt, 3);
                        // Extends the sign of a 24-bit value by hand: 0xffffff is 16777215, and
                        // less 16777216 it is -1, one step below zero.
                        if (raw & 0x800000)
                            raw -= 0x1000000;
                        value = (float) (raw / 8388608.0);
                    }
                    else
                    {
                        throw std::runtime_error (path + ": unexpected sample format");
                    }

                    wav.audio.channels[(size_t) c][n] = value;
                }
            }
        }

        // Rounds the contents up to the alignment: 5 bytes take 6 in a WAV file, 20 take 24 in
        // Wave64. Chunks with other IDs are passed over in the same way.
        at = body + (size + alignment - 1) / alignment * alignment;
    }

    // Reached without a data chunk. A data chunk of no frames passes, and gives channels of zero
    // length.
    if (wav.audio.channels.empty())
        throw std::runtime_error (path + " holds no audio");

    return wav;
}

// Any file the renderer writes, told apart by its first bytes rather than
// its name: WAV and W64 as above, AIFF and AIFF-C ("NONE", "fl32" or
// libsndfile's "FL32"), CAF,
// FLAC, and the lossy Ogg Vorbis, Ogg Opus and MP3.
struct AudioFile
{
    std::string container; // "wav", "w64", "aiff", "caf", "flac", "ogg", "opus" or "mp3"
    // Stays 0 for the lossy formats, which have no sample depth.
    int bitsPerSample = 0;
    bool isFloat = false;
    AudioData audio;
};

inline AudioFile readAiff (const std::string& bytes, const std::string& path)
{
    using namespace audio_fixture_detail;
    const auto bigEndian = [&] (size_t at, int count) { return audio_fixture_detail::getBigEndian (bytes, at, count); };

    AudioFile file { "aiff", 0, false, {} };
    int channels = 0;
    // Filled in by COMM and used by SSND. Were SSND to come first, the channel count would still
    // be zero, no channels would be made and the check at the end would throw.
    size_t frames = 0, at = 12;

    while (at + 8 <= bytes.size())
    {
        const auto id = bytes.substr (at, 4);
        const auto size = (size_t) bigEndian (at + 4, 4);
        const auto body = at + 8;

        if (id == "COMM")
        {
            channels = (int) bigEndian (body, 2);
            frames = (size_t) bigEndian (body + 2, 4);
            file.bitsPerSample = (int) bigEndian (body + 6, 2);
            // Takes off the exponent's bias, and 63 more because the mantissa is read as an
            // integer with its leading one at bit 63. For 44100: 16398 - 16383 - 63 = -48, which
            // undoes the mantissa's shift by 48.
            const auto exponent = (int) bigEndian (body + 8, 2) - 16383 - 63;
            file.audio.sampleRate = (int) std::ldexp ((double) bigEndian (body + 10, 8), exponent);
            // Only AIFF-C has a compression type at +18; in plain AIFF the chunk ends there and
            // those bytes belong to what follows. The file's own size bytes are put into the
            // compared string, so that only "FORM" and "AIFC" are really tested.
            file.isFloat = bytes.compare (0, 12, std::string ("FORM") + bytes.substr (4, 4) + "AIFC") == 0
                           && (bytes.compare (body + 18, 4, "fl32") == 0 || bytes.compare (body + 18, 4, "FL32") == 0);
        }
        else if (id == "SSND")
        {
            // The samples start after the two 4-byte fields, moved on by the offset that the first
            // of them gives.
            const auto start = body + 8 + (size_t) bigEndian (body, 4);
            const auto sampleBytes = (size_t) file.bitsPerSample / 8;
            file.audio.channels.assign ((size_t) channels, std::vector<float> (frames));

            for (size_t n = 0; n < frames; ++n)
            {
                for (int c = 0; c < channels; ++c)
                {
                    const auto raw = (uint32_t) bigEndian (start + (n * (size_t) channels + (size_t) c) * sampleBytes, (int) sampleBytes);
                    file.audio.channels[(size_t) c][n] = audio_fixture_detail::sampleValue (raw, file.isFloat, file.bitsPerSample);
                }
            }
        }

        at = body + size + (size & 1);
    }

    if (file.audio.channels.empty())
        throw std::runtime_error (path + " holds no audio");

    return file;
}

inline AudioFile readFlac (const std::string& path)
{
    // libFLAC hands its results to plain functions, so both callbacks get this object back through
    // the client pointer.
    struct Decoded
    {
        AudioFile file { "flac", 0, false, {} };
        bool failed = false;

        static FLAC__StreamDecoderWriteStatus onFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                       const FLAC__int32* const buffer[], void* client)
        {
            auto& file = static_cast<Decoded*> (client)->file;
            const auto bits = (int) frame->header.bits_per_sample;
            file.bitsPerSample = bits;
            file.audio.sampleRate = (int) frame->header.sample_rate;
            // Runs for every frame, but only the first changes the size; later frames keep the
            // samples so far and append to them.
            file.audio.channels.resize (frame->header.channels);

            for (size_t c = 0; c < file.audio.channels.size(); ++c)
                for (unsigned n = 0; n < frame->header.blocksize; ++n)
                    file.audio.channels[c].push_back ((float) (buffer[c][n] / std::ldexp (1.0, bits - 1)));

            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        // The decoder can pick up again after a damaged frame and still reach the end without
        // failing, so the error is remembered here and checked after decoding.
        static void onError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client)
        {
            static_cast<Decoded*> (client)->failed = true;
        }
    } decoded;

    auto* decoder = FLAC__stream_decoder_new();
    // There is no metadata callback: rate, depth and channels come from the frame headers. A
    // stream without frames therefore leaves no channels, and is refused below.
    const auto ok = FLAC__stream_decoder_init_file (decoder, path.c_str(), Decoded::onFrame, nullptr, Decoded::onError, &decoded)
                        == FLAC__STREAM_DECODER_INIT_STATUS_OK
                    && FLAC__stream_decoder_process_until_end_of_stream (decoder);
    FLAC__stream_decoder_finish (decoder);
    FLAC__stream_decoder_delete (decoder);

    if (! ok || decoded.failed || decoded.file.audio.channels.empty())
        throw std::runtime_error ("cannot decode " + path);

    return decoded.file;
}

// Core Audio Format: big-endian chunks with 64-bit sizes; "desc" gives the
// sample format, "data" holds an edit count and the samples.
inline AudioFile readCaf (const std::string& bytes, const std::string& path)
{
    const auto bigEndian = [&] (size_t at, int count) { return audio_fixture_detail::getBigEndian (bytes, at, count); };

    AudioFile file { "caf", 0, false, {} };
    bool littleEndian = false;
    int channels = 0;

    // The file header is 8 bytes, and each chunk's header 12: a 4-byte ID and an 8-byte size.
    for (size_t at = 8; at + 12 <= bytes.size();)
    {
        const auto id = bytes.substr (at, 4);
        auto size = (size_t) bigEndian (at + 4, 8);
        const auto body = at + 12;

        if (size == (size_t) -1)
            size = bytes.size() - body; // the data chunk of a file still open; not ours

        if (id == "desc")
        {
            // The rate is stored as a big-endian double, so its bits are put in order as an
            // integer first and then copied into one.
            const auto rateBits = bigEndian (body, 8);
            double rate = 0.0;
            std::memcpy (&rate, &rateBits, sizeof (rate));
            file.audio.sampleRate = (int) rate;

            if (bytes.compare (body + 8, 4, "lpcm") != 0)
                throw std::runtime_error (path + ": not linear PCM");

            // Bit 0 marks float samples and bit 1 little-endian ones. The second concerns the
            // samples alone; the chunk fields stay big-endian.
            const auto flags = bigEndian (body + 12, 4);
            file.isFloat = (flags & 1) != 0;
            littleEndian = (flags & 2) != 0;
            channels = (int) bigEndian (body + 24, 4);
            file.bitsPerSample = (int) bigEndian (body + 28, 4);
        }
        else if (id == "data")
        {
            const auto sampleBytes = (size_t) file.bitsPerSample / 8;
            // The 4 bytes taken off are the edit count before the samples. The divisor comes from
            // "desc", which therefore has to precede "data", as the format requires.
            const auto frames = (size - 4) / (sampleBytes * (size_t) channels);
            file.audio.channels.assign ((size_t) channels, std::vector<float> (frames));

            for (size_t n = 0; n < frames; ++n)
            {
                for (int c = 0; c < channels; ++c)
                {
                    const auto sampleAt = body + 4 + (n * (size_t) channels + (size_t) c) * sampleBytes;
                    const auto raw = (uint32_t) (littleEndian ? audio_fixture_detail::get (bytes, sampleAt, (int) sampleBytes)
                                                              : bigEndian (sampleAt, (int) sampleBytes));
                    file.audio.channels[(size_t) c][n] = audio_fixture_detail::sampleValue (raw, file.isFloat, file.bitsPerSample);
                }
            }
        }

        // CAF chunks have no padding byte, so an odd size is not rounded up as it is in AIFF.
        at = body + size;
    }

    if (file.audio.channels.empty())
        throw std::runtime_error (path + " holds no audio");

    return file;
}

// A lossy file, decoded with libsndfile: its frames and rate as decoded.
inline AudioFile readLossy (const std::string& path, const std::string& container)
{
    // Zeroed because libsndfile wants the format field to be 0 when it opens a file for reading.
    SF_INFO info {};
    auto* file = sf_open (path.c_str(), SFM_READ, &info);

    // With no handle to ask, a null pointer gets the error of the open that just failed.
    if (file == nullptr)
        throw std::runtime_error ("cannot decode " + path + ": " + sf_strerror (nullptr));

    AudioFile decoded { container, 0, false, {} };
    decoded.audio.sampleRate = info.samplerate;
    decoded.audio.channels.resize ((size_t) info.channels);
    std::vector<float> frames (4096 * (size_t) info.channels);

    // Counts are in frames, not values. The last block may be short, so only the frames returned
    // are copied, and a return of 0 ends the loop.
    for (sf_count_t got; (got = sf_readf_float (file, frames.data(), 4096)) > 0;)
        for (sf_count_t n = 0; n < got; ++n)
            for (int c = 0; c < info.channels; ++c)
                decoded.audio.channels[(size_t) c].push_back (frames[(size_t) (n * info.channels + c)]);

    sf_close (file);
    return decoded;
}

inline AudioFile readAudioFile (const std::string& path)
{
    const auto bytes = fileBytes (path);

    if (bytes.compare (0, 4, "RIFF") == 0 || bytes.compare (0, 4, "riff") == 0)
    {
        const auto wav = readWav (path);
        return { bytes[0] == 'R' ? "wav" : "w64", wav.bitsPerSample, wav.formatTag == 3, wav.audio };
    }

    if (bytes.compare (0, 4, "caff") == 0)
        return readCaf (bytes, path);

    // Vorbis and Opus share the Ogg container and its first bytes; the "OpusHead" of an Opus
    // stream's first packet tells them apart.
    if (bytes.compare (0, 4, "OggS") == 0)
        return readLossy (path, bytes.find ("OpusHead") != std::string::npos ? "opus" : "ogg");

    // An MP3 starts with an ID3 tag or directly with a frame, whose first 11 bits are all set:
    // 0xff, then a byte such as 0xfb, where 0xfb & 0xe0 is 0xe0. An empty file gets through to the
    // throw below, since indexing a string at its length gives a zero character.
    if (bytes.compare (0, 3, "ID3") == 0 || ((uint8_t) bytes[0] == 0xff && ((uint8_t) bytes[1] & 0xe0) == 0xe0))
        return readLossy (path, "mp3");

    if (bytes.compare (0, 4, "FORM") == 0)
        return readAiff (bytes, path);

    if (bytes.compare (0, 4, "fLaC") == 0)
        return readFlac (path);

    throw std::runtime_error (path + ": neither WAV, W64, AIFF, CAF, FLAC, Ogg nor MP3");
}

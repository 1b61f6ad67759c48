#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// 32-bit float AIFF, which JUCE's AIFF writer (7.0.5 and 8.0.10) cannot make:
// it writes integer samples only. This is the AIFF-C form that DAWs and
// JUCE's own reader take: an "FVER" chunk, a "COMM" chunk naming the
// compression type "fl32", and big-endian IEEE floats in "SSND".
class AiffFloatWriter : public juce::AudioFormatWriter
{
public:
    AiffFloatWriter (juce::OutputStream* stream, double rate, unsigned int channels)
        : juce::AudioFormatWriter (stream, "AIFF file", rate, channels, 32)
    {
        usesFloatingPointData = true;
        headerPosition = output->getPosition();
        writeHeader();
    }

    ~AiffFloatWriter() override
    {
        if (output != nullptr)
            writeHeader();
    }

    bool write (const int** samples, int numSamples) override
    {
        interleaved.resize ((size_t) numSamples * numChannels * 4);
        auto* out = interleaved.data();

        for (int n = 0; n < numSamples; ++n)
        {
            for (unsigned int c = 0; c < numChannels; ++c)
            {
                juce::uint32 bits;
                std::memcpy (&bits, samples[c] + n, 4);
                const auto bigEndian = juce::ByteOrder::swapIfLittleEndian (bits);
                std::memcpy (out, &bigEndian, 4);
                out += 4;
            }
        }

        if (! output->write (interleaved.data(), interleaved.size()))
            return false;

        framesWritten += (juce::uint32) numSamples;
        return true;
    }

private:
    static constexpr const char compressionName[] = "\x0c" "32-bit float"; // a Pascal string, even length with its pad

    void writeHeader()
    {
        const auto dataBytes = (juce::uint32) (framesWritten * numChannels * 4);
        const juce::uint32 commBytes = 18 + 4 + 14;
        output->setPosition (headerPosition);

        output->write ("FORM", 4);
        output->writeIntBigEndian ((int) (4 + (8 + 4) + (8 + commBytes) + (8 + 8 + dataBytes)));
        output->write ("AIFC", 4);
        output->write ("FVER", 4);
        output->writeIntBigEndian (4);
        output->writeIntBigEndian ((int) 0xa2805140u); // AIFF-C version 1
        output->write ("COMM", 4);
        output->writeIntBigEndian ((int) commBytes);
        output->writeShortBigEndian ((short) numChannels);
        output->writeIntBigEndian ((int) framesWritten);
        output->writeShortBigEndian (32);
        writeExtended (sampleRate);
        output->write ("fl32", 4);
        output->write (compressionName, 14);
        output->write ("SSND", 4);
        output->writeIntBigEndian ((int) (8 + dataBytes));
        output->writeIntBigEndian (0); // offset
        output->writeIntBigEndian (0); // block size
        output->setPosition (headerPosition + 12 + 12 + 8 + commBytes + 16 + dataBytes);
    }

    // The sample rate as an 80-bit extended float: sign and exponent, then a
    // 64-bit mantissa with its leading one explicit.
    void writeExtended (double value)
    {
        int exponent = 0;
        const auto mantissa = std::frexp (value, &exponent); // value = mantissa * 2^exponent, mantissa in [0.5, 1)
        output->writeShortBigEndian ((short) (16383 + exponent - 1));
        output->writeInt64BigEndian ((juce::int64) (juce::uint64) std::ldexp (mantissa, 64));
    }

    juce::int64 headerPosition = 0;
    juce::uint32 framesWritten = 0;
    std::vector<char> interleaved;
};

} // namespace

// The output's extension names its format and the options its sample depth:
// each file holds the same render as the float WAV, at that depth; a lossy
// file holds it encoded.

#include "audio_fixtures.h"
#include "render_fixture.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace
{

// One output file to write: the options and extension go to the tool, and the last three fields
// are what the file must then report about itself.
struct FormatCase
{
    const char* name;
    const char* output;     // its extension says the format
    std::vector<std::string> options;
    const char* container;
    // The depth read back from the file, 32 for the float cases. It also sets the size of a
    // quantisation step in the test, so it must fit the options.
    int bits;
    bool isFloat;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo (const FormatCase& testCase, std::ostream* out) { *out << testCase.name; }

class OutputFormats : public RenderTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P (OutputFormats, HoldTheFloatRenderAtTheirDepth)
{
    const auto& testCase = GetParam();
    writeWav24 (path ("in.wav"), makeTestSignal (2, 12000, 48000));

    // The float render of the same input carries no rounding to an integer depth, so it serves as
    // the exact signal the other formats are measured against.
    const auto reference = render ({ "--float", path ("in.wav"), path ("reference.wav") });
    ASSERT_EQ (reference.exitCode, 0) << reference.err;
    const auto expected = readWav (path ("reference.wav")).audio;

    // A copy, as GetParam() returns a const case; the paths go in after the options.
    auto arguments = testCase.options;
    arguments.insert (arguments.end(), { path ("in.wav"), path (testCase.output) });
    const auto run = render (arguments);
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto written = readAudioFile (path (testCase.output));
    EXPECT_EQ (written.container, testCase.container);
    EXPECT_EQ (written.bitsPerSample, testCase.bits);
    EXPECT_EQ (written.isFloat, testCase.isFloat);
    EXPECT_EQ (written.audio.sampleRate, 48000);
    // Fatal, unlike the checks above, because the loops below index the written samples up to the
    // expected length.
    ASSERT_EQ (written.audio.numSamples(), expected.numSamples());

    // Float output has nothing to round, so it must match the reference bit for bit and the
    // tolerances below do not apply.
    if (testCase.isFloat)
    {
        EXPECT_TRUE (sameSamples (written.audio, expected));
        return;
    }

    // Rounded to the nearest step; dither adds up to one step either way, and
    // so moves many samples off the nearest one.
    const auto step = std::ldexp (1.0, 1 - testCase.bits);
    // With full scale at 1.0 a step is 2^(1 - bits): 2^-15 or about 0.0000305 at 16 bits, 2^-23 at
    // 24. Rounding accounts for half a step and dither for one more, hence 1.5 steps at 16 bits
    // and 0.5 at 24. The 1.0e-9 is slack for arithmetic, small beside half a 24-bit step of about
    // 0.00000006.
    const auto bound = (testCase.bits == 16 ? 1.5 : 0.5) * step + 1.0e-9;
    int differentFromRounding = 0;

    for (int c = 0; c < 2; ++c)
    {
        for (int n = 0; n < expected.numSamples(); ++n)
        {
            const double got = written.audio.channels[(size_t) c][(size_t) n], want = expected.channels[(size_t) c][(size_t) n];
            ASSERT_LE (std::abs (got - want), bound) << "channel " << c << " sample " << n;
            // The comparison adds 0 or 1, counting the samples that lie further than half a step
            // from the reference, where plain rounding could not have put them.
            differentFromRounding += std::abs (got - want) > step / 2;
        }
    }

    if (testCase.bits == 16)
    {
        // The count runs over both channels while the limit is a tenth of one channel's length, so
        // about one sample in twenty has to be moved.
        EXPECT_GT (differentFromRounding, expected.numSamples() / 10) << "no dither";

        // The dither comes from a fixed seed: a second render is the same file.
        const auto again = render ({ "--force", "--bits", "16", path ("in.wav"), path (testCase.output) + ".again." + testCase.container });
        ASSERT_EQ (again.exitCode, 0) << again.err;
        // The decoded samples are compared, with vector equality, so the length of each channel
        // has to agree as well.
        EXPECT_EQ (readAudioFile (path (testCase.output) + ".again." + testCase.container).audio.channels, written.audio.channels);
    }
    else
    {
        // At 24 bits no sample may lie beyond half a step, here without the slack allowed in the
        // bound above.
        EXPECT_EQ (differentFromRounding, 0);
    }
}

// Extensions in upper case and the variants .aif and .aifc must lead to the same container as
// their plain forms. The last argument turns each case's name into the test's suffix, so names
// have to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Extensions, OutputFormats, ::testing::Values (
    FormatCase { "Wav24",         "out.wav",  {},                 "wav",  24, false },
    FormatCase { "AiffUpperCase", "out.AIFF", {},                 "aiff", 24, false },
    FormatCase { "Aif24",         "out.aif",  {},                 "aiff", 24, false },
    FormatCase { "Flac24",        "out.flac", {},                 "flac", 24, false },
    FormatCase { "Wav16",         "out.wav",  { "--bits", "16" }, "wav",  16, false },
    FormatCase { "Aiff16",        "out.aiff", { "--bits", "16" }, "aiff", 16, false },
    FormatCase { "Flac16",        "out.flac", { "--bits", "16" }, "flac", 16, false },
    FormatCase { "WavFloat",      "out.wav",  { "--float" },      "wav",  32, true },
    FormatCase { "AiffFloat",     "out.aiff", { "--float" },      "aiff", 32, true },
    FormatCase { "Aifc24",        "out.aifc", {},                 "aiff", 24, false },
    FormatCase { "FlacUpperCase", "out.FLAC", {},                 "flac", 24, false },
    FormatCase { "Caf24",         "out.caf",  {},                 "caf",  24, false },
    FormatCase { "Caf16",         "out.caf",  { "--bits", "16" }, "caf",  16, false },
    FormatCase { "CafFloat",      "out.caf",  { "--float" },      "caf",  32, true },
    FormatCase { "W64_24",        "out.w64",  {},                 "w64",  24, false },
    FormatCase { "W64_16",        "out.w64",  { "--bits", "16" }, "w64",  16, false },
    FormatCase { "W64Float",      "out.w64",  { "--float" },      "w64",  32, true }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// A float WAV carries the extended fmt chunk (with its size field) and the
// fact chunk that non-PCM data needs; no PEAK chunk, whose time stamp would
// make two renders of a file differ.
TEST_F (RenderTest, FloatWavHasExtendedFormatAndFactChunks)
{
    writeWav24 (path ("in.wav"), makeTestSignal (2, 3000, 44100));
    const auto run = render ({ "--float", path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto bytes = fileBytes (path ("out.wav"));
    const auto format = findChunk (bytes, "fmt ", false);
    // A RIFF chunk starts with four bytes of ID and then its size, lowest byte first, so this is
    // the low byte of the fmt chunk's size. A plain PCM chunk has 16 bytes; the two of cbSize make
    // it at least 18.
    EXPECT_GE ((uint8_t) bytes[format + 4], 18) << "no cbSize";
    EXPECT_NO_THROW (findChunk (bytes, "fact", false));
    // findChunk reports a chunk it does not find by throwing, so here the exception is the wanted
    // result.
    EXPECT_THROW (findChunk (bytes, "PEAK", false), std::runtime_error);
    // Tag 3 is IEEE float in the WAV format; integer PCM would be 1.
    EXPECT_EQ (readWav (path ("out.wav")).formatTag, 3);
}

// No depth or options here: a lossy file is checked by its container, rate, length and level, not
// sample by sample.
struct LossyCase
{
    const char* name;
    const char* output;
    const char* container;
};

void PrintTo (const LossyCase& testCase, std::ostream* out) { *out << testCase.name; }

class LossyFormats : public RenderTest, public ::testing::WithParamInterface<LossyCase> {};

// Takes all channels together as one run of samples. The sum is kept in double so that many small
// squares are not lost.
double rms (const AudioData& audio)
{
    double sum = 0.0;

    for (const auto& channel : audio.channels)
        for (const auto sample : channel)
            sum += (double) sample * sample;

    // The divisor is at least 1, so audio without samples gives 0 and not a division by zero.
    return std::sqrt (sum / std::max (1, audio.numChannels() * audio.numSamples()));
}

// Encoded from the float render: the same length (codecs may pad the end) and
// about the same level, never silence or noise.
TEST_P (LossyFormats, HoldTheRenderEncoded)
{
    const auto& testCase = GetParam();
    writeWav24 (path ("in.wav"), makeTestSignal (2, 24000, 48000));

    const auto reference = render ({ "--float", path ("in.wav"), path ("reference.wav") });
    ASSERT_EQ (reference.exitCode, 0) << reference.err;
    const auto expected = readWav (path ("reference.wav")).audio;

    const auto run = render ({ path ("in.wav"), path (testCase.output) });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto written = readAudioFile (path (testCase.output));
    EXPECT_EQ (written.container, testCase.container);
    EXPECT_EQ (written.audio.sampleRate, 48000);
    EXPECT_EQ (written.audio.numChannels(), 2);
    EXPECT_GE (written.audio.numSamples(), expected.numSamples());
    // 1152 samples is the length of an MP3 frame (MPEG-1 Layer III), so padding of up to two
    // frames, 2304 samples, is accepted.
    EXPECT_LE (written.audio.numSamples(), expected.numSamples() + 2 * 1152);
    // The level may be off by a fifth either way: silence would give a ratio of 0, and doubled
    // samples a ratio of 2.
    EXPECT_NEAR (rms (written.audio) / rms (expected), 1.0, 0.2);
}

// The .OGA case covers both a second extension for the Ogg container and upper case.
INSTANTIATE_TEST_SUITE_P (Extensions, LossyFormats, ::testing::Values (
    LossyCase { "OggVorbis", "out.ogg",  "ogg" },
    LossyCase { "Oga",       "out.OGA",  "ogg" },
    LossyCase { "Opus",      "out.opus", "opus" },
    LossyCase { "Mp3",       "out.mp3",  "mp3" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

} // namespace

// An input is rendered whole or not at all: the files whose headers give no
// length, or another length than their streams hold (MP3 without a LAME
// header, MP3 streams joined, headers written to a pipe, a block codec's
// padding), render every sample they hold and no more; the ones that cannot
// be read whole (chained Ogg) or name an unusable rate are refused in one line.

#include "render_fixture.h"

#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <functional>

namespace
{

constexpr int rate = 44100;

// A 1000 Hz tone, loud enough that every codec keeps it.
void writeTone (const std::string& path, int format, int frames, int sampleRate = rate, int bitrateMode = -1, int channels = 1)
{
    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    auto* file = sf_open (path.c_str(), SFM_WRITE, &info);

    if (file == nullptr)
        throw std::runtime_error ("libsndfile writes no " + path + ": " + sf_strerror (nullptr));

    if (bitrateMode >= 0)
        sf_command (file, SFC_SET_BITRATE_MODE, &bitrateMode, sizeof (bitrateMode));

    std::vector<float> samples ((size_t) (frames * channels));

    for (int n = 0; n < frames * channels; ++n)
        samples[(size_t) n] = 0.5f * (float) std::sin (2.0 * M_PI * 1000.0 * n / sampleRate) * (n % 9000 < 4000 ? 1.0f : 0.2f);

    sf_writef_float (file, samples.data(), frames);
    sf_close (file);
}

int64_t framesOf (const std::string& path)
{
    SF_INFO info {};
    auto* file = sf_open (path.c_str(), SFM_READ, &info);

    if (file == nullptr)
        return -1;

    sf_close (file);
    return info.frames;
}

void writeBytes (const std::string& path, const std::string& bytes)
{
    std::ofstream (path, std::ios::binary) << bytes;
}

// Without its first frame, the Xing (VBR) or Info (CBR) frame that counts
// the others and carries the LAME header: as encoders that write no such
// header leave a stream. The frame's length is its MPEG-1 Layer III header's:
// 144 bytes a sample period at its bit rate, and a byte of padding if flagged.
std::string withoutInfoFrame (const std::string& bytes)
{
    constexpr int kbps[] { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 };
    constexpr int rates[] { 44100, 48000, 32000, 0 };
    const auto header = (unsigned char) bytes.at (2);
    const auto frameBytes = (size_t) (144 * 1000 * kbps[header >> 4] / rates[(header >> 2) & 3] + ((header >> 1) & 1));

    if ((unsigned char) bytes[0] != 0xff || (bytes.find ("Xing") > frameBytes && bytes.find ("Info") > frameBytes))
        throw std::runtime_error ("no Xing or Info frame first in the MP3");

    return bytes.substr (frameBytes);
}

// Each case writes in.<ext>; what is rendered must hold at least `least`
// frames of it, and no more than `most`.
struct WholeCase
{
    const char* name;
    const char* input;
    std::function<void (const RenderTest&)> write;
    int64_t least, most;
};

void PrintTo (const WholeCase& testCase, std::ostream* out) { *out << testCase.name; }

// An MP3 of libsndfile's (LAME), cut to the frames that a stream with no
// LAME header decodes to: 40 frames of 1152 samples for 44100 samples.
void writeMp3WithoutHeader (const RenderTest& test, int bitrateMode)
{
    writeTone (test.path ("with-header.mp3"), SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, rate, rate, bitrateMode);
    writeBytes (test.path ("in.mp3"), withoutInfoFrame (fileBytes (test.path ("with-header.mp3"))));
}

// A file as a writer to a pipe leaves it: size fields never filled in.
void writeStreamed (const RenderTest& test, const char* name, int format, const std::function<void (std::string&)>& unfill)
{
    writeTone (test.path ("whole"), format, 3000);
    auto bytes = fileBytes (test.path ("whole"));
    unfill (bytes);
    writeBytes (test.path (name), bytes);
}

const auto fill = [] (std::string& bytes, const std::string& id, size_t offset, uint64_t value, int count, bool bigEndian)
{
    putBytes (bytes, bytes.find (id) + offset, value, count, bigEndian);
};

class WholeInput : public RenderTest, public ::testing::WithParamInterface<WholeCase> {};

TEST_P (WholeInput, RendersEverySampleItHolds)
{
    const auto& testCase = GetParam();
    testCase.write (*this);

    // The plug-in's tail at the input's rate, from a file whose length no one disputes.
    SF_INFO input {};
    sf_close (sf_open (path (testCase.input).c_str(), SFM_READ, &input));
    writeTone (path ("plain.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1000, input.samplerate);
    ASSERT_EQ (render ({ path ("plain.wav"), path ("plain-out.wav") }).exitCode, 0);
    const auto tail = framesOf (path ("plain-out.wav")) - 1000;

    const auto run = render ({ path (testCase.input), path ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (run.err, "");

    const auto rendered = framesOf (path ("out.wav")) - tail;
    EXPECT_GE (rendered, testCase.least);
    EXPECT_LE (rendered, testCase.most);
}

constexpr auto mp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;

// Two Ogg files of the codec one after the other, 1 s and 2 s.
std::function<void (const RenderTest&)> chained (int codec, int secondRate = 48000)
{
    return [=] (const RenderTest& t)
    {
        writeTone (t.path ("a.ogg"), SF_FORMAT_OGG | codec, 48000, 48000);
        writeTone (t.path ("b.ogg"), SF_FORMAT_OGG | codec, 2 * secondRate, secondRate);
        writeBytes (t.path ("in.ogg"), fileBytes (t.path ("a.ogg")) + fileBytes (t.path ("b.ogg")));
    };
}

INSTANTIATE_TEST_SUITE_P (Inputs, WholeInput, ::testing::Values (
    // libsndfile's guess from the first frame's bit rate is far short of a VBR stream.
    WholeCase { "Mp3VbrWithoutLameHeader", "in.mp3", [] (const RenderTest& test) { writeMp3WithoutHeader (test, SF_BITRATE_MODE_VARIABLE); },
                rate, 40 * 1152 },
    // Its guess overshoots a CBR stream: it was refused as cut short.
    WholeCase { "Mp3CbrWithoutLameHeader", "in.mp3", [] (const RenderTest& test) { writeMp3WithoutHeader (test, SF_BITRATE_MODE_CONSTANT); },
                rate, 40 * 1152 },
    // `cat a.mp3 b.mp3`: the second stream's own LAME frame decodes as a frame of silence.
    WholeCase { "Mp3StreamsJoined", "in.mp3",
                [] (const RenderTest& test)
                {
                    writeTone (test.path ("a.mp3"), mp3, rate);
                    writeTone (test.path ("b.mp3"), mp3, 2 * rate);
                    writeBytes (test.path ("in.mp3"), fileBytes (test.path ("a.mp3")) + fileBytes (test.path ("b.mp3")));
                },
                3 * rate, 3 * rate + 4 * 1152 },
    // libsndfile reads the first link alone.
    WholeCase { "VorbisChained", "in.ogg", chained (SF_FORMAT_VORBIS), 3 * 48000, 3 * 48000 },
    WholeCase { "WavStreamedByFfmpeg", "in.wav",
                [] (const RenderTest& test)
                {
                    writeStreamed (test, "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, [] (std::string& b) {
                        fill (b, "RIFF", 4, 0xffffffff, 4, false);
                        fill (b, "data", 4, 0xffffffff, 4, false);
                    });
                },
                3000, 3000 },
    WholeCase { "WavStreamedBySox", "in.wav",
                [] (const RenderTest& test)
                {
                    writeStreamed (test, "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, [] (std::string& b) {
                        fill (b, "RIFF", 4, 0x7ffff024, 4, false);
                        fill (b, "data", 4, 0x7ffff000, 4, false);
                    });
                },
                3000, 3000 },
    // libsndfile reads a data size of 0 as no samples at all, and a recorder
    // stopped before it filled in the size leaves its audio behind one.
    WholeCase { "WavDataSizeLeftZero", "in.wav",
                [] (const RenderTest& test)
                {
                    writeStreamed (test, "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, [] (std::string& b) {
                        fill (b, "RIFF", 4, 0, 4, false);
                        fill (b, "data", 4, 0, 4, false);
                    });
                },
                3000, 3000 },
    WholeCase { "AiffStreamedByFfmpeg", "in.aiff",
                [] (const RenderTest& test)
                {
                    writeStreamed (test, "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, [] (std::string& b) {
                        fill (b, "FORM", 4, 0, 4, true);
                        fill (b, "COMM", 10, 0, 4, true);
                        fill (b, "SSND", 4, 0, 4, true);
                    });
                },
                3000, 3000 },
    WholeCase { "AiffStreamedBySox", "in.aiff",
                [] (const RenderTest& test)
                {
                    writeStreamed (test, "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, [] (std::string& b) {
                        fill (b, "FORM", 4, 0x7f000050, 4, true);
                        fill (b, "COMM", 10, 0x7f000000 / 2, 4, true);
                        fill (b, "SSND", 4, 0x7f000008, 4, true);
                    });
                },
                3000, 3000 },
    WholeCase { "W64StreamedByFfmpeg", "in.w64",
                [] (const RenderTest& test)
                {
                    writeStreamed (test, "in.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, [] (std::string& b) {
                        putBytes (b, 16, 0, 8, false);
                        fill (b, "data", 16, 0x7fffffffffffffff, 8, false);
                    });
                },
                3000, 3000 },
    // GSM 6.10 codes 320 samples a block; libsndfile decodes the last block's
    // padding too (4480), the fact chunk says 4000.
    WholeCase { "GsmEndsWhereItsFactChunkSays", "in.wav",
                [] (const RenderTest& test) { writeTone (test.path ("in.wav"), SF_FORMAT_WAV | SF_FORMAT_GSM610, 4000, 8000); },
                4000, 4000 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

struct RefusedCase
{
    const char* name;
    const char* input;
    std::function<void (const RenderTest&)> write;
    const char* message;
};

void PrintTo (const RefusedCase& testCase, std::ostream* out) { *out << testCase.name; }

class RefusedInput : public RenderTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P (RefusedInput, OneLineAndNothingWritten)
{
    const auto& testCase = GetParam();
    testCase.write (*this);
    const auto before = filesInFolder();

    const auto run = render ({ path (testCase.input), path ("out.wav") });

    EXPECT_EQ (run.exitCode, 1);
    EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE (run.err.find (testCase.message), std::string::npos) << run.err;
    EXPECT_EQ (filesInFolder(), before);
}


// A 16-bit mono WAV of 100 frames whose header gives this rate.
std::function<void (const RenderTest&)> wavAt (uint32_t sampleRate)
{
    return [=] (const RenderTest& t)
    {
        writeTone (t.path ("whole.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 100, 8000);
        auto bytes = fileBytes (t.path ("whole.wav"));
        putBytes (bytes, 24, sampleRate, 4, false);
        putBytes (bytes, 28, sampleRate * 2, 4, false);
        writeBytes (t.path ("in.wav"), bytes);
    };
}

// A WAV (or, with "RF64", an RF64 file without its ds64 chunk) of 100
// frames whose first chunk is a list (LIST or bare INFO) holding one member
// that claims 0xFFFFFFF8 bytes: libsndfile 1.2.0's sf_open never returns on it.
std::function<void (const RenderTest&)> listMemberOfNearly4GB (const char* container, const char* listId)
{
    return [=] (const RenderTest& t)
    {
        writeTone (t.path ("whole.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 100, 8000);
        const auto whole = fileBytes (t.path ("whole.wav"));
        std::string list = std::string (listId) + "1234IXYZ5678" + std::string (16, 'a');
        putBytes (list, 4, list.size() - 8, 4, false);
        putBytes (list, 12, 0xfffffff8, 4, false);
        auto bytes = std::string (container) + "1234WAVE" + list + whole.substr (12);
        putBytes (bytes, 4, std::string (container) == "RF64" ? 0xffffffff : bytes.size() - 8, 4, false);
        writeBytes (t.path ("in.wav"), bytes);
    };
}

// A tone as SoX writes it to a pipe, in the type its extension names.
std::function<void (const RenderTest&)> soxThroughAPipe (const char* file)
{
    return [=] (const RenderTest& t)
    {
        const auto extension = std::string (file).substr (std::string (file).rfind ('.') + 1);
        const auto made = runTool ({ "/bin/sh", "-c", "/usr/bin/sox -n -r 8000 -t \"$1\" - synth 0.5 sine 300 | cat > \"$2\"",
                                     "sh", extension, t.path (file) });

        if (made.exitCode != 0)
            throw std::runtime_error ("sox writes no " + std::string (file) + ": " + made.err);
    };
}

INSTANTIATE_TEST_SUITE_P (Inputs, RefusedInput, ::testing::Values (
    // libsndfile reads Opus with libopus, and no library here reads a chain of them.
    RefusedCase { "OpusChained", "in.ogg", chained (SF_FORMAT_OPUS),
                  "in.ogg': is a chained Ogg file, 2 streams one after another; only the first can be read, and the 1 after it would be lost" },
    RefusedCase { "VorbisChainedOfTwoRates", "in.ogg", chained (SF_FORMAT_VORBIS, 44100),
                  "in.ogg': is a chained Ogg file whose stream 2 of 2 is 44100 Hz mono, the first 48000 Hz mono; one render has one" },
    RefusedCase { "Mp3WithFewerFramesThanItsLameHeader", "in.mp3",
                  [] (const RenderTest& test)
                  {
                      writeTone (test.path ("whole.mp3"), mp3, rate);
                      const auto bytes = fileBytes (test.path ("whole.mp3"));
                      writeBytes (test.path ("in.mp3"), bytes.substr (0, bytes.size() / 2));
                  },
                  "in.mp3': is damaged or cut short: its LAME header declares 44100 samples, the stream holds " },
    RefusedCase { "Mp3StreamsOfTwoChannelCounts", "in.mp3",
                  [] (const RenderTest& test)
                  {
                      writeTone (test.path ("a.mp3"), mp3, rate);
                      writeTone (test.path ("b.mp3"), mp3, rate, rate, -1, 2);
                      writeBytes (test.path ("in.mp3"), fileBytes (test.path ("a.mp3")) + fileBytes (test.path ("b.mp3")));
                  },
                  "in.mp3': changes from 44100 Hz mono to 44100 Hz stereo at sample " },
    RefusedCase { "WavWithAListMemberOfNearly4GB", "in.wav", listMemberOfNearly4GB ("RIFF", "LIST"),
                  "in.wav': is damaged: its LIST chunk at byte 12 holds a member at byte 20 that claims 4294967288 bytes, more than any LIST chunk can hold" },
    RefusedCase { "Rf64WithAnInfoChunkInPlaceOfDs64", "in.wav", listMemberOfNearly4GB ("RF64", "INFO"),
                  "in.wav': is damaged: its INFO chunk at byte 12 holds a member at byte 20 that claims 4294967288 bytes, more than any LIST chunk can hold" },
    // libsndfile reads the CAF file as empty, the W64 file with SoX's second header as samples.
    RefusedCase { "CafFromSoxThroughAPipe", "in.caf", soxThroughAPipe ("in.caf"),
                  "in.caf': is damaged: a second CAF header starts at byte 4096, where its audio should, as SoX writes CAF to a pipe; have SoX write WAV to a pipe instead" },
    RefusedCase { "W64FromSoxThroughAPipe", "in.w64", soxThroughAPipe ("in.w64"),
                  "in.w64': is damaged: a second W64 header starts at byte 104, where its audio should, as SoX writes W64 to a pipe" },
    RefusedCase { "WavAt1Hz", "in.wav", wavAt (1), "in.wav': has a sample rate of 1 Hz; rates from 1000 Hz to 1000000 Hz can be rendered" },
    RefusedCase { "WavAt0Hz", "in.wav", wavAt (0), "in.wav': its header gives a sample rate of 0 Hz; rates from 1000 Hz" },
    // libsndfile reports an AIFF rate below 2 Hz as 1 Hz.
    RefusedCase { "AiffAt0Hz", "in.aiff",
                  [] (const RenderTest& test)
                  {
                      writeTone (test.path ("whole.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 100, 8000);
                      auto bytes = fileBytes (test.path ("whole.aiff"));
                      bytes.replace (bytes.find ("COMM") + 16, 10, std::string (10, '\0'));
                      writeBytes (test.path ("in.aiff"), bytes);
                  },
                  "in.aiff': its header gives a sample rate of 0 Hz; rates from 1000 Hz" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// A batch learns each input's length before its renders; that file fails
// alone, and the batch goes on.
TEST_F (RenderTest, ABatchRefusesAListMemberOfNearly4GBAndGoesOn)
{
    listMemberOfNearly4GB ("RIFF", "LIST") (*this);
    writeTone (path ("good.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 100, 8000);
    ::mkdir (path ("out").c_str(), 0755);

    const auto run = render ({ path ("in.wav"), path ("good.wav"), "--output-dir", path ("out") });

    EXPECT_EQ (run.exitCode, 1);
    EXPECT_NE (run.err.find ("in.wav': is damaged: its LIST chunk at byte 12"), std::string::npos) << run.err;
    EXPECT_EQ (framesOf (path ("out/good.wav")), 100 + 800);
    EXPECT_EQ (framesOf (path ("out/in.wav")), -1);
}

} // namespace

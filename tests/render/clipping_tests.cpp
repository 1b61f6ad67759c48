// A render into an integer file clips what lies beyond full scale, and says
// so: one note with the count and the peak, in a single render and in a
// batch, none where nothing clipped or --float keeps the level.

#include "render_fixture.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <regex>

namespace
{

// A float WAV of a sine at +6 dBFS (peak 2.0), which only a float file holds.
void writeHotFloatWav (const std::string& path)
{
    SF_INFO info {};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    auto* file = sf_open (path.c_str(), SFM_WRITE, &info);
    ASSERT_NE (file, nullptr) << sf_strerror (nullptr);
    sf_command (file, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
    std::vector<float> samples (4410);

    for (size_t n = 0; n < samples.size(); ++n)
        samples[n] = 2.0f * (float) std::sin (2.0 * M_PI * 441.0 * (double) n / 44100.0);

    sf_writef_float (file, samples.data(), (sf_count_t) samples.size());
    sf_close (file);
}

TEST_F (RenderTest, ClippingIntoAnIntegerFileIsNamedWithItsCountAndPeak)
{
    writeHotFloatWav (path ("hot.wav"));
    writeWav24 (path ("quiet.wav"), makeTestSignal (1, 4410, 44100));
    const std::regex note ("nimbrel-render: OUTPUT '[^']*/(out|wet/hot)\\.(wav|flac)': [0-9]+ samples clipped \\(peak \\+6\\.0 dBFS\\); "
                           "(--float keeps them|a WAV, AIFF, CAF or W64 file with --float keeps them)\n");

    for (const auto* output : { "out.wav", "out.flac" })
    {
        const auto run = render ({ "--mix", "0", path ("hot.wav"), path (output) });
        EXPECT_EQ (run.exitCode, 0) << run.err;
        EXPECT_TRUE (std::regex_match (run.err, note)) << run.err;
        EXPECT_EQ (run.err.find ("); --float keeps them") != std::string::npos, std::string (output) == "out.wav") << run.err;
    }

    // --float keeps the level, and a quiet file clips nothing.
    const auto floating = render ({ "--float", path ("hot.wav"), path ("float.wav") });
    EXPECT_EQ (floating.exitCode, 0);
    EXPECT_EQ (floating.err, "");
    const auto kept = readWav (path ("float.wav")).audio.channels[0];
    EXPECT_GT (*std::max_element (kept.begin(), kept.end()), 1.5f);

    const auto quiet = render ({ path ("quiet.wav"), path ("quiet-out.wav") });
    EXPECT_EQ (quiet.exitCode, 0);
    EXPECT_EQ (quiet.err, "");

    // A batch passes its renders' notes on.
    ::mkdir (path ("wet").c_str(), 0755);
    const auto batch = render ({ path ("hot.wav"), path ("quiet.wav"), "--output-dir", path ("wet") });
    EXPECT_EQ (batch.exitCode, 0) << batch.err;
    EXPECT_TRUE (std::regex_match (batch.err, note)) << batch.err;
}

} // namespace

// "-" as INPUT and OUTPUT, in the shell pipelines SoX and ffmpeg users
// write: what goes through pipes is what a render of files gives, a render
// that fails writes nothing to standard output, and a write that fails is
// reported. A batch names --format for inputs whose extension names none.

#include "render_fixture.h"

#include <sndfile.h>

#include <fstream>
#include <limits>

#include <sys/stat.h>

namespace
{

class Pipeline : public RenderTest
{
public:
    void SetUp() override
    {
        RenderTest::SetUp();
        writeWav24 (path ("in.wav"), makeTestSignal (2, 20000, 44100));
    }

    // A command line of the shell's, with the renderer as $R and the test's folder as $D.
    RunResult shell (const std::string& script) const
    {
        return runTool ({ "/bin/bash", "-c", "set -o pipefail; R=\"$1\"; D=\"$2\"; P=\"$3\"; " + script, "bash",
                          buildpaths::render, folder, buildpaths::bundle });
    }

    std::string rendered (const std::string& name, const std::vector<std::string>& options = {}) const
    {
        auto arguments = options;
        arguments.insert (arguments.end(), { path ("in.wav"), path (name) });

        if (render (arguments).exitCode != 0)
            throw std::runtime_error ("cannot render " + name);

        return fileBytes (path (name));
    }
};

TEST_F (Pipeline, StandardInputToStandardOutputIsTheRenderOfTheFiles)
{
    // As a writer to a pipe leaves a WAV: no size filled in.
    auto streamed = fileBytes (path ("in.wav"));
    putBytes (streamed, 4, 0xffffffff, 4, false);
    putBytes (streamed, findChunk (streamed, "data", false) + 4, 0xffffffff, 4, false);
    std::ofstream (path ("streamed.wav"), std::ios::binary) << streamed;

    const auto run = shell ("cat \"$D/streamed.wav\" | \"$R\" --plugin \"$P\" --format flac - - > \"$D/piped.flac\"");
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (fileBytes (path ("piped.flac")), rendered ("file.flac"));

    // The summary keeps out of the audio.
    EXPECT_EQ (run.err.rfind ("standard output: ", 0), 0u) << run.err;
}

TEST_F (Pipeline, DevStdoutIsStandardOutput)
{
    const auto run = shell ("\"$R\" --plugin \"$P\" --format wav \"$D/in.wav\" /dev/stdout > \"$D/piped.wav\"");
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (fileBytes (path ("piped.wav")), rendered ("file.wav"));
}

TEST_F (Pipeline, AFailedRenderWritesNothingToStandardOutput)
{
    // A NaN after some blocks: the render fails part of the way through.
    SF_INFO info {};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    std::vector<float> samples (20000, 0.25f);
    samples[15000] = std::numeric_limits<float>::quiet_NaN();
    auto* file = sf_open (path ("nan.wav").c_str(), SFM_WRITE, &info);
    sf_writef_float (file, samples.data(), (sf_count_t) samples.size());
    sf_close (file);

    const auto run = shell ("\"$R\" --plugin \"$P\" --block 64 --format wav - - < \"$D/nan.wav\" > \"$D/piped.wav\"");
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_NE (run.err.find ("standard input: holds a sample that is not a number"), std::string::npos) << run.err;
    EXPECT_EQ (fileBytes (path ("piped.wav")), "");
}

TEST_F (Pipeline, AReaderThatStopsFailsTheRun)
{
    const auto run = shell ("\"$R\" --plugin \"$P\" --format wav \"$D/in.wav\" - | head -c 10 > /dev/null");
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_NE (run.err.find ("standard output: writing the render failed after "), std::string::npos) << run.err;
    EXPECT_NE (run.err.find ("what was written is incomplete"), std::string::npos) << run.err;
}

TEST_F (Pipeline, ATerminalIsNeitherReadNorWrittenAsAudio)
{
    const auto in = runOnTerminal ({ buildpaths::render, "--plugin", buildpaths::bundle, "-", path ("out.wav") });
    EXPECT_EQ (in.exitCode, 1);
    EXPECT_NE (in.out.find ("INPUT '-': standard input is a terminal; pipe or redirect an audio file into it"), std::string::npos) << in.out;

    const auto out = runOnTerminal ({ buildpaths::render, "--plugin", buildpaths::bundle, "--format", "wav", path ("in.wav"), "-" });
    EXPECT_EQ (out.exitCode, 1);
    EXPECT_NE (out.out.find ("OUTPUT '-': standard output is a terminal"), std::string::npos) << out.out;
    EXPECT_EQ (filesInFolder(), std::set<std::string> { "in.wav" });
}

// --format names a single render's format where the OUTPUT's name does not,
// and may not name another than its extension does.
TEST_F (Pipeline, FormatNamesAnOutputWithoutAnExtension)
{
    const auto run = render ({ "--format", "flac", path ("in.wav"), path ("take") });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (readAudioFile (path ("take")).container, "flac");

    const auto refused = render ({ "--format", "flac", path ("in.wav"), path ("out.wav") });
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_NE (refused.err.find ("out.wav': its extension names wav, --format names flac; a file holds the format its name says"),
               std::string::npos) << refused.err;
    EXPECT_EQ (filesInFolder(), (std::set<std::string> { "in.wav", "take" }));
}

TEST_F (Pipeline, AFileCalledDashIsReachedAsDotSlashDash)
{
    std::ofstream (path ("-"), std::ios::binary) << fileBytes (path ("in.wav"));
    const auto run = shell ("cd \"$D\" && \"$R\" --plugin \"$P\" ./- out.wav");
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (fileBytes (path ("out.wav")), rendered ("file.wav"));
}

TEST_F (Pipeline, ABatchNamesFormatForAnInputWhoseExtensionNamesNone)
{
    SF_INFO info {};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_AU | SF_FORMAT_PCM_16;
    std::vector<short> samples (1000, 1000);
    auto* file = sf_open (path ("take.au").c_str(), SFM_WRITE, &info);
    sf_writef_short (file, samples.data(), (sf_count_t) samples.size());
    sf_close (file);
    ::mkdir (path ("out").c_str(), 0755);

    const auto refused = render ({ path ("take.au"), "--output-dir", path ("out") });
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_NE (refused.err.find ("take.au': its extension names no format to write its render in; give the batch --format NAME"),
               std::string::npos) << refused.err;

    const auto run = render ({ "--format", "wav", path ("take.au"), "--output-dir", path ("out") });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (readAudioFile (path ("out/take.wav")).container, "wav");
}

} // namespace

// A full disk: the render fails with one line and leaves nothing behind, in
// a single render and for one file of a batch. The disk is a small tmpfs
// mounted in a mount namespace of the tool's own, so that nothing on the
// machine is mounted; where no namespace can be made the tests are skipped.

#include "render_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

namespace
{

constexpr int noNamespace = 99; // the shell's exit when the disk could not be made

class FullDiskTest : public RenderTest
{
public:
    // The renderer run with `disk` a tmpfs of `kilobytes`; `fillKilobytes`
    // of it taken before the run. What the disk holds after the run is
    // listed in `diskFiles`, the temporary files included, and copied to
    // kept/, as the disk goes with the namespace.
    RunResult renderOnSmallDisk (int kilobytes, int fillKilobytes, const std::vector<std::string>& arguments)
    {
        ::mkdir (path ("disk").c_str(), 0755);
        const auto script =
            "mount -t tmpfs -o size=" + std::to_string (kilobytes) + "k nimbrel-test \"$0\" || exit "
            + std::to_string (noNamespace) + "\n"
            "head -c " + std::to_string (fillKilobytes * 1024) + " /dev/zero > \"$0/fill\"\n"
            "\"$@\"; status=$?\n"
            "ls -A \"$0\" > \"$0/../listing\"\n"
            "mkdir -p \"$0/../kept\" && find \"$0\" -type f ! -name fill -exec cp {} \"$0/../kept\" \\;\n"
            "exit $status\n";

        // As root a mount namespace alone; otherwise in a user namespace too,
        // which lets anyone mount a tmpfs where the kernel allows it.
        std::vector<std::string> command { "/usr/bin/unshare", "--mount" };

        if (::geteuid() != 0)
            command.push_back ("--map-root-user");

        command.insert (command.end(), { "/bin/sh", "-c", script, path ("disk"), buildpaths::render, "--plugin", buildpaths::bundle });
        command.insert (command.end(), arguments.begin(), arguments.end());
        auto run = runTool (command);

        std::ifstream listing (path ("listing"));
        diskFiles.clear();

        for (std::string name; std::getline (listing, name);)
            if (name != "fill")
                diskFiles.insert (name);

        ::unlink (path ("listing").c_str());
        return run;
    }

    std::set<std::string> diskFiles;
};

#define SKIP_WITHOUT_A_DISK(run)                                                                                 \
    if ((run).exitCode == noNamespace || (run).exitCode == 127 || (run).err.find ("unshare:") != std::string::npos) \
        GTEST_SKIP() << "no private mount namespace with a tmpfs here: " << (run).err;

struct FullDiskCase
{
    const char* name;
    const char* output;
    int freeKilobytes; // of a 256 KB disk
    std::vector<std::string> options;
};

void PrintTo (const FullDiskCase& testCase, std::ostream* out) { *out << testCase.name; }

class FullDisk : public FullDiskTest, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P (FullDisk, FailsWithOneLineAndLeavesNothing)
{
    const auto& testCase = GetParam();
    // 1.5 s of stereo: more than the disk holds in every format below.
    writeWav24 (path ("in.wav"), makeTestSignal (2, 66150, 44100));

    std::vector<std::string> arguments = testCase.options;
    arguments.insert (arguments.end(), { path ("in.wav"), path ("disk/") + testCase.output });
    const auto run = renderOnSmallDisk (256, 256 - testCase.freeKilobytes, arguments);
    SKIP_WITHOUT_A_DISK (run);

    EXPECT_EQ (run.exitCode, 1);
    EXPECT_EQ (run.out, "");
    EXPECT_EQ (run.err, "nimbrel-render: writing '" + path ("disk/") + testCase.output + "' failed: No space left on device\n");
    EXPECT_EQ (diskFiles, std::set<std::string>()) << "left behind";
}

INSTANTIATE_TEST_SUITE_P (Formats, FullDisk, ::testing::Values (
    FullDiskCase { "WavNothingFree",   "out.wav",  0,   {} },
    FullDiskCase { "Wav24KbFree",      "out.wav",  24,  {} },
    FullDiskCase { "FloatWavHalfFull", "out.wav",  128, { "--float" } },
    FullDiskCase { "Aiff24KbFree",     "out.aiff", 24,  {} },
    FullDiskCase { "Flac24KbFree",     "out.flac", 24,  {} },
    FullDiskCase { "Caf24KbFree",      "out.caf",  24,  { "--bits", "16" } }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// The state is taken at the end of a render that succeeds, and only then.
TEST_F (FullDiskTest, NoStateIsSavedForARenderThatFailed)
{
    writeWav24 (path ("in.wav"), makeTestSignal (2, 66150, 44100));
    const auto run = renderOnSmallDisk (256, 0, { "--save-state", path ("s.state"), path ("in.wav"), path ("disk/out.wav") });
    SKIP_WITHOUT_A_DISK (run);

    EXPECT_EQ (run.exitCode, 1);
    EXPECT_EQ (diskFiles, std::set<std::string>());
    EXPECT_EQ (filesInFolder().count ("s.state"), 0u);
}

// The file that does not fit is one failed file; the one before it, which
// fits, is rendered whole.
TEST_F (FullDiskTest, BatchCountsTheFileThatDidNotFitAsFailed)
{
    ::mkdir (path ("in").c_str(), 0755);
    writeWav24 (path ("in/short.wav"), makeTestSignal (2, 4000, 44100, 1));
    writeWav24 (path ("in/long.wav"), makeTestSignal (2, 66150, 44100, 2));

    const auto run = renderOnSmallDisk (256, 200, { "--jobs", "1", path ("in/short.wav"), path ("in/long.wav"),
                                                    "--output-dir", path ("disk") });
    SKIP_WITHOUT_A_DISK (run);

    EXPECT_EQ (run.exitCode, 1);
    EXPECT_NE (run.out.find ("1 rendered, 0 skipped, 1 failed"), std::string::npos) << run.out;
    EXPECT_EQ (run.err, "nimbrel-render: '" + path ("in/long.wav") + "': writing '" + path ("disk/long.wav")
                            + "' failed: No space left on device\n");
    EXPECT_EQ (diskFiles, std::set<std::string> { "short.wav" });
    EXPECT_EQ (readWav (path ("kept/short.wav")).audio.numSamples(), 4000 + 4410);
}

} // namespace

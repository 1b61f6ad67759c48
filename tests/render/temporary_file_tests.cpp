// An output's temporary file is locked before it has a name a sweep would
// take (so that renders into one folder never remove each other's files),
// and a replace keeps the permissions of the file it replaces.

#include "render_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace
{

namespace fs = std::filesystem;

// Every name of the temporary pattern that came to be in a run is tried with
// a lock, as another run's sweep would, the moment it appears: each must
// already be held. Both ways of making the file are tried: unnamed and
// linked in, and, where the file system makes no unnamed files, staged under
// a name no sweep matches.
TEST_F (RenderTest, TemporaryFilesAreLockedBeforeASweepCanSeeThem)
{
    if (NIMBREL_SANITIZED)
        GTEST_SKIP() << "LD_PRELOAD cannot come before the sanitizers' runtime";

    writeWav24 (path ("a.wav"), makeTestSignal (2, 1000, 44100));
    writeWav24 (path ("b.wav"), makeTestSignal (1, 1000, 44100));
    ::mkdir (path ("wet").c_str(), 0755);

    for (const auto withoutUnnamedFiles : { false, true })
    {
        const auto log = path (withoutUnnamedFiles ? "staged.log" : "unnamed.log");
        std::map<std::string, std::string> environment { { "LD_PRELOAD", buildpaths::lockProbe }, { "NIMBREL_TEST_LOCK_PROBE_LOG", log } };

        if (withoutUnnamedFiles)
            environment["NIMBREL_TEST_NO_TMPFILE"] = "1";

        fs::remove_all (path ("wet"));
        fs::create_directory (path ("wet"));
        fs::remove (path ("out.wav"));

        const auto single = runTool ({ buildpaths::render, "--plugin", buildpaths::bundle, "--save-state", path ("out.state"), "--force",
                                       path ("a.wav"), path ("out.wav") }, environment);
        const auto batch = runTool ({ buildpaths::render, "--plugin", buildpaths::bundle, path ("a.wav"), path ("b.wav"),
                                      "--output-dir", path ("wet") }, environment);

        EXPECT_EQ (single.exitCode, 0) << single.err;
        EXPECT_EQ (batch.exitCode, 0) << batch.err;
        EXPECT_EQ (batch.err, "");
        EXPECT_EQ (filesIn (path ("wet")), (std::set<std::string> { "a.wav", "b.wav" }));

        // The output, the state, the batch's probe of its folder and its two renders.
        std::ifstream lines (log);
        int locked = 0;

        for (std::string line; std::getline (lines, line);)
        {
            EXPECT_EQ (line.rfind ("locked .", 0), 0u) << withoutUnnamedFiles << ": " << line;
            ++locked;
        }

        EXPECT_EQ (locked, 5) << withoutUnnamedFiles;

        for (const auto& name : filesInFolder())
            EXPECT_EQ (name.find ("nimbrel-new"), std::string::npos) << name;
    }
}

// --force makes a new file: it has the replaced file's permissions, and a
// hard link to the old file keeps the old contents.
TEST_F (RenderTest, ReplacingAFileKeepsItsPermissions)
{
    writeWav24 (path ("in.wav"), makeTestSignal (2, 1000, 44100));

    for (const auto mode : { 0640, 0600, 0664 })
    {
        std::ofstream (path ("out.wav")) << "the old take";
        ::chmod (path ("out.wav").c_str(), (mode_t) mode);
        fs::remove (path ("link.wav"));
        fs::create_hard_link (path ("out.wav"), path ("link.wav"));

        const auto run = render ({ "--force", path ("in.wav"), path ("out.wav") });
        ASSERT_EQ (run.exitCode, 0) << run.err;

        struct stat status {};
        ASSERT_EQ (::stat (path ("out.wav").c_str(), &status), 0);
        EXPECT_EQ (status.st_mode & 0777, (mode_t) mode) << std::oct << mode;
        EXPECT_EQ (readWav (path ("out.wav")).audio.numSamples(), 1000 + 4410);
        EXPECT_EQ (fileBytes (path ("link.wav")), "the old take");
    }

    // A new file gets the umask's permissions, as ever.
    const auto mask = ::umask (022);
    ::umask (mask);
    const auto fresh = render ({ path ("in.wav"), path ("new.wav") });
    ASSERT_EQ (fresh.exitCode, 0) << fresh.err;
    struct stat status {};
    ASSERT_EQ (::stat (path ("new.wav").c_str(), &status), 0);
    EXPECT_EQ (status.st_mode & 0777, 0666u & ~mask);
}

} // namespace

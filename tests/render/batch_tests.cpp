// Batches: every output is the single-file render of its input, whatever the
// number of jobs; failures are reported per file and the others go on.

#include "render_fixture.h"
#include "render_hold.h"

#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <utility>

namespace
{

class BatchTest : public RenderTest
{
public:
    void SetUp() override
    {
        RenderTest::SetUp();
        ::mkdir (path ("in").c_str(), 0755);
        writeWav24 (path ("in/a.wav"), makeTestSignal (2, 30000, 44100, 1));
        writeAiff24 (path ("in/b.aiff"), makeTestSignal (1, 20000, 48000, 2));
        writeFlac24 (path ("in/c.flac"), makeTestSignal (2, 25000, 96000, 3));
        writeWav24 (path ("in/d.wav"), makeTestSignal (1, 5000, 22050, 4));
    }

    const std::vector<std::string> inputs { "a.wav", "b.aiff", "c.flac", "d.wav" };
    // Used for the single renders and the batches alike, so that a difference in the output can
    // only come from batching.
    const std::vector<std::string> options { "--bits", "16", "--block", "300", "--automate", "mix=0:0,0.3:100", "--harmony", "60" };

    RunResult batch (std::vector<std::string> extra, const std::string& outputDir)
    {
        auto arguments = options;
        arguments.insert (arguments.end(), extra.begin(), extra.end());

        for (const auto& input : inputs)
            arguments.push_back (path ("in/" + input));

        arguments.insert (arguments.end(), { "--output-dir", outputDir });
        ::mkdir (outputDir.c_str(), 0755);
        return render (arguments);
    }

    // The test build of nimbrel-render, held at the holds made in `holds`, on
    // a batch into outputDir, its errors into the file "errors": started, not
    // waited for.
    pid_t startHeldBatch (const HoldFolder& holds, std::vector<std::string> arguments, const std::string& outputDir) const
    {
        arguments.insert (arguments.begin(), { buildpaths::heldRender, "--plugin", buildpaths::bundle });
        arguments.insert (arguments.end(), { "--output-dir", outputDir });
        ::mkdir (outputDir.c_str(), 0755);
        return startTool (arguments, path ("errors"), holds.environment());
    }

    // A batch of one long file, in/long.wav, into the folder "out": started,
    // its render to be held while it writes.
    struct HeldBatchOfOneLongFile
    {
        explicit HeldBatchOfOneLongFile (const BatchTest& test)
        {
            writeWav24 (test.path ("in/long.wav"), makeTestSignal (2, 44100, 44100));
            process = test.startHeldBatch (holds, { "--block", "64", test.path ("in/long.wav") }, test.path ("out"));
        }

        HoldFolder holds;
        RenderHold writing { holds, "long.wav", "writing" };
        pid_t process = -1;
    };
};

// Renders each input alone first, then compares every batch with those files byte by byte, headers
// included.
TEST_F (BatchTest, EachOutputIsTheSingleFileRenderWhateverTheJobs)
{
    for (const auto& input : inputs)
    {
        auto arguments = options;
        arguments.insert (arguments.end(), { path ("in/" + input), path ("single-" + input) });
        const auto run = render (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.err;
    }

    // One job, fewer jobs than the four inputs, and more jobs than inputs.
    for (const auto* jobs : { "1", "3", "16" })
    {
        // Each job count gets a folder of its own, since a batch skips outputs that already exist.
        const auto outputDir = path (std::string ("out") + jobs);
        const auto run = batch ({ "--jobs", jobs }, outputDir);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        // A clean run says nothing on the error stream; the summary goes to standard output.
        EXPECT_EQ (run.err, "");
        EXPECT_NE (run.out.find ("4 rendered, 0 skipped, 0 failed"), std::string::npos) << run.out;

        for (const auto& input : inputs)
            EXPECT_EQ (fileBytes (outputDir + "/" + input), fileBytes (path ("single-" + input))) << input << " with --jobs " << jobs;
    }
}

TEST_F (BatchTest, FormatOptionNamesEveryOutput)
{
    const auto run = batch ({ "--format", "flac" }, path ("out"));
    ASSERT_EQ (run.exitCode, 0) << run.err;

    for (const auto* name : { "a", "b", "c", "d" })
        EXPECT_EQ (readAudioFile (path ("out/") + name + ".flac").container, "flac") << name;
}

// Mixes two good inputs with a text file named .wav, a folder and an input whose output already
// exists. b.aiff comes last, after all the troubled ones, so its output shows that the batch went
// on.
TEST_F (BatchTest, FailuresAreReportedPerFileAndTheOthersGoOn)
{
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // tool runs.
    std::ofstream (path ("in/notes.wav")) << "not audio";
    ::mkdir (path ("in/takes").c_str(), 0755);
    ::mkdir (path ("out").c_str(), 0755);
    std::ofstream (path ("out/d.wav")) << "precious";

    const auto run = render ({ path ("in/a.wav"), path ("in/notes.wav"), path ("in/takes"), path ("in/d.wav"), path ("in/b.aiff"),
                               "--output-dir", path ("out") });
    EXPECT_NE (run.exitCode, 0);
    EXPECT_NE (run.err.find ("notes.wav': not an audio file that can be read"), std::string::npos) << run.err;
    EXPECT_NE (run.err.find ("takes': is a folder"), std::string::npos) << run.err;
    EXPECT_NE (run.err.find ("out/d.wav': exists, skipped (--force overwrites it)"), std::string::npos) << run.err;
    // One line for each troubled input, notes.wav, takes and d.wav, and nothing more.
    EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 3) << run.err;
    // An existing output counts as skipped, not failed, and the five inputs add up: 2 + 1 + 2.
    EXPECT_NE (run.out.find ("2 rendered, 1 skipped, 2 failed"), std::string::npos) << run.out;

    EXPECT_EQ (fileBytes (path ("out/d.wav")), "precious");
    // The output is a tenth of a second longer than its input, at the input's own rate: 4410
    // frames at 44100 Hz, 4800 at 48000 and 2205 at 22050.
    EXPECT_EQ (readAudioFile (path ("out/a.wav")).audio.numSamples(), 30000 + 4410);
    EXPECT_EQ (readAudioFile (path ("out/b.aiff")).audio.numSamples(), 20000 + 4800);

    const auto forced = render ({ "--force", path ("in/d.wav"), "--output-dir", path ("out") });
    ASSERT_EQ (forced.exitCode, 0) << forced.err;
    EXPECT_EQ (readAudioFile (path ("out/d.wav")).audio.numSamples(), 5000 + 2205);
}

TEST_F (BatchTest, OneProgressLineOnATerminal)
{
    ::mkdir (path ("out").c_str(), 0755);
    const auto run = runOnTerminal ({ buildpaths::render, "--plugin", buildpaths::bundle, path ("in/a.wav"), path ("in/b.aiff"),
                                      "--output-dir", path ("out") });
    ASSERT_EQ (run.exitCode, 0) << run.out;
    // The carriage return and the erase sequence redraw the line in place, and the final state
    // must count both files.
    EXPECT_NE (run.out.find ("\r\033[K2 of 2 files, "), std::string::npos) << run.out;
    EXPECT_NE (run.out.find ("x real time"), std::string::npos) << run.out;
    // The batch's own redraw has an escape character between the carriage return and the bracket,
    // so it does not match this pattern.
    EXPECT_EQ (run.out.find ("\r["), std::string::npos) << "a progress bar per file: " << run.out;
}

// Stopped by Ctrl-C or a kill, a batch stops its renders, leaves whole files
// only, and says in one line what was finished and what was not. The long
// renders are held while they write (the test build's hold), so the stop
// falls while both are rendering whatever the machine's speed.
TEST_F (BatchTest, InterruptedBatchLeavesOnlyWholeFilesAndSaysWhatWasFinished)
{
    for (const auto* name : { "long1.wav", "long2.wav", "long3.wav" })
        writeWav24 (path (std::string ("in/") + name), makeTestSignal (2, 44100 * 2, 44100));

    for (const auto& [signalNumber, signalName] : { std::pair<int, std::string> { SIGTERM, "SIGTERM" }, { SIGINT, "SIGINT" } })
    {
        const auto out = path ("out-" + signalName);
        HoldFolder holds;
        RenderHold long1 (holds, "long1.wav", "writing"), long2 (holds, "long2.wav", "writing");
        const auto child = startHeldBatch (holds, { "--block", "2", "--jobs", "2", path ("in/d.wav"),
                                                    path ("in/long1.wav"), path ("in/long2.wav"), path ("in/long3.wav") }, out);

        // d.wav and long1 start together; long2 once d.wav is done. Both long
        // ones are then held while they write.
        const auto held = long1.reached() && long2.reached();
        const auto names = filesIn (out);
        const auto started = held && names.count ("d.wav") == 1 && names.size() > 1;

        ::kill (child, signalNumber);
        int status = 0;
        ::waitpid (child, &status, 0);

        EXPECT_TRUE (started) << signalName;
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 128 + signalNumber) << signalName;
        EXPECT_EQ (filesIn (out), (std::set<std::string> { "d.wav" })) << signalName;
        EXPECT_EQ (readAudioFile (out + "/d.wav").audio.numSamples(), 5000 + 2205);

        // d.wav rendered; long1 and long2, held, stopped; long3 never started.
        const auto said = fileBytes (path ("errors"));
        EXPECT_NE (said.find ("; not finished: 2 stopped while rendering"), std::string::npos) << said;
        const std::regex line ("nimbrel-render: stopped by " + signalName + ": 1 rendered, 0 skipped, 0 failed; not finished: "
                               "(1 stopped while rendering \\('[^']*/long1\\.wav'\\), nothing of them kept, and 2 not started"
                               "|2 stopped while rendering \\('[^']*/long1\\.wav', '[^']*/long2\\.wav'\\), nothing of them kept, and 1 not started)\n");
        EXPECT_TRUE (std::regex_match (said, line)) << said;
    }
}

// A render killed by a signal that cannot be taken: the batch names the
// signal, and removes the unfinished file the render could not.
TEST_F (BatchTest, RenderKilledBySignalIsNamedAndItsFileRemoved)
{
    HeldBatchOfOneLongFile batch (*this);

    ASSERT_TRUE (batch.writing.reached());
    const auto renders = childrenOf (batch.process);
    ASSERT_EQ (renders.size(), 1u);
    EXPECT_EQ (filesIn (path ("out")).size(), 1u);
    ::kill (renders.front(), SIGKILL);

    int status = 0;
    ::waitpid (batch.process, &status, 0);

    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 1) << status;
    const auto said = fileBytes (path ("errors"));
    EXPECT_NE (said.find ("nimbrel-render: '" + path ("in/long.wav") + "': the render stopped on SIGKILL\n"), std::string::npos) << said;
    EXPECT_EQ (filesIn (path ("out")), std::set<std::string>());
}

// The output folder renamed while the batch writes: a stop still removes the
// unfinished files, in the folder under its new name.
TEST_F (BatchTest, StopRemovesUnfinishedFilesInARenamedOutputFolder)
{
    HeldBatchOfOneLongFile batch (*this);

    ASSERT_TRUE (batch.writing.reached());
    ASSERT_EQ (::rename (path ("out").c_str(), path ("moved").c_str()), 0);
    EXPECT_EQ (filesIn (path ("moved")).size(), 1u);
    ::kill (batch.process, SIGTERM);

    int status = 0;
    ::waitpid (batch.process, &status, 0);

    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 128 + SIGTERM) << status;
    EXPECT_EQ (filesIn (path ("moved")), std::set<std::string>()) << fileBytes (path ("errors"));
}

// A batch killed by what cannot be caught (SIGKILL, the OOM killer) takes its
// renders with it: held while they write, they end there, their unfinished
// files removed, and nothing is written after the batch has gone.
TEST_F (BatchTest, RendersEndWithABatchThatIsKilled)
{
    for (const auto* name : { "long1.wav", "long2.wav" })
        writeWav24 (path (std::string ("in/") + name), makeTestSignal (2, 44100, 44100));

    HoldFolder holds;
    RenderHold long1 (holds, "long1.wav", "writing"), long2 (holds, "long2.wav", "writing");
    const auto batchRun = startHeldBatch (holds, { "--block", "64", "--jobs", "2", path ("in/long1.wav"), path ("in/long2.wav") },
                                          path ("out"));

    ASSERT_TRUE (long1.reached() && long2.reached());
    EXPECT_EQ (filesIn (path ("out")).size(), 2u);
    ::kill (batchRun, SIGKILL);
    ::waitpid (batchRun, nullptr, 0);

    // Never released: a render that outlived its batch would wait here for
    // ever (the hang guard fails the test).
    EXPECT_TRUE (long1.endedWhileHeld());
    EXPECT_TRUE (long2.endedWhileHeld());
    EXPECT_EQ (filesIn (path ("out")), std::set<std::string>());
}

// A render whose batch died before the render could tie itself to it (it
// has another parent by then) writes nothing.
TEST_F (BatchTest, RenderWhoseBatchHasAlreadyGoneWritesNothing)
{
    const auto run = runTool ({ buildpaths::render, "--plugin", buildpaths::bundle, path ("in/a.wav"), path ("out.wav") },
                              { { "NIMBREL_RENDER_BATCH_PID", "1" } });

    EXPECT_EQ (run.exitCode, 128 + SIGTERM);
    EXPECT_EQ (run.err, "nimbrel-render: the batch that started this render has ended; nothing was written\n");
    EXPECT_EQ (filesIn (path ("")), (std::set<std::string> { "in" }));
}

// A batch that runs out of file descriptors (ulimit -n, set in the child)
// once some renders have started stops them before it reports, so the report
// is the last thing to change the disk. The limit at which that happens
// depends on the JUCE, the build and the machine, so limits are tried from
// small to large until one stops a batch with renders running.
TEST_F (BatchTest, BatchOutOfDescriptorsStopsTheRendersItStartedFirst)
{
    std::vector<std::string> command { "/usr/bin/prlimit", "", "--", buildpaths::render, "--plugin", buildpaths::bundle, "--jobs", "16" };

    for (int i = 0; i < 16; ++i)
    {
        const auto input = path ("in/long" + std::to_string (i) + ".wav");
        writeWav24 (input, makeTestSignal (2, 44100 * 20, 44100));
        command.push_back (input);
    }

    command.insert (command.end(), { "--output-dir", path ("out") });
    ::mkdir (path ("out").c_str(), 0755);
    const std::regex stopped (".*out of file descriptors; the [0-9]+ renders? already started stopped, nothing of them kept\n");
    bool seen = false;

    for (int limit = 8; limit < 128 && ! seen; ++limit)
    {
        command[1] = "--nofile=" + std::to_string (limit);
        const auto run = runTool (command);
        const auto lastLine = run.err.substr (run.err.rfind ('\n', run.err.size() - 2) + 1);
        seen = std::regex_match (lastLine, stopped);

        if (! seen)
        {
            // Nothing could start, or every render did.
            for (const auto& name : filesIn (path ("out")))
                ::unlink (path ("out/" + name).c_str());

            continue;
        }

        EXPECT_EQ (run.exitCode, 1) << limit;

        // A render still running would be found here; one that had finished
        // since would have left its file.
        for (const auto& process : filesIn ("/proc"))
        {
            std::ifstream commandLine ("/proc/" + process + "/cmdline");
            const std::string text ((std::istreambuf_iterator<char> (commandLine)), std::istreambuf_iterator<char>());
            EXPECT_EQ (text.find (path ("out")), std::string::npos) << "a render outlived its batch: " << process;
        }

        EXPECT_EQ (filesIn (path ("out")), std::set<std::string>()) << limit << ": " << run.err;
    }

    EXPECT_TRUE (seen) << "no limit stopped a batch with renders running";
}

} // namespace

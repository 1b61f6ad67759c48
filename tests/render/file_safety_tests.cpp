// The user's own files: no input is ever written over, whatever names,
// symlinks, hard links or --force say; FIFOs, devices and sockets are refused
// at once instead of waited on; odd names keep every message on one line.

#include "render_fixture.h"
#include "render_hold.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <fstream>
#include <functional>
#include <map>

namespace
{

// Every file under a folder, by its path in it, with its bytes; links as
// what they point to.
std::map<std::string, std::string> snapshot (const std::string& folder, const std::string& prefix = {})
{
    // Keyed and ordered by path, so two snapshots compare equal whatever order the folder was
    // listed in. Modes and times are not recorded, only names, kinds, link targets and bytes.
    std::map<std::string, std::string> files;

    for (const auto& name : RenderTest::filesIn (folder + "/" + prefix))
    {
        // The prefix is empty or ends in a slash: "takes/" and "a.wav" give the key "takes/a.wav".
        const auto relative = prefix + name;
        const auto full = folder + "/" + relative;
        // lstat reports a link itself, where stat would follow it and miss a link replaced by a
        // copy of its target. If the call fails, the zeroed mode matches no kind below and the
        // entry becomes "special".
        struct stat status {};
        ::lstat (full.c_str(), &status);

        if (S_ISLNK (status.st_mode))
        {
            char target[4096] = {};
            // readlink writes no terminating zero and returns -1 on failure, so the length is
            // passed on explicitly and raised to at least 0.
            files[relative] = "-> " + std::string (target, (size_t) std::max<ssize_t> (0, ::readlink (full.c_str(), target, sizeof (target))));
        }
        else if (S_ISDIR (status.st_mode))
        {
            // The folder gets an entry of its own, so that an empty one added or removed shows up
            // too.
            files[relative] = "folder";
            // The top folder stays the same and only the prefix grows, so the keys that come back
            // are already relative to the top and merge without clashing.
            const auto inside = snapshot (folder, relative + "/");
            files.insert (inside.begin(), inside.end());
        }
        else if (S_ISREG (status.st_mode))
        {
            files[relative] = fileBytes (full);
        }
        else
        {
            // Named but not opened: reading a FIFO here would wait for a writer.
            files[relative] = "special";
        }
    }

    return files;
}

// "@" stands for the test's folder in the cases' arguments and messages.
std::string inFolder (const RenderTest& test, std::string text)
{
    // The search starts from the beginning after each replacement, so the test folder's own path
    // must hold no "@", or the loop would not end.
    for (size_t at; (at = text.find ('@')) != std::string::npos;)
        text.replace (at, 1, test.folder);

    return text;
}

std::vector<std::string> inFolder (const RenderTest& test, const std::vector<std::string>& arguments)
{
    std::vector<std::string> result;

    for (const auto& argument : arguments)
        result.push_back (inFolder (test, argument));

    return result;
}

struct SameFileCase
{
    // Also the test's name suffix in GoogleTest, so it must be unique in its suite and hold only
    // letters, digits and underscores.
    const char* name;
    // Runs after in.wav is written and before the first snapshot, so what it makes counts as the
    // user's files.
    std::function<void (const RenderTest&)> prepare; // beyond in.wav
    std::vector<std::string> arguments;              // "@" stands for the test's folder
    // A part of the expected error line, not the whole of it.
    const char* message;
};

// GoogleTest finds this by argument type, so it has to stay in the namespace of the case; without
// it a failure would print the struct as raw bytes.
void PrintTo (const SameFileCase& testCase, std::ostream* out) { *out << testCase.name; }

class SameFile : public RenderTest, public ::testing::WithParamInterface<SameFileCase> {};

// Each case must fail with one line on stderr and nothing on stdout, and the folder must hold the
// same names and bytes afterwards, temporary files included.
TEST_P (SameFile, RefusedBeforeAnythingStartsAndEveryFileIsKept)
{
    writeWav24 (path ("in.wav"), makeTestSignal (2, 3000, 44100));
    GetParam().prepare (*this);
    const auto before = snapshot (folder);

    const auto run = render (inFolder (*this, GetParam().arguments));

    EXPECT_NE (run.exitCode, 0);
    EXPECT_EQ (run.out, "");
    EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE (run.err.find (inFolder (*this, GetParam().message)), std::string::npos) << run.err;
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print the bytes of the audio files on a
    // mismatch.
    EXPECT_TRUE (snapshot (folder) == before) << "a file was changed, added or removed";
}

const auto nothingMore = [] (const RenderTest&) {};

// Returns a step to run later in the test, so the arguments are captured by value; the pointers
// must be to strings that live that long, as literals do.
const auto link = [] (const char* target, const char* name, bool symbolic)
{
    return [=] (const RenderTest& test)
    {
        // A symlink stores its target as written and resolves it from the link's own folder, so
        // the bare name is enough. A hard link needs the full path of an existing file.
        const auto made = symbolic ? ::symlink (target, test.path (name).c_str())
                                   : ::link (test.path (target).c_str(), test.path (name).c_str());
        // A failure leaves only this lambda; the test body goes on, already marked as failed.
        ASSERT_EQ (made, 0) << name;
    };
};

const auto inputsInAFolder = [] (const RenderTest& test)
{
    ::mkdir (test.path ("takes").c_str(), 0755);
    writeWav24 (test.path ("takes/a.wav"), makeTestSignal (1, 2000, 44100, 1));
    writeWav24 (test.path ("takes/b.wav"), makeTestSignal (1, 2000, 44100, 2));
};

// Wherever the output already exists --force is given, so the refusal cannot be the ordinary one
// for an existing file. The last case is a clash between two outputs instead: two spellings of one
// input both lead to a.wav in the output folder.
INSTANTIATE_TEST_SUITE_P (Cases, SameFile, ::testing::Values (
    SameFileCase { "OutputIsTheInput", nothingMore, { "--force", "@/in.wav", "@/in.wav" },
                   "OUTPUT '@/in.wav' is the same file as INPUT '@/in.wav': an input is never written over" },
    SameFileCase { "OutputNamesTheInputAnotherWay", [] (const RenderTest& test) { ::mkdir (test.path ("sub").c_str(), 0755); },
                   { "--force", "@/in.wav", "@/sub/../in.wav" }, "is the same file as INPUT" },
    SameFileCase { "OutputIsASymlinkToTheInput", link ("in.wav", "link.wav", true), { "--force", "@/in.wav", "@/link.wav" },
                   "OUTPUT '@/link.wav' is the same file as INPUT '@/in.wav'" },
    SameFileCase { "OutputIsAHardLinkToTheInput", link ("in.wav", "hard.wav", false), { "--force", "@/in.wav", "@/hard.wav" },
                   "OUTPUT '@/hard.wav' is the same file as INPUT '@/in.wav'" },
    SameFileCase { "SavedPresetOverTheInput", nothingMore, { "--force", "--save-preset", "@/in.wav", "@/in.wav", "@/out.wav" },
                   "--save-preset '@/in.wav' is the same file as INPUT '@/in.wav'" },
    SameFileCase { "SavedPresetIsTheOutput", nothingMore, { "--save-preset", "@/y.wav", "@/in.wav", "@/y.wav" },
                   "OUTPUT '@/y.wav' and --save-preset '@/y.wav' are the same file: both would be written to it" },
    SameFileCase { "SavedStateIsTheSavedPreset", nothingMore, { "--save-state", "@/s", "--save-preset", "@/s", "@/in.wav", "@/out.wav" },
                   "are the same file: both would be written to it" },
    SameFileCase { "OutputOverTheStateLoaded", [] (const RenderTest& test) { std::ofstream (test.path ("s.state")) << "state"; },
                   { "--force", "--state", "@/s.state", "@/in.wav", "@/s.state" }, "is the same file as --state '@/s.state'" },
    SameFileCase { "BatchIntoASymlinkToTheInputFolder", [] (const RenderTest& test) { inputsInAFolder (test); ::symlink ("takes", test.path ("wet").c_str()); },
                   { "--force", "@/takes/a.wav", "@/takes/b.wav", "--output-dir", "@/wet" },
                   "'@/wet/a.wav' is the same file as the input '@/takes/a.wav': an input is never written over; nothing was rendered" },
    SameFileCase { "BatchOutputIsAHardLinkToAnInput", [] (const RenderTest& test)
                   {
                       // Only the second output is a link to an input. The unchanged snapshot
                       // therefore also shows that wet/a.wav was not rendered before the clash was
                       // found.
                       inputsInAFolder (test);
                       ::mkdir (test.path ("wet").c_str(), 0755);
                       ::link (test.path ("takes/b.wav").c_str(), test.path ("wet/b.wav").c_str());
                   },
                   { "--force", "@/takes/a.wav", "@/takes/b.wav", "--output-dir", "@/wet" }, "'@/wet/b.wav' is the same file as the input '@/takes/b.wav'" },
    SameFileCase { "BatchInputGivenTwice", inputsInAFolder, { "--force", "@/takes/a.wav", "@/takes/../takes/a.wav", "--output-dir", "@" },
                   "would both be written to '@/a.wav'" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// A FIFO, a device or a socket is refused at once, with one line; a run that
// hangs fails the test (after the hang guard) instead of stalling it.
struct SpecialFileCase
{
    const char* name;
    std::vector<std::string> arguments; // "@" for the folder; @/fifo, @/socket exist
    const char* message;
};

void PrintTo (const SpecialFileCase& testCase, std::ostream* out) { *out << testCase.name; }

class SpecialFile : public RenderTest, public ::testing::WithParamInterface<SpecialFileCase>
{
public:
    void SetUp() override
    {
        RenderTest::SetUp();
        writeWav24 (path ("in.wav"), makeTestSignal (2, 3000, 44100));
        // Nothing opens the other end, so a tool that simply opened the FIFO for reading would
        // block.
        ASSERT_EQ (::mkfifo (path ("fifo").c_str(), 0644), 0);

        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto socketPath = path ("socket");
        // Strictly less, so that at least one zero from the initialiser stays behind the copied
        // path as its terminator.
        ASSERT_LT (socketPath.size(), sizeof (address.sun_path));
        std::copy (socketPath.begin(), socketPath.end(), address.sun_path);
        listening = ::socket (AF_UNIX, SOCK_STREAM, 0);
        // bind creates the socket's entry in the folder; no listen call is needed for the file to
        // exist.
        ASSERT_EQ (::bind (listening, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    }

    void TearDown() override
    {
        ::close (listening);
        RenderTest::TearDown();
    }

    // Stays -1 if SetUp stops early. TearDown still runs then, and close on -1 merely returns an
    // error.
    int listening = -1;
};

TEST_P (SpecialFile, RefusedAtOnceWithOneLine)
{
    std::vector<std::string> command { buildpaths::render, "--plugin", buildpaths::bundle };
    const auto arguments = inFolder (*this, GetParam().arguments);
    command.insert (command.end(), arguments.begin(), arguments.end());

    // The time limit turns a blocked open, or an endless read from /dev/zero, into a timedOut
    // result.
    const auto run = runTool (command, {}, hangGuardSeconds);

    ASSERT_FALSE (run.timedOut) << "the run hung on a special file";
    EXPECT_NE (run.exitCode, 0);
    EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE (run.err.find (inFolder (*this, GetParam().message)), std::string::npos) << run.err;
    // Exactly what SetUp made: neither an output nor a temporary file may be left.
    EXPECT_EQ (filesInFolder(), (std::set<std::string> { "in.wav", "fifo", "socket" }));
}

// The end of each message follows the role the file was given in: audio file, preset or saved
// state. In FifoAsBatchPreset the output would also land on the input itself, yet the one line
// expected is about the preset.
INSTANTIATE_TEST_SUITE_P (Cases, SpecialFile, ::testing::Values (
    SpecialFileCase { "FifoAsInput",    { "@/fifo", "@/out.wav" }, "'@/fifo': is a FIFO (named pipe), not an audio file" },
    SpecialFileCase { "FifoAsPreset",   { "--preset", "@/fifo", "@/in.wav", "@/out.wav" }, "--preset '@/fifo': is a FIFO (named pipe), not a preset" },
    SpecialFileCase { "FifoAsState",    { "--state", "@/fifo", "@/in.wav", "@/out.wav" }, "--state '@/fifo': is a FIFO (named pipe), not a saved state" },
    SpecialFileCase { "SocketAsInput",  { "@/socket", "@/out.wav" }, "'@/socket': is a socket, not an audio file" },
    SpecialFileCase { "DeviceAsInput",  { "/dev/zero", "@/out.wav" }, "'/dev/zero': is a character device, not an audio file" },
    SpecialFileCase { "DeviceAsState",  { "--state", "/dev/zero", "@/in.wav", "@/out.wav" }, "is a character device, not a saved state" },
    SpecialFileCase { "FifoAsBatchPreset", { "--preset", "@/fifo", "@/in.wav", "--output-dir", "@" }, "is a FIFO (named pipe), not a preset" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (RenderTest, FifoInABatchIsOneFailedFileAndTheOthersAreRendered)
{
    ::mkdir (path ("takes").c_str(), 0755);
    ::mkdir (path ("wet").c_str(), 0755);
    writeWav24 (path ("takes/a.wav"), makeTestSignal (1, 2000, 44100, 1));
    // The FIFO stands between two good files, so the batch has to get past it to render b.wav,
    // which also differs in channels and sample rate.
    ASSERT_EQ (::mkfifo (path ("takes/live.wav").c_str(), 0644), 0);
    writeWav24 (path ("takes/b.wav"), makeTestSignal (2, 2000, 48000, 2));

    const auto run = runTool ({ buildpaths::render, "--plugin", buildpaths::bundle, path ("takes/a.wav"), path ("takes/live.wav"),
                                path ("takes/b.wav"), "--output-dir", path ("wet") },
                              {}, hangGuardSeconds);

    ASSERT_FALSE (run.timedOut) << "the batch hung on a FIFO";
    EXPECT_NE (run.exitCode, 0);
    // Compared whole, so the two files that succeed may add nothing to stderr.
    EXPECT_EQ (run.err, "nimbrel-render: '" + path ("takes/live.wav") + "': is a FIFO (named pipe), not an audio file\n");
    EXPECT_NE (run.out.find ("2 rendered, 0 skipped, 1 failed"), std::string::npos) << run.out;
    EXPECT_EQ (filesIn (path ("wet")), (std::set<std::string> { "a.wav", "b.wav" }));
}

TEST_F (RenderTest, OddNamesAreQuotedWithTheirControlCharactersEscaped)
{
    const std::string newline = "take\n2.wav", escape = "wet\033[2J\033[31m.wav";
    writeWav24 (path (newline), makeTestSignal (1, 2000, 44100));

    // Refused: the name is quoted and the message stays one line.
    const auto missing = render ({ path ("no\nsuch.wav"), path ("out.wav") });
    EXPECT_NE (missing.exitCode, 0);
    // The expected text holds a backslash and the letter n, two characters, where the name has one
    // newline byte.
    EXPECT_EQ (missing.err, "nimbrel-render: '" + folder + "/no\\nsuch.wav': no such file\n");

    // Rendered: the summary names the output with the escape codes written out.
    const auto rendered = render ({ path (newline), path (escape) });
    ASSERT_EQ (rendered.exitCode, 0) << rendered.err;
    // rfind from position 0 can match only at the very start, so this tests how the line begins.
    EXPECT_EQ (rendered.out.rfind ("'" + folder + "/wet\\x1b[2J\\x1b[31m.wav': ", 0), 0u) << rendered.out;
    EXPECT_EQ (rendered.out.find ('\033'), std::string::npos);
    EXPECT_EQ (std::count (rendered.out.begin(), rendered.out.end(), '\n'), 1) << rendered.out;
    // The file is found under its raw name, so the escaping touches messages only. Its length is
    // the input's 2000 samples plus 4410, which is 6410.
    EXPECT_EQ (readWav (path (escape)).audio.numSamples(), 2000 + 4410);

    // A quote and a backslash in a name are escaped too, so the quotes stand alone.
    const auto existing = render ({ path (newline), path (escape) });
    // The same command again without --force, now that the output exists.
    EXPECT_NE (existing.err.find ("/wet\\x1b[2J\\x1b[31m.wav': already exists"), std::string::npos) << existing.err;
    const auto quote = render ({ path ("it's\\here.wav"), path ("out.wav") });
    EXPECT_NE (quote.err.find ("/it\\'s\\\\here.wav': no such file"), std::string::npos) << quote.err;
}

// Names reach the system as the bytes given, UTF-8 or not (Latin-1 "café"
// here, as old archives and network shares have them): a render, its state
// file, a batch and a bundle in such a folder. Messages show the bytes
// escaped.
TEST_F (RenderTest, NamesThatAreNotUtf8AreTheFilesTheyName)
{
    // A hex escape swallows every hex digit that follows it. These names work because the next
    // character is a letter such as m, t or s, a dot, or the end of the string; an "a" there would
    // change the byte.
    const std::string cafe = "caf\xe9", latin1Folder = path ("d\xe9mo");
    writeWav24 (path (cafe + ".wav"), makeTestSignal (1, 2000, 44100));
    ASSERT_EQ (::mkdir (latin1Folder.c_str(), 0755), 0);
    // A link puts the bundle under a path with the odd byte without copying it.
    ASSERT_EQ (::symlink (buildpaths::bundle, (latin1Folder + "/Nimbrel.vst3").c_str()), 0);

    const auto rendered = runTool ({ buildpaths::render, "--plugin", latin1Folder + "/Nimbrel.vst3", "--save-state", path ("\xe9tat.state"),
                                     path (cafe + ".wav"), path ("r\xe9sum\xe9.wav") });
    ASSERT_EQ (rendered.exitCode, 0) << rendered.err;
    EXPECT_EQ (rendered.out.rfind ("'" + folder + "/r\\xe9sum\\xe9.wav': ", 0), 0u) << rendered.out;
    // The set compares raw bytes, so a name converted to another encoding, or an extra file beside
    // it, fails here.
    EXPECT_EQ (filesInFolder(), (std::set<std::string> { cafe + ".wav", "d\xe9mo", "r\xe9sum\xe9.wav", "\xe9tat.state" }));
    EXPECT_EQ (readWav (path ("r\xe9sum\xe9.wav")).audio.numSamples(), 2000 + 4410);

    const auto batch = runTool ({ buildpaths::render, "--plugin", latin1Folder + "/Nimbrel.vst3", "--output-dir", latin1Folder, path (cafe + ".wav") });
    ASSERT_EQ (batch.exitCode, 0) << batch.err;
    // The output folder is also the one that holds the bundle's link, hence two entries.
    EXPECT_EQ (filesIn (latin1Folder), (std::set<std::string> { "Nimbrel.vst3", cafe + ".wav" }));

    // Only the last byte before the extension differs from the file that exists, e8 against e9, so
    // the two names must not be taken for one.
    const auto missing = render ({ path ("caf\xe8.wav"), path ("out.wav") });
    EXPECT_EQ (missing.err, "nimbrel-render: '" + folder + "/caf\\xe8.wav': no such file\n");
}

} // namespace

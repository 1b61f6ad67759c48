// Every mistake stops nimbrel-render with one clear line and a non-zero exit,
// and leaves the folder as it was: no output, no temporary file.

#include "render_fixture.h"

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>

namespace
{

struct BadRunCase
{
    const char* name;
    std::function<void (const RenderTest&)> prepare; // files the case needs beyond in.wav
    std::vector<std::string> arguments;              // "@" stands for the test's folder
    const char* message;                             // a part of the one line on stderr
};

void PrintTo (const BadRunCase& testCase, std::ostream* out) { *out << testCase.name; }

class RefusedRender : public RenderTest, public ::testing::WithParamInterface<BadRunCase> {};

TEST_P (RefusedRender, OneLineNonZeroExitAndNothingWritten)
{
    const auto& testCase = GetParam();
    writeWav24 (path ("in.wav"), makeTestSignal (2, 4000, 44100));

    if (testCase.prepare)
        testCase.prepare (*this);

    std::vector<std::string> arguments;

    for (auto argument : testCase.arguments)
    {
        for (size_t at; (at = argument.find ('@')) != std::string::npos;)
            argument.replace (at, 1, folder);

        arguments.push_back (argument);
    }

    const auto before = filesInFolder();
    const auto run = render (arguments);

    EXPECT_NE (run.exitCode, 0);
    EXPECT_EQ (run.out, "");
    EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ (run.err.rfind ("nimbrel-render: ", 0), 0u) << run.err;
    EXPECT_NE (run.err.find (testCase.message), std::string::npos) << run.err;
    EXPECT_EQ (filesInFolder(), before);
}

const auto writeText = [] (const std::string& name, const std::string& text)
{
    return [=] (const RenderTest& test)
    {
        std::ofstream (test.path (name), std::ios::binary) << text;
    };
};

INSTANTIATE_TEST_SUITE_P (Mistakes, RefusedRender, ::testing::Values (
    BadRunCase { "MissingInput",        {}, { "@/none.wav", "@/out.wav" }, "none.wav: no such file" },
    BadRunCase { "InputNotAudio",       writeText ("text.wav", "RIFF, but only in name"), { "@/text.wav", "@/out.wav" }, "not a WAV, AIFF or FLAC file" },
    BadRunCase { "InputCutShort",       [] (const RenderTest& t)
                                        {
                                            writeWav24 (t.path ("whole.wav"), makeTestSignal (2, 4000, 44100));
                                            std::ifstream whole (t.path ("whole.wav"), std::ios::binary);
                                            const std::string bytes ((std::istreambuf_iterator<char> (whole)), std::istreambuf_iterator<char>());
                                            std::ofstream (t.path ("cut.wav"), std::ios::binary) << bytes.substr (0, bytes.size() / 2);
                                        },
                                        { "@/cut.wav", "@/out.wav" }, "cut.wav: is cut short" },
    BadRunCase { "InputIsAFolder",      {}, { "@", "@/out.wav" }, "is a folder" },
    BadRunCase { "ThreeChannels",       [] (const RenderTest& t) { writeWav24 (t.path ("three.wav"), makeTestSignal (3, 1000, 44100)); },
                                        { "@/three.wav", "@/out.wav" }, "has 3 channels; only mono and stereo" },
    BadRunCase { "UnknownOption",       {}, { "--wet", "50", "@/in.wav", "@/out.wav" }, "unknown option --wet" },
    BadRunCase { "FlagWithValue",       {}, { "--float=yes", "@/in.wav", "@/out.wav" }, "--float takes no value" },
    BadRunCase { "MissingValue",        {}, { "@/in.wav", "@/out.wav", "--mix" }, "--mix needs a value" },
    BadRunCase { "OneFileOnly",         {}, { "@/in.wav" }, "expected INPUT and OUTPUT files, got 1" },
    BadRunCase { "NotANumber",          {}, { "--depth", "lots", "@/in.wav", "@/out.wav" }, "--depth: 'lots' is not a number" },
    BadRunCase { "MixAboveRange",       {}, { "--mix", "150", "@/in.wav", "@/out.wav" }, "--mix 150 is out of range: Mix (%) goes from 0.00 to 100.00 %" },
    BadRunCase { "RateBelowRange",      {}, { "--rate=0.01", "@/in.wav", "@/out.wav" }, "--rate 0.01 is out of range: Rate (Hz) goes from 0.05 to 5.00 Hz" },
    BadRunCase { "AutomationOutOfRange", {}, { "--automate", "harmony=0:0,1:101", "@/in.wav", "@/out.wav" }, "out of range: Fifth (%)" },
    BadRunCase { "AutomationBackwards", {}, { "--automate", "mix=1:0,0.5:10", "@/in.wav", "@/out.wav" }, "times must not go backwards" },
    BadRunCase { "AutomationUnknown",   {}, { "--automate", "wet=0:0", "@/in.wav", "@/out.wav" }, "unknown parameter 'wet'" },
    BadRunCase { "AutomationMalformed", {}, { "--automate", "mix=0-0", "@/in.wav", "@/out.wav" }, "'0-0' is not TIME:VALUE" },
    BadRunCase { "ValueAndAutomation",  {}, { "--mix", "10", "--automate", "mix=0:0", "@/in.wav", "@/out.wav" }, "--mix is given more than once" },
    BadRunCase { "BlockZero",           {}, { "--block", "0", "@/in.wav", "@/out.wav" }, "--block 0 is out of range" },
    BadRunCase { "MissingStateFile",    {}, { "--state", "@/none.state", "@/in.wav", "@/out.wav" }, "none.state: no such file" },
    BadRunCase { "PluginMissing",       {}, { "--plugin", "@/Gone.vst3", "@/in.wav", "@/out.wav" }, "cannot load the plug-in" },
    BadRunCase { "PluginNotAModule",    [] (const RenderTest& t)
                                        {
                                            ::mkdir (t.path ("Fake.vst3").c_str(), 0755);
                                            ::mkdir (t.path ("Fake.vst3/Contents").c_str(), 0755);
                                            ::mkdir (t.path ("Fake.vst3/Contents/x86_64-linux").c_str(), 0755);
                                            std::ofstream (t.path ("Fake.vst3/Contents/x86_64-linux/Fake.so")) << "not a library";
                                        },
                                        { "--plugin", "@/Fake.vst3", "@/in.wav", "@/out.wav" }, "cannot load the plug-in" },
    BadRunCase { "OutputFolderMissing", {}, { "@/in.wav", "@/no/such/folder/out.wav" }, "does not exist" },
    BadRunCase { "SaveStateFolderMissing", {}, { "--save-state", "@/no/s.state", "@/in.wav", "@/out.wav" }, "does not exist" },
    BadRunCase { "OutputExists",        writeText ("out.wav", "precious"), { "@/in.wav", "@/out.wav" }, "already exists (--force overwrites it)" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (RenderTest, ExistingOutputIsKeptWithoutForceAndReplacedWithIt)
{
    writeWav24 (path ("in.wav"), makeTestSignal (1, 4000, 44100));
    std::ofstream (path ("out.wav"), std::ios::binary) << "precious";

    EXPECT_NE (render ({ path ("in.wav"), path ("out.wav") }).exitCode, 0);
    {
        std::ifstream file (path ("out.wav"), std::ios::binary);
        EXPECT_EQ (std::string ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>()), "precious");
    }

    const auto forced = render ({ "--force", path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (forced.exitCode, 0) << forced.err;
    EXPECT_EQ (readWav (path ("out.wav")).audio.numSamples(), 4000 + 4410);
    EXPECT_EQ (filesInFolder(), (std::set<std::string> { "in.wav", "out.wav" }));
}

TEST_F (RenderTest, InterruptedRunLeavesNoFileBehind)
{
    // Long enough to be stopped mid-way.
    writeWav24 (path ("in.wav"), makeTestSignal (2, 44100 * 60, 44100));
    std::vector<std::string> command { NIMBREL_RENDER, "--plugin", NIMBREL_BUNDLE_PATH, "--block", "4", path ("in.wav"), path ("out.wav") };
    std::vector<char*> argv;
    for (auto& argument : command)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    const auto child = ::fork();

    if (child == 0)
    {
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }

    // Wait until the temporary file exists, then interrupt.
    bool started = false;

    for (int i = 0; i < 1000 && ! started; ++i)
    {
        ::usleep (10000);
        started = filesInFolder().size() > 1;
    }

    ::kill (child, SIGINT);
    int status = 0;
    ::waitpid (child, &status, 0);

    EXPECT_TRUE (started);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) != 0);
    EXPECT_EQ (filesInFolder(), (std::set<std::string> { "in.wav" }));
}

} // namespace

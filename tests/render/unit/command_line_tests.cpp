// The command line, read in-process: what each accepted line gives the run,
// and the one message each mistake gets. The batch hands on exactly the
// options that shape each file's render.

#include "cli/automation.h"
#include "cli/options.h"
#include "hosting/host_lane.h"
#include "messages/render_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace
{

using namespace nimbrel::render;

// The fields a case looks at, in one line: a failure shows them all.
std::string describe (const RenderOptions& options)
{
    const auto name = [] (const FilePath& file) { return file.bytes(); };
    std::ostringstream out;
    out << "files=";

    for (const auto& input : options.inputs)
        out << name (input) << ",";

    out << (options.isBatch() ? " dir=" + name (options.outputDir) : " out=" + name (options.output))
        << " block=" << options.blockSize
        << " depth=" << (options.depth == SampleDepth::int16 ? "16" : options.depth == SampleDepth::int24 ? "24" : "float")
        << (options.depthGiven ? "!" : "") << (options.force ? " force" : "")
        << " jobs=" << options.jobs << " format=" << (options.batchFormat ? nameOf (*options.batchFormat).name : "-")
        << " values=";

    for (const auto& fixed : options.fixedValues)
        out << fixed.parameter->id << ":" << fixed.value << ",";

    out << " lanes=";

    for (const auto& lane : options.automation)
        out << lane.parameter->id << ":" << lane.points.size() << ",";

    out << " each=";

    for (const auto& argument : options.renderArguments)
        out << argument << " ";

    return out.str();
}


// A case is named by its command line, the same in every build.
std::string joined (const std::vector<std::string>& arguments)
{
    std::string line;
    for (const auto& argument : arguments)
    {
        const auto plain = ! argument.empty() && argument.find (' ') == std::string::npos;
        line += (line.empty() ? "" : " ") + (plain ? argument : "'" + argument + "'");
    }
    return line;
}

struct AcceptedCase
{
    std::vector<std::string> arguments;
    std::string expected;
};

void PrintTo (const AcceptedCase& testCase, std::ostream* out) { *out << joined (testCase.arguments); }

class AcceptedCommandLine : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P (AcceptedCommandLine, GivesTheRunWhatItSays)
{
    EXPECT_EQ (describe (parseCommandLine (GetParam().arguments)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P (Cases, AcceptedCommandLine, ::testing::Values (
    AcceptedCase { { "in.wav", "out.wav" },
                   "files=in.wav, out=out.wav block=512 depth=24 jobs=0 format=- values= lanes= each=" },
    AcceptedCase { { "--rate=2", "--block", "300", "in.wav", "--force", "out.flac" },
                   "files=in.wav, out=out.flac block=300 depth=24 force jobs=0 format=- values=rate:2, lanes= each=--rate 2 --block 300 --force " },
    AcceptedCase { { "--float", "--mix", "-0", "--depth", "1e1", "in.wav", "out.wav" },
                   "files=in.wav, out=out.wav block=512 depth=float! jobs=0 format=- values=mix:-0,depth:10, lanes= each=--float --mix -0 --depth 1e1 " },
    AcceptedCase { { "--bits", "16", "--automate", "mix=0:0,4:100", "--harmony=60", "in.wav", "out.wav" },
                   "files=in.wav, out=out.wav block=512 depth=16! jobs=0 format=- values=harmony:60, lanes=mix:2, each=--bits 16 --automate mix=0:0,4:100 --harmony 60 " },
    // After "--" every argument is a file; a file called "-" is named "./-".
    AcceptedCase { { "--", "--rate", "-x" }, "files=--rate, out=-x block=512 depth=24 jobs=0 format=- values= lanes= each=" },
    AcceptedCase { { "caf\xc3\xa9.wav", "\xf0\x9f\x8e\xb5.wav" }, "files=caf\xc3\xa9.wav, out=\xf0\x9f\x8e\xb5.wav block=512 depth=24 jobs=0 format=- values= lanes= each=" },
    AcceptedCase { { "./-", "out.wav" }, "files=./-, out=out.wav block=512 depth=24 jobs=0 format=- values= lanes= each=" },
    AcceptedCase { { "--format", "flac", "-", "-" }, "files=-, out=- block=512 depth=24 jobs=0 format=flac values= lanes= each=" },
    AcceptedCase { { "--format", "wav", "/dev/stdin", "/dev/stdout" }, "files=-, out=- block=512 depth=24 jobs=0 format=wav values= lanes= each=" },
    AcceptedCase { { "--format", "aiff", "in.wav", "take" }, "files=in.wav, out=take block=512 depth=24 jobs=0 format=aiff values= lanes= each=" },
    // Names are the bytes given, UTF-8 or not: Latin-1, an overlong "/", a
    // surrogate, a sequence cut short.
    AcceptedCase { { "caf\xe9.wav", "b\xc0\xaf.wav" }, "files=caf\xe9.wav, out=b\xc0\xaf.wav block=512 depth=24 jobs=0 format=- values= lanes= each=" },
    AcceptedCase { { "a\xed\xa0\x80.wav", "--output-dir", "d\xe2\x82" },
                   "files=a\xed\xa0\x80.wav, dir=d\xe2\x82 block=512 depth=24 jobs=0 format=- values= lanes= each=" },
    // A batch hands on what shapes each render, and keeps the rest to itself.
    AcceptedCase { { "--jobs", "3", "--format", "FLAC", "--mix", "40", "a.wav", "b.aiff", "--output-dir", "wet", "--block=64" },
                   "files=a.wav,b.aiff, dir=wet block=64 depth=24 jobs=3 format=flac values=mix:40, lanes= each=--mix 40 --block 64 " },
    AcceptedCase { { "--format", "aif", "--jobs", "64", "a.wav", "--output-dir", "." },
                   "files=a.wav, dir=. block=512 depth=24 jobs=64 format=aiff values= lanes= each=" }));

TEST (CommandLine, HelpAndVersionNeedNoFilesAndIgnoreTheRest)
{
    EXPECT_TRUE (parseCommandLine ({ "-h" }).showHelp);
    EXPECT_TRUE (parseCommandLine ({ "--mix", "40", "--help", "--bits", "16", "--float" }).showHelp);
    EXPECT_TRUE (parseCommandLine ({ "--version", "only-one-file" }).showVersion);
}

// help2man, which makes the manual page from --help, tells an option's tag
// from its text by two spaces at least: with one, the text joins the tag.
TEST (CommandLine, HelpKeepsEveryOptionsTextApartFromItsTag)
{
    constexpr size_t textColumn = 23;
    std::vector<std::string> lines;
    std::istringstream help (usageText());

    for (std::string line; std::getline (help, line);)
        lines.push_back (line);

    int options = 0;

    for (size_t i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];

        if (line.rfind ("  --", 0) != 0)
            continue;

        ++options;
        // A tag too long for its column stands alone, its text on the next line.
        const auto textBelow = i + 1 < lines.size() && lines[i + 1].rfind (std::string (textColumn, ' '), 0) == 0;
        const auto tagAlone = textBelow && line.find ("  ", 2) == std::string::npos && line.back() != ' ';
        EXPECT_TRUE (tagAlone || (line.size() > textColumn && line.compare (textColumn - 2, 2, "  ") == 0)) << line;
    }

    EXPECT_GT (options, 10);
}

// The message of the RenderError that reading throws; "accepted" if none.
template <typename Read>
std::string refusal (Read&& read)
{
    try
    {
        read();
        return "accepted";
    }
    catch (const RenderError& error)
    {
        return error.what();
    }
}

struct RefusedCase
{
    std::vector<std::string> arguments;
    std::string message;
};

void PrintTo (const RefusedCase& testCase, std::ostream* out) { *out << joined (testCase.arguments); }

class RefusedCommandLine : public ::testing::TestWithParam<RefusedCase> {};

TEST_P (RefusedCommandLine, SaysWhatIsWrong)
{
    EXPECT_EQ (refusal ([] { parseCommandLine (GetParam().arguments); }), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P (Cases, RefusedCommandLine, ::testing::Values (
    RefusedCase { { "--nope", "a.wav", "b.wav" }, "unknown option --nope (see --help)" },
    RefusedCase { { "-x", "a.wav", "b.wav" }, "unknown option -x (see --help)" },
    RefusedCase { { "--plug", "p", "a.wav", "b.wav" }, "unknown option --plug (see --help)" }, // no abbreviations
    RefusedCase { { "--force=yes", "a.wav", "b.wav" }, "--force takes no value" },
    RefusedCase { { "a.wav", "b.wav", "--block" }, "--block needs a value" },
    RefusedCase { { "a.wav", "b.wav", "--mix" }, "--mix needs a value" },
    RefusedCase { { "--block", "0", "a.wav", "b.wav" }, "--block 0 is out of range: a whole number from 1 to 65536" },
    RefusedCase { { "--block", "65537", "a.wav", "b.wav" }, "--block 65537 is out of range: a whole number from 1 to 65536" },
    RefusedCase { { "--block", "2.5", "a.wav", "b.wav" }, "--block 2.5 is out of range: a whole number from 1 to 65536" },
    RefusedCase { { "--block", "", "a.wav", "b.wav" }, "--block: '' is not a number" },
    RefusedCase { { "--mix", "2x", "a.wav", "b.wav" }, "--mix: '2x' is not a number" },
    RefusedCase { { "--mix", "nan", "a.wav", "b.wav" }, "--mix: 'nan' is not a number" },
    RefusedCase { { "--mix", "-inf", "a.wav", "b.wav" }, "--mix: '-inf' is not a number" },
    RefusedCase { { "--rate", "1e999", "a.wav", "b.wav" }, "--rate: '1e999' is not a number" },
    // Numbers are decimal: strtod's hexadecimal would make 0x10 sixteen.
    RefusedCase { { "--depth", "0x10", "a.wav", "b.wav" }, "--depth: '0x10' is not a number" },
    RefusedCase { { "--block", "0X1p4", "a.wav", "b.wav" }, "--block: '0X1p4' is not a number" },
    // No pipes, and no empty names (which would name the working folder).
    // "-" is standard input or output of a single render; standard output
    // has no extension, so --format names its format.
    RefusedCase { { "a.wav", "-" }, "OUTPUT '-' (standard output) has no extension to name its format: give --format NAME" },
    RefusedCase { { "--", "a.wav", "-" }, "OUTPUT '-' (standard output) has no extension to name its format: give --format NAME" },
    RefusedCase { { "a.wav", "/dev/stdout" }, "OUTPUT '/dev/stdout' (standard output) has no extension to name its format: give --format NAME" },
    RefusedCase { { "-", "a.wav", "--output-dir", "wet" },
                  "INPUT '-': standard input and output are INPUT and OUTPUT of a single render only; name a file ('./-' for one called '-')" },
    RefusedCase { { "--state", "-", "a.wav", "b.wav" },
                  "--state '-': standard input and output are INPUT and OUTPUT of a single render only; name a file ('./-' for one called '-')" },
    RefusedCase { { "--plugin", "", "a.wav", "b.wav" }, "--plugin: an empty name names no file" },
    RefusedCase { { "a.wav", "" }, "OUTPUT: an empty name names no file" },
    // A second value would otherwise win silently.
    RefusedCase { { "--bits", "16", "--bits=24", "a.wav", "b.wav" }, "--bits is given more than once" },
    RefusedCase { { "a.wav", "--output-dir", "wet", "--output-dir", "dry" }, "--output-dir is given more than once" },
    RefusedCase { { "--plugin", "p", "--plugin", "q", "a.wav", "b.wav" }, "--plugin is given more than once" },
    RefusedCase { { "--mix", "40", "--mix=50", "a.wav", "b.wav" }, "--mix is given more than once (as a value or automation)" },
    RefusedCase { { "--automate", "mix=0:0", "--mix", "40", "a.wav", "b.wav" }, "--mix is given more than once (as a value or automation)" },
    RefusedCase { { "--bits", "20", "a.wav", "b.wav" }, "--bits 20: 16 or 24 (--float writes 32-bit float)" },
    RefusedCase { { "--float", "--bits", "24", "a.wav", "b.wav" }, "--bits and --float are given together; use one" },
    RefusedCase { { "--preset", "p.vstpreset", "--state", "s", "a.wav", "b.wav" }, "--preset and --state are given together; use one" },
    RefusedCase { { "--jobs", "2", "a.wav", "b.wav" }, "--jobs is for batches, with --output-dir DIR (see --help)" },
    RefusedCase { { "a.wav" }, "expected INPUT and OUTPUT files, got 1 (see --help)" },
    RefusedCase { { "a.wav", "b.wav", "c.wav" }, "expected INPUT and OUTPUT files, got 3 (see --help)" },
    RefusedCase { { "--output-dir", "wet" }, "--output-dir needs at least one INPUT (see --help)" },
    RefusedCase { { "--save-preset", "p", "a.wav", "--output-dir", "wet" },
                  "--save-state and --save-preset take the state at the end of one render; a batch has many" },
    RefusedCase { { "--format", "wma", "a.wav", "--output-dir", "wet" }, "--format wma: wav, aiff, flac, caf, w64, ogg, opus or mp3" },
    RefusedCase { { "--jobs", "65", "a.wav", "--output-dir", "wet" }, "--jobs 65 is out of range: a whole number from 1 to 64" }));

struct AutomationRefusal
{
    std::string text, message;
};

void PrintTo (const AutomationRefusal& testCase, std::ostream* out) { *out << testCase.text; }

class RefusedAutomation : public ::testing::TestWithParam<AutomationRefusal> {};

// The message names the lane and the point, never the whole option.
TEST_P (RefusedAutomation, SaysWhatIsWrong)
{
    EXPECT_EQ (refusal ([] { parseAutomation (GetParam().text); }), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P (Cases, RefusedAutomation, ::testing::Values (
    AutomationRefusal { "mix", "--automate 'mix': expected PARAMETER=TIME:VALUE,... (for example mix=0:0,4:100)" },
    AutomationRefusal { "speed=0:1", "--automate: unknown parameter 'speed' (rate, depth, harmony or mix)" },
    AutomationRefusal { "=0:1", "--automate: unknown parameter '' (rate, depth, harmony or mix)" },
    AutomationRefusal { "mix=", "--automate mix, point 1 '': not TIME:VALUE" },
    AutomationRefusal { "mix=0:0,", "--automate mix, point 2 '': not TIME:VALUE" },
    AutomationRefusal { "mix=0:0,1", "--automate mix, point 2 '1': not TIME:VALUE" },
    AutomationRefusal { "mix=0:1:2", "--automate mix, point 1 '0:1:2': not TIME:VALUE" },
    AutomationRefusal { "mix=-1:0", "--automate mix, point 1 '-1:0': time -1 is before the start" },
    AutomationRefusal { "mix=2:0,1:5", "--automate mix, point 2 '1:5': times must not go backwards (1 after 2)" },
    AutomationRefusal { "mix=0:x", "--automate mix, point 1 '0:x' value: 'x' is not a number" },
    AutomationRefusal { "mix=inf:0", "--automate mix, point 1 'inf:0' time: 'inf' is not a number" }));

// One bad value among thousands of points: the message is one short line.
TEST (Automation, ABadPointAmongManyIsNamedAlone)
{
    std::string option = "mix=";

    for (int i = 0; i < 9000; ++i)
        option += (i > 0 ? "," : "") + std::to_string (i / 100.0) + (i == 4567 ? ":1O0" : ":50");

    EXPECT_EQ (refusal ([&] { parseAutomation (option); }), "--automate mix, point 4568 '45.670000:1O0' value: '1O0' is not a number");
}

TEST (Automation, PointsFromAFile)
{
    const auto lane = parseAutomationFile ("depth", "d.txt", "# depth\n0 10\n\n  1\t30  # the top\r\n1 50\n");
    ASSERT_EQ (lane.parameter->id, std::string ("depth"));
    ASSERT_EQ (lane.points.size(), 3u);
    EXPECT_EQ (lane.points[1].time, 1.0);
    EXPECT_EQ (lane.points[1].value, 30.0);
    EXPECT_EQ (lane.points[2].value, 50.0);

    EXPECT_EQ (refusal ([] { parseAutomationFile ("mix", "m.txt", "0 0\n# two\n1 1O0\n"); }),
               "--automate-file mix=m.txt, line 3 '1 1O0' value: '1O0' is not a number");
    EXPECT_EQ (refusal ([] { parseAutomationFile ("mix", "m.txt", "0 0\n1:5\n"); }), "--automate-file mix=m.txt, line 2 '1:5': not TIME VALUE");
    EXPECT_EQ (refusal ([] { parseAutomationFile ("mix", "m.txt", "2 0\n1 5\n"); }),
               "--automate-file mix=m.txt, line 2 '1 5': times must not go backwards (1 after 2)");
    EXPECT_EQ (refusal ([] { parseAutomationFile ("mix", "m.txt", "# nothing\n"); }), "--automate-file mix=m.txt: holds no points (one TIME VALUE a line)");
    EXPECT_EQ (refusal ([] { parseAutomationFile ("wet", "m.txt", "0 0\n"); }), "--automate-file: unknown parameter 'wet' (rate, depth, harmony or mix)");
}

// What each block carries: the lane's points inside it at their offsets, and
// on a sloped line the value of its last sample; nothing on a flat stretch.
// A point on the last sample goes twice, so the plug-in takes it as a corner.
TEST (Automation, EachBlockCarriesItsPointsAndTheLineAtItsLastSample)
{
    const HostLane lane { { { 10, 0.0 }, { 30, 1.0 }, { 30, 0.5 }, { 50, 0.5 }, { 70, 0.0 } } };
    LaneCursor cursor (lane);
    std::vector<QueuePoint> points;

    const auto expect = [&] (juce::int64 start, int length, std::vector<std::pair<int, double>> expected)
    {
        cursor.pointsForBlock (start, length, points);
        ASSERT_EQ (points.size(), expected.size()) << "block at " << start;

        for (size_t i = 0; i < points.size(); ++i)
        {
            EXPECT_EQ (points[i].offset, expected[i].first) << "block at " << start;
            EXPECT_NEAR (points[i].normalised, expected[i].second, 1.0e-12) << "block at " << start;
        }
    };

    expect (0, 8, {});                                  // flat before the first point
    expect (8, 8, { { 2, 0.0 }, { 7, 0.25 } });         // the first point, then up the line to 15
    expect (16, 8, { { 7, 0.65 } });                    // the line alone
    expect (24, 8, { { 6, 1.0 }, { 6, 0.5 } });         // a step
    expect (32, 20, { { 18, 0.5 }, { 19, 0.475 } });    // flat to the corner at 50, then down
    expect (52, 18, { { 17, 0.025 } });                 // down the line, last sample 69
    expect (70, 1, { { 0, 0.0 }, { 0, 0.0 } });         // the last point, on the block's last sample: twice
    expect (71, 100, {});                               // flat after it
}

// Straight lines between the points, flat before the first and after the
// last; two points at one time make a step, taken at that time.
TEST (Automation, ValuesBetweenTheirPoints)
{
    const auto lane = parseAutomation ("depth=1:10,3:30,3:50,5:50,6:0");
    ASSERT_EQ (lane.parameter->id, std::string ("depth"));

    const std::vector<std::pair<double, double>> expected {
        { 0.0, 10.0 }, { 1.0, 10.0 }, { 2.0, 20.0 }, { 2.5, 25.0 }, { 2.999, 29.99 },
        { 3.0, 50.0 }, { 4.0, 50.0 }, { 5.5, 25.0 }, { 6.0, 0.0 }, { 100.0, 0.0 },
    };

    for (const auto& [time, value] : expected)
        EXPECT_NEAR (lane.valueAt (time), value, 1.0e-9) << "at " << time;

    EXPECT_EQ (parseAutomation ("mix=2:70").valueAt (0.0), 70.0);
}

} // namespace

/*
 * Turns a command line into RenderOptions and writes the --help text, both from one table of
 * option rows. parseCommandLine walks the arguments once, sorting them into files and options; an
 * option either fixes a render parameter or runs its row's apply function, and both leave their
 * results in one CommandLine. Checks that need the whole line, such as options that exclude each
 * other or the number of files, wait until the walk is over. Mistakes are thrown as RenderError,
 * and a request for help, the version or the preset list returns before those last checks.
 */
#include "cli/options.h"

#include "cli/automation.h"
#include "cli/numbers.h"
#include "files/command_line_path.h"
#include "files/regular_file.h"
#include "hosting/plugin_search.h"
#include "messages/quoting.h"
#include "messages/render_error.h"
#include "state/preset_search.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>

namespace nimbrel::render
{

namespace
{

// A million points a lane, at some 40 bytes a line.
constexpr juce::int64 maxPointFileBytes = 64 * 1024 * 1024;

// what: the option, or INPUT or OUTPUT. "-" is standard input or output
// as INPUT or OUTPUT of a single render (see standard_streams.h), and
// refused anywhere else rather than taken as a file of that name: a user of
// SoX or most Unix tools means a pipe by it.
FilePath fileFromArgument (const std::string& what, const std::string& text, bool standardStream = false)
{
    // "--plugin=" with nothing after the '=' arrives here as an empty value, and so does "" given
    // as a file.
    if (text.empty())
        throw RenderError (what + ": an empty name names no file");

    // Kept as the bare "-", without going through fileFromCommandLine, for the render to
    // recognise.
    if (text == "-" && standardStream)
        return FilePath (text);

    // Option values and the inputs of a batch come here without standardStream, so "-" stops them
    // before it can be taken for a path.
    if (text == "-")
        throw RenderError (what + " '-': standard input and output are INPUT and OUTPUT of a single render only;"
                                  " name a file ('./-' for one called '-')");

    return fileFromCommandLine (text);
}

// What reading one command line gathers besides the options themselves.
struct CommandLine
{
    RenderOptions options;
    // In the order given: a single render takes the first as INPUT and the second as OUTPUT, a
    // batch takes them all as inputs.
    std::vector<std::string> files;
    // Kept beside options.depth, which holds one value and could not tell that both options were
    // given.
    bool bitsGiven = false, floatGiven = false;
    // Row names of the options with a value met so far. Flags are not entered, so repeating
    // --force is no mistake.
    std::set<std::string> optionsGiven;
    // Compared by address, so a fixed value and an automation lane must point at the same
    // RenderParameter object to be seen as one.
    std::vector<const RenderParameter*> parametersGiven;

    // Called for a fixed value and for a lane alike: --rate 2 followed by an --automate of rate is
    // refused, as is --rate given twice.
    void claimParameter (const RenderParameter* parameter)
    {
        for (const auto* given : parametersGiven)
            if (given == parameter)
                throw RenderError (std::string ("--") + parameter->option + " is given more than once (as a value or automation)");

        parametersGiven.push_back (parameter);
    }
};

// Every option but the four parameters (see renderParameters), in the order
// --help lists them. A batch hands the options marked forEachFile on to the
// render of each of its files, as they were given. The one table reads the
// options, writes --help (and so the manual page, which help2man makes from
// it) and says what a batch hands on; getopt_long or CLI11 would need the
// same table fed to them, and would take abbreviations and word their own
// messages and help.
struct OptionRow
{
    // With its dashes, as it is compared with the whole argument.
    const char* name;
    const char* valueName; // nullptr for a flag
    // Decides whether parseCommandLine copies the option into renderArguments.
    bool forEachFile;
    const char* help;      // lines after the first start with '\n'
    // A plain function pointer, so a row's lambda can capture nothing: all it changes goes through
    // the CommandLine. option is the name without any "=value"; value is empty for a flag.
    void (*apply) (CommandLine&, const std::string& option, const std::string& value);
};

using Line = CommandLine;
using Text = const std::string&;

// apply runs as soon as its option is met, so the first mistake on the line is the one reported. A
// name that starts with "--automate" is exempt from the given-once check in parseCommandLine,
// which matches that prefix; a new row with such a name would be exempt too.
const OptionRow optionRows[] {
    { "--plugin", "PATH", true, "the Nimbrel.vst3 bundle to load (default: see below)",
      [] (Line& l, Text o, Text v) { l.options.plugin = fileFromArgument (o, v); } },
    { "--block", "N", true, "samples per processing block, 1 to 65536 (default 512)",
      [] (Line& l, Text o, Text v) { l.options.blockSize = wholeNumber (o, v, 1, maxBlockSize); } },
    { "--bits", "16|24", true, "integer sample depth (default 24); 16-bit samples are dithered with"
                               "\nTPDF noise from a fixed seed, so every render of a file is the same;"
                               "\nfor WAV, AIFF, FLAC, CAF and W64",
      [] (Line& l, Text, Text v)
      {
          // Compared as text, not as a number, so "016" is refused too.
          if (v != "16" && v != "24")
              throw RenderError ("--bits " + v + ": 16 or 24 (--float writes 32-bit float)");

          l.options.depth = v == "16" ? SampleDepth::int16 : SampleDepth::int24;
          l.bitsGiven = true;
      } },
    { "--float", nullptr, true, "write 32-bit float samples (WAV, AIFF, CAF and W64; not FLAC),\n"
                                "which keep a level above 0 dBFS: an integer file clips it, and\n"
                                "the run says how many samples it clipped and their peak",
      [] (Line& l, Text, Text) { l.floatGiven = true; } },
    { "--force", nullptr, true, "overwrite outputs (and the --save-* files) that exist; never an\n"
                                "input. A replaced file is a new file with the old one's permissions:\n"
                                "its hard links keep the old contents, its owner is the runner",
      [] (Line& l, Text, Text) { l.options.force = true; } },
    { "--automate", "P=T:V,...", true, "move parameter P through the points TIME(s):VALUE, in straight"
                                       "\nlines on the knob's scale (rate's is skewed), handed to the plug-in"
                                       "\nat their samples as a DAW does, so --block changes nothing; for"
                                       "\nexample --automate 'mix=0:0,4:100'; may be repeated",
      [] (Line& l, Text, Text v)
      {
          // The parameter is known only once the lane is parsed, so the claim has to follow; a
          // malformed lane is reported before a repeated one.
          auto lane = parseAutomation (v);
          l.claimParameter (lane.parameter);
          l.options.automation.push_back (std::move (lane));
      } },
    { "--automate-file", "P=FILE", true, "the same, with the points read from FILE: one 'TIME VALUE' a line,"
                                         "\nin time order; '#' starts a comment; for lanes of many points",
      [] (Line& l, Text o, Text v)
      {
          // Only the first '=' splits, so a file name may hold others: mix=a=b.txt is the
          // parameter mix and the file a=b.txt.
          const auto equals = v.find ('=');

          if (equals == std::string::npos)
              throw RenderError (std::string (o) + " " + quoted (v) + ": expected PARAMETER=FILE (for example mix=mix-points.txt)");

          const auto fileName = v.substr (equals + 1);
          // "mix=" leaves an empty name and "mix=-" the name "-"; both are refused here.
          const auto file = fileFromArgument (o, fileName);
          const auto what = std::string (o) + " " + quoted (v);
          // Read while the command line is parsed, with maxPointFileBytes as the limit. what
          // carries the option and its value into the messages.
          const auto bytes = RegularFile (file, what, "a text file of points").readAll (what, maxPointFileBytes);
          auto lane = parseAutomationFile (v.substr (0, equals), fileName, bytes.toString().toStdString());
          l.claimParameter (lane.parameter);
          l.options.automation.push_back (std::move (lane));
      } },
    { "--preset", "FILE|NAME", true, "load a VST3 preset (.vstpreset) first; a NAME, without a folder or"
                                     "\nthe extension, is looked for in the preset folders (see below)",
      [] (Line& l, Text, Text v)
      {
          // The text as typed is kept next to the file it was resolved to.
          l.options.presetArgument = v;
          l.options.presetToLoad = presetFileFor (v);
      } },
    { "--save-preset", "FILE", true, "write the plug-in's state at the end as a VST3 preset",
      [] (Line& l, Text o, Text v) { l.options.presetToSave = fileFromArgument (o, v); } },
    { "--state", "FILE", true, "load a saved state block (the bytes a host stores) first",
      [] (Line& l, Text o, Text v) { l.options.stateToLoad = fileFromArgument (o, v); } },
    { "--save-state", "FILE", true, "write the plug-in's state block at the end",
      [] (Line& l, Text o, Text v) { l.options.stateToSave = fileFromArgument (o, v); } },
    { "--output-dir", "DIR", false, "render every INPUT into DIR (a batch)",
      [] (Line& l, Text o, Text v) { l.options.outputDir = fileFromArgument (o, v); } },
    { "--format", "NAME", false, "the output format, by extension: wav, aiff, flac, caf, w64, ogg, opus"
                                 "\nor mp3; a batch's default is each input's own, a single render's"
                                 "\nthe OUTPUT's extension, which --format may not contradict",
      [] (Line& l, Text, Text v)
      {
          const auto* container = findContainer (v);

          if (container == nullptr)
              throw RenderError ("--format " + v + ": " + formatNamesText);

          // Not for batches alone: a single render to standard output needs it too, as
          // parseCommandLine checks.
          l.options.batchFormat = container->container;
      } },
    { "--jobs", "N", false, "files rendered at once in a batch, 1 to 64 (default: the number of"
                            "\nCPUs this run may use, as nproc counts them);\n"
                            "never more than the batch has files to render",
      [] (Line& l, Text o, Text v) { l.options.jobs = wholeNumber (o, v, 1, maxJobs); } },
    { "--list-presets", nullptr, false, "list the presets a NAME finds, and where they are",
      [] (Line& l, Text, Text) { l.options.listPresets = true; } },
    { "--help", nullptr, false, "show this text",
      [] (Line& l, Text, Text) { l.options.showHelp = true; } },
    { "--version", nullptr, false, "show the program's version",
      [] (Line& l, Text, Text) { l.options.showVersion = true; } },
};

} // namespace

// Joins the fixed usage lines, one entry for each table row, with the parameters' entries slipped
// in after --force, and the closing notes on searching, exit status and streams.
std::string usageText()
{
    std::string text =
        "usage: nimbrel-render [options] INPUT OUTPUT\n"
        "       nimbrel-render [options] INPUT... --output-dir DIR\n"
        "\n"
        "Renders INPUT (any file libsndfile reads: WAV, AIFF, FLAC, CAF, W64, Ogg, MP3...; mono or\n"
        "stereo) through Nimbrel into OUTPUT, at the input's own sample rate, with the plug-in's\n"
        "tail appended. OUTPUT's extension (any case) names its format: .wav, .aiff/.aif/.aifc,\n"
        ".flac, .caf and .w64 are lossless and take --bits or --float (FLAC --bits only); .ogg\n"
        "(Vorbis), .opus (Opus: 8, 12, 16, 24 or 48 kHz) and .mp3 (up to 48 kHz) are lossy and\n"
        "take neither. A WAV past 4 GB is written as RF64. With --output-dir, each INPUT is\n"
        "rendered to DIR/<its name>.<extension>, several files at once.\n"
        "\n";

    // Appends one entry to text: the tag, then its help starting at helpColumn, on the same line
    // if the tag leaves room.
    const auto addOption = [&] (const std::string& name, const char* valueName, const std::string& help)
    {
        constexpr size_t helpColumn = 23;
        // help2man (and so the manual page) tells a tag from its text by two
        // spaces at least: a tag too long for them has its text on the next line.
        auto line = "  " + name + (valueName != nullptr ? std::string (" ") + valueName : std::string());

        // "  --jobs N" is 10 characters, so 13 spaces bring it to column 23. "  --automate
        // P=T:V,..." is 22, and 22 + 2 is past 23, so its help starts on a new line. The longest
        // tag that still fits is 21.
        if (line.size() + 2 <= helpColumn)
            line.append (helpColumn - line.size(), ' ');
        else
            line += "\n" + std::string (helpColumn, ' ');

        text += line;

        // A line break within the help is followed by the same indent, so table texts and helpText
        // need no padding of their own.
        for (const auto c : help)
            text += c == '\n' ? "\n" + std::string (helpColumn, ' ') : std::string (1, c);

        text += '\n';
    };

    for (const auto& row : optionRows)
    {
        addOption (row.name, row.valueName, row.help);

        // The parameters' own options follow the output's.
        if (std::string (row.name) == "--force")
            for (const auto& parameter : renderParameters)
                addOption (std::string ("--") + parameter.option, parameter.valueName, helpText (parameter));
    }

    // The sentence on plug-in folders has two endings, chosen by searchesBuildTree(), so the build
    // tree is mentioned only when it is searched.
    return text
        + "\n"
          "Without --plugin, Nimbrel.vst3 is looked for in ~/.vst3, /usr/lib/vst3 and\n"
          "/usr/local/lib/vst3, in that order (NIMBREL_RENDER_SYSTEM_VST3_DIRS, folders joined\n"
        + std::string (searchesBuildTree() ? "by ':', replaces the two system folders), then in the build tree this program was built in.\n"
                                           : "by ':', replaces the two system folders).\n")
        + "\n"
          "--preset NAME loads NAME.vstpreset from the first of ~/.vst3/presets/TOVU/Nimbrel,\n"
          "/usr/share/vst3/presets/TOVU/Nimbrel and /usr/local/share/vst3/presets/TOVU/Nimbrel that\n"
          "has one: the user's own presets first, then the shared ones that packages install\n"
          "(NIMBREL_RENDER_SYSTEM_PRESET_DIRS, folders joined by ':', replaces /usr/share/vst3/presets\n"
          "and /usr/local/share/vst3/presets). --list-presets shows them all.\n"
          "\n"
          "Exit status: 0 when every file was rendered or skipped, 1 when the run or a file of the\n"
          "batch failed, 128 + N when stopped by signal N (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,\n"
          "SIGUSR2, SIGALRM, SIGXCPU, ...: any that would end the run), the unfinished file removed.\n"
          "\n"
          "'-' as INPUT reads standard input, as OUTPUT writes standard output (with --format), for\n"
          "a single render: ffmpeg -i in.mp4 -f wav - | nimbrel-render --format flac - - > out.flac.\n"
          "Standard input is copied whole into a folder of the run's own in $TMPDIR (else /tmp)\n"
          "before the render starts, and the render is written there, then copied to standard\n"
          "output only once it is complete: a failed render writes nothing there, a failed copy\n"
          "exits 1 and says how far it got. The summary then goes to stderr. A file called '-'\n"
          "is './-'. A header that leaves its sizes unfilled, as writers to a pipe do, declares\n"
          "no length: the file is read to its end. An MP3 is read to its last frame, whatever\n"
          "its header guesses; one shorter than its LAME header's count is refused as cut short.\n"
          "A chained Ogg Vorbis file (streams one after another, as cat a.ogg b.ogg makes) is read\n"
          "whole if its streams share one rate and channel count; a chained Opus file is refused.\n"
          "\n"
          "Numbers are decimal (0x10 is not 16). An option that takes a value is given once.\n"
          "A float input holding NaN or infinity is refused. A summary that cannot be written\n"
          "(stdout on a full disk) fails the run, the file kept. Out of memory (ulimit -v) is\n"
          "reported as that.\n";
}

RenderOptions parseCommandLine (const std::vector<std::string>& arguments)
{
    CommandLine line;
    // A reference into line, so what the rows write through their CommandLine is seen here at
    // once.
    auto& options = line.options;

    // takeValue moves i on as well, so a value in an argument of its own is not looked at again as
    // an option or a file.
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        // A copy, as it is cut at '=' and "-h" is rewritten below.
        auto argument = arguments[i];

        // Anything shorter than two characters is a file: "-" because it may mean a stream, and ""
        // so that fileFromArgument can refuse it with INPUT or OUTPUT in the message.
        if (argument.size() < 2 || argument[0] != '-' || argument == "--")
        {
            if (argument == "--")
            {
                // What follows "--" is a file even if it starts with a dash, as in "-- -a.wav
                // out.wav". With "--" last, the range is empty and nothing is added.
                line.files.insert (line.files.end(), arguments.begin() + (long) i + 1, arguments.end());
                break;
            }

            line.files.push_back (argument);
            continue;
        }

        // Both "--rate 2" and "--rate=2".
        std::optional<std::string> attached;

        // Only the first '=' separates name and value: --automate=mix=0:0,4:100 gives the value
        // mix=0:0,4:100. An empty value, as in "--format=", still counts as attached, so the next
        // argument is not taken for it.
        if (const auto equals = argument.find ('='); equals != std::string::npos)
        {
            attached = argument.substr (equals + 1);
            argument = argument.substr (0, equals);
        }

        // Done after the cut at '=', so "-h=1" is refused as --help with a value.
        if (argument == "-h")
            argument = "--help";

        // Advances i when the value is a separate argument, so it may be called only once for an
        // option.
        const auto takeValue = [&]() -> std::string
        {
            if (attached)
                return *attached;

            if (i + 1 >= arguments.size())
                throw RenderError (argument + " needs a value");

            // Taken as it stands, even with a leading dash: that lets a negative number through to
            // parseNumber, but also makes "--output-dir --force" name a folder called --force.
            return arguments[++i];
        };

        // The parameters are not in optionRows and are looked up by name without the dashes. A
        // single dash does not reach them: "-rate" is an unknown option.
        const auto* parameter = argument.rfind ("--", 0) == 0 ? findRenderParameter (argument.substr (2)) : nullptr;
        const auto* row = std::find_if (std::begin (optionRows), std::end (optionRows),
                                         [&] (const OptionRow& r) { return argument == r.name; });

        if (parameter == nullptr && row == std::end (optionRows))
            throw RenderError ("unknown option " + argument + " (see --help)");

        // row may be the end of the table when a parameter was found, so parameter is tested first
        // here and below, before row is read.
        const auto takesValue = parameter != nullptr || row->valueName != nullptr;

        // "--force=yes" is refused rather than read as a plain --force.
        if (! takesValue && attached)
            throw RenderError (argument + " takes no value");

        const auto value = takesValue ? takeValue() : std::string();

        // A second value would silently win; --automate is given once per
        // parameter (claimParameter).
        if (row != std::end (optionRows) && row->valueName != nullptr && std::string (row->name).rfind ("--automate", 0) != 0
            && ! line.optionsGiven.insert (row->name).second)
            throw RenderError (argument + " is given more than once");

        if (parameter != nullptr)
        {
            // Claimed before the number is parsed, so a repeated parameter is reported as that
            // even if its second value is malformed.
            line.claimParameter (parameter);
            // Both the number and the text it came from are kept.
            options.fixedValues.push_back ({ parameter, parseNumber (value, argument), value });
        }
        else
        {
            row->apply (line, argument, value);
        }

        // Written as separate arguments whichever way they were given: "--rate=2" becomes "--rate"
        // and "2". A value with a leading dash survives being parsed again, since takeValue
        // accepts it. An option that failed above has thrown and is not recorded.
        if (parameter != nullptr || row->forEachFile)
        {
            options.renderArguments.push_back (argument);

            if (takesValue)
                options.renderArguments.push_back (value);
        }
    }

    // These need no files, so they return before files are counted. A mistake found during the
    // walk still wins, even after --help.
    if (options.showHelp || options.showVersion || options.listPresets)
        return options;

    // Checked after the walk, so the order of the two options makes no difference.
    if (line.floatGiven && line.bitsGiven)
        throw RenderError ("--bits and --float are given together; use one");

    if (line.floatGiven)
        options.depth = SampleDepth::float32;

    // Tells --bits 24 from no depth option at all, which options.depth alone would not.
    options.depthGiven = line.bitsGiven || line.floatGiven;

    // Each would set the plug-in's whole starting state.
    if (! options.presetToLoad.isEmpty() && ! options.stateToLoad.isEmpty())
        throw RenderError ("--preset and --state are given together; use one");

    const auto& files = line.files;

    if (! options.isBatch())
    {
        // The option's range starts at 1, so 0 can only mean that --jobs was not given.
        if (options.jobs != 0)
            throw RenderError ("--jobs is for batches, with --output-dir DIR (see --help)");

        if (files.size() != 2)
            throw RenderError ("expected INPUT and OUTPUT files, got " + std::to_string (files.size()) + " (see --help)");

        // The names of standard output are written as "-" is: a temporary
        // file beside /dev/stdout cannot be made, nor renamed onto it.
        const auto namesStandardOutput = files[1] == "-" || files[1] == "/dev/stdout" || files[1] == "/dev/fd/1"
                                      || files[1] == "/proc/self/fd/1";

        // Of the inputs only a single render's is translated from /dev/stdin to "-"; the third
        // argument lets "-" through.
        options.inputs = { fileFromArgument ("INPUT", files[0] == "/dev/stdin" ? "-" : files[0], true) };
        options.output = fileFromArgument ("OUTPUT", namesStandardOutput ? "-" : files[1], true);

        // With "-" there is no extension to go by. The message quotes files[1] as typed, so
        // /dev/stdout is named as such.
        if (namesStandardOutput && ! options.batchFormat)
            throw RenderError ("OUTPUT '" + files[1] + "' (standard output) has no extension to name its format: give --format NAME");

        return options;
    }

    if (files.empty())
        throw RenderError ("--output-dir needs at least one INPUT (see --help)");

    // Both options are handed on to each file's render, so all of them would save to the same
    // name.
    if (! options.stateToSave.isEmpty() || ! options.presetToSave.isEmpty())
        throw RenderError ("--save-state and --save-preset take the state at the end of one render; a batch has many");

    // No standardStream here: "-" among the inputs of a batch is refused.
    for (const auto& file : files)
        options.inputs.push_back (fileFromArgument ("INPUT", file));

    return options;
}

} // namespace nimbrel::render

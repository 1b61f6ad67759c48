/*
 * Turns the argument list into one RenderOptions, with a RenderError for the first mistake found.
 * A single loop sorts each argument into a file name or an option, and small lambdas fetch the
 * option's value, check it and record the tokens a batch passes on. Checks between options wait
 * until the loop is done, so the order they were typed in does not matter. Whether an output
 * folder was given then decides if the file names are an INPUT and OUTPUT pair or a list of
 * inputs.
 */
#pragma once

#include "automation.h"
#include "numbers.h"
#include "output_format.h"
#include "presets.h"
#include "render_error.h"
#include "render_parameters.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

namespace
{

// The help text spells out 512 and 65536 itself, so a change to either constant needs one there
// too.
constexpr int defaultBlockSize = 512;
constexpr int maxBlockSize = 65536;

constexpr int maxJobs = 1024;

constexpr const char* usageText =
    "usage: nimbrel-render [options] INPUT OUTPUT\n"
    "       nimbrel-render [options] INPUT... --output-dir DIR\n"
    "\n"
    "Renders INPUT (WAV, AIFF or FLAC; mono or stereo) through Nimbrel into OUTPUT, at the\n"
    "input's own sample rate, with the plug-in's tail appended. OUTPUT's extension names its\n"
    "format: .wav, .aiff (or .aif) or .flac. With --output-dir, each INPUT is rendered to\n"
    "DIR/<its name>.<extension>, several files at once.\n"
    "\n"
    "  --plugin PATH        the Nimbrel.vst3 bundle to load (default: see below)\n"
    "  --block N            samples per processing block, 1 to 65536 (default 512)\n"
    "  --bits 16|24         integer sample depth (default 24); 16-bit samples are dithered with\n"
    "                       TPDF noise from a fixed seed, so every render of a file is the same\n"
    "  --float              write 32-bit float samples (WAV and AIFF only)\n"
    "  --force              overwrite outputs (and the --save-* files) that exist\n"
    "  --rate HZ            LFO rate, 0.05 to 5 Hz\n"
    "  --depth PERCENT      chorus depth, 0 to 100\n"
    "  --harmony PERCENT    share of the fifth voice in the wet signal, 0 to 100\n"
    "  --mix PERCENT        share of the wet signal in the output, 0 to 100\n"
    "  --automate P=T:V,... move parameter P through the points TIME(s):VALUE, in straight\n"
    "                       lines; for example --automate 'mix=0:0,4:100'; may be repeated\n"
    "  --preset FILE|NAME   load a VST3 preset (.vstpreset) first; a NAME without a folder is\n"
    "                       ~/.vst3/presets/TOVU/Nimbrel/NAME.vstpreset, where hosts save them\n"
    "  --save-preset FILE   write the plug-in's state at the end as a VST3 preset\n"
    "  --state FILE         load a saved state block (the bytes a host stores) first\n"
    "  --save-state FILE    write the plug-in's state block at the end\n"
    "  --output-dir DIR     render every INPUT into DIR (a batch)\n"
    "  --format wav|aiff|flac  the batch's output format (default: each input's own)\n"
    "  --jobs N             files rendered at once in a batch (default: the number of cores)\n"
    "  --help               show this text\n"
    "\n"
    "Without --plugin, Nimbrel.vst3 is looked for in ~/.vst3, /usr/lib/vst3 and\n"
    "/usr/local/lib/vst3, in that order (NIMBREL_RENDER_SYSTEM_VST3_DIRS, folders joined\n"
    "by ':', replaces the two system folders), then in the build tree this program was built in.\n";

// For one render, inputs holds exactly one file and outputDir is empty; for a batch, inputs holds
// at least one and output stays empty. With showHelp set neither is promised, as parsing returns
// before the files are filled in.
struct RenderOptions
{
    // The parameter is pointed to, not owned. The text keeps the value as typed, such as 2.50
    // where value holds 2.5.
    struct FixedValue
    {
        const RenderParameter* parameter;
        double value;
        std::string text;
    };

    std::vector<juce::File> inputs;
    // An empty juce::File means the option was not given, which is what the checks after the loop
    // compare with.
    juce::File output, outputDir, plugin, stateToLoad, stateToSave, presetToLoad, presetToSave;
    // The --preset value as typed; presetToLoad is the file presetFileFor made of it.
    std::string presetArgument;
    int blockSize = defaultBlockSize;
    SampleDepth depth = SampleDepth::int24;
    bool force = false;
    bool showHelp = false;
    std::optional<Container> batchFormat;
    int jobs = 0; // 0: one per core
    std::vector<FixedValue> fixedValues;
    std::vector<AutomationLane> automation;

    // The options that shape each file's render, as given: a batch hands
    // them on to the render of every file.
    std::vector<std::string> renderArguments;

    bool isBatch() const { return outputDir != juce::File(); }
};

// A relative path is taken from the current folder; getChildFile gives an absolute one back as it
// is.
inline juce::File fileFromArgument (const std::string& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (text));
}

// The arguments must come without the program's own name, which would be counted as a file.
inline RenderOptions parseCommandLine (const std::vector<std::string>& arguments)
{
    RenderOptions options;
    std::vector<std::string> files;
    // The depth alone cannot tell a typed --bits 24 from the default, so what was given is noted
    // apart.
    bool bitsGiven = false, floatGiven = false;
    std::vector<const RenderParameter*> parametersGiven;

    // Values and automation claim from the same list, so a parameter set by its own option and
    // moved by --automate is refused, as is one given twice. Pointers are compared, so both
    // lookups must return the same object for the same parameter.
    const auto claimParameter = [&] (const RenderParameter* parameter)
    {
        for (const auto* given : parametersGiven)
            if (given == parameter)
                throw RenderError (std::string ("--") + parameter->option + " is given more than once (as a value or automation)");

        parametersGiven.push_back (parameter);
    };

    for (size_t i = 0; i < arguments.size(); ++i)
    {
        auto argument = arguments[i];

        // A lone "-" is taken as a file name. After "--" everything is one, even where it starts
        // with a dash.
        if (argument.size() < 2 || argument[0] != '-' || argument == "--")
        {
            if (argument == "--")
            {
                files.insert (files.end(), arguments.begin() + (long) i + 1, arguments.end());
                break;
            }

            files.push_back (argument);
            continue;
        }

        // Both "--rate 2" and "--rate=2".
        std::optional<std::string> attached;

        // Only the first '=' splits, so --automate=mix=0:0,4:100 leaves mix=0:0,4:100 whole as the
        // value. The value is cut out before argument is shortened, or it would be lost.
        if (const auto equals = argument.find ('='); equals != std::string::npos)
        {
            attached = argument.substr (equals + 1);
            argument = argument.substr (0, equals);
        }

        // Moving i on keeps the loop from reading the value again as an argument. The next
        // argument is taken whatever it looks like, so --rate -1 yields -1 as the value, not an
        // option.
        const auto takeValue = [&]() -> std::string
        {
            if (attached)
                return *attached;

            if (i + 1 >= arguments.size())
                throw RenderError (argument + " needs a value");

            return arguments[++i];
        };

        // Refuses --force=1 and the like; otherwise it gives true for the caller to store.
        const auto flag = [&]
        {
            if (attached)
                throw RenderError (argument + " takes no value");

            return true;
        };

        // The first two characters are dropped unseen: -xrate leaves rate just as --rate does,
        // which is why the parameter lookup also asks for a leading "--".
        const auto name = argument.substr (2);
        // The count is taken before the option is recorded, so that batchOnly can cut the list
        // back to it. Both spellings are recorded alike: --rate=2 becomes the two tokens --rate
        // and 2.
        const auto firstToken = options.renderArguments.size();
        options.renderArguments.push_back (argument);

        // A value is handed on as given; the batch's own options are not.
        const auto value = [&]
        {
            const auto text = takeValue();
            options.renderArguments.push_back (text);
            return text;
        };

        // Takes the option's name off the list again and does not add its value, so the render of
        // each file is not told to be a batch itself.
        const auto batchOnly = [&]
        {
            options.renderArguments.resize (firstToken);
            return takeValue();
        };

        // Goes through parseNumber, so 1e3 is accepted as 1000 while 512.5 is refused. The range
        // is checked before the cast, because converting a double that does not fit an int is
        // undefined.
        const auto wholeNumber = [&] (const std::string& text, int low, int high)
        {
            const auto number = parseNumber (text, argument);

            if (number != std::floor (number) || number < low || number > high)
                throw RenderError (argument + " " + text + " is out of range: a whole number from "
                                   + std::to_string (low) + " to " + std::to_string (high));

            return (int) number;
        };

        if (argument == "--help" || argument == "-h")  options.showHelp = flag();
        else if (argument == "--float")                floatGiven = flag();
        else if (argument == "--force")                options.force = flag();
        else if (argument == "--plugin")               options.plugin = fileFromArgument (value());
        else if (argument == "--state")                options.stateToLoad = fileFromArgument (value());
        else if (argument == "--save-state")           options.stateToSave = fileFromArgument (value());
        else if (argument == "--save-preset")          options.presetToSave = fileFromArgument (value());
        else if (argument == "--output-dir")           options.outputDir = fileFromArgument (batchOnly());
        else if (argument == "--jobs")                 options.jobs = wholeNumber (batchOnly(), 1, maxJobs);
        else if (argument == "--block")                options.blockSize = wholeNumber (value(), 1, maxBlockSize);
        else if (argument == "--preset")
        {
            options.presetArgument = value();
            options.presetToLoad = presetFileFor (options.presetArgument);
        }
        else if (argument == "--bits")
        {
            const auto text = value();

            // Compared as text, so 16.0 is refused although it is the same number.
            if (text != "16" && text != "24")
                throw RenderError ("--bits " + text + ": 16 or 24 (--float writes 32-bit float)");

            options.depth = text == "16" ? SampleDepth::int16 : SampleDepth::int24;
            bitsGiven = true;
        }
        else if (argument == "--format")
        {
            const auto text = batchOnly();
            // Letter case is ignored and the other extensions count too, so AIF finds aiff.
            const auto* container = findContainer (text);

            if (container == nullptr)
                throw RenderError ("--format " + text + ": wav, aiff or flac");

            options.batchFormat = container->container;
        }
        else if (argument == "--automate")
        {
            auto lane = parseAutomation (value());
            claimParameter (lane.parameter);
            options.automation.push_back (std::move (lane));
        }
        else if (const auto* parameter = argument.rfind ("--", 0) == 0 ? findRenderParameter (name) : nullptr)
        {
            const auto text = value();
            // Claimed before the number is parsed, so a repeated option is reported as repeated
            // even if its value is bad too.
            claimParameter (parameter);
            options.fixedValues.push_back ({ parameter, parseNumber (text, argument), text });
        }
        else
        {
            throw RenderError ("unknown option " + argument + " (see --help)");
        }
    }

    // Help skips the checks below, so --help needs no files. Mistakes inside the loop are still
    // reported, even those typed after --help.
    if (options.showHelp)
        return options;

    if (floatGiven && bitsGiven)
        throw RenderError ("--bits and --float are given together; use one");

    if (floatGiven)
        options.depth = SampleDepth::float32;

    if (options.presetToLoad != juce::File() && options.stateToLoad != juce::File())
        throw RenderError ("--preset and --state are given together; use one");

    if (! options.isBatch())
    {
        // A given --jobs is at least 1, so 0 here means it was not given.
        if (options.batchFormat || options.jobs != 0)
            throw RenderError ("--format and --jobs are for batches, with --output-dir DIR (see --help)");

        if (files.size() != 2)
            throw RenderError ("expected INPUT and OUTPUT files, got " + std::to_string (files.size()) + " (see --help)");

        options.inputs = { fileFromArgument (files[0]) };
        options.output = fileFromArgument (files[1]);
        return options;
    }

    if (files.empty())
        throw RenderError ("--output-dir needs at least one INPUT (see --help)");

    if (options.stateToSave != juce::File() || options.presetToSave != juce::File())
        throw RenderError ("--save-state and --save-preset take the state at the end of one render; a batch has many");

    // No OUTPUT is split off here: in a batch every file name is an input.
    for (const auto& file : files)
        options.inputs.push_back (fileFromArgument (file));

    return options;
}

} // namespace

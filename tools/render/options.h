#pragma once

#include "automation.h"
#include "numbers.h"
#include "render_error.h"
#include "render_parameters.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

namespace
{

constexpr int defaultBlockSize = 512;
constexpr int maxBlockSize = 65536;

constexpr const char* usageText =
    "usage: nimbrel-render [options] INPUT OUTPUT\n"
    "\n"
    "Renders INPUT (WAV, AIFF or FLAC; mono or stereo) through Nimbrel into OUTPUT (WAV),\n"
    "at the input's own sample rate, with the plug-in's tail appended.\n"
    "\n"
    "  --plugin PATH        the Nimbrel.vst3 bundle to load (default: the one this build made)\n"
    "  --block N            samples per processing block, 1 to 65536 (default 512)\n"
    "  --float              write 32-bit float samples (default: 24-bit integer)\n"
    "  --force              overwrite OUTPUT (and the --save-state file) if it exists\n"
    "  --rate HZ            LFO rate, 0.05 to 5 Hz\n"
    "  --depth PERCENT      chorus depth, 0 to 100\n"
    "  --harmony PERCENT    share of the fifth voice in the wet signal, 0 to 100\n"
    "  --mix PERCENT        share of the wet signal in the output, 0 to 100\n"
    "  --automate P=T:V,... move parameter P through the points TIME(s):VALUE, in straight\n"
    "                       lines; for example --automate 'mix=0:0,4:100'; may be repeated\n"
    "  --state FILE         load a saved state block (the bytes a host stores) first\n"
    "  --save-state FILE    write the plug-in's state block at the end\n"
    "  --help               show this text\n";

struct RenderOptions
{
    struct FixedValue
    {
        const RenderParameter* parameter;
        double value;
        std::string text;
    };

    juce::File input, output, plugin, stateToLoad, stateToSave;
    int blockSize = defaultBlockSize;
    bool floatOutput = false;
    bool force = false;
    bool showHelp = false;
    std::vector<FixedValue> fixedValues;
    std::vector<AutomationLane> automation;
};

inline juce::File fileFromArgument (const std::string& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (text));
}

inline RenderOptions parseCommandLine (const std::vector<std::string>& arguments)
{
    RenderOptions options;
    options.plugin = juce::File (NIMBREL_DEFAULT_PLUGIN);
    std::vector<std::string> files;
    std::vector<const RenderParameter*> parametersGiven;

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

        if (const auto equals = argument.find ('='); equals != std::string::npos)
        {
            attached = argument.substr (equals + 1);
            argument = argument.substr (0, equals);
        }

        const auto value = [&]() -> std::string
        {
            if (attached)
                return *attached;

            if (i + 1 >= arguments.size())
                throw RenderError (argument + " needs a value");

            return arguments[++i];
        };

        const auto flag = [&]
        {
            if (attached)
                throw RenderError (argument + " takes no value");

            return true;
        };

        const auto name = argument.substr (2);

        if (argument == "--help" || argument == "-h")  options.showHelp = flag();
        else if (argument == "--float")                options.floatOutput = flag();
        else if (argument == "--force")                options.force = flag();
        else if (argument == "--plugin")               options.plugin = fileFromArgument (value());
        else if (argument == "--state")                options.stateToLoad = fileFromArgument (value());
        else if (argument == "--save-state")           options.stateToSave = fileFromArgument (value());
        else if (argument == "--block")
        {
            const auto text = value();
            const auto size = parseNumber (text, "--block");

            if (size != std::floor (size) || size < 1 || size > maxBlockSize)
                throw RenderError ("--block " + text + " is out of range: a whole number from 1 to "
                                   + std::to_string (maxBlockSize));

            options.blockSize = (int) size;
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
            claimParameter (parameter);
            options.fixedValues.push_back ({ parameter, parseNumber (text, argument), text });
        }
        else
        {
            throw RenderError ("unknown option " + argument + " (see --help)");
        }
    }

    if (options.showHelp)
        return options;

    if (files.size() != 2)
        throw RenderError ("expected INPUT and OUTPUT files, got " + std::to_string (files.size()) + " (see --help)");

    options.input = fileFromArgument (files[0]);
    options.output = fileFromArgument (files[1]);
    return options;
}

} // namespace

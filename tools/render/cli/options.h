#pragma once

#include "audio/output_format.h"
#include "cli/automation.h"
#include "cli/render_parameters.h"
#include "files/file_path.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

namespace nimbrel::render
{

inline constexpr int defaultBlockSize = 512;
inline constexpr int maxBlockSize = 65536;

// Each job is a process with the plug-in loaded in it: more than this many at
// once only adds memory and switching, on any machine the tool runs on.
inline constexpr int maxJobs = 64;

struct RenderOptions
{
    struct FixedValue
    {
        const RenderParameter* parameter;
        double value;
        std::string text;
    };

    std::vector<FilePath> inputs;
    FilePath output, outputDir, plugin, stateToLoad, stateToSave, presetToLoad, presetToSave;
    std::string presetArgument;
    int blockSize = defaultBlockSize;
    SampleDepth depth = SampleDepth::int24;
    bool depthGiven = false; // by --bits or --float, which the lossy formats refuse
    bool force = false;
    bool showHelp = false;
    bool showVersion = false;
    bool listPresets = false;
    std::optional<Container> batchFormat;
    int jobs = 0; // 0: one per core (see batchJobs)
    std::vector<FixedValue> fixedValues;
    std::vector<AutomationLane> automation;

    // The options that shape each file's render, as given: a batch hands
    // them on to the render of every file.
    std::vector<std::string> renderArguments;

    bool isBatch() const { return ! outputDir.isEmpty(); }
};

// The options and files of a command line (the program's arguments, without
// its name); a RenderError for a mistake in them, naming it.
RenderOptions parseCommandLine (const std::vector<std::string>& arguments);

// What --help prints: the usage, then every option from the table that
// parseCommandLine reads, so the two never differ.
std::string usageText();

} // namespace nimbrel::render

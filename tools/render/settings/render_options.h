#pragma once

#include "audio/output_format.h"
#include "files/file_path.h"
#include "settings/plugin_settings.h"

#include <optional>
#include <string>
#include <vector>

namespace nimbrel::render
{

inline constexpr int maxBlockSize = 65536;

// Each job is a process with the plug-in loaded in it: more than this many at
// once only adds memory and switching, on any machine the tool runs on.
inline constexpr int maxJobs = 64;

// Everything a command line asks for; the plug-in's part of it is PluginSettings.
struct RenderOptions : PluginSettings
{
    std::vector<FilePath> inputs;
    FilePath output, outputDir, stateToSave, presetToSave;
    SampleDepth depth = SampleDepth::int24;
    bool depthGiven = false; // by --bits or --float, which the lossy formats refuse
    bool force = false;
    bool showHelp = false;
    bool showVersion = false;
    bool listPresets = false;
    std::optional<Container> batchFormat;
    int jobs = 0; // 0: one per core (see batchJobs)

    // The options that shape each file's render, as given: a batch hands
    // them on to the render of every file.
    std::vector<std::string> renderArguments;

    bool isBatch() const { return ! outputDir.isEmpty(); }
};

} // namespace nimbrel::render

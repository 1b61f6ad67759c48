#pragma once

#include "files/file_path.h"
#include "settings/automation_lane.h"
#include "settings/render_parameters.h"

#include <string>
#include <vector>

namespace nimbrel::render
{

inline constexpr int defaultBlockSize = 512;

// What the plug-in is loaded and set up by: the part of the options that
// hosting reads.
struct PluginSettings
{
    struct FixedValue
    {
        const RenderParameter* parameter;
        double value;
        std::string text;
    };

    FilePath plugin, stateToLoad, presetToLoad;
    std::string presetArgument;
    int blockSize = defaultBlockSize;
    std::vector<FixedValue> fixedValues;
    std::vector<AutomationLane> automation;
};

} // namespace nimbrel::render

#pragma once

#include "hosting/host_lane.h"
#include "hosting/hosted_plugin.h"
#include "settings/plugin_settings.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace nimbrel::render
{

// The bundle the settings name, or the one the search finds.
FilePath pluginToLoad (const PluginSettings& settings);

// The plug-in loaded and set up as the settings say, not yet activated.
struct ConfiguredPlugin
{
    struct BoundLane
    {
        const AutomationLane* lane;
        HostedPlugin::Parameter target;
        HostLane host;  // the lane on the sample timeline, in the plug-in's normalised values
    };

    std::unique_ptr<HostedPlugin> plugin;
    std::vector<BoundLane> lanes;
};

// Loads the plug-in and sets it up as the settings say: the state or preset,
// checked first, then the values and automation's start, each checked against the plug-in's own
// ranges; a RenderError for whatever the plug-in would not take.
ConfiguredPlugin configurePlugin (const PluginSettings& settings, double sampleRate, int numChannels);

} // namespace nimbrel::render

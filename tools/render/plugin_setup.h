/*
 * Turns the render options into a loaded plug-in that holds its starting values, plus the
 * automation lanes bound to its parameters. configurePlugin reads the state and preset files
 * before it loads the plug-in, so an unreadable file fails first. It then range-checks the fixed
 * values and automation points before setting any, and finally applies state, preset, fixed values
 * and lane starts in that order, so a later one can override an earlier one.
 */
#pragma once

#include "automation.h"
#include "hosted_plugin.h"
#include "options.h"
#include "plugin_search.h"
#include "presets.h"
#include "render_error.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

inline juce::MemoryBlock readStateFile (const juce::File& file)
{
    juce::MemoryBlock bytes;

    if (! file.existsAsFile())
        throw RenderError ("--state " + pathOf (file) + ": no such file");

    // An empty file is refused here because configurePlugin takes an empty block to mean that no
    // state was given.
    if (! file.loadFileAsData (bytes) || bytes.isEmpty())
        throw RenderError ("--state " + pathOf (file) + ": cannot be read or is empty");

    return bytes;
}

inline void checkInRange (const HostedPlugin::Parameter& target, const RenderParameter& parameter, double value,
                          const std::string& given)
{
    // The ends are read back from the texts the plug-in shows; the slack keeps
    // a value typed exactly as shown inside the range.
    const auto slack = 1.0e-9 * juce::jmax (1.0, std::abs (target.maxValue));

    // With a maximum of 100 the slack is 1e-7, so 100.00000005 passes and 100.001 is refused; a
    // maximum below 1 still gets 1e-9.
    if (value < target.minValue - slack || value > target.maxValue + slack)
        throw RenderError (given + " is out of range: " + target.name.toStdString() + " goes from "
                           + juce::String (target.minValue, 2).toStdString() + " to "
                           + juce::String (target.maxValue, 2).toStdString() + " " + parameter.unit);
}

inline juce::File pluginToLoad (const RenderOptions& options)
{
    return options.plugin != juce::File() ? options.plugin : defaultPlugin();
}

// The plug-in loaded and set up as the options say, not yet activated.
struct ConfiguredPlugin
{
    struct BoundLane
    {
        // Points into the automation of the RenderOptions passed to configurePlugin, which must
        // outlive this struct.
        const AutomationLane* lane;
        HostedPlugin::Parameter target;
    };

    std::unique_ptr<HostedPlugin> plugin;
    std::vector<BoundLane> lanes;
};

inline ConfiguredPlugin configurePlugin (const RenderOptions& options, double sampleRate, int numChannels)
{
    const auto stateToLoad = options.stateToLoad != juce::File() ? readStateFile (options.stateToLoad)
                                                                   : juce::MemoryBlock();
    // A preset given by name is reported with its resolved path in brackets; an argument that
    // already is that path is not repeated.
    const auto presetWhat = "--preset " + options.presetArgument
                            + (options.presetArgument == pathOf (options.presetToLoad) ? std::string()
                                                                                         : " (" + pathOf (options.presetToLoad) + ")");
    const auto presetToLoad = options.presetToLoad != juce::File() ? readPresetFile (options.presetToLoad, presetWhat)
                                                                     : juce::MemoryBlock();

    ConfiguredPlugin configured;
    configured.plugin = std::make_unique<HostedPlugin> (pluginToLoad (options), sampleRate, options.blockSize, numChannels);
    auto& plugin = *configured.plugin;

    // Collected rather than set at once, since the state or preset loaded further down could
    // overwrite them.
    std::vector<std::pair<HostedPlugin::Parameter, double>> fixedValues;

    for (const auto& fixed : options.fixedValues)
    {
        auto target = plugin.findParameter (*fixed.parameter);
        checkInRange (target, *fixed.parameter, fixed.value, "--" + std::string (fixed.parameter->option) + " " + fixed.text);
        fixedValues.emplace_back (target, fixed.value);
    }

    for (const auto& lane : options.automation)
    {
        auto target = plugin.findParameter (*lane.parameter);

        for (const auto& point : lane.points)
            checkInRange (target, *lane.parameter, point.value,
                          "--automate " + std::string (lane.parameter->option) + " value " + juce::String (point.value).toStdString());

        configured.lanes.push_back ({ &lane, target });
    }

    // As a host restores a project: the saved state or preset first, then the
    // values the user set, all before the plug-in is activated, so it starts
    // on them instead of gliding to them.
    if (! stateToLoad.isEmpty())
        plugin.loadState (stateToLoad);

    if (! presetToLoad.isEmpty())
    {
        // Runs first because loadPreset reports only success or failure, while this throws the
        // reason; the component state it returns is not needed here.
        PresetHeader::check (presetToLoad, plugin.classId(), presetWhat);

        if (! plugin.loadPreset (presetToLoad))
            throw RenderError (presetWhat + ": is damaged: the plug-in's VST3 hosting could not load it");
    }

    for (const auto& [target, value] : fixedValues)
        HostedPlugin::setValue (target, value);

    // A parameter with both a fixed value and a lane therefore starts on the lane's value.
    for (const auto& bound : configured.lanes)
        HostedPlugin::setValue (bound.target, bound.lane->valueAt (0.0));

    return configured;
}

} // namespace

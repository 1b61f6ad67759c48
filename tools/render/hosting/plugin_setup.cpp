#include "hosting/plugin_setup.h"

#include "hosting/plugin_search.h"
#include "messages/quoting.h"
#include "messages/render_error.h"
#include "state/presets.h"
#include "state/state_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

namespace nimbrel::render
{

namespace
{

void checkInRange (const HostedPlugin::Parameter& target, const RenderParameter& parameter, double value,
                          const std::string& given)
{
    // The ends are the plug-in's table's, as their decimal texts read; the
    // slack keeps a value typed exactly as shown inside the range.
    const auto slack = 1.0e-9 * juce::jmax (1.0, std::abs (target.maxValue));

    if (value < target.minValue - slack || value > target.maxValue + slack)
        throw RenderError (given + " is out of range: " + target.name.toStdString() + " goes from "
                           + juce::String (target.minValue, 2).toStdString() + " to "
                           + juce::String (target.maxValue, 2).toStdString() + " " + parameter.unit);
}

std::string describePresetArgument (const PluginSettings& settings)
{
    const auto shown = pathOf (settings.presetToLoad);
    return "--preset " + quoted (settings.presetArgument)
           + (quoted (settings.presetArgument) == shown ? std::string() : " (" + shown + ")");
}

// The state to load, from --state or --preset, checked before the plug-in is
// loaded: the plug-in would ignore a damaged one without a word.
struct StateToLoad
{
    juce::MemoryBlock bytes; // the component state, as the plug-in's VST3 client writes it
    juce::MemoryBlock preset; // the whole preset, when it came from one
    std::vector<StateValue> values;
    std::string what;
};

StateToLoad readStateToLoad (const PluginSettings& settings)
{
    StateToLoad state;

    if (! settings.stateToLoad.isEmpty())
    {
        state.what = "--state " + pathOf (settings.stateToLoad);
        state.bytes = readPresetOrStateFile (settings.stateToLoad, state.what, "a saved state");
    }
    else if (! settings.presetToLoad.isEmpty())
    {
        state.what = describePresetArgument (settings);
        state.preset = readPresetOrStateFile (settings.presetToLoad, state.what, "a preset");
        state.bytes = PresetHeader::check (state.preset, state.what);
    }

    if (! state.bytes.isEmpty())
        state.values = checkStateBlock (state.bytes, state.what);

    return state;
}

// The plug-in clamps a stored value to its range: the render goes on, with
// one line that says which values were taken as what. A value the options
// set anyway is not mentioned.
void noteClampedValues (const StateToLoad& state, const HostedPlugin& plugin, const PluginSettings& settings)
{
    std::string clamped;

    for (const auto& stored : state.values)
    {
        const auto* parameter = findRenderParameterById (stored.id);
        const auto setByOption = std::any_of (settings.fixedValues.begin(), settings.fixedValues.end(),
                                              [&] (const auto& fixed) { return fixed.parameter == parameter; })
                              || std::any_of (settings.automation.begin(), settings.automation.end(),
                                              [&] (const auto& lane) { return lane.parameter == parameter; });

        if (setByOption)
            continue;

        // The ends are the plug-in's table's, as their decimal texts read.
        const auto target = plugin.findParameter (*parameter);
        const auto slack = 1.0e-6 * juce::jmax (1.0, std::abs (target.maxValue));
        const auto taken = juce::jlimit (target.minValue, target.maxValue, stored.value);

        if (std::abs (taken - stored.value) > slack)
            clamped += (clamped.empty() ? "" : ", ") + stored.id + " " + stored.text + " is taken as "
                       + juce::String (taken).toStdString() + " " + parameter->unit;
    }

    if (! clamped.empty())
        std::fprintf (stderr, "nimbrel-render: note: %s: values outside their ranges are clamped: %s\n",
                      state.what.c_str(), clamped.c_str());
}

} // namespace

FilePath pluginToLoad (const PluginSettings& settings)
{
    return ! settings.plugin.isEmpty() ? settings.plugin : defaultPlugin();
}

ConfiguredPlugin configurePlugin (const PluginSettings& settings, double sampleRate, int numChannels)
{
    const auto state = readStateToLoad (settings);

    ConfiguredPlugin configured;
    configured.plugin = std::make_unique<HostedPlugin> (pluginToLoad (settings), sampleRate, settings.blockSize, numChannels);
    auto& plugin = *configured.plugin;

    std::vector<std::pair<HostedPlugin::Parameter, double>> fixedValues;

    for (const auto& fixed : settings.fixedValues)
    {
        auto target = plugin.findParameter (*fixed.parameter);
        checkInRange (target, *fixed.parameter, fixed.value, "--" + std::string (fixed.parameter->option) + " " + fixed.text);
        fixedValues.emplace_back (target, fixed.value);
    }

    for (const auto& lane : settings.automation)
    {
        auto target = plugin.findParameter (*lane.parameter);

        HostLane host;

        for (const auto& point : lane.points)
        {
            checkInRange (target, *lane.parameter, point.value,
                          "--automate " + std::string (lane.parameter->option) + " value " + juce::String (point.value).toStdString());
            host.vertices.push_back ({ std::llround (point.time * sampleRate), HostedPlugin::normalisedValue (target, point.value) });
        }

        configured.lanes.push_back ({ &lane, target, std::move (host) });
    }

    // As a host restores a project: the saved state or preset first, then the
    // values the user set, all before the plug-in is activated, so it starts
    // on them instead of gliding to them.
    if (! state.preset.isEmpty())
    {
        if (! plugin.loadPreset (state.preset))
            throw RenderError (state.what + ": is damaged: the plug-in's VST3 hosting could not load it");
    }
    else if (! state.bytes.isEmpty())
    {
        plugin.loadState (state.bytes);
    }

    noteClampedValues (state, plugin, settings);

    for (const auto& [target, value] : fixedValues)
        HostedPlugin::setValue (target, value);

    for (const auto& bound : configured.lanes)
        HostedPlugin::setValue (bound.target, bound.lane->valueAt (0.0));

    return configured;
}

} // namespace nimbrel::render

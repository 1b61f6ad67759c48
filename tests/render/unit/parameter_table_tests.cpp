// The tool takes its parameters' IDs and ranges from the plug-in's table and
// works out their VST3 IDs itself: the built module, loaded as the tool loads
// it, must report those very IDs, in the table's order, and show the table's
// ends at 0 and 1.

#include "build_paths.h"
#include "hosting/hosted_plugin.h"
#include "settings/render_parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

namespace
{

using namespace nimbrel::render;

TEST (ParameterTable, IsWhatTheBuiltModuleReports)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, buildpaths::bundle);
    ASSERT_EQ (types.size(), 1);

    juce::String error;
    const auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;

    // The table's parameters, then the bypass switch JUCE's VST3 client adds.
    const auto& parameters = instance->getParameters();
    ASSERT_EQ ((size_t) parameters.size(), renderParameters.size() + 1);
    EXPECT_TRUE (parameters.getLast()->getName (64).containsIgnoreCase ("bypass")) << parameters.getLast()->getName (64);

    for (size_t i = 0; i < renderParameters.size(); ++i)
    {
        const auto& wanted = renderParameters[i];
        auto* parameter = parameters[(int) i];
        const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (parameter);
        ASSERT_NE (hosted, nullptr);

        EXPECT_EQ (hosted->getParameterID(), juce::String (vst3ParameterId (wanted.id))) << wanted.id;
        EXPECT_EQ (parameter->getText (0.0f, 32).getDoubleValue(), rangeEnd (wanted.minValue)) << wanted.id;
        EXPECT_EQ (parameter->getText (1.0f, 32).getDoubleValue(), rangeEnd (wanted.maxValue)) << wanted.id;
    }
}

} // namespace

#pragma once

#include "settings/render_parameters.h"
#include "hosting/reachable_bundle.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "pluginterfaces/vst/vsttypes.h"

#include <memory>

namespace Steinberg::Vst
{
class IAudioProcessor;
class IParameterChanges;
} // namespace Steinberg::Vst

namespace nimbrel::render
{

// The VST3 parameter ID that JUCE's VST3 client gives a parameter's ID text:
// the text's hash with the top bit cleared (the plug-in is built with
// JUCE_FORCE_USE_LEGACY_PARAM_IDS=0 and
// JUCE_USE_STUDIO_ONE_COMPATIBLE_PARAMETERS=1).
Steinberg::Vst::ParamID vst3ParameterId (const char* idText);

// The built module, loaded and driven through JUCE's VST3 hosting, exactly as a
// host on this machine would load it: nothing of the plug-in's code is linked in.
class HostedPlugin
{
public:
    struct Parameter
    {
        juce::AudioProcessorParameter* parameter = nullptr;
        double minValue = 0.0, maxValue = 0.0; // in the parameter's own units
        juce::String name;
    };

    HostedPlugin (const FilePath& bundle, double sampleRate, int blockSize, int numChannels);

    ~HostedPlugin();

    // A parameter is found by the VST3 parameter ID that JUCE derives from its
    // ID text (vst3ParameterId), the identity a host stores in its projects
    // and automation. Its range is the plug-in's own, from the plug-in's table.
    Parameter findParameter (const RenderParameter& wanted) const;

    // The plug-in itself turns the value into its normalised form (text to value),
    // so snapping and skew are the plug-in's and never a copy of them.
    static void setValue (const Parameter& target, double value);

    // The plug-in's normalised value for a value in the parameter's units,
    // by the same conversion setValue uses.
    static double normalisedValue (const Parameter& target, double value);

    // The VST3 parameter ID a host's queues name the parameter by.
    static Steinberg::Vst::ParamID vstParameterId (const Parameter& target);

    int tailSamples() const;

    // The state a host keeps for a VST3 plug-in is what its component writes;
    // JUCE's hosting wraps that in its own document (a "VST3PluginState" element
    // whose "IComponent" child holds the bytes in base 64), which is unwrapped
    // and built here so that --state and --save-state handle the host's bytes.
    void loadState (const juce::MemoryBlock& componentState);

    juce::MemoryBlock saveState() const;

    // Presets go through JUCE's VST3 hosting, which reads and writes them with
    // the SDK's PresetFile: the component's state, the controller's state,
    // and the processor's class ID in the header.
    juce::MemoryBlock savePreset() const;

    bool loadPreset (const juce::MemoryBlock& preset);

    // As the plug-in writes it into its own presets' headers.
    juce::String classId() const;

    void prepare();

    void process (juce::AudioBuffer<float>& block);

    // One block with a host's parameter queues, handed to the plug-in's own
    // IAudioProcessor::process, as JUCE's hosting hands over a value only at
    // the block's start: the block starts at `position` on the timeline of a
    // transport that plays, so that the plug-in places the pieces of the
    // curve where a DAW's bounce of the same curve has them.
    void process (juce::AudioBuffer<float>& block, Steinberg::Vst::IParameterChanges& changes, juce::int64 position);

private:
    template <typename Use>
    void withVst3Client (Use&& use) const
    {
        struct Visitor : juce::ExtensionsVisitor
        {
            explicit Visitor (Use& u) : use (u) {}
            void visitVST3Client (const VST3Client& client) override { use (client); }
            Use& use;
        };

        Visitor visitor (use);
        instance->getExtensions (visitor);
    }

    std::unique_ptr<ReachableBundle> reachableBundle; // held as long as the module is loaded
    juce::VST3PluginFormat format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    Steinberg::Vst::IAudioProcessor* audioProcessor = nullptr; // the instance's own, held as long as it is
    double sampleRate;
    int blockSize;
    bool prepared = false;
};

} // namespace nimbrel::render

#pragma once

#include "audio_files.h"
#include "nimbrel_identity.h"
#include "plugin_output.h"
#include "presets.h"
#include "render_error.h"
#include "render_parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace
{

// A plug-in that reported an endless tail would never finish rendering.
constexpr double maxTailSeconds = 60.0;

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

    HostedPlugin (const juce::File& bundle, double sampleRate, int blockSize, int numChannels)
        : sampleRate (sampleRate), blockSize (blockSize)
    {
        const auto failure = "cannot load the plug-in " + pathOf (bundle);

        if (! bundle.exists())
            throw RenderError (failure + ": no such file or folder (--plugin PATH names another)");

        // The factory is asked for its classes before any is instantiated, so
        // that another vendor's plug-in is refused without running it.
        const PluginOutputSilenced silenced;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle.getFullPathName());

        if (types.isEmpty())
            throw RenderError (failure + ": it is not a VST3 module that offers a plug-in");

        const auto nimbrel = std::find_if (types.begin(), types.end(), [] (const auto* type) { return isNimbrelDescription (*type); });

        if (nimbrel == types.end())
            throw RenderError (failure + ": it holds no Nimbrel, but " + describeClasses (types));

        juce::String error;
        instance = format.createInstanceFromDescription (**nimbrel, sampleRate, blockSize, error);

        if (instance == nullptr)
            throw RenderError (failure + (error.isEmpty() ? std::string() : ": " + error.toStdString()));

        if (const auto loadedClass = classId(); ! loadedClass.equalsIgnoreCase (nimbrelClassId))
            throw RenderError (failure + ": its class is " + quoted (loadedClass) + ", not Nimbrel's " + nimbrelClassId);

        const auto channels = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (channels);
        layout.outputBuses.add (channels);

        if (! instance->setBusesLayout (layout))
            throw RenderError (failure + ": it does not take " + channels.getDescription().toLowerCase().toStdString() + " audio");

        instance->setNonRealtime (true);
    }

    ~HostedPlugin()
    {
        const PluginOutputSilenced silenced;

        if (prepared)
            instance->releaseResources();

        instance.reset();
    }

    // A parameter is found by the VST3 parameter ID that JUCE derives from its
    // ID text (the text's hash with the top bit cleared), the identity a host
    // stores in its projects and automation. Its range is the plug-in's own,
    // read from the texts it shows for the two ends.
    Parameter findParameter (const RenderParameter& wanted) const
    {
        const auto vstParameterId = (juce::uint32) juce::String (wanted.id).hashCode() & 0x7fffffffu;

        for (auto* parameter : instance->getParameters())
        {
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            {
                if (hosted->getParameterID() == juce::String (vstParameterId))
                {
                    return { parameter,
                             (double) parameter->getText (0.0f, 32).getDoubleValue(),
                             (double) parameter->getText (1.0f, 32).getDoubleValue(),
                             parameter->getName (64) };
                }
            }
        }

        throw RenderError ("the plug-in has no parameter '" + std::string (wanted.id) + "'; is it Nimbrel?");
    }

    // The plug-in itself turns the value into its normalised form (text to value),
    // so snapping and skew are the plug-in's and never a copy of them.
    static void setValue (const Parameter& target, double value)
    {
        target.parameter->setValue (target.parameter->getValueForText (juce::String (value, 6)));
    }

    int tailSamples() const
    {
        const auto seconds = instance->getTailLengthSeconds();

        if (! (seconds > 0.0))
            return 0;

        return (int) std::lround (juce::jmin (seconds, maxTailSeconds) * sampleRate);
    }

    // The state a host keeps for a VST3 plug-in is what its component writes;
    // JUCE's hosting wraps that in its own document (a "VST3PluginState" element
    // whose "IComponent" child holds the bytes in base 64), which is unwrapped
    // and built here so that --state and --save-state handle the host's bytes.
    void loadState (const juce::MemoryBlock& componentState)
    {
        juce::XmlElement document ("VST3PluginState");
        document.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());

        juce::MemoryBlock wrapped;
        juce::AudioProcessor::copyXmlToBinary (document, wrapped);
        instance->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
    }

    juce::MemoryBlock saveState() const
    {
        juce::MemoryBlock wrapped;
        instance->getStateInformation (wrapped);

        juce::MemoryBlock componentState;

        if (const auto document = juce::AudioProcessor::getXmlFromBinary (wrapped.getData(), (int) wrapped.getSize()))
            if (const auto* component = document->getChildByName ("IComponent"))
                if (componentState.fromBase64Encoding (component->getAllSubText()))
                    return componentState;

        throw RenderError ("the plug-in gave no state to save");
    }

    // Presets go through JUCE's VST3 hosting, which reads and writes them with
    // the SDK's PresetFile: the component's state, the controller's state,
    // and the processor's class ID in the header.
    juce::MemoryBlock savePreset() const
    {
        juce::MemoryBlock preset;
        withVst3Client ([&] (const juce::ExtensionsVisitor::VST3Client& client) { preset = client.getPreset(); });

        if (preset.isEmpty())
            throw RenderError ("the plug-in gave no preset to save");

        return preset;
    }

    bool loadPreset (const juce::MemoryBlock& preset)
    {
        bool loaded = false;
        withVst3Client ([&] (const juce::ExtensionsVisitor::VST3Client& client) { loaded = client.setPreset (preset); });
        return loaded;
    }

    // As the plug-in writes it into its own presets' headers.
    juce::String classId() const
    {
        juce::MemoryBlock preset;
        withVst3Client ([&] (const juce::ExtensionsVisitor::VST3Client& client) { preset = client.getPreset(); });
        return PresetHeader::classIdOf (preset);
    }

    void prepare()
    {
        instance->prepareToPlay (sampleRate, blockSize);
        prepared = true;
    }

    void process (juce::AudioBuffer<float>& block)
    {
        juce::MidiBuffer noMidi;
        instance->processBlock (block, noMidi);
    }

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

    juce::VST3PluginFormat format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    double sampleRate;
    int blockSize;
    bool prepared = false;
};

} // namespace

/*
 * Loads a VST3 bundle, makes sure that it is Nimbrel, and drives the one instance through
 * parameters, state, presets and audio. The constructor goes from cheap checks on the file to
 * listing the factory's classes, then to an instance and its channel layout, and throws a
 * RenderError at the first step that fails. prepare() must come before process(), and it also
 * fetches the raw audio processor that the automated process() needs. State and settings otherwise
 * go through JUCE's hosting, and the destructor releases what prepare() set up.
 */
#include "hosting/hosted_plugin.h"

#include "files/regular_file.h"
#include "hosting/factory_classes.h"
#include "hosting/module_file.h"
#include "hosting/plugin_code_guard.h"
#include "hosting/plugin_output.h"
#include "messages/quoting.h"
#include "messages/render_error.h"
#include "settings/nimbrel_identity.h"
#include "state/presets.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <system_error>
#include <thread>

namespace nimbrel::render
{

namespace
{
    // A plug-in that reported an endless tail would never finish rendering.
    constexpr double maxTailSeconds = 60.0;

    // JUCE says only that a module offered nothing. The loader says why when
    // it cannot load it, and a limit on memory (ulimit -v) that stopped the
    // module's own start (a thread, a mapping) is not a broken module.
    constexpr const char* outOfMemory = "out of memory loading it (is the limit on memory, ulimit -v, too small?)";

    // A module that starts a thread of its own fails without a word when the
    // limit on memory leaves no room for the thread's stack.
    bool cannotStartAThread()
    {
        try
        {
            // The thread has to be joined: destroying a joinable std::thread ends the program. Its
            // constructor throws std::system_error when the system refuses a thread, which is the
            // answer sought here.
            std::thread ([] {}).join();
            return false;
        }
        catch (const std::system_error&)
        {
            return true;
        }
    }

    // Called only once the scan has found nothing. It loads the module a second time, directly,
    // because dlerror() then gives the reason that the scan does not.
    std::string whyNoPluginIsOffered (const juce::File& bundle, const std::string& failure)
    {
        const auto binary = bundle.getChildFile (moduleFolder).getChildFile (bundle.getFileNameWithoutExtension() + ".so");

        if (binary.existsAsFile())
        {
            // dlopen runs the module's initialisers and dlclose its finalisers, so the watch spans
            // both.
            const PluginCodeWatch watch (failure, "it was loaded");
            const auto modulePath = binary.getFullPathName().toStdString();
            auto* handle = ::dlopen (modulePath.c_str(), RTLD_LAZY | RTLD_LOCAL);

            if (handle == nullptr)
            {
                // The loader names the module by the path it was handed,
                // which for a relative --plugin is this process's own
                // /proc/self/fd/N/...: the message names the bundle instead.
                std::string reason = ::dlerror();

                // The 2 is for the colon and the space: "/a/b.so: invalid ELF header" becomes
                // "invalid ELF header".
                if (reason.rfind (modulePath + ": ", 0) == 0)
                    reason = reason.substr (modulePath.size() + 2);

                if (reason.find ("map segment") != std::string::npos || reason.find ("Cannot allocate memory") != std::string::npos)
                    return outOfMemory;

                return "the system cannot load it: " + oneLine (reason);
            }

            ::dlclose (handle);
        }

        // Reached when there is no binary under the expected name or when it loads without
        // complaint, so the one cause left to test for is a thread that cannot start.
        return cannotStartAThread() ? outOfMemory : "it is not a VST3 module that offers a plug-in";
    }
}

// If this throws, the destructor does not run; only the members already built are destroyed.
HostedPlugin::HostedPlugin (const FilePath& bundlePath, double newSampleRate, int newBlockSize, int numChannels)
    : sampleRate (newSampleRate), blockSize (newBlockSize)
{
    const auto failure = "cannot load the plug-in " + pathOf (bundlePath);

    if (! exists (bundlePath))
        throw RenderError (failure + ": no such file or folder (--plugin PATH names another)");

    reachableBundle = std::make_unique<ReachableBundle> (bundlePath, failure);
    const auto& bundle = reachableBundle->file();
    checkBundleModule (bundle, failure);

    // The factory is asked for its classes before any is instantiated, so
    // that another vendor's plug-in is refused without running it.
    const PluginOutputSilenced silenced;
    juce::OwnedArray<juce::PluginDescription> types;

    {
        const PluginCodeWatch watch (failure, "it was loaded");
        format.findAllTypesForFile (types, bundle.getFullPathName());
    }

    if (types.isEmpty())
        throw RenderError (failure + ": " + whyNoPluginIsOffered (bundle, failure));

    const auto nimbrel = std::find_if (types.begin(), types.end(), [] (const auto* type) { return isNimbrelDescription (*type); });

    if (nimbrel == types.end())
        throw RenderError (failure + ": it holds no Nimbrel, but " + describeClasses (types));

    juce::String error;

    {
        const PluginCodeWatch watch (failure, "it made its instance");
        instance = format.createInstanceFromDescription (**nimbrel, newSampleRate, newBlockSize, error);
    }

    if (instance == nullptr)
    {
        // Tested before JUCE's own text is used, since that text may be empty and would not point
        // to the memory limit.
        if (cannotStartAThread())
            throw RenderError (failure + ": " + outOfMemory);

        throw RenderError (failure + (error.isEmpty() ? std::string() : ": " + error.toStdString()));
    }

    if (const auto loadedClass = classId(); ! loadedClass.equalsIgnoreCase (nimbrelClassId))
        throw RenderError (failure + ": its class is " + quoted (loadedClass) + ", not Nimbrel's " + nimbrelClassId);

    // Any count other than 1 asks for stereo. Input and output get the same layout because
    // process() uses one buffer for both.
    const auto channels = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channels);
    layout.outputBuses.add (channels);

    if (! instance->setBusesLayout (layout))
        throw RenderError (failure + ": it does not take " + channels.getDescription().toLowerCase().toStdString() + " audio");

    // Set before prepare(), as VST3 passes the process mode during setup; it has to agree with the
    // kOffline that process() sends.
    instance->setNonRealtime (true);
}

HostedPlugin::~HostedPlugin()
{
    const PluginOutputSilenced silenced;

    if (prepared)
        instance->releaseResources();

    // Reset by hand while the output is still silenced: left to the member's own destruction, the
    // plug-in's shutdown would run after silenced is gone.
    instance.reset();
}

Steinberg::Vst::ParamID vst3ParameterId (const char* idText)
{
    // The cast comes before the mask, so a negative hash wraps first: -1 becomes 0xffffffff, then
    // 0x7fffffff. VST3 keeps IDs with the top bit set for the host.
    return (Steinberg::Vst::ParamID) juce::String (idText).hashCode() & 0x7fffffffu;
}

HostedPlugin::Parameter HostedPlugin::findParameter (const RenderParameter& wanted) const
{
    // IDs are compared as decimal text, so 0x7fffffff is looked for as "2147483647".
    const auto wantedId = juce::String (vst3ParameterId (wanted.id));

    // The result points into the instance's own parameter list and must not be used after the
    // instance is gone.
    for (auto* parameter : instance->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (hosted->getParameterID() == wantedId)
                return { parameter, rangeEnd (wanted.minValue), rangeEnd (wanted.maxValue), parameter->getName (64) };

    throw RenderError ("the plug-in has no parameter '" + std::string (wanted.id) + "'; is it Nimbrel?");
}

void HostedPlugin::setValue (const Parameter& target, double value)
{
    // The text carries six decimals, so anything finer is lost: 0.12345678 is sent as 0.123457.
    target.parameter->setValue (target.parameter->getValueForText (juce::String (value, 6)));
}

// The same conversion as in setValue(), without changing the parameter, so a value in an
// automation lane and the same value set directly agree.
double HostedPlugin::normalisedValue (const Parameter& target, double value)
{
    return target.parameter->getValueForText (juce::String (value, 6));
}

Steinberg::Vst::ParamID HostedPlugin::vstParameterId (const Parameter& target)
{
    const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (target.parameter);
    // Reads back the decimal text that findParameter() matched. The 0 is for a parameter that is
    // not a hosted one, which findParameter() does not return.
    return hosted != nullptr ? (Steinberg::Vst::ParamID) hosted->getParameterID().getLargeIntValue() : 0;
}

int HostedPlugin::tailSamples() const
{
    const auto seconds = instance->getTailLengthSeconds();

    // Written as a negation so that NaN, which fails every comparison, also gives no tail.
    if (! (seconds > 0.0))
        return 0;

    // The cap comes before the conversion to int, so an infinite tail at 48000 Hz gives 60 * 48000
    // = 2880000 samples.
    return (int) std::lround (juce::jmin (seconds, maxTailSeconds) * sampleRate);
}

void HostedPlugin::loadState (const juce::MemoryBlock& componentState)
{
    juce::XmlElement document ("VST3PluginState");
    document.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());

    juce::MemoryBlock wrapped;
    // Adds the binary header by which JUCE recognises XML in a state block; the bare text would
    // not be read back as a document.
    juce::AudioProcessor::copyXmlToBinary (document, wrapped);
    instance->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
}

juce::MemoryBlock HostedPlugin::saveState() const
{
    juce::MemoryBlock wrapped;
    instance->getStateInformation (wrapped);

    juce::MemoryBlock componentState;

    // Data that is not XML, a missing element and text that is not base 64 all fall through to the
    // one error below.
    if (const auto document = juce::AudioProcessor::getXmlFromBinary (wrapped.getData(), (int) wrapped.getSize()))
        if (const auto* component = document->getChildByName ("IComponent"))
            if (componentState.fromBase64Encoding (component->getAllSubText()))
                return componentState;

    throw RenderError ("the plug-in gave no state to save");
}

juce::MemoryBlock HostedPlugin::savePreset() const
{
    juce::MemoryBlock preset;
    withVst3Client ([&] (const juce::ExtensionsVisitor::VST3Client& client) { preset = client.getPreset(); });

    // The block also stays empty when the instance offers no VST3 client, so this one test covers
    // both cases.
    if (preset.isEmpty())
        throw RenderError ("the plug-in gave no preset to save");

    return preset;
}

bool HostedPlugin::loadPreset (const juce::MemoryBlock& preset)
{
    // Stays false if no VST3 client is visited, so the caller sees that as a refused preset.
    bool loaded = false;
    withVst3Client ([&] (const juce::ExtensionsVisitor::VST3Client& client) { loaded = client.setPreset (preset); });
    return loaded;
}

// Has the plug-in write a whole preset just to read its header. The constructor relies on this
// working before prepare().
juce::String HostedPlugin::classId() const
{
    juce::MemoryBlock preset;
    withVst3Client ([&] (const juce::ExtensionsVisitor::VST3Client& client) { preset = client.getPreset(); });
    return PresetHeader::classIdOf (preset);
}

void HostedPlugin::prepare()
{
    instance->prepareToPlay (sampleRate, blockSize);
    prepared = true;

    withVst3Client ([&] (const juce::ExtensionsVisitor::VST3Client& client)
    {
        if (auto* component = client.getIComponentPtr())
        {
            void* processor = nullptr;

            if (component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, &processor) == Steinberg::kResultOk && processor != nullptr)
            {
                audioProcessor = static_cast<Steinberg::Vst::IAudioProcessor*> (processor);
                // queryInterface added a reference, which is given back at once. The pointer is
                // only borrowed: the destructor has nothing to release, and it must not be used
                // once the instance is reset.
                audioProcessor->release();  // the component holds it as long as the instance lives
            }
        }
    });
}

void HostedPlugin::process (juce::AudioBuffer<float>& block)
{
    juce::MidiBuffer noMidi;
    instance->processBlock (block, noMidi);
}

// Calls the processor directly instead of through processBlock(), so that the plug-in gets exactly
// these queues with their sample offsets. The position is that of the block's first sample on the
// timeline, and the block may not be longer than the size given to prepare().
void HostedPlugin::process (juce::AudioBuffer<float>& block, Steinberg::Vst::IParameterChanges& changes, juce::int64 position)
{
    using namespace Steinberg::Vst;

    if (audioProcessor == nullptr)
        throw RenderError ("the plug-in's VST3 hosting gave no audio processor to hand automation to");

    // Zeroed first, so that no silence flag is set and the plug-in does not take a channel for
    // silent.
    AudioBusBuffers bus {};
    bus.numChannels = block.getNumChannels();
    bus.channelBuffers32 = const_cast<Sample32**> (block.getArrayOfWritePointers()); // in place: the input is the output
    AudioBusBuffers output = bus;

    ProcessContext context {};
    // Only the playing flag is set, so tempo, bar position and the like are not claimed to be
    // valid; the sample rate and the position need no flag.
    context.state = ProcessContext::kPlaying;
    context.sampleRate = sampleRate;
    context.projectTimeSamples = position;

    // Its constructor clears the fields not set below, so the plug-in gets no events and no queue
    // for output parameter changes.
    ProcessData data;
    data.processMode = kOffline;
    data.symbolicSampleSize = kSample32;
    data.numSamples = block.getNumSamples();
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &bus;
    data.outputs = &output;
    data.inputParameterChanges = &changes;
    data.processContext = &context;

    audioProcessor->process (data);
}

} // namespace nimbrel::render

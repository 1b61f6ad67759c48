#pragma once

// A small VST3 host for the Windows module's checks: it loads the module as a
// DAW does (LoadLibrary on Windows, dlopen and ModuleEntry on Linux, so that
// the same processing run can be made against both builds), creates and
// connects the component and the controller, and drives them through the SDK
// interfaces alone. Only the interface IDs of the SDK headers are used, not
// the SDK's helper classes, so nothing of the SDK needs compiling.

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(_WIN32)
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

namespace nimbrel_host
{

using namespace Steinberg;

// The module's entry points, by the names the VST3 standard gives them.
using GetFactoryFunction = IPluginFactory* (PLUGIN_API*) ();
using BoolFunction = bool (PLUGIN_API*) ();
using ModuleEntryFunction = bool (PLUGIN_API*) (void*);

template <typename Interface>
Interface* queryAs (FUnknown* object, const TUID iid)
{
    void* result = nullptr;

    if (object == nullptr || object->queryInterface (iid, &result) != kResultOk)
        return nullptr;

    return static_cast<Interface*> (result);
}

// Owns one reference to a COM-style object.
template <typename Interface>
class Ref
{
public:
    Ref() = default;
    explicit Ref (Interface* adopted) : object (adopted) {}
    Ref (const Ref&) = delete;
    Ref& operator= (const Ref&) = delete;
    Ref (Ref&& other) noexcept : object (std::exchange (other.object, nullptr)) {}
    Ref& operator= (Ref&& other) noexcept { std::swap (object, other.object); return *this; }
    ~Ref() { if (object != nullptr) object->release(); }

    Interface* get() const { return object; }
    Interface* operator->() const { return object; }
    explicit operator bool() const { return object != nullptr; }

private:
    Interface* object = nullptr;
};

template <typename Interface>
Ref<Interface> queryRef (FUnknown* object, const TUID iid)
{
    return Ref<Interface> (queryAs<Interface> (object, iid));
}

inline std::string toAscii (const char16* text)
{
    std::string result;

    for (; text != nullptr && *text != 0; ++text)
        result += static_cast<char> (*text);

    return result;
}

// Objects the host owns for the whole run: their reference counts are not
// what keeps them alive, so they only answer queries.
// (The interface ID is held, not a template argument: the SDK's IDs have
// internal linkage.)
template <typename Interface>
class HostObject : public Interface
{
public:
    explicit HostObject (const TUID& id) : interfaceId (id) {}

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual (iid, FUnknown_iid) || FUnknownPrivate::iidEqual (iid, interfaceId))
        {
            *object = static_cast<Interface*> (this);
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    const char* interfaceId;
};

class HostApplication : public HostObject<Vst::IHostApplication>
{
public:
    HostApplication() : HostObject (Vst::IHostApplication_iid) {}

    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char text[] = "Nimbrel check host";
        std::fill (name, name + 128, 0);
        std::copy (std::begin (text), std::end (text), name);
        return kResultOk;
    }

    // JUCE's component and controller find each other in-process; no
    // messages or attribute lists are needed from the host.
    tresult PLUGIN_API createInstance (TUID, TUID, void** object) override
    {
        *object = nullptr;
        return kResultFalse;
    }
};

// A growable in-memory IBStream, as hosts use for project and preset data.
class MemoryStream : public HostObject<IBStream>
{
public:
    MemoryStream() : HostObject (IBStream_iid) {}
    explicit MemoryStream (std::vector<char> initial) : HostObject (IBStream_iid), bytes (std::move (initial)) {}

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto available = static_cast<int64> (bytes.size()) - position;
        const auto count = static_cast<int32> (std::max<int64> (0, std::min<int64> (numBytes, available)));
        if (count > 0)
            std::memcpy (buffer, bytes.data() + position, static_cast<size_t> (count));
        position += count;
        if (numBytesRead != nullptr)
            *numBytesRead = count;
        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return kInvalidArgument;
        const auto end = static_cast<size_t> (position + numBytes);
        if (end > bytes.size())
            bytes.resize (end);
        std::memcpy (bytes.data() + position, buffer, static_cast<size_t> (numBytes));
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : static_cast<int64> (bytes.size());
        if (base + pos < 0)
            return kInvalidArgument;
        position = base + pos;
        if (result != nullptr)
            *result = position;
        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos == nullptr)
            return kInvalidArgument;
        *pos = position;
        return kResultOk;
    }

    const std::vector<char>& data() const { return bytes; }
    void rewind() { position = 0; }

private:
    std::vector<char> bytes;
    int64 position = 0;
};

// Parameter changes for one block, each a single point at the block's start:
// how a host sends a value set in its mixer or read from automation.
class ParameterChanges : public HostObject<Vst::IParameterChanges>
{
public:
    ParameterChanges() : HostObject (Vst::IParameterChanges_iid) {}

    void set (Vst::ParamID id, Vst::ParamValue normalised) { queues.push_back ({ id, normalised }); }
    void clear() { queues.clear(); }

    int32 PLUGIN_API getParameterCount() override { return static_cast<int32> (queues.size()); }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? &queues[static_cast<size_t> (index)] : nullptr;
    }

    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

private:
    class Queue : public HostObject<Vst::IParamValueQueue>
    {
    public:
        Queue (Vst::ParamID idToUse, Vst::ParamValue valueToUse)
            : HostObject (Vst::IParamValueQueue_iid), id (idToUse), value (valueToUse) {}

        Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return 1; }

        tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& valueOut) override
        {
            if (index != 0)
                return kResultFalse;
            sampleOffset = 0;
            valueOut = value;
            return kResultOk;
        }

        tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

    private:
        Vst::ParamID id;
        Vst::ParamValue value;
    };

    std::vector<Queue> queues;
};

// The module file, loaded once and kept loaded for the process's life, as
// hosts keep a scanned plug-in loaded.
class Module
{
public:
    explicit Module (const std::string& path)
    {
       #if defined(_WIN32)
        handle = LoadLibraryA (path.c_str());
       #else
        handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr)
            if (auto entry = reinterpret_cast<ModuleEntryFunction> (symbol ("ModuleEntry")))
                entry (handle);
       #endif

        if (handle == nullptr)
            throw std::runtime_error ("cannot load " + path);
    }

    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    void* symbol (const char* name) const
    {
       #if defined(_WIN32)
        return reinterpret_cast<void*> (GetProcAddress (static_cast<HMODULE> (handle), name));
       #else
        return dlsym (handle, name);
       #endif
    }

    // A new reference on every call; the caller owns it.
    Ref<IPluginFactory> factory() const
    {
        auto get = reinterpret_cast<GetFactoryFunction> (symbol ("GetPluginFactory"));
        return Ref<IPluginFactory> (get != nullptr ? get() : nullptr);
    }

private:
    void* handle = nullptr;
};

// One plug-in instance as a host sets it up: component and controller
// created from the factory, initialised with the host's context, connected.
class Instance
{
public:
    Instance (IPluginFactory& factory, HostApplication& host)
    {
        PClassInfo info {};
        factory.getClassInfo (0, &info);

        FUnknown* created = nullptr;
        if (factory.createInstance (info.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&created)) != kResultOk)
            throw std::runtime_error ("the factory made no component");

        component = Ref<Vst::IComponent> (static_cast<Vst::IComponent*> (created));
        if (component->initialize (&host) != kResultOk)
            throw std::runtime_error ("the component refused to initialise");

        processor = queryRef<Vst::IAudioProcessor> (component.get(), Vst::IAudioProcessor_iid);

        TUID controllerId {};
        component->getControllerClassId (controllerId);
        created = nullptr;
        if (factory.createInstance (controllerId, Vst::IEditController_iid, reinterpret_cast<void**> (&created)) != kResultOk)
            throw std::runtime_error ("the factory made no controller");

        controller = Ref<Vst::IEditController> (static_cast<Vst::IEditController*> (created));
        if (controller->initialize (&host) != kResultOk)
            throw std::runtime_error ("the controller refused to initialise");

        componentConnection = queryRef<Vst::IConnectionPoint> (component.get(), Vst::IConnectionPoint_iid);
        controllerConnection = queryRef<Vst::IConnectionPoint> (controller.get(), Vst::IConnectionPoint_iid);
        if (componentConnection && controllerConnection)
        {
            componentConnection->connect (controllerConnection.get());
            controllerConnection->connect (componentConnection.get());
        }

        // Hosts switch on the buses marked active by default; JUCE leaves a
        // bus nobody switched on out of processing.
        for (const auto direction : { Vst::kInput, Vst::kOutput })
            for (int32 bus = 0; bus < component->getBusCount (Vst::kAudio, direction); ++bus)
            {
                Vst::BusInfo info {};
                if (component->getBusInfo (Vst::kAudio, direction, bus, info) == kResultOk
                    && (info.flags & Vst::BusInfo::kDefaultActive) != 0)
                    component->activateBus (Vst::kAudio, direction, bus, true);
            }

        MemoryStream state;
        if (component->getState (&state) == kResultOk)
        {
            state.rewind();
            controller->setComponentState (&state);
        }
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    ~Instance()
    {
        if (active)
            stop();

        if (componentConnection && controllerConnection)
        {
            componentConnection->disconnect (controllerConnection.get());
            controllerConnection->disconnect (componentConnection.get());
        }

        controller->terminate();
        component->terminate();
    }

    bool start (double sampleRate, int32 maxBlock, int32 channels = 2)
    {
        if (channels != 2)
        {
            auto arrangement = channels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;
            if (processor->setBusArrangements (&arrangement, 1, &arrangement, 1) != kResultOk)
                return false;
        }

        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlock, sampleRate };
        if (processor->setupProcessing (setup) != kResultOk)
            return false;

        blockChannels = channels;
        active = component->setActive (true) == kResultOk;
        processor->setProcessing (true);
        return active;
    }

    void stop()
    {
        processor->setProcessing (false);
        component->setActive (false);
        active = false;
    }

    // Processes in place, as most hosts do, with optional parameter changes.
    bool process (float* const* channels, int32 numSamples, Vst::IParameterChanges* changes = nullptr)
    {
        Vst::AudioBusBuffers input {}, output {};
        input.numChannels = output.numChannels = blockChannels;
        input.channelBuffers32 = output.channelBuffers32 = const_cast<float**> (channels);

        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = numSamples;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &input;
        data.outputs = &output;
        data.inputParameterChanges = changes;
        return processor->process (data) == kResultOk;
    }

    std::vector<char> saveState() const
    {
        MemoryStream stream;
        component->getState (&stream);
        return stream.data();
    }

    bool loadState (const std::vector<char>& bytes)
    {
        MemoryStream forComponent (bytes), forController (bytes);
        const bool loaded = component->setState (&forComponent) == kResultOk;
        controller->setComponentState (&forController);
        return loaded;
    }

    Ref<Vst::IComponent> component;
    Ref<Vst::IAudioProcessor> processor;
    Ref<Vst::IEditController> controller;

private:
    Ref<Vst::IConnectionPoint> componentConnection, controllerConnection;
    int32 blockChannels = 2;
    bool active = false;
};

// The plug-in's VST3 parameter IDs, as hosts store them in automation data:
// the four parameters hashed from their ID texts, then JUCE's bypass switch.
struct PublishedParameter
{
    const char* name;
    Vst::ParamID id;
};

inline constexpr std::array<PublishedParameter, 5> publishedParameters { {
    { "rate",    0x00354CE0 },
    { "depth",   0x05B0CAC3 },
    { "harmony", 0x2987D906 },
    { "mix",     0x0001A65C },
    { "Bypass",  0x62797073 },
} };

} // namespace nimbrel_host

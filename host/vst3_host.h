#pragma once

// A small VST3 host for tests and tools: it loads a built .vst3 bundle and
// drives it through the VST3 interfaces alone, the way a host does. Nothing
// here knows about JUCE or about the plug-in's own code; all it sees is what
// the module exports. It builds natively on Linux and with MinGW-w64 for
// Windows, where the same tests run against the Windows module under Wine.
//
// Typical use:
//
//     vst3host::Module module (bundlePath);                 // dlopen + ModuleEntry, or LoadLibrary + InitDll
//     auto factory = module.createFactory();                // GetPluginFactory
//     auto host = vst3host::makeHostObject<vst3host::HostApplication>();
//     vst3host::PluginInstance plugin (*factory, *host);    // component + controller, connected
//     plugin.setupProcessing (48000.0, 512);
//     plugin.setActive (true);
//     vst3host::ParameterChanges changes;
//     changes.addChange (paramId, 0, 0.5);
//     plugin.process (channels, 2, 512, &changes);          // in place
//
// The objects the host hands to the plug-in (HostApplication, MemoryStream,
// ParameterChanges, ...) are reference counted as VST3 requires and start with
// one reference, the creator's. makeHostObject hands that reference to an
// IPtr; that is the safe way wherever the plug-in may keep a reference (the
// host context, the component handler). An object on the stack works for a
// call that only borrows it, such as ParameterChanges for one process call.
//
// Errors that make a test meaningless (a missing file, a missing entry point,
// a class that cannot be created) throw std::runtime_error; every other answer
// of the plug-in is returned as it is, for the caller to check.

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vst3host
{

using Steinberg::IPtr;
using Steinberg::tresult;
using Steinberg::int32;
using Steinberg::int64;
using Steinberg::uint32;

//==============================================================================
// Reference counting and queryInterface for host-side objects that implement
// one or more VST3 interfaces. Asking for FUnknown yields the first interface.
template <typename FirstInterface, typename... OtherInterfaces>
class HostObject : public FirstInterface, public OtherInterfaces...
{
public:
    HostObject() = default;
    HostObject (const HostObject&) = delete;
    HostObject& operator= (const HostObject&) = delete;
    virtual ~HostObject() = default;

    uint32 PLUGIN_API addRef() override { return ++refCount; }

    uint32 PLUGIN_API release() override
    {
        const auto remaining = --refCount;

        if (remaining == 0)
            delete this;

        return remaining;
    }

    tresult PLUGIN_API queryInterface (const Steinberg::TUID _iid, void** obj) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual (_iid, Steinberg::FUnknown::iid))
            return found (static_cast<FirstInterface*> (this), obj);

        if (Steinberg::FUnknownPrivate::iidEqual (_iid, FirstInterface::iid))
            return found (static_cast<FirstInterface*> (this), obj);

        if ((... || (Steinberg::FUnknownPrivate::iidEqual (_iid, OtherInterfaces::iid)
                     && found (static_cast<OtherInterfaces*> (this), obj) == Steinberg::kResultOk)))
            return Steinberg::kResultOk;

        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    uint32 getReferenceCount() const noexcept { return refCount; }

private:
    template <typename Interface>
    tresult found (Interface* implementation, void** obj)
    {
        addRef();
        *obj = implementation;
        return Steinberg::kResultOk;
    }

    // Objects the host keeps on its own stack start at 1, like `new` ones
    // adopted by an IPtr; a stack object is simply never released to 0.
    std::atomic<uint32> refCount { 1 };
};

// Makes a reference-counted host object and hands the one reference to an IPtr.
template <typename T, typename... Args>
IPtr<T> makeHostObject (Args&&... args)
{
    return IPtr<T> (new T (std::forward<Args> (args)...), false);
}

//==============================================================================
// Text helpers: VST3 strings are UTF-16 (String128) or 8-bit (char8).
std::u16string toU16 (const Steinberg::Vst::TChar* text);
std::string toUtf8 (const Steinberg::Vst::TChar* text);
std::u16string toU16 (const std::string& asciiText);

//==============================================================================
class HostAttributeList : public HostObject<Steinberg::Vst::IAttributeList>
{
public:
    tresult PLUGIN_API setInt (AttrID id, int64 value) override;
    tresult PLUGIN_API getInt (AttrID id, int64& value) override;
    tresult PLUGIN_API setFloat (AttrID id, double value) override;
    tresult PLUGIN_API getFloat (AttrID id, double& value) override;
    tresult PLUGIN_API setString (AttrID id, const Steinberg::Vst::TChar* string) override;
    tresult PLUGIN_API getString (AttrID id, Steinberg::Vst::TChar* string, uint32 sizeInBytes) override;
    tresult PLUGIN_API setBinary (AttrID id, const void* data, uint32 sizeInBytes) override;
    tresult PLUGIN_API getBinary (AttrID id, const void*& data, uint32& sizeInBytes) override;

private:
    using Value = std::variant<int64, double, std::u16string, std::vector<char>>;

    tresult store (AttrID id, Value value);

    // The value under id if it is a T; null if there is none or it is of another type.
    template <typename T>
    const T* stored (AttrID id) const;

    std::map<std::string, Value> values;
};

class HostMessage : public HostObject<Steinberg::Vst::IMessage>
{
public:
    HostMessage();

    Steinberg::FIDString PLUGIN_API getMessageID() override { return messageId.c_str(); }
    void PLUGIN_API setMessageID (Steinberg::FIDString id) override { messageId = id != nullptr ? id : ""; }
    Steinberg::Vst::IAttributeList* PLUGIN_API getAttributes() override { return attributes.get(); }

private:
    std::string messageId;
    IPtr<HostAttributeList> attributes;
};

// The host context given to the factory, the component and the controller. It
// creates IMessage and IAttributeList objects for plug-ins that talk through
// messages.
class HostApplication : public HostObject<Steinberg::Vst::IHostApplication>
{
public:
    static constexpr const char* defaultName = "Nimbrel test host";

    // The name getName gives: a plug-in may treat a host it knows by name differently.
    explicit HostApplication (std::string nameToGive = defaultName) : hostName (std::move (nameToGive)) {}

    tresult PLUGIN_API getName (Steinberg::Vst::String128 name) override;
    tresult PLUGIN_API createInstance (Steinberg::TUID cid, Steinberg::TUID iid, void** obj) override;

private:
    std::string hostName;
};

// Records what the controller tells the host.
class ComponentHandler : public HostObject<Steinberg::Vst::IComponentHandler>
{
public:
    struct Edit
    {
        Steinberg::Vst::ParamID id;
        Steinberg::Vst::ParamValue value;
    };

    tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    tresult PLUGIN_API restartComponent (int32 flags) override;

    std::vector<Edit> edits;
    std::vector<int32> restartFlags;
};

// Stands between a component and a controller the way many hosts connect
// them: it forwards messages and nothing else, so that the two sides can reach
// each other only through IMessage, never by asking the peer for an interface.
class ConnectionProxy : public HostObject<Steinberg::Vst::IConnectionPoint>
{
public:
    explicit ConnectionProxy (Steinberg::Vst::IConnectionPoint* sourceConnection) : source (sourceConnection) {}

    tresult PLUGIN_API connect (Steinberg::Vst::IConnectionPoint* other) override;
    tresult PLUGIN_API disconnect (Steinberg::Vst::IConnectionPoint* other) override;
    tresult PLUGIN_API notify (Steinberg::Vst::IMessage* message) override;

private:
    IPtr<Steinberg::Vst::IConnectionPoint> source, destination;
};

//==============================================================================
// A growable in-memory stream, as hosts use for getState/setState.
class MemoryStream : public HostObject<Steinberg::IBStream>
{
public:
    MemoryStream() = default;
    explicit MemoryStream (std::vector<char> initialBytes) : bytes (std::move (initialBytes)) {}

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override;
    tresult PLUGIN_API tell (int64* pos) override;

    const std::vector<char>& getBytes() const noexcept { return bytes; }
    void rewind() noexcept { position = 0; }

private:
    std::vector<char> bytes;
    int64 position = 0;
};

//==============================================================================
// Parameter automation for one block. Capacity is reserved up front, so that
// filling, clearing and reading the changes does not allocate once the
// capacity is enough: a test can watch the plug-in's process call for
// allocations without seeing ours.
class ParamValueQueue : public HostObject<Steinberg::Vst::IParamValueQueue>
{
public:
    ParamValueQueue (Steinberg::Vst::ParamID id, int32 maxPoints);

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return parameterId; }
    int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }
    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Steinberg::Vst::ParamValue& value) override;
    tresult PLUGIN_API addPoint (int32 sampleOffset, Steinberg::Vst::ParamValue value, int32& index) override;

    void reset (Steinberg::Vst::ParamID id) noexcept { parameterId = id; points.clear(); }

private:
    struct Point
    {
        int32 offset;
        Steinberg::Vst::ParamValue value;
    };

    Steinberg::Vst::ParamID parameterId;
    std::vector<Point> points;
    size_t maxPoints;
};

class ParameterChanges : public HostObject<Steinberg::Vst::IParameterChanges>
{
public:
    explicit ParameterChanges (int32 maxParameters = 16, int32 maxPointsPerParameter = 16);

    int32 PLUGIN_API getParameterCount() override { return numUsed; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id, int32& index) override;

    // One point for one parameter; points for a parameter keep their order.
    // Returns false when the reserved capacity is exhausted.
    bool addChange (Steinberg::Vst::ParamID id, int32 sampleOffset, Steinberg::Vst::ParamValue value);
    void clear() noexcept { numUsed = 0; }

private:
    std::vector<IPtr<ParamValueQueue>> queues;
    int32 numUsed = 0;
    int32 maxPointsPerParameter;
};

//==============================================================================
// One loaded module, entered as the VST3 standard asks of hosts on each
// platform: ModuleEntry with the library handle after dlopen on Linux, InitDll
// after LoadLibrary on Windows. Destruction calls ModuleExit or ExitDll, then
// unloads the library.
class Module
{
public:
    using GetFactoryFunction = Steinberg::IPluginFactory* (PLUGIN_API*)();
   #if defined (_WIN32)
    using InitDllFunction = bool (*)();
    using ExitDllFunction = bool (*)();
   #else
    using ModuleEntryFunction = bool (*) (void*);
    using ModuleExitFunction = bool (*)();
   #endif

    // <bundle>/Contents/x86_64-linux/<name>.so on Linux and
    // <bundle>\Contents\x86_64-win\<name>.vst3 on Windows, for <bundle> = .../<name>.vst3
    static std::string libraryPathInBundle (const std::string& bundlePath);

    explicit Module (const std::string& bundlePath);
    ~Module();

    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    // The result of one GetPluginFactory call; the IPtr owns the reference it returned.
    IPtr<Steinberg::IPluginFactory> createFactory() const;

    // The platform's entry and exit calls once more, as hosts that call them
    // repeatedly do: ModuleEntry/ModuleExit on Linux, InitDll/ExitDll on Windows.
    bool enter() const;
    bool exit() const;

    void* getHandle() const noexcept { return handle; }
    const std::string& getLibraryPath() const noexcept { return libraryPath; }

    GetFactoryFunction getPluginFactory = nullptr;
   #if defined (_WIN32)
    InitDllFunction initDll = nullptr;
    ExitDllFunction exitDll = nullptr;
   #else
    ModuleEntryFunction moduleEntry = nullptr;
    ModuleExitFunction moduleExit = nullptr;
   #endif

private:
    void* symbol (const char* name) const;
    void unload() noexcept;

    std::string libraryPath;
    void* handle = nullptr;
};

#if ! defined (_WIN32)
// The defined symbols a shared library exports through its dynamic symbol
// table, read from the ELF file itself.
std::vector<std::string> exportedSymbols (const std::string& libraryPath);
#endif

//==============================================================================
// One plug-in instance: the component (class found by its category), its
// controller (from getControllerClassId), both initialised with the host
// context and connected to each other through IConnectionPoint, the
// audio buses marked active by default switched on, the controller given a
// ComponentHandler and the component's state, as hosts do right after
// creating an instance. Destruction disconnects, terminates and
// releases them in the reverse order.
class PluginInstance
{
public:
    enum class Connection
    {
        direct,         // each side's connect() gets the other side itself
        throughProxies  // each side's connect() gets a ConnectionProxy
    };

    PluginInstance (Steinberg::IPluginFactory& factory, Steinberg::Vst::IHostApplication& host,
                    Connection connection = Connection::direct);
    ~PluginInstance();

    PluginInstance (const PluginInstance&) = delete;
    PluginInstance& operator= (const PluginInstance&) = delete;

    tresult setupProcessing (double sampleRate, int32 maxSamplesPerBlock,
                             int32 symbolicSampleSize = Steinberg::Vst::kSample32,
                             int32 processMode = Steinberg::Vst::kRealtime);

    // setActive, then setProcessing; or in the reverse order when switching off.
    tresult setActive (bool shouldBeActive);

    // One block on the main buses, in place: the same channel pointers are the
    // input and the output, as most hosts hand them over. Allocates nothing.
    tresult process (float* const* channels, int32 numChannels, int32 numSamples,
                     Steinberg::Vst::IParameterChanges* inputChanges = nullptr,
                     Steinberg::Vst::IParameterChanges* outputChanges = nullptr);

    // One block with separate input and output buffers.
    tresult process (float* const* inputs, float* const* outputs, int32 numChannels, int32 numSamples,
                     Steinberg::Vst::IParameterChanges* inputChanges = nullptr,
                     Steinberg::Vst::IParameterChanges* outputChanges = nullptr);

    std::vector<Steinberg::Vst::ParameterInfo> getParameterInfos() const;

    // The component's state, then handed to the controller, as a host's "load".
    std::vector<char> getComponentState() const;
    tresult setComponentState (const std::vector<char>& bytes);

    IPtr<Steinberg::Vst::IComponent> component;
    IPtr<Steinberg::Vst::IAudioProcessor> processor;
    IPtr<Steinberg::Vst::IEditController> controller;
    IPtr<ComponentHandler> componentHandler;

private:
    IPtr<Steinberg::Vst::IConnectionPoint> componentConnection, controllerConnection;
    IPtr<ConnectionProxy> componentProxy, controllerProxy;
    Steinberg::Vst::ProcessContext processContext {};   // sample rate and a running sample position; transport stopped
    int32 processMode = Steinberg::Vst::kRealtime;
    bool active = false;
};

// Creates a class of the factory by class ID and asks it for Interface.
// Returns null when the factory creates nothing.
template <typename Interface>
IPtr<Interface> createInstance (Steinberg::IPluginFactory& factory, const Steinberg::TUID classId)
{
    void* obj = nullptr;

    if (factory.createInstance (classId, Interface::iid, &obj) != Steinberg::kResultOk || obj == nullptr)
        return {};

    return IPtr<Interface> (static_cast<Interface*> (obj), false);
}

} // namespace vst3host

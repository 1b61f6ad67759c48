/*
 * Loads a plug-in library, runs its entry calls and drives a component and its controller through
 * their interfaces. A Module must outlive everything that came from its factory, because its
 * destructor unloads the code behind those objects. PluginInstance uses the factory to build and
 * wire both halves, then sends audio blocks through process, with automation carried by
 * ParameterChanges. State passes from component to controller in one MemoryStream, which has a
 * single position for reading and writing and so is rewound in between. The message, attribute and
 * connection classes answer the calls the plug-in makes in the other direction.
 */
#include "vst3_host.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#if defined (_WIN32)
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #define WIN32_LEAN_AND_MEAN
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

namespace vst3host
{

using namespace Steinberg;

//==============================================================================
std::u16string toU16 (const Vst::TChar* text)
{
    std::u16string result;

    if (text != nullptr)
        for (auto* c = text; *c != 0; ++c)
            result.push_back (static_cast<char16_t> (*c));

    return result;
}

// Each UTF-16 unit becomes one to three bytes. For example 0x00E9 takes the two-byte branch: 0xC0
// | 3 gives 0xC3, and 0x80 | 0x29 gives 0xA9. Null text yields an empty string, through toU16.
std::string toUtf8 (const Vst::TChar* text)
{
    std::string result;

    for (const auto c : toU16 (text))
    {
        if (c < 0x80)
        {
            result.push_back (static_cast<char> (c));
        }
        else if (c < 0x800)
        {
            result.push_back (static_cast<char> (0xC0 | (c >> 6)));
            result.push_back (static_cast<char> (0x80 | (c & 0x3F)));
        }
        else
        {
            // Surrogate pairs never occur in the texts a test compares; each
            // half is written on its own, which keeps them visibly wrong.
            result.push_back (static_cast<char> (0xE0 | (c >> 12)));
            result.push_back (static_cast<char> (0x80 | ((c >> 6) & 0x3F)));
            result.push_back (static_cast<char> (0x80 | (c & 0x3F)));
        }
    }

    return result;
}

// Widens each byte to one UTF-16 unit without decoding anything, so only plain ASCII comes out
// right.
std::u16string toU16 (const std::string& asciiText)
{
    return { asciiText.begin(), asciiText.end() };
}

//==============================================================================
tresult HostAttributeList::store (AttrID id, Value value)
{
    if (id == nullptr)
        return kInvalidArgument;

    // The map's key is a std::string made from id, so the caller's text need not outlive the call.
    // A second store under the same id replaces the first, even if the type differs.
    values[id] = std::move (value);
    return kResultOk;
}

template <typename T>
const T* HostAttributeList::stored (AttrID id) const
{
    if (id == nullptr)
        return nullptr;

    // The pointer handed back leads into the map and holds only until the entry is overwritten or
    // the list is destroyed.
    const auto it = values.find (id);
    return it != values.end() ? std::get_if<T> (&it->second) : nullptr;
}

tresult PLUGIN_API HostAttributeList::setInt (AttrID id, int64 value) { return store (id, value); }
tresult PLUGIN_API HostAttributeList::setFloat (AttrID id, double value) { return store (id, value); }

tresult PLUGIN_API HostAttributeList::getInt (AttrID id, int64& value)
{
    // The comma operator copies the value first and then returns kResultOk. When the lookup fails,
    // the caller's variable keeps what it had.
    if (const auto* v = stored<int64> (id))
        return value = *v, kResultOk;

    return kResultFalse;
}

tresult PLUGIN_API HostAttributeList::getFloat (AttrID id, double& value)
{
    if (const auto* v = stored<double> (id))
        return value = *v, kResultOk;

    return kResultFalse;
}

tresult PLUGIN_API HostAttributeList::setString (AttrID id, const Vst::TChar* string)
{
    return string != nullptr ? store (id, toU16 (string)) : kInvalidArgument;
}

tresult PLUGIN_API HostAttributeList::getString (AttrID id, Vst::TChar* string, uint32 sizeInBytes)
{
    if (id == nullptr || string == nullptr || sizeInBytes < sizeof (Vst::TChar))
        return kInvalidArgument;

    const auto* v = stored<std::u16string> (id);

    if (v == nullptr)
        return kResultFalse;

    // The size is in bytes and one unit is kept for the terminator: a 16-byte buffer gives 16 / 2
    // - 1 = 7 characters. Longer text is cut there and the call still answers kResultOk.
    const auto maxChars = sizeInBytes / sizeof (Vst::TChar) - 1;
    const auto n = std::min<size_t> (v->size(), maxChars);

    for (size_t i = 0; i < n; ++i)
        string[i] = static_cast<Vst::TChar> ((*v)[i]);

    string[n] = 0;
    return kResultOk;
}

tresult PLUGIN_API HostAttributeList::setBinary (AttrID id, const void* data, uint32 sizeInBytes)
{
    // Null data is accepted with a size of zero and stored as an empty block, which is distinct
    // from having no entry.
    if (data == nullptr && sizeInBytes > 0)
        return kInvalidArgument;

    const auto* bytes = static_cast<const char*> (data);
    return store (id, std::vector<char> (bytes, bytes + sizeInBytes));
}

tresult PLUGIN_API HostAttributeList::getBinary (AttrID id, const void*& data, uint32& sizeInBytes)
{
    const auto* v = stored<std::vector<char>> (id);

    if (v == nullptr)
        return kResultFalse;

    // The caller borrows the list's own bytes and gets no copy, so the pointer must not be used
    // after the entry is replaced or the list is gone.
    data = v->data();
    sizeInBytes = static_cast<uint32> (v->size());
    return kResultOk;
}

HostMessage::HostMessage() : attributes (makeHostObject<HostAttributeList>()) {}

//==============================================================================
tresult PLUGIN_API HostApplication::getName (Vst::String128 name)
{
    const auto text = toU16 (hostName);
    // A String128 holds 128 units, so at most 127 characters fit before the terminator.
    const auto n = std::min<size_t> (text.size(), 127);

    for (size_t i = 0; i < n; ++i)
        name[i] = static_cast<Vst::TChar> (text[i]);

    name[n] = 0;
    return kResultOk;
}

tresult PLUGIN_API HostApplication::createInstance (TUID cid, TUID _iid, void** obj)
{
    // A new object starts with one reference and a successful queryInterface adds a second. The
    // release then drops the creator's, leaving the plug-in the sole owner. If the interface is
    // refused, the same release takes the count to zero and deletes the object.
    const auto make = [&] (auto* object) -> tresult
    {
        const auto result = object->queryInterface (_iid, obj);
        object->release();
        return result;
    };

    if (FUnknownPrivate::iidEqual (cid, Vst::IMessage::iid))
        return make (new HostMessage());

    if (FUnknownPrivate::iidEqual (cid, Vst::IAttributeList::iid))
        return make (new HostAttributeList());

    *obj = nullptr;
    return kResultFalse;
}

tresult PLUGIN_API ComponentHandler::performEdit (Vst::ParamID id, Vst::ParamValue value)
{
    // The edit is only recorded. Nothing forwards it to the processor; a caller that wants it
    // processed passes it to process in a ParameterChanges.
    edits.push_back ({ id, value });
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::restartComponent (int32 flags)
{
    restartFlags.push_back (flags);
    return kResultOk;
}

tresult PLUGIN_API ConnectionProxy::connect (Vst::IConnectionPoint* other)
{
    if (other == nullptr)
        return kInvalidArgument;

    if (destination != nullptr)
        return kResultFalse;

    // Set before the source is told, so that a message the source sends from inside its own
    // connect already reaches the peer. If the source refuses, the assignment is undone below and
    // the proxy can be connected again.
    destination = other;
    const auto result = source->connect (this);

    if (result != kResultOk)
        destination = nullptr;

    return result;
}

tresult PLUGIN_API ConnectionProxy::disconnect (Vst::IConnectionPoint* other)
{
    // The argument must be the very pointer given to connect, as it is compared by address.
    if (other == nullptr || other != destination.get())
        return kInvalidArgument;

    // The destination is cleared only after this call, so the source can still send messages while
    // it disconnects.
    source->disconnect (this);
    destination = nullptr;
    return kResultOk;
}

tresult PLUGIN_API ConnectionProxy::notify (Vst::IMessage* message)
{
    return destination != nullptr ? destination->notify (message) : kResultFalse;
}

//==============================================================================
tresult PLUGIN_API MemoryStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (buffer == nullptr || numBytes < 0)
        return kInvalidArgument;

    // A seek may leave the position beyond the end, where the difference is negative and counts as
    // nothing available. With 10 bytes stored and position 8, a request for 4 copies 2. Reading at
    // the end copies 0 and still returns kResultOk, so a reader detects the end through
    // numBytesRead.
    const auto available = std::max<int64> (0, (int64) bytes.size() - position);
    const auto n = static_cast<int32> (std::min<int64> (numBytes, available));

    if (n > 0)
        std::memcpy (buffer, bytes.data() + position, (size_t) n);

    position += n;

    if (numBytesRead != nullptr)
        *numBytesRead = n;

    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if ((buffer == nullptr && numBytes > 0) || numBytes < 0)
        return kInvalidArgument;

    // Writing overwrites from the position and grows the stream only as needed. With 10 bytes
    // stored, 4 bytes written at position 8 make the size 12; written at position 15 they make it
    // 19, and resize fills bytes 10 to 14 with zeros.
    const auto end = (size_t) position + (size_t) numBytes;

    if (end > bytes.size())
        bytes.resize (end);

    if (numBytes > 0)
        std::memcpy (bytes.data() + position, buffer, (size_t) numBytes);

    position = (int64) end;

    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;

    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek (int64 pos, int32 mode, int64* result)
{
    int64 base = 0;

    switch (mode)
    {
        case kIBSeekSet: base = 0; break;
        case kIBSeekCur: base = position; break;
        case kIBSeekEnd: base = (int64) bytes.size(); break;
        default: return kInvalidArgument;
    }

    // A target before the start is refused and the position stays as it was, which keeps it from
    // ever being negative; read and write rely on that when they add it to the data pointer. A
    // target past the end is allowed.
    if (base + pos < 0)
        return kResultFalse;

    position = base + pos;

    if (result != nullptr)
        *result = position;

    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell (int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;

    *pos = position;
    return kResultOk;
}

//==============================================================================
ParamValueQueue::ParamValueQueue (Vst::ParamID id, int32 maxPointsToHold)
    : parameterId (id), maxPoints ((size_t) std::max<int32> (1, maxPointsToHold))
{
    // addPoint refuses to go beyond maxPoints, so this is the queue's only allocation; reset
    // clears the points but keeps the capacity.
    points.reserve (maxPoints);
}

tresult PLUGIN_API ParamValueQueue::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    if (index < 0 || (size_t) index >= points.size())
        return kResultFalse;

    sampleOffset = points[(size_t) index].offset;
    value = points[(size_t) index].value;
    return kResultTrue;
}

tresult PLUGIN_API ParamValueQueue::addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index)
{
    if (points.size() >= maxPoints)
        return kResultFalse;

    // Points are appended in call order, neither sorted by offset nor merged when offsets are
    // equal, so the caller must add them in the order the plug-in should see.
    index = (int32) points.size();
    points.push_back ({ sampleOffset, value });
    return kResultTrue;
}

ParameterChanges::ParameterChanges (int32 maxParameters, int32 maxPoints)
    : maxPointsPerParameter (maxPoints)
{
    // The queues are created here under a placeholder ID, and addParameterData gives each its real
    // one when it is taken into use. That keeps allocation out of the later calls.
    for (int32 i = 0; i < maxParameters; ++i)
        queues.push_back (makeHostObject<ParamValueQueue> (Vst::kNoParamId, maxPointsPerParameter));
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    // The test is against numUsed, not queues.size(), because clear only resets the counter and
    // leaves old queues with their old contents behind it. The pointer is borrowed: no reference
    // is added for the caller.
    return index >= 0 && index < numUsed ? queues[(size_t) index].get() : nullptr;
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const Vst::ParamID& id, int32& index)
{
    // A parameter keeps a single queue per block. Adding IDs 5, 9 and 5 again gives the indices 0,
    // 1 and 0.
    for (int32 i = 0; i < numUsed; ++i)
    {
        if (queues[(size_t) i]->getParameterId() == id)
        {
            index = i;
            return queues[(size_t) i].get();
        }
    }

    if ((size_t) numUsed >= queues.size())
        return nullptr;

    index = numUsed++;
    // A queue reused after clear still holds its former ID and points, so both are replaced before
    // it is handed out.
    queues[(size_t) index]->reset (id);
    return queues[(size_t) index].get();
}

bool ParameterChanges::addChange (Vst::ParamID id, int32 sampleOffset, Vst::ParamValue value)
{
    int32 queueIndex = 0, pointIndex = 0;
    auto* queue = addParameterData (id, queueIndex);
    return queue != nullptr && queue->addPoint (sampleOffset, value, pointIndex) == kResultTrue;
}

//==============================================================================
std::string Module::libraryPathInBundle (const std::string& bundlePath)
{
   #if defined (_WIN32)
    constexpr char separator = '\\';
    constexpr const char* architecture = "x86_64-win";
    constexpr const char* suffix = ".vst3";
   #elif defined (__x86_64__)
    constexpr char separator = '/';
    constexpr const char* architecture = "x86_64-linux";
    constexpr const char* suffix = ".so";
   #elif defined (__aarch64__)
    constexpr char separator = '/';
    constexpr const char* architecture = "aarch64-linux";
    constexpr const char* suffix = ".so";
   #else
    #error "unknown architecture for a VST3 bundle"
   #endif

    auto bundle = bundlePath;

   #if defined (_WIN32)
    // Windows takes either separator from a caller; the path handed to LoadLibrary uses its own.
    std::replace (bundle.begin(), bundle.end(), '/', separator);
   #endif

    // Trailing separators would leave the name empty. "/a/Foo.vst3/" is first cut to
    // "/a/Foo.vst3", whose name is Foo, and on x86-64 Linux the result is
    // "/a/Foo.vst3/Contents/x86_64-linux/Foo.so". The size test keeps a lone "/" from vanishing.
    while (bundle.size() > 1 && bundle.back() == separator)
        bundle.pop_back();

    const auto slash = bundle.find_last_of (separator);
    auto name = slash == std::string::npos ? bundle : bundle.substr (slash + 1);

    // The extension is dropped only at the very end of the name, since dot + 5 must equal its
    // length; "Foo.vst3.bak" stays whole.
    if (const auto dot = name.rfind (".vst3"); dot != std::string::npos && dot + 5 == name.size())
        name.erase (dot);

    const std::string sep (1, separator);
    return bundle + sep + "Contents" + sep + architecture + sep + name + suffix;
}

Module::Module (const std::string& bundlePath)
    : libraryPath (libraryPathInBundle (bundlePath))
{
   #if defined (_WIN32)
    handle = LoadLibraryA (libraryPath.c_str());

    if (handle == nullptr)
        throw std::runtime_error ("cannot load " + libraryPath + ": error " + std::to_string (GetLastError()));

    initDll = reinterpret_cast<InitDllFunction> (symbol ("InitDll"));
    exitDll = reinterpret_cast<ExitDllFunction> (symbol ("ExitDll"));
    const auto hasEntryPoints = initDll != nullptr && exitDll != nullptr;
   #else
    // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails here and
    // not in the middle of a later call. RTLD_LOCAL keeps its symbols from serving libraries
    // loaded afterwards.
    handle = dlopen (libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
        throw std::runtime_error ("cannot load " + libraryPath + ": " + dlerror());

    moduleEntry = reinterpret_cast<ModuleEntryFunction> (symbol ("ModuleEntry"));
    moduleExit = reinterpret_cast<ModuleExitFunction> (symbol ("ModuleExit"));
    const auto hasEntryPoints = moduleEntry != nullptr && moduleExit != nullptr;
   #endif

    getPluginFactory = reinterpret_cast<GetFactoryFunction> (symbol ("GetPluginFactory"));

    if (getPluginFactory == nullptr || ! hasEntryPoints)
    {
        // A constructor that throws gets no destructor call, so each failing path after a
        // successful load must unload the library itself. The exit call is left out, as entry has
        // not succeeded.
        unload();
        throw std::runtime_error (libraryPath + " lacks a VST3 entry point");
    }

    if (! enter())
    {
        unload();
        throw std::runtime_error ("the entry call of " + libraryPath + " failed");
    }
}

Module::~Module()
{
    // The exit function lives inside the library, so it has to run before the unload. This call
    // pairs with the constructor's enter; a caller that calls enter again owes its own exit.
    exit();
    unload();
}

bool Module::enter() const
{
   #if defined (_WIN32)
    return initDll();
   #else
    return moduleEntry (handle);
   #endif
}

bool Module::exit() const
{
   #if defined (_WIN32)
    return exitDll();
   #else
    return moduleExit();
   #endif
}

void* Module::symbol (const char* name) const
{
   #if defined (_WIN32)
    return reinterpret_cast<void*> (GetProcAddress (static_cast<HMODULE> (handle), name));
   #else
    return dlsym (handle, name);
   #endif
}

// The handle is not reset, so this may run only once per object: on a failing path of the
// constructor or in the destructor.
void Module::unload() noexcept
{
   #if defined (_WIN32)
    FreeLibrary (static_cast<HMODULE> (handle));
   #else
    dlclose (handle);
   #endif
}

IPtr<IPluginFactory> Module::createFactory() const
{
    auto* factory = getPluginFactory();

    if (factory == nullptr)
        throw std::runtime_error ("GetPluginFactory of " + libraryPath + " returned nothing");

    // The false tells the IPtr to adopt the reference that GetPluginFactory returned. Adding
    // another would leave the count one too high and the factory would not be released.
    return IPtr<IPluginFactory> (factory, false);
}

//==============================================================================
namespace
{
    // Gives an empty pointer for a null object as well as for a refused interface, so callers have
    // one thing to test. The reference queryInterface added is adopted, not counted again.
    template <typename Interface>
    IPtr<Interface> queryFrom (FUnknown* object)
    {
        void* obj = nullptr;

        if (object == nullptr || object->queryInterface (Interface::iid, &obj) != kResultOk || obj == nullptr)
            return {};

        return IPtr<Interface> (static_cast<Interface*> (obj), false);
    }

    bool findAudioComponentClass (IPluginFactory& factory, TUID classId)
    {
        for (int32 i = 0; i < factory.countClasses(); ++i)
        {
            PClassInfo info {};

            // A factory can list controllers and other classes too, so the category decides and
            // not the index. The first match wins, and classId is written only then.
            if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            {
                std::memcpy (classId, info.cid, sizeof (TUID));
                return true;
            }
        }

        return false;
    }
}

PluginInstance::PluginInstance (IPluginFactory& factory, Vst::IHostApplication& host, Connection connection)
{
    TUID componentClass {};

    if (! findAudioComponentClass (factory, componentClass))
        throw std::runtime_error ("the factory offers no audio component class");

    component = createInstance<Vst::IComponent> (factory, componentClass);

    if (component == nullptr || component->initialize (&host) != kResultOk)
        throw std::runtime_error ("the audio component cannot be created");

    processor = queryFrom<Vst::IAudioProcessor> (component);

    if (processor == nullptr)
        throw std::runtime_error ("the component is no IAudioProcessor");

    TUID controllerClass {};

    // The controller must be a class of its own: the component is not asked for IEditController,
    // so one that names no controller class ends in the exception below.
    if (component->getControllerClassId (controllerClass) == kResultTrue)
        controller = createInstance<Vst::IEditController> (factory, controllerClass);

    if (controller == nullptr || controller->initialize (&host) != kResultOk)
        throw std::runtime_error ("the edit controller cannot be created");

    componentConnection = queryFrom<Vst::IConnectionPoint> (component);
    controllerConnection = queryFrom<Vst::IConnectionPoint> (controller);

    // Messaging is optional. If either side lacks IConnectionPoint, both stay unconnected and
    // construction goes on.
    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        if (connection == Connection::direct)
        {
            componentConnection->connect (controllerConnection);
            controllerConnection->connect (componentConnection);
        }
        else
        {
            // Each proxy is named after the side it speaks for. componentProxy has the component
            // as its source and passes itself to the component's connect, so what the component
            // sends to it arrives at the controller.
            componentProxy = makeHostObject<ConnectionProxy> (componentConnection);
            controllerProxy = makeHostObject<ConnectionProxy> (controllerConnection);
            componentProxy->connect (controllerConnection);
            controllerProxy->connect (componentConnection);
        }
    }

    // Hosts switch on the audio buses a plug-in marks as active by default;
    // a plug-in may leave a bus that nobody switched on out of processing.
    for (const auto direction : { Vst::kInput, Vst::kOutput })
    {
        for (int32 bus = 0; bus < component->getBusCount (Vst::kAudio, direction); ++bus)
        {
            Vst::BusInfo info {};

            if (component->getBusInfo (Vst::kAudio, direction, bus, info) == kResultTrue
                && (info.flags & Vst::BusInfo::kDefaultActive) != 0)
                component->activateBus (Vst::kAudio, direction, bus, true);
        }
    }

    // The handler is in place before the state is passed on, so anything the controller reports
    // while taking the state is recorded.
    componentHandler = makeHostObject<ComponentHandler>();
    controller->setComponentHandler (componentHandler);

    auto state = makeHostObject<MemoryStream>();

    if (component->getState (state) == kResultOk)
    {
        // getState leaves the position behind the last byte written; without the rewind the
        // controller would read nothing.
        state->rewind();
        controller->setComponentState (state);
    }
}

PluginInstance::~PluginInstance()
{
    // VST3 wants a component inactive before it is terminated, so processing is switched off
    // first.
    if (active)
        setActive (false);

    if (componentProxy != nullptr)
    {
        // These are the same pointers that were given to connect, which the proxy insists on.
        // Disconnecting also makes each proxy let go of its peer.
        componentProxy->disconnect (controllerConnection);
        controllerProxy->disconnect (componentConnection);
    }
    else if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->disconnect (controllerConnection);
        controllerConnection->disconnect (componentConnection);
    }

    componentProxy = nullptr;
    controllerProxy = nullptr;
    componentConnection = nullptr;
    controllerConnection = nullptr;

    // No null checks are needed here: the constructor throws unless both halves exist, and a
    // destructor runs only for a finished object.
    controller->setComponentHandler (nullptr);
    controller->terminate();
    component->terminate();

    controller = nullptr;
    processor = nullptr;
    component = nullptr;
}

tresult PluginInstance::setupProcessing (double sampleRate, int32 maxSamplesPerBlock, int32 symbolicSampleSize, int32 mode)
{
    Vst::ProcessSetup setup {};
    setup.processMode = mode;
    setup.symbolicSampleSize = symbolicSampleSize;
    setup.maxSamplesPerBlock = maxSamplesPerBlock;
    setup.sampleRate = sampleRate;

    const auto result = processor->setupProcessing (setup);

    // Mode and context change only when the plug-in accepts the setup, so process keeps describing
    // what was last agreed. Resetting the context also takes the sample position back to 0.
    if (result == kResultOk)
    {
        processContext = {};
        processContext.sampleRate = sampleRate;
        processMode = mode;
    }

    return result;
}

tresult PluginInstance::setActive (bool shouldBeActive)
{
    if (shouldBeActive)
    {
        const auto result = component->setActive (true);

        // After a refusal setProcessing is not called and active stays false, so the destructor
        // will not try to switch off what never started.
        if (result != kResultOk)
            return result;

        active = true;
        processor->setProcessing (true);   // kNotImplemented is a valid answer
        return result;
    }

    processor->setProcessing (false);
    active = false;
    return component->setActive (false);
}

tresult PluginInstance::process (float* const* channels, int32 numChannels, int32 numSamples,
                                 Vst::IParameterChanges* inputChanges, Vst::IParameterChanges* outputChanges)
{
    return process (channels, channels, numChannels, numSamples, inputChanges, outputChanges);
}

tresult PluginInstance::process (float* const* inputs, float* const* outputs, int32 numChannels, int32 numSamples,
                                 Vst::IParameterChanges* inputChanges, Vst::IParameterChanges* outputChanges)
{
    // The bus and data structures live on the stack and only point at the caller's buffers.
    // Zero-initialising them leaves silenceFlags at 0, so no channel is announced as silent.
    Vst::AudioBusBuffers inputBus {}, outputBus {};
    inputBus.numChannels = numChannels;
    inputBus.channelBuffers32 = const_cast<Vst::Sample32**> (inputs);
    outputBus.numChannels = numChannels;
    outputBus.channelBuffers32 = const_cast<Vst::Sample32**> (outputs);

    Vst::ProcessData data {};
    data.processMode = processMode;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    data.inputParameterChanges = inputChanges;
    data.outputParameterChanges = outputChanges;
    data.processContext = &processContext;

    const auto result = processor->process (data);

    // The position moves on after the call, so the plug-in sees the block's first sample: 0 for
    // the first block of 512, then 512. It advances even if process reports an error.
    processContext.projectTimeSamples += numSamples;
    processContext.continousTimeSamples += numSamples;
    return result;
}

std::vector<Vst::ParameterInfo> PluginInstance::getParameterInfos() const
{
    // A negative count is raised to 0 first, since the cast to size_t would turn it into an
    // enormous size.
    std::vector<Vst::ParameterInfo> infos ((size_t) std::max<int32> (0, controller->getParameterCount()));

    for (size_t i = 0; i < infos.size(); ++i)
        if (controller->getParameterInfo ((int32) i, infos[i]) != kResultOk)
            throw std::runtime_error ("getParameterInfo refused an index below getParameterCount");

    return infos;
}

std::vector<char> PluginInstance::getComponentState() const
{
    auto stream = makeHostObject<MemoryStream>();

    if (component->getState (stream) != kResultOk)
        throw std::runtime_error ("the component refused to save its state");

    return stream->getBytes();
}

tresult PluginInstance::setComponentState (const std::vector<char>& bytes)
{
    auto stream = makeHostObject<MemoryStream> (bytes);
    const auto result = component->setState (stream);

    // The controller gets the state only if the component took it, so a refused state does not set
    // the two apart. The result returned is the component's alone.
    if (result == kResultOk)
    {
        stream->rewind();
        controller->setComponentState (stream);
    }

    return result;
}

} // namespace vst3host

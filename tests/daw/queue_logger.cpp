// A VST3 module for the Ardour tests only, never installed: it loads the real
// Nimbrel module (the file NIMBREL_LOGGED_MODULE names) and hands Ardour its
// classes unchanged, except that the audio processor writes every process
// call's parameter changes, as the plug-in receives them, to the file
// NIMBREL_QUEUE_LOG before passing the call on. One line a block, then one a
// point:
//   block SAMPLES PROJECT_TIME_SAMPLES
//   point PARAMETER_ID OFFSET NORMALISED_VALUE
// The values are printed with 17 digits, so the doubles read back are the
// ones the host sent. Without the two variables the module has no classes.

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Steinberg;

namespace
{

// Set by ModuleEntry and read by the rest of the module: ModuleEntry fills this handle first and
// opens queueLog last, GetPluginFactory looks up the real factory through the handle, and
// ModuleExit closes the log. While the handle is null, GetPluginFactory returns null.
void* realModule = nullptr;
std::FILE* queueLog = nullptr;

// Compares the raw bytes of two interface ids. They are binary, so a zero byte can occur inside
// them and a string comparison could stop too early.
bool sameIid (const TUID a, const TUID b) { return std::memcmp (a, b, sizeof (TUID)) == 0; }

// Asks an object for another of its interfaces and returns null if the object is null or refuses.
// A non-null result carries the reference that queryInterface added, which the caller then owns.
template <typename Interface>
Interface* queried (FUnknown* object)
{
    void* found = nullptr;
    return object != nullptr && object->queryInterface (Interface::iid, &found) == kResultOk ? static_cast<Interface*> (found)
                                                                                              : nullptr;
}

// Writes one block line and then its points, queue by queue, in the order the host supplies them.
// A call without parameter changes still gets its block line, so the log also shows the blocks in
// which nothing moved.
void logChanges (const Vst::ProcessData& data)
{
    if (queueLog == nullptr)
        return;

    // The process context is optional in VST3. Without one the time is logged as -1, so a block of
    // 256 samples reads "block 256 -1".
    const auto projectTime = data.processContext != nullptr ? (long long) data.processContext->projectTimeSamples : -1;
    std::fprintf (queueLog, "block %d %lld\n", data.numSamples, projectTime);

    // The null test sits in the loop condition because a host may pass no parameter changes at
    // all; the loop then runs zero times and the flush below still happens.
    for (int32 q = 0; data.inputParameterChanges != nullptr && q < data.inputParameterChanges->getParameterCount(); ++q)
    {
        auto* queue = data.inputParameterChanges->getParameterData (q);

        // A null queue is skipped in the same way, and the remaining queues are still logged.
        for (int32 p = 0; queue != nullptr && p < queue->getPointCount(); ++p)
        {
            int32 offset = 0;
            Vst::ParamValue value = 0;

            // A point is written only when getPoint reports success, so the zeros set above never
            // reach the log as if the host had sent them.
            if (queue->getPoint (p, offset, value) == kResultOk)
                std::fprintf (queueLog, "point %u %d %.17g\n", (unsigned) queue->getParameterId(), offset, value);
        }
    }

    // Flushing after each block puts the lines in the file at once, so they can be read while the
    // host still runs and remain if it ends without calling ModuleExit.
    std::fflush (queueLog);
}

// The real component, with its audio processor's process call logged. Every
// other interface is the real object's own.
class LoggedComponent final : public Vst::IComponent, public Vst::IAudioProcessor
{
public:
    // Takes over one reference to each of the two pointers without adding any; release() gives
    // both back when the last reference to this object goes.
    LoggedComponent (Vst::IComponent* realComponent, Vst::IAudioProcessor* realProcessor)
        : component (realComponent), processor (realProcessor) {}

    // Hands out this object for the interfaces it implements, so that the host's process calls
    // come through here. Anything else goes to the real component, which returns its own pointer
    // and counts its own reference.
    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        // Both base classes derive from FUnknown, so the cast must name one of them: the two
        // subobjects have different addresses, and the void pointer has to hold the one that
        // matches the requested interface. FUnknown and IPluginBase are answered through the
        // IComponent side.
        if (sameIid (iid, FUnknown::iid) || sameIid (iid, IPluginBase::iid) || sameIid (iid, Vst::IComponent::iid))
            *object = static_cast<Vst::IComponent*> (this);
        else if (sameIid (iid, Vst::IAudioProcessor::iid))
            *object = static_cast<Vst::IAudioProcessor*> (this);
        else
            return component->queryInterface (iid, object);

        addRef();
        return kResultOk;
    }

    uint32 PLUGIN_API addRef() override { return ++references; }

    uint32 PLUGIN_API release() override
    {
        // The count is kept in a local because the member no longer exists after the delete below,
        // yet the return value still needs it.
        const auto left = --references;

        if (left == 0)
        {
            // Both real references go back before the wrapper is deleted, while its pointers can
            // still be read.
            processor->release();
            component->release();
            delete this;
        }

        return left;
    }

    tresult PLUGIN_API initialize (FUnknown* context) override { return component->initialize (context); }
    tresult PLUGIN_API terminate() override { return component->terminate(); }
    tresult PLUGIN_API getControllerClassId (TUID classId) override { return component->getControllerClassId (classId); }
    tresult PLUGIN_API setIoMode (Vst::IoMode mode) override { return component->setIoMode (mode); }
    int32 PLUGIN_API getBusCount (Vst::MediaType type, Vst::BusDirection dir) override { return component->getBusCount (type, dir); }
    tresult PLUGIN_API getBusInfo (Vst::MediaType type, Vst::BusDirection dir, int32 index, Vst::BusInfo& bus) override
    {
        return component->getBusInfo (type, dir, index, bus);
    }
    tresult PLUGIN_API getRoutingInfo (Vst::RoutingInfo& in, Vst::RoutingInfo& out) override { return component->getRoutingInfo (in, out); }
    tresult PLUGIN_API activateBus (Vst::MediaType type, Vst::BusDirection dir, int32 index, TBool state) override
    {
        return component->activateBus (type, dir, index, state);
    }
    tresult PLUGIN_API setActive (TBool state) override { return component->setActive (state); }
    tresult PLUGIN_API setState (IBStream* state) override { return component->setState (state); }
    tresult PLUGIN_API getState (IBStream* state) override { return component->getState (state); }

    tresult PLUGIN_API setBusArrangements (Vst::SpeakerArrangement* inputs, int32 numIns, Vst::SpeakerArrangement* outputs,
                                           int32 numOuts) override
    {
        return processor->setBusArrangements (inputs, numIns, outputs, numOuts);
    }
    tresult PLUGIN_API getBusArrangement (Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arr) override
    {
        return processor->getBusArrangement (dir, index, arr);
    }
    tresult PLUGIN_API canProcessSampleSize (int32 size) override { return processor->canProcessSampleSize (size); }
    uint32 PLUGIN_API getLatencySamples() override { return processor->getLatencySamples(); }
    tresult PLUGIN_API setupProcessing (Vst::ProcessSetup& setup) override { return processor->setupProcessing (setup); }
    tresult PLUGIN_API setProcessing (TBool state) override { return processor->setProcessing (state); }
    tresult PLUGIN_API process (Vst::ProcessData& data) override
    {
        logChanges (data);
        return processor->process (data);
    }
    uint32 PLUGIN_API getTailSamples() override { return processor->getTailSamples(); }

private:
    Vst::IComponent* component;
    Vst::IAudioProcessor* processor;
    // Starts at 1 for the pointer createInstance hands to the host, so that function does not call
    // addRef. It is atomic because references may be taken and dropped on different threads.
    std::atomic<uint32> references { 1 };
};

// The real factory, its audio processors made logged.
class LoggedFactory final : public IPluginFactory3
{
public:
    // The two newer interfaces are asked for once and kept for the life of the factory. Either may
    // be null if the real factory is older.
    explicit LoggedFactory (IPluginFactory* realFactory)
        : factory (realFactory), factory2 (queried<IPluginFactory2> (realFactory)), factory3 (queried<IPluginFactory3> (realFactory)) {}

    // Offers IPluginFactory2 and IPluginFactory3 only if the real factory has them. The methods
    // below that forward to factory2 and factory3 without a null test rely on this.
    tresult PLUGIN_API queryInterface (const TUID _iid, void** object) override
    {
        if (sameIid (_iid, FUnknown::iid) || sameIid (_iid, IPluginFactory::iid)
            || (factory2 != nullptr && sameIid (_iid, IPluginFactory2::iid)) || (factory3 != nullptr && sameIid (_iid, IPluginFactory3::iid)))
        {
            *object = this;
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return 1; }    // lives as long as the module
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override { return factory->getFactoryInfo (info); }
    int32 PLUGIN_API countClasses() override { return factory->countClasses(); }
    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override { return factory->getClassInfo (index, info); }
    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override { return factory2->getClassInfo2 (index, info); }
    tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) override { return factory3->getClassInfoUnicode (index, info); }
    tresult PLUGIN_API setHostContext (FUnknown* context) override { return factory3->setHostContext (context); }

    tresult PLUGIN_API createInstance (FIDString cid, FIDString _iid, void** object) override
    {
        // The id arrives typed as a string but points to the 16 raw bytes of a TUID, hence the
        // cast. Requests for other interfaces, such as an edit controller, go straight through.
        if (! sameIid (reinterpret_cast<const char*> (_iid), Vst::IComponent::iid))
            return factory->createInstance (cid, _iid, object);

        void* created = nullptr;

        // On failure the real factory's result is returned and no wrapper is made.
        if (const auto result = factory->createInstance (cid, _iid, &created); result != kResultOk)
            return result;

        auto* component = static_cast<Vst::IComponent*> (created);
        auto* processor = queried<Vst::IAudioProcessor> (component);

        // A component without an audio processor has no process call to log, so it is passed on as
        // it is, with the reference the real factory gave it.
        if (processor == nullptr)
        {
            *object = component;
            return kResultOk;
        }

        *object = static_cast<Vst::IComponent*> (new LoggedComponent (component, processor));
        return kResultOk;
    }

private:
    IPluginFactory* factory;
    IPluginFactory2* factory2;
    IPluginFactory3* factory3;
};

// Made by the first successful GetPluginFactory call and returned again by later ones.
LoggedFactory* loggedFactory = nullptr;

} // namespace

// C linkage keeps the names unmangled, so that a host can find them with dlsym, as this module
// does with the real one's.
extern "C"
{
// The module's entry points, as the VST3 SDK declares them for Linux.
__attribute__ ((visibility ("default"))) bool ModuleEntry (void* libraryHandle);
__attribute__ ((visibility ("default"))) bool ModuleExit();

__attribute__ ((visibility ("default"))) bool ModuleEntry (void* libraryHandle)
{
    (void) libraryHandle;
    const auto* modulePath = std::getenv ("NIMBREL_LOGGED_MODULE");
    const auto* logPath = std::getenv ("NIMBREL_QUEUE_LOG");

    if (modulePath == nullptr || logPath == nullptr)
        return false;

    // RTLD_LOCAL keeps the real module's symbols out of the global lookup, which matters because
    // it exports the same entry point names as this module. RTLD_NOW makes an unresolved symbol
    // fail here and not later during playback.
    realModule = ::dlopen (modulePath, RTLD_NOW | RTLD_LOCAL);
    auto* entry = realModule != nullptr ? reinterpret_cast<bool (*) (void*)> (::dlsym (realModule, "ModuleEntry")) : nullptr;

    // The real module receives its own handle, not the one the host passed, which belongs to this
    // module.
    if (entry == nullptr || ! entry (realModule))
        return false;

    // Opened only after the real module has started, so a failed start leaves an earlier log
    // untouched. Mode "w" empties the file, so a log covers one load of the module.
    queueLog = std::fopen (logPath, "w");
    return queueLog != nullptr;
}

__attribute__ ((visibility ("default"))) bool ModuleExit()
{
    auto* exit = realModule != nullptr ? reinterpret_cast<bool (*)()> (::dlsym (realModule, "ModuleExit")) : nullptr;
    // A real module without a ModuleExit counts as having exited successfully. Its exit runs while
    // the log is still open.
    const auto exited = exit == nullptr || exit();

    if (queueLog != nullptr)
        std::fclose (queueLog);

    // With the pointer null again, logChanges returns at once and cannot write to a closed file.
    queueLog = nullptr;
    return exited;
}

__attribute__ ((visibility ("default"))) IPluginFactory* GetPluginFactory()
{
    if (loggedFactory == nullptr)
    {
        // The lookup goes through the real module's handle, so it finds that module's function and
        // not this one of the same name.
        auto* get = realModule != nullptr ? reinterpret_cast<IPluginFactory* (*)()> (::dlsym (realModule, "GetPluginFactory")) : nullptr;
        auto* factory = get != nullptr ? get() : nullptr;

        if (factory == nullptr)
            return nullptr;

        loggedFactory = new LoggedFactory (factory);
    }

    loggedFactory->addRef();
    return loggedFactory;
}
}

// A host that releases the plug-in after its main function has returned, as
// the VST3 SDK's audiohost does: its application object is static, holds the
// module, the factory and an active instance that has processed audio, and
// tears them all down in its destructor, which runs as the process exits.
// Prints "released after main" once all of it is gone; a crash on the way
// ends the process with the signal instead. Run by late_release_tests.

#include "bundle_under_test.h"
#include "vst3_host.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace
{

struct StaticApplication
{
    ~StaticApplication()
    {
        plugin.reset();     // deactivated, terminated and released
        factory = nullptr;
        module.reset();     // ModuleExit, then the library is closed
        std::printf ("released after main\n");
        std::fflush (stdout);
    }

    std::unique_ptr<vst3host::Module> module;
    Steinberg::IPtr<Steinberg::IPluginFactory> factory;
    Steinberg::IPtr<vst3host::HostApplication> host;
    std::unique_ptr<vst3host::PluginInstance> plugin;
};

// Made before main, so destroyed after everything made since, the module's
// own static objects among them.
StaticApplication application;

} // namespace

int main()
{
    try
    {
        constexpr int blockSize = 256;
        application.module = std::make_unique<vst3host::Module> (vst3host::bundleUnderTest());
        application.factory = application.module->createFactory();
        application.host = vst3host::makeHostObject<vst3host::HostApplication>();
        application.plugin = std::make_unique<vst3host::PluginInstance> (*application.factory, *application.host);

        if (application.plugin->setupProcessing (48000.0, blockSize) != Steinberg::kResultOk
            || application.plugin->setActive (true) != Steinberg::kResultOk)
        {
            std::fprintf (stderr, "the instance does not start processing\n");
            return 1;
        }

        std::vector<float> left (blockSize, 0.25f), right (blockSize, -0.25f);
        float* channels[] = { left.data(), right.data() };

        if (application.plugin->process (channels, 2, blockSize) != Steinberg::kResultOk)
        {
            std::fprintf (stderr, "the instance does not process\n");
            return 1;
        }
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "%s\n", e.what());
        return 1;
    }

    std::printf ("main returns\n");
    return 0;
}

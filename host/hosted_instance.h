#pragma once

// The bundle under test as host-side tests load it: the module once per
// process, and an instance of it made as a host makes one, from the module's
// factory with a host context of its own. The host-side suites build their
// fixtures on it, natively and, cross-built, under Wine.

#include "bundle_under_test.h"
#include "vst3_host.h"

#include <string>
#include <utility>

namespace vst3host
{

inline Module& moduleUnderTest()
{
    // Loaded on first use and kept until the process ends, as hosts keep a module they scanned.
    static Module module (bundleUnderTest());
    return module;
}

struct HostedInstance
{
    // hostName: what the host context answers to getName.
    explicit HostedInstance (std::string hostName = HostApplication::defaultName)
        : host (makeHostObject<HostApplication> (std::move (hostName)))
    {
    }

    // In the order they are made; destroyed the other way round, the instance first.
    IPtr<HostApplication> host;
    IPtr<Steinberg::IPluginFactory> factory = moduleUnderTest().createFactory();
    PluginInstance plugin { *factory, *host };
};

} // namespace vst3host

#pragma once

// What every host-side test starts from: the bundle under test, loaded once
// per process as a host loads it, its factory, and a host context. The tests
// that include it run natively against the Linux module and, cross-built,
// against the Windows module under Wine.

#include "bundle_under_test.h"
#include "host_parameters.h"
#include "vst3_host.h"

#include "pluginterfaces/gui/iplugview.h"

#include <gtest/gtest.h>

#include <memory>

namespace hosttest
{

using namespace Steinberg;

inline vst3host::Module& nimbrelModule()
{
    // Loaded on first use and kept until the process ends, as hosts keep a module they scanned.
    static vst3host::Module module (vst3host::bundleUnderTest());
    return module;
}

// The window system the editor's view is made for.
#if defined (_WIN32)
const FIDString editorPlatformType = kPlatformTypeHWND;
#else
const FIDString editorPlatformType = kPlatformTypeX11EmbedWindowID;
#endif

class HostInstance : public ::testing::Test
{
protected:
    void SetUp() override
    {
        factory = nimbrelModule().createFactory();
        plugin = std::make_unique<vst3host::PluginInstance> (*factory, *host);
    }

    void TearDown() override
    {
        plugin.reset();
        factory = nullptr;
    }

    IPtr<vst3host::HostApplication> host = vst3host::makeHostObject<vst3host::HostApplication>();
    IPtr<IPluginFactory> factory;
    std::unique_ptr<vst3host::PluginInstance> plugin;
};

} // namespace hosttest

#pragma once

// What every host-side test starts from: the bundle of this build, loaded once
// per process as a host loads it, its factory, and a host context.

#include "vst3_host.h"

#include <gtest/gtest.h>

#include <memory>

namespace hosttest
{

using namespace Steinberg;

inline vst3host::Module& nimbrelModule()
{
    // Loaded on first use and kept until the process ends, as hosts keep a module they scanned.
    static vst3host::Module module (NIMBREL_BUNDLE_PATH);
    return module;
}

// The four parameters in host order, then the switch JUCE's client adds.
enum HostParameter { rate, depth, harmony, mix, bypass, numHostParameters };

constexpr Vst::ParamID vstParamIds[numHostParameters] { 0x00354CE0, 0x05B0CAC3, 0x2987D906, 0x0001A65C, 0x62797073 };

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

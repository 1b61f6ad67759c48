#pragma once

// What every host-side test starts from: the bundle under test, loaded once
// per process as a host loads it, and an instance of it with its factory and
// host context. The tests that include it run natively against the Linux
// module and, cross-built, against the Windows module under Wine.

#include "host_parameters.h"
#include "hosted_instance.h"

#include "pluginterfaces/gui/iplugview.h"

#include <gtest/gtest.h>

namespace hosttest
{

using namespace Steinberg;
using vst3host::moduleUnderTest;

// The window system the editor's view is made for.
#if defined (_WIN32)
const FIDString editorPlatformType = kPlatformTypeHWND;
#else
const FIDString editorPlatformType = kPlatformTypeX11EmbedWindowID;
#endif

// A fresh instance for each test: host, factory and plugin.
class HostInstance : public ::testing::Test, protected vst3host::HostedInstance {};

} // namespace hosttest

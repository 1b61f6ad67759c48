// The module's threads stop without polling for their end: JUCE's
// Thread::waitForThreadToExit sleeps 2 ms at a time until a thread has
// ended, and the module stops its message thread and JUCE's timer thread
// whenever its last instance goes. A host that makes an instance, releases
// it and makes the next (as a scan and then a load do) would sleep there each
// time. thread_sleep_shim.c counts every sleep of 2 ms in this process.

#include "bundle_under_test.h"
#include "thread_sleep_shim.h"
#include "vst3_host.h"

#include <gtest/gtest.h>

TEST (ModuleThreadStop, InstancesMadeAndReleasedAndTheModuleUnloadedSleepNoPollingSleeps)
{
    threadSleepShimStartCounting();

    {
        vst3host::Module module (vst3host::bundleUnderTest());
        auto factory = module.createFactory();
        auto host = vst3host::makeHostObject<vst3host::HostApplication>();

        for (int round = 0; round < 2; ++round)
            vst3host::PluginInstance plugin (*factory, *host);
    }

    EXPECT_EQ (threadSleepShimPollingSleeps(), 0)
        << "a thread's stop polled for its end in sleeps of 2 ms";
}

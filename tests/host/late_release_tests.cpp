// The module survives a host that releases it after main has returned
// (tests/host/late_release_host.cpp, as the VST3 SDK's audiohost does): the
// host's static destructor deactivates, terminates and releases an instance
// and unloads the module, and the process ends normally.

#include "build_paths.h"
#include "child_process.h"

#include <gtest/gtest.h>

TEST (HostReleaseAtExit, AHostThatReleasesThePluginAfterMainReturnsEndsNormally)
{
    testsupport::ChildOptions options;
    options.captureErrors = true;
    options.timeLimitSeconds = 120;   // only a bound for a hang
    const auto run = testsupport::runChild ({ buildpaths::lateReleaseHost }, options);

    EXPECT_FALSE (run.timedOut) << "the host hung as it released the plug-in";
    EXPECT_FALSE (run.killedBySignal) << "the host crashed as it released the plug-in after main: " << run.errors;
    EXPECT_EQ (run.exitCode, 0) << run.errors;
    EXPECT_EQ (run.output, "main returns\nreleased after main\n");
}

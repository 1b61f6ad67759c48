// Neither the module nor nimbrel-render reaches for an X display: with DISPLAY
// unset there is no display, and with DISPLAY naming one that accepts and
// never answers, loading, processing, unloading and rendering still finish.
// no_display_probe does the work inside a private network and mount namespace
// whose listeners count every connection and name query that reaches them.

#include "build_paths.h"
#include "child_process.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace
{

struct DisplayCase
{
    const char* name;
    const char* display;   // nullptr: DISPLAY unset
};

const DisplayCase displayCases[] {
    { "DISPLAY unset",                                 nullptr },
    { "DISPLAY :0, a local server that never answers", ":0" },
    { "DISPLAY 127.0.0.1:0, a TCP peer that never answers", "127.0.0.1:0" },
    { "DISPLAY localhost:0, with no localhost in /etc/hosts", "localhost:0" },
};

// unshare needs the rights to make namespaces, which a container may withhold.
std::string whyNamespacesAreUnavailable()
{
    testsupport::ChildOptions options;
    options.captureErrors = true;
    const auto tried = testsupport::runChild ({ "unshare", "--net", "--mount", "true" }, options);
    return tried.exitCode == 0 ? "" : "unshare --net --mount is not allowed here: " + tried.errors;
}

} // namespace

TEST (NoDisplay, TheModuleAndTheToolConnectToNoDisplayAndNeverWaitForOne)
{
    if (const auto reason = whyNamespacesAreUnavailable(); ! reason.empty())
        GTEST_SKIP() << reason;

    for (const auto& c : displayCases)
    {
        SCOPED_TRACE (c.name);
        testsupport::ChildOptions options;
        options.captureErrors = true;
        options.timeLimitSeconds = 120.0;   // only a bound for a hang
        // runChild adds to the environment; "env -u" takes DISPLAY away.
        std::vector<std::string> command { "env", "-u", "DISPLAY" };
        if (c.display != nullptr)
            command.push_back (std::string ("DISPLAY=") + c.display);
        for (const auto* argument : { "unshare", "--net", "--mount", buildpaths::noDisplayProbe, buildpaths::bundle,
                                      buildpaths::render, buildpaths::demo })
            command.push_back (argument);

        const auto probe = testsupport::runChild (command, options);
        ASSERT_FALSE (probe.timedOut) << "loading, processing or rendering waited for the display";
        ASSERT_EQ (probe.exitCode, 0) << probe.errors;

        const std::regex line (R"((.+): (\d+)\n)");
        int listeners = 0;
        for (std::sregex_iterator it (probe.output.begin(), probe.output.end(), line), end; it != end; ++it, ++listeners)
            EXPECT_EQ ((*it)[2], "0") << (*it)[1] << " was reached";
        EXPECT_GE (listeners, 4) << probe.output;
    }
}

// Without --plugin the renderer loads Nimbrel.vst3 from where Linux hosts
// look: ~/.vst3, then the system folders, then its own build tree.

#include "render_fixture.h"

#include <sys/stat.h>

namespace
{

// Runs the renderer once for each arrangement of bundle links and checks that the `--help` text
// and a real render agree on which bundle is used. Each case row says where links to the built
// bundle are made and whether the tool is copied away from its build tree. The test builds those
// folders in its own scratch folder, then points the child process at them through its
// environment, so the user's own folders play no part. `--help` must name the expected path, and
// the render must then succeed, or fail listing the places searched.
struct SearchCase
{
    const char* name;
    bool inHome, inSystemFolder, copiedTool;
    const char* expected; // where the bundle is loaded from; "" for nowhere
};

// GoogleTest finds this by argument lookup and prints the case's name in a failure, where it would
// otherwise dump the struct's bytes.
void PrintTo (const SearchCase& testCase, std::ostream* out) { *out << testCase.name; }

class PluginSearch : public RenderTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P (PluginSearch, HelpSaysWhichBundleAndARenderUsesIt)
{
    const auto& testCase = GetParam();
    const auto home = path ("home"), system = path ("system"), second = path ("second");

    // `mkdir` makes one level at a time, so `home` has to come before `home/.vst3`.
    for (const auto& place : { home, home + "/.vst3", system, second })
        ::mkdir (place.c_str(), 0755);

    if (testCase.inHome)
    {
        ASSERT_EQ (::symlink (buildpaths::bundle, (home + "/.vst3/Nimbrel.vst3").c_str()), 0);
    }

    // The link goes in the second of the two system folders, so the search has to pass the first,
    // empty one to find it.
    if (testCase.inSystemFolder)
    {
        ASSERT_EQ (::symlink (buildpaths::bundle, (second + "/Nimbrel.vst3").c_str()), 0);
    }

    // A copy of the tool outside its build tree does not fall back on it.
    std::string tool = buildpaths::render;

    if (testCase.copiedTool)
    {
        tool = path ("nimbrel-render");
        std::filesystem::copy_file (buildpaths::render, tool);
    }

    const std::map<std::string, std::string> environment { { "HOME", home },
                                                                         { "NIMBREL_RENDER_SYSTEM_VST3_DIRS", system + ":" + second } };
    const auto expected = std::string (testCase.expected) == "home" ? home + "/.vst3/Nimbrel.vst3"
                        : std::string (testCase.expected) == "system" ? second + "/Nimbrel.vst3"
                        : std::string (testCase.expected) == "build" ? std::string (buildpaths::bundle) : std::string();

    const auto help = runTool ({ tool, "--help" }, environment);
    ASSERT_EQ (help.exitCode, 0) << help.err;
    // A path must be closed by its quote and a newline, while "nothing:" is left open, since more
    // text may follow the colon.
    EXPECT_NE (help.out.find ("Without --plugin this run would load " + (expected.empty() ? std::string ("nothing:") : "'" + expected + "'\n")),
               std::string::npos) << help.out;

    writeWav24 (path ("in.wav"), makeTestSignal (1, 2000, 44100));
    const auto run = runTool ({ tool, path ("in.wav"), path ("out.wav") }, environment);

    if (! expected.empty())
    {
        EXPECT_EQ (run.exitCode, 0) << run.err;
        return;
    }

    EXPECT_NE (run.exitCode, 0);
    // The folders appear in search order, both system ones included, even though none holds a
    // bundle.
    EXPECT_EQ (run.err, "nimbrel-render: no Nimbrel.vst3 found; looked for '" + home + "/.vst3/Nimbrel.vst3', '" + system
                            + "/Nimbrel.vst3', '" + second + "/Nimbrel.vst3' (--plugin PATH names one)\n");
    EXPECT_EQ (filesIn (folder).count ("out.wav"), 0u);
}

// The first row makes both links, so home has to win. The last two rows differ only in
// `copiedTool`, which alone turns "build" into nothing found.
INSTANTIATE_TEST_SUITE_P (Places, PluginSearch, ::testing::Values (
    SearchCase { "HomeBeforeSystem",      true,  true,  false, "home" },
    SearchCase { "SystemBeforeBuildTree", false, true,  false, "system" },
    SearchCase { "BuildTreeLast",         false, false, false, "build" },
    SearchCase { "CopiedToolFindsNone",   false, false, true,  "" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

} // namespace

// --plugin must hold Nimbrel: another vendor's VST3 (Debian's zam-plugins) is
// refused by its factory's classes, before any of it is instantiated, and
// whatever it prints stays out of the tool's one line. Also --version.

#include "preset_fixture.h"
#include "render_fixture.h"

#include <sys/stat.h>

namespace
{

constexpr const char* otherVendorsBundle = "/usr/lib/vst3/ZamCompX2.vst3";

class OtherPluginTest : public RenderTest
{
public:
    void SetUp() override
    {
        RenderTest::SetUp();

        // UBSan's vptr check needs one type identity on both sides of a call;
        // another vendor's module, opened with dlopen, does not share it, so
        // JUCE's first call into its factory is reported, not a fault.
        if (NIMBREL_SANITIZED)
            GTEST_SKIP() << "another vendor's module is not loaded under UBSan's vptr check (see the comment)";

        if (struct stat status {}; ::stat (otherVendorsBundle, &status) != 0 || ! S_ISDIR (status.st_mode))
            GTEST_SKIP() << otherVendorsBundle << " is missing: install Debian's zam-plugins (scripts/test.sh does)";

        writeWav24 (path ("in.wav"), makeTestSignal (2, 3000, 44100));
    }

    RunResult renderWithPlugin (const std::string& bundle, std::vector<std::string> arguments) const
    {
        std::vector<std::string> command { buildpaths::render, "--plugin", bundle };
        command.insert (command.end(), arguments.begin(), arguments.end());
        return runTool (command);
    }

    void expectRefused (const RunResult& run, const std::string& bundle) const
    {
        EXPECT_NE (run.exitCode, 0);
        EXPECT_EQ (run.out, "");
        EXPECT_EQ (run.err, "nimbrel-render: cannot load the plug-in '" + bundle
                                + "': it holds no Nimbrel, but 'ZamCompX2' by 'Damien Zammit'\n");
        EXPECT_NE (::access (path ("out.wav").c_str(), F_OK), 0);
    }
};

TEST_F (OtherPluginTest, AnotherVendorsBundleIsRefusedNamingWhatItHolds)
{
    expectRefused (renderWithPlugin (otherVendorsBundle, { path ("in.wav"), path ("out.wav") }), otherVendorsBundle);

    // With a preset of Nimbrel's, nothing calls the other plug-in's class "Nimbrel's".
    const auto saved = render ({ "--save-preset", path ("p.vstpreset"), path ("in.wav"), path ("first.wav") });
    ASSERT_EQ (saved.exitCode, 0) << saved.err;
    expectRefused (renderWithPlugin (otherVendorsBundle, { "--preset", path ("p.vstpreset"), path ("in.wav"), path ("out.wav") }),
                   otherVendorsBundle);

    // A batch is refused before any file starts.
    ::mkdir (path ("wet").c_str(), 0755);
    const auto batch = renderWithPlugin (otherVendorsBundle, { path ("in.wav"), "--output-dir", path ("wet") });
    EXPECT_NE (batch.exitCode, 0);
    EXPECT_NE (batch.err.find ("it holds no Nimbrel"), std::string::npos) << batch.err;
    EXPECT_TRUE (filesIn (path ("wet")).empty());
}

// The class ID decides, not the bundle's name.
TEST_F (OtherPluginTest, AnotherPluginNamedNimbrelIsRefusedToo)
{
    const auto disguised = path ("Nimbrel.vst3");
    std::filesystem::create_directories (disguised + "/Contents/x86_64-linux");
    std::filesystem::copy_file (std::string (otherVendorsBundle) + "/Contents/x86_64-linux/ZamCompX2.so",
                                disguised + "/Contents/x86_64-linux/Nimbrel.so");

    expectRefused (renderWithPlugin (disguised, { path ("in.wav"), path ("out.wav") }), disguised);
}

TEST_F (RenderTest, VersionIsTheProjectsAndHelpSaysHowJobsAreBounded)
{
    const auto version = runTool ({ buildpaths::render, "--version" });
    EXPECT_EQ (version.exitCode, 0);
    EXPECT_EQ (version.out, std::string ("nimbrel-render ") + NIMBREL_VERSION + "\n");
    EXPECT_EQ (version.err, "");

    const auto help = runTool ({ buildpaths::render, "--help" });
    EXPECT_NE (help.out.find ("--version"), std::string::npos);
    EXPECT_NE (help.out.find ("--jobs N             files rendered at once in a batch, 1 to 64"), std::string::npos) << help.out;
    EXPECT_NE (help.out.find ("never more than the batch has files to render"), std::string::npos) << help.out;
}

} // namespace

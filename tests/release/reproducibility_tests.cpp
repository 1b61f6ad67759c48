// A release is reproducible: a second checkout of the same commit, in a
// folder of another name, has made its own release, and what it made is
// byte for byte the same.

#include "release_files.h"

namespace
{

using namespace release;

const fs::path twin { NIMBREL_TWIN_DIR };

TEST (Reproducibility, AnotherCheckoutMakesTheSameBytes)
{
    ASSERT_NE (fs::canonical (twin), fs::canonical (sourceDir));

    for (const auto& artefact : { debFile(), linuxTarball(), windowsZip() })
        EXPECT_TRUE (fileBytes (artefact) == fileBytes (twin / "dist" / artefact.filename()))
            << artefact.filename() << " differs; diffoscope shows where";

    // The modules as built, before any packaging step touched them.
    const auto linuxModule = fs::path ("Nimbrel_artefacts/Release/VST3/Nimbrel.vst3/Contents/x86_64-linux/Nimbrel.so");
    EXPECT_TRUE (fileBytes (linuxBuild() / linuxModule) == fileBytes (linuxBuild (twin) / linuxModule));
    const auto lv2Module = fs::path ("Nimbrel_artefacts/Release/LV2/Nimbrel.lv2/libNimbrel.so");
    EXPECT_TRUE (fileBytes (linuxBuild() / lv2Module) == fileBytes (linuxBuild (twin) / lv2Module));
    const auto windowsModule = fs::path ("Contents/x86_64-win/Nimbrel.vst3");
    EXPECT_TRUE (fileBytes (windowsBundle() / windowsModule) == fileBytes (windowsBundle (twin) / windowsModule));

    for (const auto& binary : { linuxBuild() / linuxModule, linuxBuild() / lv2Module, windowsBundle() / windowsModule })
        for (const auto& folder : { sourceDir, twin, fs::path (NIMBREL_JUCE8_TREE) })
        {
            const auto paths = run ("grep -c -F " + shellQuoted (fs::canonical (folder).string()) + " " + shellQuoted (binary));
            EXPECT_EQ (paths.output, "0\n") << binary << " names " << folder << ", a folder of the machine it was built on";
        }

    // The Windows linker's time stamp in the file header is left at zero.
    const auto headers = run ("x86_64-w64-mingw32-objdump -p " + shellQuoted (windowsBundle() / windowsModule));
    EXPECT_NE (headers.output.find ("Time/Date\t\tThu Jan  1 00:00:00 1970"), std::string::npos) << headers.output.substr (0, 800);
}

} // namespace

namespace
{

using namespace release;

std::vector<std::pair<std::string, std::string>> folderContents (const fs::path& folder)
{
    std::vector<std::pair<std::string, std::string>> contents;
    for (const auto& name : treeListing (folder))
        contents.emplace_back (name, fileBytes (folder / name));
    return contents;
}

// A release that fails late, at its last packaging step, in the second
// checkout: the step is named, and dist/ stays as the last good release left it.
TEST (ReleaseScript, AFailingStepIsNamedAndLeavesDistAlone)
{
    ScratchFolder scratch;
    fs::create_directories (scratch / "bin");
    std::ofstream (scratch / "bin/wixl") << "#!/bin/sh\necho 'wixl: cannot write the package' >&2\nexit 1\n";
    fs::permissions (scratch / "bin/wixl", fs::perms::owner_all);

    const auto before = folderContents (twin / "dist");
    // The commit time its build folders were made for, so that they are reused as they are.
    auto epoch = fileBytes (linuxBuild (twin) / ".source-date-epoch");
    epoch.erase (epoch.find_last_not_of ('\n') + 1);
    const auto failed = run ("SOURCE_DATE_EPOCH=" + epoch + " NIMBREL_JUCE_DIR=" + shellQuoted (NIMBREL_JUCE8_TREE) + " PATH=" + shellQuoted ((scratch / "bin").string()) + ":\"$PATH\" "
                             + shellQuoted ((twin / "scripts/release.sh").string()) + " 2>&1 >/dev/null");
    EXPECT_NE (failed.exitCode, 0);
    EXPECT_EQ (failed.output, "release.sh: failed at step: build the Windows installer (its output: build/release.log)\n")
        << "one line on the terminal, naming the step";
    EXPECT_TRUE (folderContents (twin / "dist") == before) << "dist/ changed";

    for (const auto& entry : fs::directory_iterator (twin / "build"))
        EXPECT_EQ (entry.path().filename().string().rfind ("release-stage", 0), std::string::npos)
            << entry.path() << " is left behind";
}

} // namespace

namespace
{

using namespace release;

// The Linux and Windows artefacts are built on JUCE 8.0.10 only: whatever else
// NIMBREL_JUCE_DIR names gets one line saying what was found, before the
// script builds anything or touches dist/.
struct JuceTreeCase
{
    const char* name;
    const char* tree;        // under the scratch folder; "" leaves NIMBREL_JUCE_DIR unset
    const char* cmakeLists;  // written as the tree's CMakeLists.txt, with extras/Build beside it
    const char* expected;    // the line after "release.sh: ", with @ for the tree's path
};

const JuceTreeCase juceTreeCases[] {
    { "unset", "", nullptr, "the Linux and Windows artefacts are built on JUCE 8.0.10: set NIMBREL_JUCE_DIR to its source tree" },
    { "missing", "none", nullptr, "NIMBREL_JUCE_DIR: @: no such folder" },
    { "empty folder", "empty", "", "NIMBREL_JUCE_DIR: @: not a JUCE source tree (no project(JUCE VERSION ...) in CMakeLists.txt, "
                                    "no modules/juce_core/system/juce_StandardHeader.h)" },
    { "JUCE 7", "juce7", "project(JUCE VERSION 7.0.5 LANGUAGES C CXX)\n",
      "NIMBREL_JUCE_DIR: @ holds JUCE 7.0.5; the Linux and Windows artefacts are built on JUCE 8.0.10" },
    { "JUCE 8.0.9", "juce809", "cmake_minimum_required(VERSION 3.22)\nproject(JUCE VERSION 8.0.9 LANGUAGES C CXX)\n",
      "NIMBREL_JUCE_DIR: @ holds JUCE 8.0.9; the Linux and Windows artefacts are built on JUCE 8.0.10" },
};

TEST (ReleaseScript, RefusesAnythingButAJuce8010TreeInOneLineBeforeBuilding)
{
    const auto before = folderContents (twin / "dist");

    for (const auto& c : juceTreeCases)
    {
        ScratchFolder scratch;
        const auto tree = scratch / c.tree;
        if (c.cmakeLists != nullptr)
        {
            fs::create_directories (tree / "extras/Build");
            if (*c.cmakeLists != '\0')
                std::ofstream (tree / "CMakeLists.txt") << c.cmakeLists;
        }

        const auto setting = *c.tree == '\0' ? std::string ("env -u NIMBREL_JUCE_DIR ")
                                             : "NIMBREL_JUCE_DIR=" + shellQuoted (tree.string()) + " ";
        const auto refused = run (setting + shellQuoted ((twin / "scripts/release.sh").string()));

        auto expected = "release.sh: " + std::string (c.expected) + "\n";
        if (const auto at = expected.find ('@'); at != std::string::npos)
            expected.replace (at, 1, tree.string());
        EXPECT_EQ (refused.exitCode, 2) << c.name;
        EXPECT_EQ (refused.output, expected) << c.name;
    }

    EXPECT_TRUE (folderContents (twin / "dist") == before) << "dist/ changed";
}

} // namespace

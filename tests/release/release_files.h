#pragma once

// What the release tests work with: the artefacts in dist/, the release's
// own build trees, shell commands and throwaway folders.

#include "child_process.h"
#include "factory_presets.h"
#include "file_bytes.h"
#include "temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace release
{

namespace fs = std::filesystem;

inline const fs::path sourceDir { NIMBREL_SOURCE_DIR };
inline const std::string version { NIMBREL_VERSION };

inline fs::path distFile (const std::string& name) { return sourceDir / "dist" / name; }
inline fs::path msiFile()        { return distFile ("Nimbrel-" + version + "-windows-x64.msi"); }
inline fs::path windowsZip()     { return distFile ("Nimbrel-" + version + "-windows-x64.zip"); }
inline fs::path debFile()        { return distFile ("nimbrel_" + version + "_amd64.deb"); }
inline fs::path linuxTarball()   { return distFile ("Nimbrel-" + version + "-linux-x86_64.tar.gz"); }

// The release's build trees: what the artefacts were made from.
inline fs::path linuxBuild (const fs::path& checkout = sourceDir) { return checkout / "build/release-linux"; }
inline fs::path buildBundle()    { return linuxBuild() / "Nimbrel_artefacts/Release/VST3/Nimbrel.vst3"; }
inline fs::path buildRender()    { return linuxBuild() / "tools/render/nimbrel-render_artefacts/Release/nimbrel-render"; }
inline fs::path buildDemo()      { return linuxBuild() / "tools/render/nimbrel-demo_artefacts/Release/nimbrel-demo"; }
inline fs::path windowsBundle (const fs::path& checkout = sourceDir)
{
    return checkout / "build/release-windows/Nimbrel_artefacts/Release/VST3/Nimbrel.vst3";
}

inline std::string shellQuoted (const std::string& text)
{
    std::string quoted = "'";
    for (const auto c : text)
        quoted += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return quoted + "'";
}

struct CommandResult
{
    int exitCode = -1;
    std::string output; // stdout and stderr together
};

// Runs a shell command line (the checks use its variables, quoting and
// redirections) with no standard input.
inline CommandResult run (const std::string& command)
{
    const auto ran = testsupport::runChild ({ "/bin/sh", "-c", "exec 2>&1; " + command });
    return { ran.exitCode, ran.output };
}

inline std::string fileBytes (const fs::path& path)
{
    return testsupport::readFileText (path.string());
}

// A log for a failure message: a log that was never written is said so
// instead of ending the message in an exception, as a failed step often
// leaves none.
inline std::string logText (const fs::path& path)
{
    std::error_code missing;
    return fs::exists (path, missing) ? fileBytes (path) : "(no " + path.filename().string() + " was written)";
}

// Every path below a folder, relative to it and sorted; folders end in '/'.
inline std::vector<std::string> treeListing (const fs::path& root)
{
    std::vector<std::string> listing;
    for (const auto& entry : fs::recursive_directory_iterator (root))
        listing.push_back (fs::relative (entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
    std::sort (listing.begin(), listing.end());
    return listing;
}

// The factory presets a package must carry: where its tree keeps them, the
// files are those of the release build, which match the recorded sums.
inline void expectTheFactoryPresetsIn (const fs::path& folder)
{
    std::vector<std::string> expected;
    for (const auto& preset : factorypresets::factoryPresets)
        expected.push_back (std::string (preset.name) + ".vstpreset");
    std::sort (expected.begin(), expected.end());
    ASSERT_EQ (treeListing (folder), expected) << folder;

    for (const auto& name : expected)
        EXPECT_EQ (fileBytes (folder / name), fileBytes (linuxBuild() / "presets" / name)) << name;
    const auto sums = run ("cd " + shellQuoted (folder) + " && sha256sum --check --strict --quiet "
                           + shellQuoted (sourceDir / "tests/host/factory-presets.sha256"));
    EXPECT_EQ (sums.exitCode, 0) << sums.output;
}

// A fresh empty folder under the test build, removed with its contents afterwards.
struct ScratchFolder : testsupport::TemporaryFolder
{
    ScratchFolder() : TemporaryFolder ("scratch", NIMBREL_SCRATCH_DIR) {}
};

// The demo phrase rendered through a bundle by a nimbrel-render; the output bytes.
inline std::string renderThrough (const fs::path& render, const fs::path& bundle, const ScratchFolder& scratch)
{
    const auto phrase = scratch / "phrase.wav";
    if (! fs::exists (phrase))
    {
        const auto made = run (shellQuoted (buildDemo()) + " " + shellQuoted (phrase));
        EXPECT_EQ (made.exitCode, 0) << made.output;
    }

    const auto output = scratch / ("rendered-" + std::to_string (std::hash<std::string>{} (bundle.string())) + ".wav");
    fs::create_directories (scratch / "home");
    const auto rendered = run ("HOME=" + shellQuoted (scratch / "home") + " " + shellQuoted (render)
                               + " --harmony 60 --mix 70 --force --plugin " + shellQuoted (bundle)
                               + " " + shellQuoted (phrase) + " " + shellQuoted (output));
    EXPECT_EQ (rendered.exitCode, 0) << rendered.output;
    return fileBytes (output);
}

// The host tests of the JUCE 8 build on a bundle, with no JUCE 7 allowance:
// SDK 3.7.12 in both classes, a new factory with one reference per call, and
// not one allocation in the whole IAudioProcessor::process call.
inline void expectStrictHostChecksPass (const fs::path& bundle)
{
    const ScratchFolder home;
    for (const auto* program : { NIMBREL_JUCE8_HOST_TESTS, NIMBREL_JUCE8_PROCESS_CALL_TESTS })
    {
        const auto checks = run ("HOME=" + shellQuoted (home.path) + " NIMBREL_BUNDLE=" + shellQuoted (bundle) + " " + shellQuoted (program));
        EXPECT_EQ (checks.exitCode, 0) << fs::path (program).filename() << " on " << bundle << ":\n" << checks.output;
        EXPECT_NE (checks.output.find ("[  PASSED  ]"), std::string::npos) << checks.output;
    }
}

// The LV2 tests of a JUCE 8 build, on an installed or unpacked LV2 bundle and
// presets' bundle, compared with the VST3 bundle installed beside them.
inline void expectLv2ChecksPass (const fs::path& lv2Folder, const fs::path& vst3Bundle)
{
    const ScratchFolder home;
    const auto checks = run ("HOME=" + shellQuoted (home.path)
                             + " NIMBREL_LV2_BUNDLE=" + shellQuoted (lv2Folder / "Nimbrel.lv2")
                             + " NIMBREL_LV2_PRESETS=" + shellQuoted (lv2Folder / "Nimbrel-presets.lv2")
                             + " NIMBREL_BUNDLE=" + shellQuoted (vst3Bundle) + " " + shellQuoted (NIMBREL_JUCE8_LV2_TESTS));
    EXPECT_EQ (checks.exitCode, 0) << "lv2_tests on " << lv2Folder << ":\n" << checks.output;
    EXPECT_NE (checks.output.find ("[  PASSED  ]"), std::string::npos) << checks.output;
}

// The files of the two LV2 bundles as installed, relative to their folder.
inline std::vector<std::string> lv2BundleFiles()
{
    std::vector<std::string> files { "Nimbrel-presets.lv2/", "Nimbrel-presets.lv2/manifest.ttl",
                                     "Nimbrel.lv2/", "Nimbrel.lv2/dsp.ttl", "Nimbrel.lv2/libNimbrel.so",
                                     "Nimbrel.lv2/manifest.ttl", "Nimbrel.lv2/ui.ttl" };
    for (const auto& preset : factorypresets::factoryPresets)
    {
        std::string slug;
        for (const auto c : std::string (preset.name))
            slug += std::isalnum ((unsigned char) c) ? (char) std::tolower ((unsigned char) c) : '-';
        files.push_back ("Nimbrel-presets.lv2/" + slug + ".ttl");
    }
    std::sort (files.begin(), files.end());
    return files;
}

// The shared libraries an ELF file names as NEEDED.
inline std::vector<std::string> neededLibraries (const fs::path& binary)
{
    std::vector<std::string> libraries;
    std::istringstream lines (run ("readelf --dynamic --wide " + shellQuoted (binary)).output);
    for (std::string line; std::getline (lines, line);)
        if (const auto at = line.find ("(NEEDED)"); at != std::string::npos)
            if (const auto open = line.find ('[', at), close = line.rfind (']'); open != std::string::npos && close > open)
                libraries.push_back (line.substr (open + 1, close - open - 1));
    return libraries;
}

} // namespace release

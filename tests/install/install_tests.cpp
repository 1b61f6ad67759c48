// The install into a user's HOME and its way back: what scripts/uninstall.sh
// removes is exactly what scripts/install-built.sh wrote, and nothing the
// user saved beside it or over it.
#include "build_paths.h"
#include "child_process.h"
#include "file_bytes.h"
#include "temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace
{

// HOME is set for the child alone, so the scripts work inside the given folder while the test
// process keeps its own HOME. Standard error is captured because the tests both quote it on
// failure and search it for the message of a refused uninstall.
testsupport::ChildResult runInHome (const fs::path& home, std::vector<std::string> arguments)
{
    testsupport::ChildOptions options;
    options.environment["HOME"] = home.string();
    options.captureErrors = true;
    return testsupport::runChild (std::move (arguments), options);
}

testsupport::ChildResult install (const fs::path& home)
{
    return runInHome (home, { buildpaths::installBuilt, buildpaths::build });
}

// Gets nothing but HOME, unlike install, which is also handed the build folder: what to remove has
// to be found from what lies in that home.
testsupport::ChildResult uninstall (const fs::path& home)
{
    return runInHome (home, { buildpaths::uninstall });
}

// Replaces the whole content of a file that is already there, which is how a test saves over an
// installed preset; missing parent folders are made first.
void write (const fs::path& file, const std::string& text)
{
    fs::create_directories (file.parent_path());
    std::ofstream (file, std::ios::binary) << text;
}

// Every entry below <home>, as paths relative to it.
std::set<std::string> entriesIn (const fs::path& home, bool filesOnly)
{
    // A set, because directory iteration has no fixed order and the tests compare the whole result
    // with an expected set.
    std::set<std::string> entries;

    for (const auto& entry : fs::recursive_directory_iterator (home))
        if (! filesOnly || ! entry.is_directory())
            entries.insert (fs::relative (entry.path(), home).string());

    return entries;
}

// Read from the preset folder at run time, so a preset added there is checked without a change to
// the test. Files with another extension are passed over.
std::set<std::string> factoryPresetNames()
{
    std::set<std::string> names;

    for (const auto& entry : fs::directory_iterator (buildpaths::factoryPresets))
        if (entry.path().extension() == ".vstpreset")
            names.insert (entry.path().filename().string());

    return names;
}

// Relative on purpose: it is joined to a home to reach a file, and it also forms keys that must
// equal the relative paths entriesIn returns.
const fs::path presetFolder = ".vst3/presets/TOVU/Nimbrel";

} // namespace

TEST (Install, InstallsTwiceAndUninstallLeavesNoFileAndNoFolderOfItsOwn)
{
    testsupport::TemporaryFolder home { "nimbrel-install" };

    // The second pass meets a home that already holds every file of the first, and must succeed
    // there as well.
    for (const auto* pass : { "first install", "second install, over the first" })
    {
        SCOPED_TRACE (pass);
        const auto installed = install (home.path);
        ASSERT_EQ (installed.exitCode, 0) << installed.output << installed.errors;
    }

    EXPECT_TRUE (fs::is_regular_file (home / ".vst3/Nimbrel.vst3/Contents/x86_64-linux/Nimbrel.so"));
    EXPECT_TRUE (fs::is_regular_file (home / ".lv2/Nimbrel.lv2/manifest.ttl"));
    EXPECT_TRUE (fs::is_regular_file (home / ".lv2/Nimbrel-presets.lv2/manifest.ttl"));
    EXPECT_TRUE (fs::is_regular_file (home / ".local/bin/nimbrel-render"));
    EXPECT_TRUE (fs::is_regular_file (home / ".local/bin/nimbrel-demo"));
    EXPECT_TRUE (fs::is_regular_file (home / "nimbrel-demo/phrase-nimbrel.wav"));
    for (const auto& name : factoryPresetNames())
        EXPECT_EQ (testsupport::readFileBytes ((home.path / presetFolder / name).string()),
                   testsupport::readFileBytes ((fs::path (buildpaths::factoryPresets) / name).string()))
            << name;

    const auto removed = uninstall (home.path);
    ASSERT_EQ (removed.exitCode, 0) << removed.output << removed.errors;
    // A file reported as kept here would mean that the second install or the uninstall took a file
    // from the first install for the user's.
    EXPECT_EQ (removed.output.find ("Kept"), std::string::npos) << removed.output;

    // Left: the shared folders the files went into, each empty.
    EXPECT_EQ (entriesIn (home.path, false),
               (std::set<std::string> { ".local", ".local/bin", ".local/share", ".lv2", ".vst3", ".vst3/presets" }));

    // Nothing is left to go by after the first uninstall, so another one must fail with exit code
    // 1 and say why, not report success.
    const auto again = uninstall (home.path);
    EXPECT_EQ (again.exitCode, 1);
    EXPECT_NE (again.errors.find ("no install of Nimbrel is recorded"), std::string::npos) << again.errors;
}

TEST (Install, UninstallKeepsWhatTheUserSavedBesideOrOverIt)
{
    testsupport::TemporaryFolder home { "nimbrel-install" };

    // Before the install: another vendor's bundle, a tool, presets and a take of the user's own.
    const std::map<std::string, std::string> usersBefore {
        { ".vst3/Other.vst3/Contents/x86_64-linux/Other.so", "another plug-in" },
        { ".lv2/Other.lv2/manifest.ttl", "another LV2 plug-in" },
        { ".lv2/My presets.lv2/manifest.ttl", "presets the user saved in an LV2 host" },
        { ".local/bin/mytool", "the user's tool" },
        { (presetFolder / "Mine.vstpreset").string(), "the user's own preset" },
        { (presetFolder / "Wide Glass.vstpreset").string(), "the user's own Wide Glass" },
        { "nimbrel-demo/my-take.wav", "the user's take" },
    };
    // Written before the install so that the install itself meets them, two of them in the very
    // folder its presets go into. The loop at the end shows that neither script changed their
    // text.
    for (const auto& [path, text] : usersBefore)
        write (home / path, text);

    const auto installed = install (home.path);
    ASSERT_EQ (installed.exitCode, 0) << installed.output << installed.errors;

    // After it: a factory preset saved over, and a file saved inside the bundle.
    const std::map<std::string, std::string> usersAfter {
        { (presetFolder / "Subtle Double.vstpreset").string(), "the user's Subtle Double, saved over ours" },
        { ".vst3/Nimbrel.vst3/notes.txt", "the user's notes" },
        { ".lv2/Nimbrel.lv2/notes.txt", "the user's notes on the LV2 bundle" },
    };
    // Subtle Double now has a path the install wrote but other content, so removing by path alone
    // would lose it. The two notes lie inside installed bundles, so deleting a bundle's folder
    // whole would lose them.
    for (const auto& [path, text] : usersAfter)
        write (home / path, text);

    const auto removed = uninstall (home.path);
    ASSERT_EQ (removed.exitCode, 0) << removed.output << removed.errors;
    EXPECT_NE (removed.output.find ("Kept " + (home.path / presetFolder / "Subtle Double.vstpreset").string()),
               std::string::npos) << removed.output;

    // Gathers the paths of both maps, 7 from before the install and 3 from after it, while
    // checking each file's text. The comparison that follows then fails on a leftover of the
    // install as well as on a missing file; it looks at files only, since the folders around them
    // rightly stay.
    std::set<std::string> users;
    for (const auto* files : { &usersBefore, &usersAfter })
        for (const auto& [path, text] : *files)
        {
            EXPECT_EQ (testsupport::readFileText ((home.path / path).string()), text) << path;
            users.insert (path);
        }

    // Every file left is the user's.
    EXPECT_EQ (entriesIn (home.path, true), users);
}

// The factory presets this build wrote, tried as a host tries preset files:
// each is read by the VST3 SDK's PresetFile into a fresh instance of the
// built module, which must then hold its row of the table; and the files are
// the same bytes from every build, on every JUCE (factory-presets.sha256).
// The user's install step (scripts/install-presets.sh) runs in a temporary HOME.

#include "host_fixture.h"

#include "build_paths.h"
#include "child_process.h"
#include "factory_presets.h"
#include "file_bytes.h"
#include "temporary_folder.h"

#include "public.sdk/source/vst/vstpresetfile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace
{

using namespace Steinberg;
using namespace hosttest;
namespace fs = std::filesystem;
using factorypresets::factoryPresets;

fs::path presetPath (const fs::path& folder, const char* name)
{
    return folder / (std::string (name) + ".vstpreset");
}

std::set<std::string> presetFilesIn (const fs::path& folder)
{
    std::set<std::string> names;

    for (const auto& entry : fs::directory_iterator (folder))
        names.insert (entry.path().filename().string());

    return names;
}

std::string twoDecimals (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.2f", value);
    return text;
}

std::string shownValue (Vst::IEditController& controller, Vst::ParamID id)
{
    Vst::String128 text {};
    controller.getParamStringByValue (id, controller.getParamNormalized (id), text);
    return vst3host::toUtf8 (text);
}

// The component class's ID, as the preset files must name it.
FUID audioClassId (IPluginFactory& factory)
{
    for (int32 i = 0; i < factory.countClasses(); ++i)
    {
        PClassInfo info {};

        if (factory.getClassInfo (i, &info) == kResultOk && std::string (info.category) == kVstAudioEffectClass)
            return FUID::fromTUID (info.cid);
    }

    return {};
}


class FactoryPresets : public HostInstance {};

} // namespace

TEST_F (FactoryPresets, EachLoadsIntoTheModuleAndSetsItsRowOfTheTable)
{
    const auto classId = audioClassId (*factory);

    for (const auto& preset : factoryPresets)
    {
        SCOPED_TRACE (preset.name);
        const auto bytes = testsupport::readFileBytes (presetPath (buildpaths::factoryPresets, preset.name).string());
        ASSERT_FALSE (bytes.empty());

        // A fresh instance per preset: no value may come from the one before.
        vst3host::PluginInstance instance (*factory, *host);
        auto file = vst3host::makeHostObject<vst3host::MemoryStream> (bytes);
        ASSERT_TRUE (Vst::PresetFile::loadPreset (file, classId, instance.component, instance.controller));

        const auto values = factorypresets::valuesOf (preset);

        for (int parameter = rate; parameter <= mix; ++parameter)
            EXPECT_EQ (shownValue (*instance.controller, vstParamIds[parameter]), twoDecimals (values[(size_t) parameter]))
                << "parameter " << parameter;

        EXPECT_EQ (shownValue (*instance.controller, vstParamIds[bypass]), "Off");

        // The component took the preset whole: saving it again gives the preset's own state.
        Vst::PresetFile reader (file);
        ASSERT_TRUE (reader.readChunkList());
        const auto* chunk = reader.getEntry (Vst::kComponentState);
        ASSERT_NE (chunk, nullptr);
        const std::vector<char> stored (bytes.begin() + chunk->offset, bytes.begin() + chunk->offset + chunk->size);
        EXPECT_EQ (instance.getComponentState(), stored);
    }
}

TEST_F (FactoryPresets, TheFolderHoldsExactlyTheTablesPresetsUnderNiceNames)
{
    std::set<std::string> expected;

    for (const auto& preset : factoryPresets)
    {
        const std::string name = preset.name;
        EXPECT_TRUE (name.find_first_of ("/\\:*?\"<>|") == std::string::npos) << name << " is no file name on Windows";
        EXPECT_TRUE (expected.insert (presetPath ("", preset.name).string()).second) << name << " twice";
    }

    EXPECT_GE (factoryPresets.size(), 8u);
    EXPECT_EQ (expected.count ("Wide Glass.vstpreset"), 1u) << "the documents' examples load \"Wide Glass\"";
    EXPECT_EQ (presetFilesIn (buildpaths::factoryPresets), expected);
}

// The same table and module make the same bytes, and those bytes are the
// ones recorded: a JUCE 7 build and a JUCE 8 build check the same sums. After
// a change to the table, record the new ones with
//   (cd build/default/presets && sha256sum -- *.vstpreset) > tests/host/factory-presets.sha256
TEST_F (FactoryPresets, AreTheSameBytesOnEveryBuildAndEveryJuce)
{
    testsupport::TemporaryFolder again { "nimbrel-presets" };
    const auto made = testsupport::runChild ({ buildpaths::makeFactoryPresets, vst3host::bundleUnderTest(), again.path.string() });
    ASSERT_EQ (made.exitCode, 0);

    for (const auto& preset : factoryPresets)
        EXPECT_EQ (testsupport::readFileBytes (presetPath (again.path, preset.name).string()),
                   testsupport::readFileBytes (presetPath (buildpaths::factoryPresets, preset.name).string()))
            << preset.name;

    fs::copy_file (buildpaths::factoryPresetSums, again.path / "SUMS");
    const auto checked = testsupport::runChild ({ "sh", "-c", "cd \"$0\" && sha256sum --check --strict --quiet SUMS",
                                                  again.path.string() });
    EXPECT_EQ (checked.exitCode, 0) << checked.output;
}

// scripts/install-presets.sh, as scripts/install.sh runs it, into a temporary
// HOME where the user has saved presets of their own.
TEST (FactoryPresetInstall, FillsTheUsersFolderAndNeverReplacesTheirFiles)
{
    testsupport::TemporaryFolder home { "nimbrel-presets" };
    const auto folder = home.path / ".vst3/presets/TOVU/Nimbrel";
    fs::create_directories (folder);

    // The user's own "Wide Glass", a link of theirs that dangles, and a preset of a name we do not ship.
    const std::string usersWideGlass = "the user's own Wide Glass";
    std::ofstream (presetPath (folder, "Wide Glass")) << usersWideGlass;
    fs::create_symlink ("/nonexistent/elsewhere.vstpreset", presetPath (folder, "Pad Widener"));
    std::ofstream (presetPath (folder, "Mine")) << "mine";

    const auto run = [&]
    {
        testsupport::ChildOptions options;
        options.environment["HOME"] = home.path.string();
        return testsupport::runChild ({ buildpaths::installPresets, buildpaths::factoryPresets, folder.string() }, options);
    };

    for (const auto* pass : { "first install", "second install" })
    {
        SCOPED_TRACE (pass);
        const auto installed = run();
        ASSERT_EQ (installed.exitCode, 0);
        EXPECT_NE (installed.output.find ("Kept your own " + presetPath (folder, "Wide Glass").string()), std::string::npos)
            << installed.output;

        EXPECT_EQ (testsupport::readFileText (presetPath (folder, "Wide Glass").string()), usersWideGlass);
        EXPECT_TRUE (fs::is_symlink (presetPath (folder, "Pad Widener")));
        EXPECT_EQ (testsupport::readFileText (presetPath (folder, "Mine").string()), "mine");

        for (const auto& preset : factoryPresets)
        {
            const std::string name = preset.name;

            if (name != "Wide Glass" && name != "Pad Widener")
            {
                EXPECT_EQ (testsupport::readFileBytes (presetPath (folder, preset.name).string()),
                           testsupport::readFileBytes (presetPath (buildpaths::factoryPresets, preset.name).string()))
                    << name;
            }
        }

        // Nothing else: no half-copied hidden file.
        EXPECT_EQ (presetFilesIn (folder).size(), factoryPresets.size() + 1);
    }
}

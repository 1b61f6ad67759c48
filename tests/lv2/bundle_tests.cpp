// The bundle as LV2 hosts find it: its identity, its parameters and ports,
// its presets, the module's interface, and lv2_validate's verdict.

#include "lv2_fixture.h"

#include "child_process.h"
#include "hosted_instance.h"

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

namespace lv2test
{
namespace
{

// Checks the built LV2 bundle from two sides. The Lv2Bundle tests ask lilv, through the fixture's
// world, what a host would learn about the plug-in's identity, ports and parameters. The Lv2Module
// tests examine the files themselves: they run nm, readelf and lv2_validate as child processes and
// judge their text and exit codes. The small helpers turn such text into sorted sets, which the
// subset and difference algorithms need, and the VST3 module serves as the reference for what the
// LV2 module may import.
std::string moduleOf (const std::string& bundle) { return (std::filesystem::path (bundle) / "libNimbrel.so").string(); }

// Collects one whitespace-separated column of a tool's output, without duplicates. Columns count
// from 0, and a line with fewer words gives its last one: for column 1, nm's line "U malloc" gives
// "malloc", and a line holding just "malloc" gives the same.
std::set<std::string> wordsOf (const std::string& text, size_t column)
{
    std::set<std::string> words;
    std::istringstream lines (text);

    for (std::string line; std::getline (lines, line);)
    {
        std::istringstream fields (line);
        std::vector<std::string> row;

        for (std::string field; fields >> field;)
            row.push_back (field);

        // A blank line must be skipped: with an empty row, size() - 1 wraps round to the largest
        // size_t, and the index would lie outside the row.
        if (! row.empty())
            words.insert (row[std::min (column, row.size() - 1)]);
    }

    return words;
}

// The module's undefined dynamic symbols, as nm reads them.
std::set<std::string> importsOf (const std::string& library)
{
    const auto result = testsupport::runChild ({ "nm", "-D", "--undefined-only", library });
    // An EXPECT because gtest's ASSERT macros need a function returning void. After a failure the
    // function goes on and returns whatever the output held, so a caller may get an empty set.
    EXPECT_EQ (result.exitCode, 0);
    return wordsOf (result.output, 1);
}

// The shared libraries the module asks for (DT_NEEDED).
std::set<std::string> neededOf (const std::string& library)
{
    const auto result = testsupport::runChild ({ "readelf", "-d", library });
    EXPECT_EQ (result.exitCode, 0);
    std::set<std::string> needed;
    std::istringstream lines (result.output);

    // Keeps the text from the bracket on, so a line ending in "Shared library: [libm.so.6]" gives
    // "[libm.so.6]". The tag and its number are dropped, which leaves entries that compare equal
    // between two modules.
    for (std::string line; std::getline (lines, line);)
        if (line.find ("(NEEDED)") != std::string::npos)
            needed.insert (line.substr (line.find ('[')));

    return needed;
}

TEST_F (Lv2Bundle, IsFoundByItsUriWithItsUi)
{
    const LilvPlugin* plugin = world.plugin();
    ASSERT_NE (plugin, nullptr);

    // The name is a new node that the caller frees. The library URI read further down belongs to
    // the plug-in and must not be freed.
    LilvNode* name = lilv_plugin_get_name (plugin);
    EXPECT_STREQ (lilv_node_as_string (name), "Nimbrel");
    lilv_node_free (name);

    LilvNode* author = lilv_plugin_get_author_name (plugin);
    ASSERT_NE (author, nullptr);
    EXPECT_STREQ (lilv_node_as_string (author), "TOVU");
    lilv_node_free (author);

    // Searching backwards from position 0 can match at the very start alone, so this is a test for
    // the prefix.
    EXPECT_EQ (std::string (lilv_node_as_uri (lilv_plugin_get_library_uri (plugin))).rfind ("file://", 0), 0u);
    // The parsed path is allocated by lilv and goes back through lilv_free, not through free or
    // delete.
    char* library = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (plugin)), nullptr);
    ASSERT_NE (library, nullptr);
    EXPECT_EQ (std::filesystem::path (library).filename(), "libNimbrel.so");
    lilv_free (library);

    // A stable version, which hosts show: even minor and micro versions, the minor not 0.
    LilvNode* minorKey = lilv_new_uri (world.world, LV2_CORE__minorVersion);
    LilvNode* microKey = lilv_new_uri (world.world, LV2_CORE__microVersion);
    // The result is a node of its own, separate from the keys, so both keys can be freed before
    // the values are read.
    LilvNode* minor = lilv_world_get (world.world, lilv_plugin_get_uri (plugin), minorKey, nullptr);
    LilvNode* micro = lilv_world_get (world.world, lilv_plugin_get_uri (plugin), microKey, nullptr);
    lilv_node_free (minorKey);
    lilv_node_free (microKey);
    ASSERT_NE (minor, nullptr);
    ASSERT_NE (micro, nullptr);
    EXPECT_EQ (lilv_node_as_int (minor), 200) << "version 1.0.0";
    EXPECT_EQ (lilv_node_as_int (micro), 0);
    lilv_node_free (minor);
    lilv_node_free (micro);

    // The collection is the caller's to free, but the UI taken from it is borrowed. It is
    // therefore freed last, after the checks on the UI.
    LilvUIs* uis = lilv_plugin_get_uis (plugin);
    ASSERT_EQ (lilv_uis_size (uis), 1u);
    const LilvUI* ui = lilv_uis_get (uis, lilv_uis_begin (uis));
    EXPECT_STREQ (lilv_node_as_uri (lilv_ui_get_uri (ui)), "urn:tovu:nimbrel:UI");
    LilvNode* x11 = lilv_new_uri (world.world, LV2_UI__X11UI);
    EXPECT_TRUE (lilv_ui_is_a (ui, x11));
    lilv_node_free (x11);
    lilv_uis_free (uis);
}

// Compares three sources: what lilv reads from the bundle, what the VST3 module reports, and the
// table. Only the label is held against the VST3 module; range and default are held against the
// table.
TEST_F (Lv2Bundle, DescribesTheFourParametersAsTheVst3ShowsThem)
{
    const auto described = lv2host::describeParameters (world);
    ASSERT_EQ (described.size(), std::size (parameterTable));

    vst3host::HostedInstance vst3;
    const auto infos = vst3.plugin.getParameterInfos();
    // The VST3 module may list more parameters than the table, but the table's rows must come
    // first and in the same order, because infos is read by row number. The LV2 parameters are
    // looked up by URI, so their order is free.
    ASSERT_GE (infos.size(), std::size (parameterTable));

    for (size_t row = 0; row < std::size (parameterTable); ++row)
    {
        const auto& expected = parameterTable[row];
        SCOPED_TRACE (expected.id);
        const auto found = std::find_if (described.begin(), described.end(),
                                         [&] (const auto& d) { return d.uri == lv2host::Instance::parameterUri (expected.id); });
        ASSERT_NE (found, described.end());
        EXPECT_EQ (found->label, expected.label);
        EXPECT_EQ (found->label, vst3host::toUtf8 (infos[row].title));
        EXPECT_FLOAT_EQ (found->minimum, expected.minimum);
        EXPECT_FLOAT_EQ (found->maximum, expected.maximum);
        EXPECT_FLOAT_EQ (found->defaultValue, expected.defaultValue);
    }
}

TEST_F (Lv2Bundle, HasStereoAudioTheControlPortsAndEnabledForBypass)
{
    const LilvPlugin* plugin = world.plugin();
    ASSERT_NE (plugin, nullptr);

    LilvNode* audio = lilv_new_uri (world.world, LV2_CORE__AudioPort);
    LilvNode* control = lilv_new_uri (world.world, LV2_CORE__ControlPort);
    LilvNode* input = lilv_new_uri (world.world, LV2_CORE__InputPort);
    LilvNode* enabled = lilv_new_uri (world.world, LV2_CORE__enabled);
    LilvNode* latencyDesignation = lilv_new_uri (world.world, LV2_CORE__latency);

    // A port counts when it belongs to every class in the list, and the nullptr ends that list.
    // Two audio inputs out of four audio ports leave two that are not inputs.
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, audio, input, nullptr), 2u);
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, audio, nullptr), 4u);

    // The control ports are JUCE's: latency, free-wheeling and enabled; the
    // parameters are LV2 parameters, set by patch messages.
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, control, nullptr), 3u);

    const LilvPort* enabledPort = lilv_plugin_get_port_by_designation (plugin, input, enabled);
    ASSERT_NE (enabledPort, nullptr);
    LilvNode* def = nullptr;
    LilvNode* min = nullptr;
    LilvNode* max = nullptr;
    lilv_port_get_range (plugin, enabledPort, &def, &min, &max);
    ASSERT_NE (def, nullptr);
    // A default of 1 means enabled, so a host that leaves this port at its default hears the
    // effect rather than the bypass.
    EXPECT_EQ (lilv_node_as_float (def), 1.0f);
    lilv_node_free (def);
    lilv_node_free (min);
    lilv_node_free (max);

    EXPECT_TRUE (lilv_plugin_has_latency (plugin));
    // No port class is given here, so the latency port is found by its designation alone.
    EXPECT_NE (lilv_plugin_get_port_by_designation (plugin, nullptr, latencyDesignation), nullptr);

    for (auto* node : { audio, control, input, enabled, latencyDesignation })
        lilv_node_free (node);

    // The metadata only says that a latency port exists. Its value is written while the plug-in
    // runs, so one silent block of 64 frames has to pass before the port is read.
    lv2host::Instance instance (world, sampleRate, 512);
    instance.activate();
    std::vector<float> in (64), out1 (64), out2 (64);
    const float* inputs[] { in.data(), in.data() };
    float* outputs[] { out1.data(), out2.data() };
    instance.run (inputs, outputs, 64);
    EXPECT_EQ (instance.latencyPort(), 0.0f);
}

// The fixture's world is given the plug-in's bundle without the separate preset bundle.
TEST_F (Lv2Bundle, ListsNoUnnamedPreset)
{
    EXPECT_EQ (lv2host::presetsByLabel (world).count (""), 0u);
}

// The host looks up lv2_descriptor for the plug-in and lv2ui_descriptor for its interface, and
// both come from this one library. Comparing whole sets makes a missing name and an additional one
// fail alike.
TEST (Lv2Module, ExportsItsTwoDescriptorsAndNothingElse)
{
    const auto exported = vst3host::exportedSymbols (moduleOf (lv2BundleUnderTest()));
    EXPECT_EQ (std::set<std::string> (exported.begin(), exported.end()),
               (std::set<std::string> { "lv2_descriptor", "lv2ui_descriptor" }));
}

// Checks libraries first, then single symbols. The relation runs one way: the VST3 module may need
// more than the LV2 module, never the reverse.
TEST (Lv2Module, ImportsNothingTheVst3ModuleDoesNot)
{
    const auto library = moduleOf (lv2BundleUnderTest());
    const auto vst3Library = vst3host::Module::libraryPathInBundle (vst3host::bundleUnderTest());

    const auto needed = neededOf (library), vst3Needed = neededOf (vst3Library);
    EXPECT_TRUE (std::includes (vst3Needed.begin(), vst3Needed.end(), needed.begin(), needed.end()));

#ifndef __OPTIMIZE__
    // Unoptimised (the sanitizer builds), each client calls the standard
    // library's inline functions that its own code uses instead of inlining
    // them, so the two modules' symbols differ by the clients' code alone.
    GTEST_SKIP() << "an unoptimised build imports the standard library's inline functions each client uses";
#endif
    // GTEST_SKIP returns from the test, so in an unoptimised build the library check above still
    // counts and only the symbol check is left out.
    const auto imports = importsOf (library), vst3Imports = importsOf (vst3Library);
    // An empty set has no difference to any other, so without this check the comparison below
    // would pass with nothing compared.
    ASSERT_FALSE (imports.empty());
    std::vector<std::string> extra;
    std::set_difference (imports.begin(), imports.end(), vst3Imports.begin(), vst3Imports.end(), std::back_inserter (extra));
    EXPECT_TRUE (extra.empty()) << "first of " << extra.size() << ": " << (extra.empty() ? "" : extra.front());
}

// lv2_validate (Debian's lv2-dev, through sordi's sord_validate) checks the
// bundle's Turtle against the LV2 vocabularies lv2-dev installs on the machine.
TEST (Lv2Module, PassesLv2ValidateWithNoErrorOrWarning)
{
    // The first element is the program and the files follow, which is why three Turtle files make
    // a command of four.
    std::vector<std::string> command { "lv2_validate" };

    for (const auto& entry : std::filesystem::directory_iterator (lv2BundleUnderTest()))
        if (entry.path().extension() == ".ttl")
            command.push_back (entry.path().string());

    ASSERT_GE (command.size(), 4u);   // manifest.ttl, dsp.ttl, ui.ttl
    testsupport::ChildOptions options;
    // The tool's error stream is needed below, both for the searches and for the failure messages.
    options.captureErrors = true;
    const auto result = testsupport::runChild (command, options);

    EXPECT_EQ (result.exitCode, 0) << result.errors;
    // Asking for the summary line as well as the exit code keeps a run that ended before its
    // verdict from passing.
    EXPECT_NE (result.output.find ("Found 0 errors"), std::string::npos) << result.output;
    EXPECT_EQ (result.errors.find ("error"), std::string::npos) << result.errors;
    EXPECT_EQ (result.errors.find ("warning"), std::string::npos) << result.errors;
}

} // namespace
} // namespace lv2test

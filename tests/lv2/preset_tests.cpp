// The factory presets as LV2 hosts find and load them: the preset bundle
// beside Nimbrel.lv2, listed by name, each loaded with its row's values, and
// holding the very state the VST3 preset of the same name holds.

#include "lv2_fixture.h"

#include "child_process.h"
#include "factory_presets.h"
#include "file_bytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <regex>

namespace lv2test
{
namespace
{

// Follows the factory presets from their listing to their sound. The tests compare the preset
// bundle with the shared preset table by name, by the values reported after loading and by the
// rendered samples, then compare its stored state with the VST3 preset files byte for byte.
// Loading follows one order throughout: load the state, restore it into the instance, free it,
// activate, run a block, and only then read values or audio.
class Lv2Presets : public ::testing::Test
{
protected:
    // The presets live in a bundle of their own, so this world is given both.
    lv2host::World world { { lv2BundleUnderTest(), lv2PresetsUnderTest() } };
};

// Renders a fixed sine of 2048 frames, the same in both channels, and returns the left output
// followed by the right. With 4096 samples in one vector, a single comparison covers both
// channels, and equal settings in fresh instances can be compared exactly.
std::vector<float> outputOf (lv2host::Instance& instance)
{
    std::vector<float> input (2048), left (2048), right (2048);

    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.5f * (float) std::sin (0.02 * (double) i);

    const float* inputs[] { input.data(), input.data() };
    float* outputs[] { left.data(), right.data() };
    instance.run (inputs, outputs, 2048);
    left.insert (left.end(), right.begin(), right.end());
    return left;
}

TEST_F (Lv2Presets, AreListedByTheirNames)
{
    const auto presets = lv2host::presetsByLabel (world);
    // Equal sizes together with the search for each name also rule out a preset that the table
    // does not have.
    ASSERT_EQ (presets.size(), factorypresets::factoryPresets.size());

    for (const auto& preset : factorypresets::factoryPresets)
        EXPECT_EQ (presets.count (preset.name), 1u) << preset.name;

    // lv2info, as a user asks, with the two bundles where LV2 hosts look.
    testsupport::ChildOptions options;
    // LV2_PATH lists the folders that contain bundles, separated by colons, so each bundle
    // contributes its parent.
    options.environment["LV2_PATH"] = std::filesystem::path (lv2BundleUnderTest()).parent_path().string() + ":"
                                    + std::filesystem::path (lv2PresetsUnderTest()).parent_path().string();
    const auto info = testsupport::runChild ({ "lv2info", lv2host::pluginUri }, options);
    ASSERT_EQ (info.exitCode, 0);

    // The line break after the name keeps a longer name from standing in for a shorter one:
    // "Extreme" would not be found in "Extreme Sweep".
    for (const auto& preset : factorypresets::factoryPresets)
        EXPECT_NE (info.output.find (std::string (" ") + preset.name + "\n"), std::string::npos) << preset.name << "\n" << info.output;
}

// Brings two instances to the same values, one through the preset and one through parameter
// messages, and expects identical samples from both.
TEST_F (Lv2Presets, EachLoadsWithItsRowsValues)
{
    const auto presets = lv2host::presetsByLabel (world);

    for (const auto& preset : factorypresets::factoryPresets)
    {
        SCOPED_TRACE (preset.name);
        ASSERT_EQ (presets.count (preset.name), 1u);

        lv2host::Instance loading (world, sampleRate, 2048);
        LilvState* state = loading.loadPreset (presets.at (preset.name));
        ASSERT_NE (state, nullptr);
        loading.restoreState (*state);
        // The state belongs to the caller and is no longer needed once it has been restored.
        lilv_state_free (state);
        loading.activate();
        // This run must come before the reported values are read, as it is what makes the plug-in
        // report them.
        const auto loaded = outputOf (loading);

        // The values carry no names. They are paired with parameterTable by position, so both
        // tables must keep the same order.
        const auto values = factorypresets::valuesOf (preset);
        const auto& reported = loading.reportedValues();

        for (size_t p = 0; p < values.size(); ++p)
        {
            ASSERT_EQ (reported.count (parameterTable[p].id), 1u);
            EXPECT_NEAR (reported.at (parameterTable[p].id), values[p], 1.0e-4) << parameterTable[p].id;
        }

        lv2host::Instance set (world, sampleRate, 2048);
        set.activate();

        for (size_t p = 0; p < values.size(); ++p)
            set.setParameter (parameterTable[p].id, (float) values[p]);

        EXPECT_TRUE (outputOf (set) == loaded) << "the preset sounds as its values set by a host";
    }
}

// The bypass is set before the preset is restored. If the preset switched the plug-in on again,
// the constant input would no longer come out exactly.
TEST_F (Lv2Presets, APresetLeavesABypassedPluginBypassed)
{
    const auto presets = lv2host::presetsByLabel (world);
    lv2host::Instance instance (world, sampleRate, 2048);
    instance.setEnabled (false);
    LilvState* state = instance.loadPreset (presets.at ("Extreme Sweep"));
    ASSERT_NE (state, nullptr);
    instance.restoreState (*state);
    lilv_state_free (state);
    instance.activate();

    std::vector<float> input (256, 0.25f), left (256), right (256);
    const float* inputs[] { input.data(), input.data() };
    float* outputs[] { left.data(), right.data() };
    instance.run (inputs, outputs, 256);
    EXPECT_EQ (left, input);
}

// JUCE's text form of a block: the size, a dot, six bits a character.
std::vector<char> decodeJuceText (const std::string& text)
{
    // A character's place in this string is its value, from 0 for the dot to 63 for the plus sign.
    constexpr const char* alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    // Only the first dot separates the size from the data; later ones are digits of value 0.
    const auto dot = text.find ('.');
    std::vector<char> bytes (std::stoul (text.substr (0, dot)));

    // Fills the bytes from their lowest bit up. "3.ABC" has the values 1, 2 and 3, which set bits
    // 0, 7, 12 and 13 and give the bytes 0x81, 0x30 and 0x00. The size ends the loop, so spare
    // bits of the last character are dropped: one byte takes two characters, and 4 of their 12
    // bits go unused.
    for (size_t i = dot + 1, bit = 0; i < text.size() && bit < bytes.size() * 8; ++i, bit += 6)
    {
        const auto value = (unsigned) (std::strchr (alphabet, text[i]) - alphabet);

        for (unsigned b = 0; b < 6 && bit + b < bytes.size() * 8; ++b)
            if ((value >> b) & 1)
                bytes[(bit + b) / 8] = (char) (bytes[(bit + b) / 8] | (1 << ((bit + b) % 8)));
    }

    return bytes;
}

// Both sets are written by the built modules from one table: the LV2
// preset's state is the processor's block that the .vstpreset's component
// state starts with.
TEST_F (Lv2Presets, HoldTheStateTheVst3PresetsHold)
{
    for (const auto& entry : std::filesystem::directory_iterator (lv2PresetsUnderTest()))
    {
        if (entry.path().filename() == "manifest.ttl")
            continue;

        // The matches below point into this string, so it has to stay alive as long as they are
        // read.
        const auto text = testsupport::readFileText (entry.path().string());
        std::smatch label, state;
        ASSERT_TRUE (std::regex_search (text, label, std::regex ("rdfs:label \"([^\"]+)\"")));
        ASSERT_TRUE (std::regex_search (text, state, std::regex ("<urn:tovu:nimbrel:StateString> \"([^\"]+)\"")));
        SCOPED_TRACE (label[1].str());

        const auto block = decodeJuceText (state[1].str());
        const auto vstPreset = testsupport::readFileBytes ((std::filesystem::path (buildpaths::factoryPresets) / (label[1].str() + ".vstpreset")).string());
        // An empty block would be found in any file, so the search below means something only for
        // a block of some length.
        ASSERT_GT (block.size(), 16u);
        // The block may lie anywhere in the file, since a .vstpreset has its own header before the
        // component state.
        EXPECT_NE (std::search (vstPreset.begin(), vstPreset.end(), block.begin(), block.end()), vstPreset.end());
    }
}

// Hands the Turtle files of both bundles to one lv2_validate run. The error stream is searched for
// errors only, while the plug-in bundle's own test looks for warnings as well.
TEST_F (Lv2Presets, PassLv2ValidateWithTheBundle)
{
    std::vector<std::string> command { "lv2_validate" };

    for (const auto& folder : { lv2BundleUnderTest(), lv2PresetsUnderTest() })
        for (const auto& entry : std::filesystem::directory_iterator (folder))
            if (entry.path().extension() == ".ttl")
                command.push_back (entry.path().string());

    testsupport::ChildOptions options;
    options.captureErrors = true;
    const auto result = testsupport::runChild (command, options);
    EXPECT_EQ (result.exitCode, 0) << result.errors;
    EXPECT_NE (result.output.find ("Found 0 errors"), std::string::npos) << result.output;
    EXPECT_EQ (result.errors.find ("error"), std::string::npos) << result.errors;
}

} // namespace
} // namespace lv2test

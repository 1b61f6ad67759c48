// VST3 presets: what the renderer saves, a host loads; what a host saves
// (Steinberg's layout, written here byte by byte), the renderer loads.

#include "preset_fixture.h"
#include "reference_render.h"
#include "render_fixture.h"

#include <sys/stat.h>

namespace
{

// Values in plain units, keyed by parameter ID. Each ID doubles as a command-line option once "--"
// is put in front, so one list drives both a processor in this process and the renderer.
const std::vector<std::pair<std::string, float>> presetValues { { "rate", 2.0f }, { "depth", 30.0f }, { "harmony", 70.0f }, { "mix", 85.0f } };

// Gives the state a host would store for these values, taken from a processor that lives only for
// this call.
std::string processorState (const std::vector<std::pair<std::string, float>>& values)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());

    for (const auto& [id, value] : values)
        setPlainValue (*processor, id, value);

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    // The size goes along with the pointer, since a state may hold zero bytes, which would end a
    // plain C string early.
    return { static_cast<const char*> (state.getData()), state.getSize() };
}

TEST_F (RenderTest, SavedPresetCarriesTheStateAndRendersTheSameWhenLoaded)
{
    writeWav24 (path ("in.wav"), makeTestSignal (2, 15000, 44100));
    std::vector<std::string> values;

    for (const auto& [id, value] : presetValues)
        values.insert (values.end(), { "--" + id, juce::String (value).toStdString() });

    // One run writes both the preset and direct.wav, so the two come from the same settings. Float
    // output keeps rounding to integer samples out of the comparison at the end.
    auto saving = values;
    saving.insert (saving.end(), { "--float", "--save-preset", path ("p.vstpreset"), path ("in.wav"), path ("direct.wav") });
    const auto saved = render (saving);
    ASSERT_EQ (saved.exitCode, 0) << saved.err;

    // What a host finds in it: Nimbrel's class ID and a component state that
    // the processor takes back with every value.
    const auto preset = readPreset (path ("p.vstpreset"));
    EXPECT_EQ (preset.classId, nimbrelClassId);
    // Has to stop the test here, since at ("Comp") below would throw without this chunk.
    ASSERT_EQ (preset.chunks.count ("Comp"), 1u);
    EXPECT_EQ (preset.chunks.count ("Cont"), 1u);

    // No value is set on this instance by hand: what is read back below has to arrive through
    // setStateInformation.
    std::unique_ptr<juce::AudioProcessor> restored (createPluginFilter());
    const auto& component = preset.chunks.at ("Comp");
    restored->setStateInformation (component.data(), (int) component.size());

    for (const auto& [id, value] : presetValues)
        EXPECT_FLOAT_EQ (plainValue (*restored, id), value) << id;

    // Names no value option, so only the preset can make this render match the direct one.
    const auto loaded = render ({ "--float", "--preset", path ("p.vstpreset"), path ("in.wav"), path ("from-preset.wav") });
    ASSERT_EQ (loaded.exitCode, 0) << loaded.err;
    EXPECT_TRUE (sameSamples (readWav (path ("from-preset.wav")).audio, readWav (path ("direct.wav")).audio));
}

TEST_F (RenderTest, HostWrittenPresetLoadsByPathAndByNameBeforeTheValuesGiven)
{
    // As a host lays it out: the component state, no controller state, and
    // the optional XML meta information.
    const auto presetFolder = folder + "/home/.vst3/presets/TOVU/Nimbrel";
    // The run by name gets folder + "/home" as its HOME, so the preset has to lie under that
    // folder's .vst3/presets.
    std::filesystem::create_directories (presetFolder);
    writePreset (presetFolder + "/Wide Glass.vstpreset", nimbrelClassId,
                 { { "Comp", processorState (presetValues) },
                   { "Info", "<?xml version=\"1.0\" encoding=\"utf-8\"?><MetaInfo></MetaInfo>" } });

    const auto input = makeTestSignal (1, 12000, 48000);
    writeWav24 (path ("in.wav"), input);

    ReferenceRender reference;
    reference.setUp = [&] (juce::AudioProcessor& processor)
    {
        for (const auto& [id, value] : presetValues)
            setPlainValue (processor, id, value);

        // Has to come after the loop, as the option overrides the preset in the runs below: mix is
        // first 85, then 40, and the other values stay as the preset has them.
        setPlainValue (processor, "mix", 40.0f);
    };
    const auto expected = reference.render (input, 512);

    const auto byPath = render ({ "--float", "--preset", presetFolder + "/Wide Glass.vstpreset", "--mix", "40", path ("in.wav"), path ("a.wav") });
    ASSERT_EQ (byPath.exitCode, 0) << byPath.err;
    EXPECT_TRUE (sameSamples (readWav (path ("a.wav")).audio, expected));

    // Goes through runTool to give the run its own HOME. The preset is named without folder or
    // extension.
    const auto byName = runTool ({ buildpaths::render, "--plugin", buildpaths::bundle, "--float", "--preset", "Wide Glass", "--mix", "40",
                                   path ("in.wav"), path ("b.wav") },
                                 { { "HOME", folder + "/home" } });
    ASSERT_EQ (byName.exitCode, 0) << byName.err;
    EXPECT_TRUE (sameSamples (readWav (path ("b.wav")).audio, expected));
}

} // namespace

// VST3 presets: what the renderer saves, a host loads; what a host saves
// (Steinberg's layout, written here byte by byte), the renderer loads.

#include "preset_fixture.h"
#include "reference_render.h"
#include "render_fixture.h"

#include <sys/stat.h>

namespace
{

// Checks presets from both sides by running the renderer as a child process and comparing its
// float output sample by sample. The first two tests share these values: one passes them as
// options and saves a preset, the other writes them into a preset through `processorState`. The
// search tests further down put same-named presets with different mixes in three folders, and tell
// which copy was loaded by its sound or from the printed list.
const std::vector<std::pair<std::string, float>> presetValues { { "rate", 2.0f }, { "depth", 30.0f }, { "harmony", 70.0f }, { "mix", 85.0f } };

// Builds a preset's component state with the real processor: a fresh instance takes the given
// plain values and then serialises itself. Parameters not listed keep what a new instance starts
// with.
std::string processorState (const std::vector<std::pair<std::string, float>>& values)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());

    for (const auto& [id, value] : values)
        setPlainValue (*processor, id, value);

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    // The size is passed along because the state is binary: building the string from the pointer
    // alone would stop at the first zero byte.
    return { static_cast<const char*> (state.getData()), state.getSize() };
}

TEST_F (RenderTest, SavedPresetCarriesTheStateAndRendersTheSameWhenLoaded)
{
    writeWav24 (path ("in.wav"), makeTestSignal (2, 15000, 44100));
    std::vector<std::string> values;

    // Each pair becomes two arguments, the option and its value, as in `--depth` followed by 30.
    for (const auto& [id, value] : presetValues)
        values.insert (values.end(), { "--" + id, juce::String (value).toStdString() });

    auto saving = values;
    // Float output keeps the comparison at the end free of rounding to whole-number samples.
    saving.insert (saving.end(), { "--float", "--save-preset", path ("p.vstpreset"), path ("in.wav"), path ("direct.wav") });
    const auto saved = render (saving);
    ASSERT_EQ (saved.exitCode, 0) << saved.err;

    // What a host finds in it: Nimbrel's class ID and a component state that
    // the processor takes back with every value.
    const auto preset = readPreset (path ("p.vstpreset"));
    EXPECT_EQ (preset.classId, nimbrelClassId);
    // This has to be an ASSERT: `chunks.at ("Comp")` below throws if the chunk is absent.
    ASSERT_EQ (preset.chunks.count ("Comp"), 1u);
    EXPECT_EQ (preset.chunks.count ("Cont"), 1u);

    // A new instance has seen none of the values, so whatever it reports after
    // `setStateInformation` came from the saved chunk.
    std::unique_ptr<juce::AudioProcessor> restored (createPluginFilter());
    const auto& component = preset.chunks.at ("Comp");
    restored->setStateInformation (component.data(), (int) component.size());

    for (const auto& [id, value] : presetValues)
        EXPECT_FLOAT_EQ (plainValue (*restored, id), value) << id;

    // None of the value options are repeated here, so the preset alone must reproduce the direct
    // render.
    const auto loaded = render ({ "--float", "--preset", path ("p.vstpreset"), path ("in.wav"), path ("from-preset.wav") });
    ASSERT_EQ (loaded.exitCode, 0) << loaded.err;
    EXPECT_TRUE (sameSamples (readWav (path ("from-preset.wav")).audio, readWav (path ("direct.wav")).audio));
}

TEST_F (RenderTest, HostWrittenPresetLoadsByPathAndByNameBeforeTheValuesGiven)
{
    // As a host lays it out: the component state, no controller state, and
    // the optional XML meta information.
    const auto presetFolder = folder + "/home/.vst3/presets/TOVU/Nimbrel";
    std::filesystem::create_directories (presetFolder);
    // `writePreset` puts the first chunk right after the 48-byte header, so "Comp" starts at 48
    // and "Info" at 48 plus the state's size.
    writePreset (presetFolder + "/Wide Glass.vstpreset", nimbrelClassId,
                 { { "Comp", processorState (presetValues) },
                   { "Info", "<?xml version=\"1.0\" encoding=\"utf-8\"?><MetaInfo></MetaInfo>" } });

    const auto input = makeTestSignal (1, 12000, 48000);
    writeWav24 (path ("in.wav"), input);

    ReferenceRender reference;
    // The reference applies the values in the order the renderer must: the whole preset first,
    // with mix at 85, then the option's 40 on top. If the preset were applied last, mix would end
    // at 85 and the samples would not match.
    reference.setUp = [&] (juce::AudioProcessor& processor)
    {
        for (const auto& [id, value] : presetValues)
            setPlainValue (processor, id, value);

        setPlainValue (processor, "mix", 40.0f);
    };
    const auto expected = reference.render (input, 512);

    const auto byPath = render ({ "--float", "--preset", presetFolder + "/Wide Glass.vstpreset", "--mix", "40", path ("in.wav"), path ("a.wav") });
    ASSERT_EQ (byPath.exitCode, 0) << byPath.err;
    EXPECT_TRUE (sameSamples (readWav (path ("a.wav")).audio, expected));

    // The name is given without folder or extension. `HOME` points into the test's folder, so the
    // search reaches the preset written above and not one of the user's.
    const auto byName = runTool ({ buildpaths::render, "--plugin", buildpaths::bundle, "--float", "--preset", "Wide Glass", "--mix", "40",
                                   path ("in.wav"), path ("b.wav") },
                                 { { "HOME", folder + "/home" } });
    ASSERT_EQ (byName.exitCode, 0) << byName.err;
    EXPECT_TRUE (sameSamples (readWav (path ("b.wav")).audio, expected));
}

} // namespace

namespace
{

// --preset NAME looks in the user's folder, then in the shared ones in their
// order; the first copy of a name is the one loaded, and --list-presets
// says so. Each copy of a name here holds other values, so a render shows
// which one was loaded.
class PresetSearchTest : public RenderTest
{
public:
    void SetUp() override
    {
        RenderTest::SetUp();
        user = folder + "/home/.vst3/presets/TOVU/Nimbrel";
        shared = folder + "/shared/TOVU/Nimbrel";
        local = folder + "/local/TOVU/Nimbrel";

        for (const auto& place : { user, shared, local })
            std::filesystem::create_directories (place);

        // Each name ends its search at a different step: "Warm" in the user's folder, "Wide Glass"
        // in the first shared one, "Deep" in the second. The first two also have a later copy that
        // must lose, such as the "Warm" with mix 90 behind the one with 10.
        writePresetWithMix (user + "/Warm.vstpreset", 10.0f);
        writePresetWithMix (shared + "/Warm.vstpreset", 90.0f);
        writePresetWithMix (shared + "/Wide Glass.vstpreset", 60.0f);
        writePresetWithMix (local + "/Wide Glass.vstpreset", 30.0f);
        writePresetWithMix (local + "/Deep.vstpreset", 70.0f);
        writeWav24 (path ("in.wav"), makeTestSignal (2, 6000, 44100));
    }

    // Depth is the same in each copy, so two copies differ in sound through their mix alone.
    static void writePresetWithMix (const std::string& file, float mix)
    {
        writePreset (file, nimbrelClassId, { { "Comp", processorState ({ { "depth", 80.0f }, { "mix", mix } }) } });
    }

    std::map<std::string, std::string> environment() const
    {
        // The variable takes the roots, separated by a colon and searched in that order. The
        // renderer adds `TOVU/Nimbrel` to each, which is why `shared` and `local` are longer than
        // the paths given here.
        return { { "HOME", folder + "/home" }, { "NIMBREL_RENDER_SYSTEM_PRESET_DIRS", folder + "/shared:" + folder + "/local" } };
    }

    RunResult run (std::vector<std::string> arguments) const
    {
        // The arguments are taken by value, so the tool and its plug-in can be put in front
        // without touching the caller's list.
        arguments.insert (arguments.begin(), { buildpaths::render, "--plugin", buildpaths::bundle });
        return runTool (arguments, environment());
    }

    // The render with the preset given by name, and with the file given by path.
    void expectNameLoads (const std::string& name, const std::string& file)
    {
        // The two runs differ only in how the preset is named. A path skips the folder search, so
        // the second run is the reference for the first.
        const auto byName = run ({ "--float", "--preset", name, path ("in.wav"), path ("by-name.wav") });
        const auto byPath = run ({ "--float", "--preset", file, path ("in.wav"), path ("by-path.wav") });
        ASSERT_EQ (byName.exitCode, 0) << byName.err;
        ASSERT_EQ (byPath.exitCode, 0) << byPath.err;
        // Both outputs are removed after the comparison because the next call uses the same names,
        // and without `--force` the renderer refuses an output that exists.
        EXPECT_TRUE (sameSamples (readWav (path ("by-name.wav")).audio, readWav (path ("by-path.wav")).audio)) << name;
        ::unlink (path ("by-name.wav").c_str());
        ::unlink (path ("by-path.wav").c_str());
    }

    // The three preset folders, in the order the renderer searches them.
    std::string user, shared, local;
};

TEST_F (PresetSearchTest, NameLoadsTheFirstCopyInTheUsersFolderThenTheSharedOnes)
{
    expectNameLoads ("Warm", user + "/Warm.vstpreset");
    expectNameLoads ("Wide Glass", shared + "/Wide Glass.vstpreset");
    expectNameLoads ("Deep", local + "/Deep.vstpreset");

    // The copies differ: a name that loaded a later copy would not pass the above.
    const auto first = run ({ "--float", "--preset", user + "/Warm.vstpreset", path ("in.wav"), path ("user.wav") });
    const auto second = run ({ "--float", "--preset", shared + "/Warm.vstpreset", path ("in.wav"), path ("shared.wav") });
    ASSERT_EQ (first.exitCode + second.exitCode, 0) << first.err << second.err;
    // Mix 10 against mix 90 at the same depth has to be audible in the samples.
    EXPECT_FALSE (sameSamples (readWav (path ("user.wav")).audio, readWav (path ("shared.wav")).audio));

    // A batch's renders find it the same way.
    ::mkdir (path ("wet").c_str(), 0755);
    // The batch writes `wet/in.wav`, named after its input. The folder is made beforehand because
    // a missing `--output-dir` is refused.
    const auto batch = run ({ "--float", "--preset", "Warm", path ("in.wav"), "--output-dir", path ("wet") });
    ASSERT_EQ (batch.exitCode, 0) << batch.err;
    // `user.wav` was rendered by path from the user's copy, so it serves as the reference here
    // too.
    EXPECT_TRUE (sameSamples (readWav (path ("wet/in.wav")).audio, readWav (path ("user.wav")).audio));
}

TEST_F (PresetSearchTest, ListSaysWhereEachNameIsAndWhichCopyIsLoaded)
{
    // The contents are a valid preset, so only the extension can keep this file off the list.
    writePresetWithMix (user + "/not a preset.txt", 10.0f);
    std::filesystem::create_directories (user + "/A folder.vstpreset");
    ASSERT_EQ (::symlink ((folder + "/nowhere").c_str(), (user + "/Gone.vstpreset").c_str()), 0); // --preset Gone finds nothing
    const auto listed = run ({ "--list-presets" });

    ASSERT_EQ (listed.exitCode, 0) << listed.err;
    // The three entries that are no presets are passed over without a message.
    EXPECT_EQ (listed.err, "");
    // Names are sorted and padded to the longest: `'Wide Glass'` takes 12 characters with its
    // quotes, and two spaces follow, so each path starts after 14. "Deep" exists once and gets no
    // remark about a copy that is not loaded.
    EXPECT_EQ (listed.out,
               "Presets that --preset NAME finds, looked for in these folders in this order:\n"
               "  '" + user + "'\n"
               "  '" + shared + "'\n"
               "  '" + local + "'\n"
               "\n"
               "'Deep'        '" + local + "/Deep.vstpreset'\n"
               "'Warm'        '" + user + "/Warm.vstpreset' (this one is loaded; '" + shared + "/Warm.vstpreset' is not)\n"
               "'Wide Glass'  '" + shared + "/Wide Glass.vstpreset' (this one is loaded; '" + local + "/Wide Glass.vstpreset' is not)\n");

    // Without the variable, the shared folders are the system's.
    const auto system = runTool ({ buildpaths::render, "--list-presets" }, { { "HOME", folder + "/nobody" } });
    // `rfind` with position 0 matches only at the very start. Just the opening is compared,
    // because what follows depends on which system folders and presets the machine has.
    EXPECT_EQ (system.out.rfind ("Presets that --preset NAME finds, looked for in these folders in this order:\n"
                                 "  '" + folder + "/nobody/.vst3/presets/TOVU/Nimbrel' (no such folder)\n"
                                 "  '/usr/share/vst3/presets/TOVU/Nimbrel'", 0), 0u) << system.out;
    // The leading newline and indent tie the match to a line of the folder list.
    EXPECT_NE (system.out.find ("\n  '/usr/local/share/vst3/presets/TOVU/Nimbrel'"), std::string::npos) << system.out;
}

TEST_F (PresetSearchTest, NameFoundNowhereIsRefusedNamingEveryFolder)
{
    const auto missing = run ({ "--preset", "Glass", path ("in.wav"), path ("out.wav") });

    EXPECT_EQ (missing.exitCode, 1);
    EXPECT_EQ (missing.err, "nimbrel-render: --preset 'Glass': no such preset in '" + user + "', '" + shared + "' or '" + local
                            + "' (--list-presets shows those there are)\n");
    // Only what `SetUp` made is there, so the refused run left neither an output nor a temporary
    // file.
    EXPECT_EQ (filesInFolder(), (std::set<std::string> { "home", "shared", "local", "in.wav" }));

    // An empty name gets its own message and no list of folders searched.
    const auto empty = run ({ "--preset", "", path ("in.wav"), path ("out.wav") });
    EXPECT_EQ (empty.err, "nimbrel-render: --preset '': an empty name names no preset\n");
}

} // namespace

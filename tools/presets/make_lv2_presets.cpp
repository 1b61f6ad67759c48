// Writes the factory presets (factory_presets.h) as an LV2 preset bundle,
// made by the built LV2 module itself: each row's values go to a fresh
// instance as an LV2 host sets them (patch:Set messages in a run), and the
// state the plug-in then stores is written by lilv, as hosts write the
// presets a user saves, one file a preset, named in the bundle's manifest.
// The files depend on nothing but the module's answers.
//
// Usage: make-lv2-presets LV2_BUNDLE PRESET_BUNDLE
// PRESET_BUNDLE (a folder, such as Nimbrel-presets.lv2) is made afresh.

#include "factory_presets.h"
#include "lv2_host.h"

#include <cctype>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// "Wide Glass" is wide-glass: the file's name and the last part of its URI.
std::string slugOf (const std::string& name)
{
    std::string slug;

    for (const auto c : name)
        slug += std::isalnum ((unsigned char) c) ? (char) std::tolower ((unsigned char) c) : '-';

    return slug;
}

// The two-decimal value a user would type, as the .vstpreset files are made.
float typedValue (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.2f", value);
    return std::stof (text);
}

void writePreset (lv2host::World& world, const factorypresets::FactoryPreset& preset, const fs::path& bundle)
{
    constexpr int blockLength = 32;
    lv2host::Instance instance (world, 48000.0, blockLength);
    const char* ids[] { "rate", "depth", "harmony", "mix" };
    const auto values = factorypresets::valuesOf (preset);

    instance.activate();

    for (size_t i = 0; i < values.size(); ++i)
        instance.setParameter (ids[i], typedValue (values[i]));

    std::vector<float> silence (blockLength), left (blockLength), right (blockLength);
    const float* inputs[] { silence.data(), silence.data() };
    float* outputs[] { left.data(), right.data() };
    instance.run (inputs, outputs, blockLength);
    instance.deactivate();

    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto& reported = instance.reportedValues();

        if (reported.count (ids[i]) == 0 || std::abs (reported.at (ids[i]) - typedValue (values[i])) > 1.0e-4f)
            throw std::runtime_error (std::string ("the module does not take the value of ") + ids[i] + " for " + preset.name);
    }

    // The parameters alone: a preset leaves the plug-in enabled or bypassed as it was.
    LilvState* state = instance.captureState (bundle.string(), false);

    if (state == nullptr)
        throw std::runtime_error (std::string ("the module's state cannot be saved for ") + preset.name);

    const auto slug = slugOf (preset.name);
    lilv_state_set_label (state, preset.name);
    instance.writeState (*state, std::string (lv2host::pluginUri) + ":preset:" + slug, bundle.string(), slug + ".ttl");
    lilv_state_free (state);
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: " << argv[0] << " LV2_BUNDLE PRESET_BUNDLE\n";
        return 2;
    }

    try
    {
        const fs::path bundle (argv[2]);
        fs::remove_all (bundle);
        fs::create_directories (bundle);

        lv2host::World world ({ argv[1] });

        for (const auto& preset : factorypresets::factoryPresets)
            writePreset (world, preset, bundle);
    }
    catch (const std::exception& e)
    {
        std::cerr << argv[0] << ": " << e.what() << '\n';
        return 1;
    }

    return 0;
}

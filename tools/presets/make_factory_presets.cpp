// Writes the factory presets (factory_presets.h) as .vstpreset files, made by
// the built module itself: each row's values go to a fresh instance as a host
// sets them (the controller turns the row's text into the normalised value,
// a process call hands it to the component), and the component's own getState
// is stored, as the "Comp" chunk of a preset with the component's class ID,
// by the VST3 SDK's PresetFile. The files depend on nothing but the module's
// answers: no time, path or host name goes into them.
//
// Usage: make-factory-presets BUNDLE FOLDER
// FOLDER ends up holding exactly the table's presets.

#include "factory_presets.h"
#include "vst3_host.h"

#include "public.sdk/source/vst/vstpresetfile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using namespace Steinberg;
namespace fs = std::filesystem;

constexpr const char* presetExtension = ".vstpreset";

FUID audioComponentClass (IPluginFactory& factory)
{
    for (int32 i = 0; i < factory.countClasses(); ++i)
    {
        PClassInfo info {};

        if (factory.getClassInfo (i, &info) == kResultOk && std::string (info.category) == kVstAudioEffectClass)
            return FUID::fromTUID (info.cid);
    }

    throw std::runtime_error ("the module offers no audio component class");
}

// The two-decimal text a user would type into the host's field.
std::u16string valueText (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.2f", value);
    return vst3host::toU16 (std::string (text));
}

// The preset file of a fresh instance after the row's values reached its component.
std::vector<char> presetFor (IPluginFactory& factory, Vst::IHostApplication& host, const FUID& classId,
                             const factorypresets::FactoryPreset& preset)
{
    vst3host::PluginInstance plugin (factory, host);
    const auto values = factorypresets::valuesOf (preset);

    if (plugin.controller->getParameterCount() < (int32) values.size())
        throw std::runtime_error ("the module publishes fewer parameters than a preset sets");

    vst3host::ParameterChanges changes;

    for (size_t i = 0; i < values.size(); ++i)
    {
        Vst::ParameterInfo info {};
        plugin.controller->getParameterInfo ((int32) i, info);

        auto text = valueText (values[i]);
        Vst::ParamValue normalised = -1.0;

        if (plugin.controller->getParamValueByString (info.id, reinterpret_cast<Vst::TChar*> (text.data()), normalised) != kResultOk
            || normalised < 0.0 || normalised > 1.0)
            throw std::runtime_error ("the module does not read the value of parameter " + std::to_string (i));

        changes.addChange (info.id, 0, normalised);
    }

    constexpr int32 blockSize = 32;
    std::vector<float> left (blockSize), right (blockSize);
    float* channels[] { left.data(), right.data() };

    if (plugin.setupProcessing (48000.0, blockSize) != kResultOk || plugin.setActive (true) != kResultOk
        || plugin.process (channels, 2, blockSize, &changes) != kResultOk || plugin.setActive (false) != kResultOk)
        throw std::runtime_error ("the module does not process a block");

    // The component's state alone: the controller keeps no state of its own.
    auto file = vst3host::makeHostObject<vst3host::MemoryStream>();

    if (! Vst::PresetFile::savePreset (file, classId, plugin.component))
        throw std::runtime_error ("the module's state cannot be saved as a preset");

    return file->getBytes();
}

void writeFile (const fs::path& path, const std::vector<char>& bytes)
{
    auto temporary = path;
    temporary += ".part";

    {
        std::ofstream file (temporary, std::ios::binary | std::ios::trunc);
        file.write (bytes.data(), (std::streamsize) bytes.size());

        if (! file.flush())
            throw std::runtime_error ("cannot write " + temporary.string());
    }

    fs::rename (temporary, path);
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: " << argv[0] << " BUNDLE FOLDER\n";
        return 2;
    }

    try
    {
        const fs::path folder (argv[2]);
        fs::create_directories (folder);

        vst3host::Module module (argv[1]);
        auto factory = module.createFactory();
        auto host = vst3host::makeHostObject<vst3host::HostApplication>();
        const auto classId = audioComponentClass (*factory);

        std::set<fs::path> written;

        for (const auto& preset : factorypresets::factoryPresets)
        {
            const auto path = folder / (std::string (preset.name) + presetExtension);
            writeFile (path, presetFor (*factory, *host, classId, preset));
            written.insert (path);
        }

        // A preset renamed or dropped from the table leaves no file behind to be installed.
        for (const auto& entry : fs::directory_iterator (folder))
            if (entry.path().extension() == presetExtension && written.count (entry.path()) == 0)
                fs::remove (entry.path());
    }
    catch (const std::exception& e)
    {
        std::cerr << argv[0] << ": " << e.what() << "\n";
        return 1;
    }

    return 0;
}

#include "state/preset_search.h"

#include "messages/quoting.h"
#include "messages/render_error.h"

#include <algorithm>
#include <cstdlib>

namespace nimbrel::render
{

namespace
{
    constexpr const char* vendorAndPlugin = "TOVU/Nimbrel";
    constexpr const char* extension = ".vstpreset";
}

std::vector<juce::File> presetFolders()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    std::vector<juce::File> folders { home.getChildFile (".vst3/presets").getChildFile (vendorAndPlugin) };

    juce::StringArray shared { "/usr/share/vst3/presets", "/usr/local/share/vst3/presets" };

    if (const auto* override = std::getenv (systemPresetFoldersVariable))
        shared = juce::StringArray::fromTokens (override, ":", "");

    for (const auto& folder : shared)
        if (folder.isNotEmpty())
            folders.push_back (juce::File::getCurrentWorkingDirectory().getChildFile (folder).getChildFile (vendorAndPlugin));

    return folders;
}

bool isPresetName (const std::string& argument)
{
    const auto text = juce::String (argument);
    return ! text.containsChar ('/') && ! text.endsWithIgnoreCase (extension);
}

juce::File presetFileFor (const std::string& argument)
{
    if (! isPresetName (argument))
        return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argument));

    if (argument.empty())
        throw RenderError ("--preset '': an empty name names no preset");

    const auto folders = presetFolders();
    const auto fileName = juce::String (argument) + extension;

    for (const auto& folder : folders)
        if (folder.getChildFile (fileName).exists())
            return folder.getChildFile (fileName);

    std::string places;

    for (size_t i = 0; i < folders.size(); ++i)
        places += (i == 0 ? "" : i + 1 == folders.size() ? " or " : ", ") + pathOf (folders[i]);

    throw RenderError ("--preset " + quoted (argument) + ": no such preset in " + places
                       + " (--list-presets shows those there are)");
}

std::vector<FoundPreset> findPresets()
{
    std::vector<FoundPreset> found;

    for (const auto& folder : presetFolders())
    {
        auto files = folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + extension);
        files.sort();

        for (const auto& file : files)
        {
            const auto name = file.getFileNameWithoutExtension();

            // As --preset looks names up: the extension exactly, a name that
            // is one, and a file that is there (not a dangling link).
            if (! file.getFileName().endsWith (extension) || ! isPresetName (name.toStdString()) || name.isEmpty()
                || ! file.exists())
                continue;

            const auto earlier = std::find_if (found.begin(), found.end(), [&] (const FoundPreset& f) { return f.name == name; });

            if (earlier != found.end())
                earlier->hidden.push_back (file);
            else
                found.push_back ({ name, file, {} });
        }
    }

    std::stable_sort (found.begin(), found.end(), [] (const FoundPreset& a, const FoundPreset& b)
    {
        return a.name.compareNatural (b.name) < 0;
    });

    return found;
}

std::string presetListText()
{
    std::string text = "Presets that --preset NAME finds, looked for in these folders in this order:\n";

    for (const auto& folder : presetFolders())
        text += "  " + pathOf (folder) + (folder.isDirectory() ? "" : " (no such folder)") + "\n";

    const auto presets = findPresets();

    if (presets.empty())
        return text + "\nThere are no presets in them.\n";

    size_t nameWidth = 0;

    for (const auto& preset : presets)
        nameWidth = std::max (nameWidth, quoted (preset.name).size());

    text += "\n";

    for (const auto& preset : presets)
    {
        auto line = quoted (preset.name);
        line.append (nameWidth + 2 - line.size(), ' ');
        line += pathOf (preset.file);

        if (! preset.hidden.empty())
        {
            std::string others;

            for (const auto& file : preset.hidden)
                others += (others.empty() ? "" : ", ") + pathOf (file);

            line += " (this one is loaded; " + others + (preset.hidden.size() == 1 ? " is" : " are") + " not)";
        }

        text += line + "\n";
    }

    return text;
}

} // namespace nimbrel::render

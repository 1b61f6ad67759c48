/*
 * Turns a --preset argument into a file and lists the presets that can be named. presetFolders()
 * fixes the order of search, and both the lookup and the listing walk it, so the first folder
 * holding a name wins in each. findPresets() applies the lookup's naming rules to the folders'
 * entries, and presetListText() lays the result out as text.
 */
#include "state/preset_search.h"

#include "files/command_line_path.h"
#include "files/regular_file.h"
#include "files/search_folders.h"
#include "messages/quoting.h"
#include "messages/render_error.h"

#include <juce_core/juce_core.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>

namespace nimbrel::render
{

namespace
{
    constexpr const char* vendorAndPlugin = "TOVU/Nimbrel";
    constexpr const char* extension = ".vstpreset";

    // Only the text's letters are folded, and only A to Z, so with ignoringCase the ending must be
    // given in lower case: "Pad.VSTPRESET" then matches ".vstpreset".
    bool endsWith (const std::string& text, const char* end, bool ignoringCase)
    {
        const auto length = std::strlen (end);

        if (text.size() < length)
            return false;

        for (size_t i = 0; i < length; ++i)
        {
            const auto a = text[text.size() - length + i], b = end[i];

            if (a != b && ! (ignoringCase && a >= 'A' && a <= 'Z' && a - 'A' + 'a' == b))
                return false;
        }

        return true;
    }

    // The names of the folder's entries that end in the extension exactly,
    // in byte order.
    std::vector<std::string> presetFileNames (const FilePath& folder)
    {
        std::vector<std::string> names;

        // A folder that is missing or can't be opened gives an empty list, not an error.
        if (auto* listing = ::opendir (folder.c_str()))
        {
            while (const auto* entry = ::readdir (listing))
                if (endsWith (entry->d_name, extension, false))
                    names.emplace_back (entry->d_name);

            ::closedir (listing);
        }

        std::sort (names.begin(), names.end());
        return names;
    }
}

std::vector<FilePath> presetFolders()
{
    std::vector<FilePath> folders;

    if (const auto home = homeFolder(); ! home.isEmpty())
        folders.push_back (home.child (".vst3/presets").child (vendorAndPlugin));

    for (const auto& folder : foldersFromVariable (systemPresetFoldersVariable,
                                                   { "/usr/share/vst3/presets", "/usr/local/share/vst3/presets" }))
        folders.push_back (folder.child (vendorAndPlugin));

    return folders;
}

bool isPresetName (const std::string& argument)
{
    // The extension counts in any letter case, so "Pad.VSTPRESET" is taken as a file, although a
    // search by name appends the lower-case one.
    return argument.find ('/') == std::string::npos && ! endsWith (argument, extension, true);
}

FilePath presetFileFor (const std::string& argument)
{
    if (! isPresetName (argument))
        return fileFromCommandLine (argument);

    // Without this, an empty name would search for a file called just ".vstpreset".
    if (argument.empty())
        throw RenderError ("--preset '': an empty name names no preset");

    const auto folders = presetFolders();

    for (const auto& folder : folders)
        if (const auto file = folder.child (argument + extension); exists (file))
            return file;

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
        for (const auto& fileName : presetFileNames (folder))
        {
            const auto file = folder.child (fileName);
            // "Pad.vstpreset" gives "Pad"; "Pad.vstpreset.vstpreset" gives "Pad.vstpreset", which
            // --preset would read as a file, so it is skipped below.
            const auto name = fileName.substr (0, fileName.size() - std::strlen (extension));

            // As --preset looks names up: a name that is one, and a file that
            // is there (a dangling link is none, nor is a folder).
            if (! isPresetName (name) || name.empty() || ! exists (file) || isFolder (file))
                continue;

            // Folders come in search order and a folder holds a file name once, so an entry
            // already found is from a folder searched earlier and is the one that loads.
            const auto earlier = std::find_if (found.begin(), found.end(), [&] (const FoundPreset& f) { return f.name == name; });

            if (earlier != found.end())
                earlier->hidden.push_back (file);
            else
                found.push_back ({ name, file, {} });
        }
    }

    // Stable, so names that compare as equal keep the order they were found in.
    std::stable_sort (found.begin(), found.end(), [] (const FoundPreset& a, const FoundPreset& b)
    {
        // As a person sorts them ("Pad 2" before "Pad 10"), by the names as shown.
        return juce::String::fromUTF8 (quoted (a.name).c_str()).compareNatural (juce::String::fromUTF8 (quoted (b.name).c_str())) < 0;
    });

    return found;
}

std::string presetListText()
{
    std::string text = "Presets that --preset NAME finds, looked for in these folders in this order:\n";

    for (const auto& folder : presetFolders())
        text += "  " + pathOf (folder) + (isFolder (folder) ? "" : " (no such folder)") + "\n";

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
        // nameWidth is the longest quoted name, so the subtraction can't wrap and at least two
        // spaces follow: with a longest of 9, a name of 5 gets 6.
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

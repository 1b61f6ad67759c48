#pragma once

#include "files/file_path.h"

#include <string>
#include <vector>

namespace nimbrel::render
{

// Where --preset NAME is looked for, as VST3 hosts on Linux keep presets:
// the user's folder first (~/.vst3/presets), where hosts save a user's
// presets, then the shared ones (/usr/share/vst3/presets, then
// /usr/local/share/vst3/presets), where packages install factory presets;
// in each, the vendor's and the plug-in's folder, TOVU/Nimbrel.
// NIMBREL_RENDER_SYSTEM_PRESET_DIRS (preset folders joined by ':') replaces
// the two shared ones, as NIMBREL_RENDER_SYSTEM_VST3_DIRS does the system's
// plug-in folders; --help says so.
inline constexpr const char* systemPresetFoldersVariable = "NIMBREL_RENDER_SYSTEM_PRESET_DIRS";

// The folders NAME.vstpreset is looked for in, in order.
std::vector<FilePath> presetFolders();

// Whether a --preset argument names a preset rather than a file: it has no
// folder in it and no .vstpreset extension.
bool isPresetName (const std::string& argument);

// A name's NAME.vstpreset in the first folder that has one (a RenderError
// naming the folders if none has); any other argument is a file, as given.
FilePath presetFileFor (const std::string& argument);

// Every preset a name finds, by name: the file --preset NAME loads, and the
// files of that name in later folders, which it hides.
struct FoundPreset
{
    std::string name;
    FilePath file;
    std::vector<FilePath> hidden;
};

std::vector<FoundPreset> findPresets();

// What --list-presets prints: the folders in their order, then each preset's
// name and file, saying which copy a name loads where it is in two places.
std::string presetListText();

} // namespace nimbrel::render

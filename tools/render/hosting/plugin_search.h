#pragma once

#include "files/file_path.h"

#include <vector>

namespace nimbrel::render
{

inline constexpr const char* bundleName = "Nimbrel.vst3";

// NIMBREL_RENDER_SYSTEM_VST3_DIRS (folders joined by ':') replaces the two
// system folders; it exists so that tests can run on a machine where the
// plug-in is installed system-wide, and is documented in --help.
inline constexpr const char* systemFoldersVariable = "NIMBREL_RENDER_SYSTEM_VST3_DIRS";

struct PluginSearch
{
    std::vector<FilePath> places; // bundles looked for, in order
    FilePath found;               // the first that exists, or none
};

// Where Linux hosts look for VST3 plug-ins, in their order: the user's folder,
// then the system's. The bundle this build tree made comes last, and only for
// the tool that build tree made, not for a copy of it installed elsewhere.
PluginSearch searchForPlugin();

// Whether this build looks in its own build tree last (--help says so).
bool searchesBuildTree();

// The first bundle found; a RenderError naming every place looked in if none.
FilePath defaultPlugin();

} // namespace nimbrel::render

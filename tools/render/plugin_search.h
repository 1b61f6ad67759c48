#pragma once

#include "executable.h"
#include "quoting.h"
#include "render_error.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

constexpr const char* bundleName = "Nimbrel.vst3";

// NIMBREL_RENDER_SYSTEM_VST3_DIRS (folders joined by ':') replaces the two
// system folders; it exists so that tests can run on a machine where the
// plug-in is installed system-wide, and is documented in --help.
constexpr const char* systemFoldersVariable = "NIMBREL_RENDER_SYSTEM_VST3_DIRS";

struct PluginSearch
{
    std::vector<juce::File> places; // bundles looked for, in order
    juce::File found;               // the first that exists, or none
};

// Where Linux hosts look for VST3 plug-ins, in their order: the user's folder,
// then the system's. The bundle this build tree made comes last, and only for
// the tool that build tree made, not for a copy of it installed elsewhere.
inline PluginSearch searchForPlugin()
{
    PluginSearch search;
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    search.places.push_back (home.getChildFile (".vst3").getChildFile (bundleName));

    juce::StringArray systemFolders { "/usr/lib/vst3", "/usr/local/lib/vst3" };

    if (const auto* override = std::getenv (systemFoldersVariable))
        systemFolders = juce::StringArray::fromTokens (override, ":", "");

    for (const auto& folder : systemFolders)
        if (folder.isNotEmpty())
            search.places.push_back (juce::File (folder).getChildFile (bundleName));

   #if defined (NIMBREL_BUILT_TOOL)
    if (runningExecutable() == juce::File (NIMBREL_BUILT_TOOL).getLinkedTarget())
        search.places.push_back (juce::File (NIMBREL_DEFAULT_PLUGIN));
   #endif

    for (const auto& place : search.places)
    {
        if (place.isDirectory())
        {
            search.found = place;
            break;
        }
    }

    return search;
}

inline juce::File defaultPlugin()
{
    const auto search = searchForPlugin();

    if (search.found != juce::File())
        return search.found;

    juce::StringArray places;

    for (const auto& place : search.places)
        places.add (pathOf (place));

    throw RenderError ("no Nimbrel.vst3 found; looked for " + places.joinIntoString (", ").toStdString()
                       + " (--plugin PATH names one)");
}

} // namespace

/*
 * Finds the bundle to load when the user names none. searchForPlugin lists the places in order and
 * takes the first that is a folder; defaultPlugin returns it, or throws with the same list.
 */
#include "hosting/plugin_search.h"

#include "files/executable.h"
#include "files/regular_file.h"
#include "files/search_folders.h"
#include "messages/quoting.h"
#include "messages/render_error.h"

#include <juce_core/juce_core.h>

#include <string>

namespace nimbrel::render
{

PluginSearch searchForPlugin()
{
    PluginSearch search;
    // Without a home folder this place is left out, and the system folders come first.
    if (const auto home = homeFolder(); ! home.isEmpty())
        search.places.push_back (home.child (".vst3").child (bundleName));

    for (const auto& folder : foldersFromVariable (systemFoldersVariable, { "/usr/lib/vst3", "/usr/local/lib/vst3" }))
        search.places.push_back (folder.child (bundleName));

   #if defined (NIMBREL_BUILT_TOOL)
    if (runningExecutable() == juce::File (NIMBREL_BUILT_TOOL).getLinkedTarget())
        search.places.push_back (FilePath (NIMBREL_DEFAULT_PLUGIN));
   #endif

    for (const auto& place : search.places)
    {
        // Only the folder's existence counts here: a damaged bundle is still chosen, and later
        // places are not tried in its stead.
        if (isFolder (place))
        {
            search.found = place;
            break;
        }
    }

    return search;
}

bool searchesBuildTree()
{
   #if defined (NIMBREL_BUILT_TOOL)
    return true;
   #else
    return false;
   #endif
}

FilePath defaultPlugin()
{
    const auto search = searchForPlugin();

    if (! search.found.isEmpty())
        return search.found;

    std::string places;

    for (const auto& place : search.places)
        places += (places.empty() ? "" : ", ") + pathOf (place);

    throw RenderError ("no Nimbrel.vst3 found; looked for " + places + " (--plugin PATH names one)");
}

} // namespace nimbrel::render

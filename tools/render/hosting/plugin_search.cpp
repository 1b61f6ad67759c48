#include "hosting/plugin_search.h"

#include "files/executable.h"
#include "messages/quoting.h"
#include "messages/render_error.h"

#include <cstdlib>
#include <string>

namespace nimbrel::render
{

PluginSearch searchForPlugin()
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

bool searchesBuildTree()
{
   #if defined (NIMBREL_BUILT_TOOL)
    return true;
   #else
    return false;
   #endif
}

juce::File defaultPlugin()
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

} // namespace nimbrel::render

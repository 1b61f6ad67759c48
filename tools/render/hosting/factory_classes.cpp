/*
 * Picks a class out of a module's factory list by a 32-bit hash, and words the whole list for the
 * message when no entry matches.
 */
#include "hosting/factory_classes.h"

#include "messages/quoting.h"
#include "settings/nimbrel_identity.h"

namespace nimbrel::render
{

bool isNimbrelDescription (const juce::PluginDescription& description)
{
    uint32_t hash = 0;

    // Unsigned arithmetic wraps, so overflow is defined; words 1 and 2 would give 1, then 33.
    for (const auto word : nimbrelClassWords)
        hash = hash * 31u + word;

    return description.uniqueId == (int) hash;
}

std::string describeClasses (const juce::OwnedArray<juce::PluginDescription>& types)
{
    std::string text;

    for (const auto* type : types)
        text += (text.empty() ? "" : ", ") + quoted (type->name) + " by " + quoted (type->manufacturerName);

    return text;
}

} // namespace nimbrel::render

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

namespace nimbrel::render
{

// The number JUCE's VST3 hosting files a class's description under: the ID's
// four words (settings/nimbrel_identity.h), hashed h = 31 h + word (JUCE 7 and
// 8 alike). It only picks the class out of the factory's list; the full ID is
// checked once the class is loaded, from the class ID the plug-in writes into
// its presets.
bool isNimbrelDescription (const juce::PluginDescription& description);

// "'ZamComp' by 'Damien Zammit', ...": what a bundle offers instead.
std::string describeClasses (const juce::OwnedArray<juce::PluginDescription>& types);

} // namespace nimbrel::render

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <string>

namespace nimbrel::render
{

// Nimbrel's audio component class, as JUCE's VST3 client derives its ID from
// the plug-in's codes: ABCDEF01 9182FAEB, then "Tovu" and "Nmbr". Only a bundle
// that offers this class is Nimbrel, whatever it is named.
inline constexpr std::array<uint32_t, 4> nimbrelClassWords { 0xABCDEF01u, 0x9182FAEBu, 0x546F7675u /* Tovu */, 0x4E6D6272u /* Nmbr */ };

// As the class ID stands in a .vstpreset's header: 32 hex digits.
inline constexpr const char* nimbrelClassId = "ABCDEF019182FAEB546F76754E6D6272";

// The number JUCE's VST3 hosting files a class's description under: the ID's
// four words, hashed h = 31 h + word (JUCE 7 and 8 alike). It only picks
// the class out of the factory's list; the full ID is checked once the class is
// loaded, from the class ID the plug-in writes into its presets.
bool isNimbrelDescription (const juce::PluginDescription& description);

// "'ZamComp' by 'Damien Zammit', ...": what a bundle offers instead.
std::string describeClasses (const juce::OwnedArray<juce::PluginDescription>& types);

} // namespace nimbrel::render

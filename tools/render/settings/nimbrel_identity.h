#pragma once

#include <array>
#include <cstdint>

namespace nimbrel::render
{

// Nimbrel's audio component class, as JUCE's VST3 client derives its ID from
// the plug-in's codes: ABCDEF01 9182FAEB, then "Tovu" and "Nmbr". Only a bundle
// that offers this class is Nimbrel, whatever it is named.
inline constexpr std::array<uint32_t, 4> nimbrelClassWords { 0xABCDEF01u, 0x9182FAEBu, 0x546F7675u /* Tovu */, 0x4E6D6272u /* Nmbr */ };

// As the class ID stands in a .vstpreset's header: 32 hex digits.
inline constexpr const char* nimbrelClassId = "ABCDEF019182FAEB546F76754E6D6272";

} // namespace nimbrel::render

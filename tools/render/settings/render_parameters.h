#pragma once

#include <array>
#include <string>

namespace nimbrel::render
{

// The options that set the plug-in's parameters. The ID is the plug-in's
// parameter ID text, from which its VST3 parameter ID is derived; the ranges
// are not repeated here but asked of the plug-in itself.
struct RenderParameter
{
    const char* option;
    const char* id;
    const char* unit;
    const char* valueName;
    const char* help;
};

inline constexpr std::array<RenderParameter, 4> renderParameters { {
    { "rate",    "rate",    "Hz", "HZ",      "LFO rate, 0.05 to 5 Hz" },
    { "depth",   "depth",   "%",  "PERCENT", "chorus depth, 0 to 100" },
    { "harmony", "harmony", "%",  "PERCENT", "share of the fifth voice in the wet signal, 0 to 100" },
    { "mix",     "mix",     "%",  "PERCENT", "share of the wet signal in the output, 0 to 100" },
} };

// nullptr for a name that is none of them.
const RenderParameter* findRenderParameter (const std::string& option);
const RenderParameter* findRenderParameterById (const std::string& id);

} // namespace nimbrel::render

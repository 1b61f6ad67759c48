#pragma once

#include <array>

namespace
{

// The options that set the plug-in's parameters. The ID is the plug-in's
// parameter ID text, from which its VST3 parameter ID is derived; the ranges
// are not repeated here but asked of the plug-in itself.
struct RenderParameter
{
    const char* option;
    const char* id;
    const char* unit;
};

constexpr std::array<RenderParameter, 4> renderParameters { {
    { "rate",    "rate",    "Hz" },
    { "depth",   "depth",   "%"  },
    { "harmony", "harmony", "%"  },
    { "mix",     "mix",     "%"  },
} };

inline const RenderParameter* findRenderParameter (const std::string& option)
{
    for (const auto& parameter : renderParameters)
        if (option == parameter.option)
            return &parameter;

    return nullptr;
}

} // namespace

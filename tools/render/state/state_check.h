#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace nimbrel::render
{

// A parameter's value as a saved state holds it.
struct StateValue
{
    std::string id, text;
    double value;
};

// The plug-in ignores a state it cannot take, silently, so a damaged
// --state or preset would render at the default values as if all were well.
// This says, before anything is rendered, whether the plug-in takes the
// component state in bytes: the values it holds for the plug-in's parameters
// (the last one for each ID, the one the plug-in takes), or a RenderError
// that begins with `what` and says what is wrong.
std::vector<StateValue> checkStateBlock (const juce::MemoryBlock& bytes, const std::string& what);

} // namespace nimbrel::render

#pragma once

#include <juce_core/juce_core.h>

namespace nimbrel::render
{

// The running program's own file, with links resolved: how the tool knows
// it runs from its build tree (a batch runs each render as /proc/self/exe).
juce::File runningExecutable();

} // namespace nimbrel::render

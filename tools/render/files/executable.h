#pragma once

#include <juce_core/juce_core.h>

namespace nimbrel::render
{

// The running program's own file, with links resolved: what the batch runs
// for each file, and how the tool knows it runs from its build tree.
juce::File runningExecutable();

} // namespace nimbrel::render

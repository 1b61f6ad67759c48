#pragma once

#include <juce_core/juce_core.h>

#include <climits>
#include <unistd.h>

namespace
{

// The running program's own file, with links resolved: what the batch runs
// for each file, and how the tool knows it runs from its build tree.
inline juce::File runningExecutable()
{
    char path[PATH_MAX] = {};
    const auto length = ::readlink ("/proc/self/exe", path, sizeof (path) - 1);
    return length > 0 ? juce::File (juce::String::fromUTF8 (path, (int) length)) : juce::File();
}

} // namespace

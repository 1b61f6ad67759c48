#pragma once

#include "files/file_path.h"

#include <juce_core/juce_core.h>

namespace nimbrel::render
{

// A bundle as JUCE's hosting can be handed it. JUCE takes a plug-in as an
// absolute path in UTF-8; any other (a relative one from a folder deeper
// than a path may reach, or one whose folders' names are Latin-1) reaches
// the same bundle through a descriptor of its folder held open here, as
// /proc/self/fd/N/NAME. Only the bundle's own name must be UTF-8, as JUCE
// names the module inside it after it. A RenderError where it cannot be
// reached.
class ReachableBundle
{
public:
    ReachableBundle (const FilePath& bundle, const std::string& failure);
    ~ReachableBundle();

    ReachableBundle (const ReachableBundle&) = delete;
    ReachableBundle& operator= (const ReachableBundle&) = delete;

    const juce::File& file() const noexcept { return reachable; }

private:
    juce::File reachable;
    int folder = -1;
};

} // namespace nimbrel::render

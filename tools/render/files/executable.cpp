/*
 * Finds the running program through /proc/self/exe; an empty File means that link could not be
 * read.
 */
#include "files/executable.h"

#include <climits>
#include <unistd.h>

namespace nimbrel::render
{

juce::File runningExecutable()
{
    char path[PATH_MAX] = {};
    const auto length = ::readlink ("/proc/self/exe", path, sizeof (path) - 1);
    return length > 0 ? juce::File (juce::String::fromUTF8 (path, (int) length)) : juce::File();
}

} // namespace nimbrel::render

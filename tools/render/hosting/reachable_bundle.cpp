/*
 * Picks the path JUCE is handed. An absolute UTF-8 path is used as it stands; otherwise the folder
 * is opened and the path runs through that descriptor, so it works only in this process and while
 * the object lives.
 */
#include "hosting/reachable_bundle.h"

#include "messages/quoting.h"
#include "messages/render_error.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nimbrel::render
{

ReachableBundle::ReachableBundle (const FilePath& bundle, const std::string& failure)
{
    if (bundle.isAbsolute() && isUtf8 (bundle.bytes()))
    {
        reachable = juce::File (juce::String::fromUTF8 (bundle.c_str()));
        return;
    }

    const auto name = bundle.fileName();

    if (! isUtf8 (name) || name == "." || name == "..")
        throw RenderError (failure + ": give it by the bundle's own name (Nimbrel.vst3), which must be UTF-8");

    // O_PATH gives a descriptor to name the folder by, without needing permission to read it.
    folder = ::open (bundle.parent().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);

    if (folder < 0)
        throw RenderError (failure + ": its folder cannot be opened (" + std::strerror (errno) + ")");

    reachable = juce::File ("/proc/self/fd/" + juce::String (folder)).getChildFile (juce::String::fromUTF8 (name.c_str()));
}

ReachableBundle::~ReachableBundle()
{
    // Still -1 where the path was used directly.
    if (folder >= 0)
        ::close (folder);
}

} // namespace nimbrel::render

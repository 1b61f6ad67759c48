#include "files/command_line_path.h"

#include "messages/quoting.h"
#include "messages/render_error.h"

#include <climits>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace nimbrel::render
{

juce::File fileFromCommandLine (const std::string& text)
{
    if (! juce::CharPointer_UTF8::isValidString (text.c_str(), (int) text.size()))
        throw RenderError (quoted (text) + ": the name is not UTF-8, and this version can reach only names that are; "
                           "nothing was read or written under another name (rename it)");

    const auto name = juce::String::fromUTF8 (text.c_str(), (int) text.size());

    if (juce::File::isAbsolutePath (name))
        return juce::File (name);

    char folder[PATH_MAX];

    if (::getcwd (folder, sizeof (folder)) == nullptr)
    {
        if (errno == ENOENT)
            throw RenderError (quoted (text) + ": the working folder has been deleted; give the name from a folder that "
                               "exists, or as an absolute path");

        if (errno == ERANGE || errno == ENAMETOOLONG)
            throw RenderError (quoted (text) + ": the working folder's path is longer than the "
                               + std::to_string (PATH_MAX) + " bytes a path may have; give the name from a folder nearer the root");

        throw RenderError (quoted (text) + ": the working folder cannot be known: " + std::strerror (errno));
    }

    return juce::File (juce::String::fromUTF8 (folder)).getChildFile (name);
}

} // namespace nimbrel::render

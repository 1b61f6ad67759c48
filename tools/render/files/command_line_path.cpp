#include "files/command_line_path.h"

#include "messages/quoting.h"
#include "messages/render_error.h"

#include <climits>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace nimbrel::render
{

namespace
{

// UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing past
// U+10FFFF. JUCE's own check lets some of those through.
bool isUtf8 (const std::string& text)
{
    for (size_t i = 0; i < text.size();)
    {
        const auto byte = (unsigned char) text[i];
        const size_t extra = byte < 0x80 ? 0 : byte >= 0xc2 && byte <= 0xdf ? 1 : byte >= 0xe0 && byte <= 0xef ? 2
                           : byte >= 0xf0 && byte <= 0xf4 ? 3 : 4;

        // The sequence's bytes are i to i + extra.
        if (extra == 4 || i + extra >= text.size())
            return false;

        for (size_t k = 1; k <= extra; ++k)
            if (((unsigned char) text[i + k] & 0xc0) != 0x80)
                return false;

        if (extra >= 2)
        {
            const auto second = (unsigned char) text[i + 1];

            if ((byte == 0xe0 && second < 0xa0) || (byte == 0xed && second > 0x9f)
                || (byte == 0xf0 && second < 0x90) || (byte == 0xf4 && second > 0x8f))
                return false;
        }

        i += extra + 1;
    }

    return true;
}

} // namespace

juce::File fileFromCommandLine (const std::string& text)
{
    if (! isUtf8 (text))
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

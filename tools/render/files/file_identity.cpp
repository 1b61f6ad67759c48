/*
 * Decides whether two paths lead to one file by asking the system, not by comparing names. Files
 * are added with their role and wording, then each pair is compared once, so every file must be
 * added before the check. A pair that matches is refused unless both are inputs.
 */
#include "files/file_identity.h"

#include "messages/render_error.h"

namespace nimbrel::render
{

std::optional<FileIdentity> FileIdentity::of (const FilePath& file)
{
    struct stat status {};

    if (::stat (file.c_str(), &status) == 0)
        return FileIdentity { status.st_dev, status.st_ino, {} };

    // For a missing "out/x.wav" this is the identity of "out" plus the name "x.wav".
    if (::stat (file.parent().c_str(), &status) == 0)
        return FileIdentity { status.st_dev, status.st_ino, file.fileName() };

    return std::nullopt; // nowhere to be written: refused elsewhere
}

void FilesOfARun::checkNoneIsAnother() const
{
    for (size_t i = 0; i < files.size(); ++i)
    {
        for (size_t j = i + 1; j < files.size(); ++j)
        {
            const auto& first = files[i];
            const auto& second = files[j];

            if (! (first.identity == second.identity) || (first.isInput && second.isInput))
                continue;

            // When neither is an input, this picks the second, whose isInput is false, so the
            // message about two outputs follows.
            const auto& input = first.isInput ? first : second;
            const auto& other = first.isInput ? second : first;

            if (input.isInput)
                throw RenderError (other.what + " is the same file as " + input.what
                                   + ": an input is never written over; nothing was rendered");

            throw RenderError (first.what + " and " + second.what
                               + " are the same file: both would be written to it; nothing was rendered");
        }
    }
}

void FilesOfARun::add (const FilePath& file, const std::string& what, bool isInput)
{
    if (const auto identity = FileIdentity::of (file))
        files.push_back ({ *identity, what, isInput });
}

} // namespace nimbrel::render

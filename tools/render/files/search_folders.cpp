/*
 * Works out folders from the environment, with the password database or a given list to fall back
 * on.
 */
#include "files/search_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace nimbrel::render
{

FilePath homeFolder()
{
    // An empty HOME counts as unset.
    if (const auto* home = std::getenv ("HOME"); home != nullptr && *home != '\0')
        return FilePath (home);

    char buffer[16384];
    struct passwd entry {}, *found = nullptr;

    // The entry's strings lie in the local buffer, so the path is copied out before returning.
    if (::getpwuid_r (::getuid(), &entry, buffer, sizeof (buffer), &found) == 0 && found != nullptr && found->pw_dir != nullptr)
        return FilePath (found->pw_dir);

    return {};
}

std::vector<FilePath> foldersFromVariable (const char* variable, const std::vector<std::string>& fallback)
{
    std::vector<FilePath> folders;
    const auto add = [&] (const std::string& folder)
    {
        if (! folder.empty())
            folders.emplace_back (folder);
    };

    const auto* value = std::getenv (variable);

    // Only an unset variable brings in the fallback; one set to nothing gives an empty list.
    if (value == nullptr)
    {
        for (const auto& folder : fallback)
            add (folder);

        return folders;
    }

    std::string list (value);

    for (size_t start = 0;;)
    {
        const auto colon = list.find (':', start);
        // For "/a::/b" the pieces are "/a", an empty one that is dropped, and "/b".
        add (list.substr (start, colon == std::string::npos ? std::string::npos : colon - start));

        if (colon == std::string::npos)
            return folders;

        start = colon + 1;
    }
}

} // namespace nimbrel::render

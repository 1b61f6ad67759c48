#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#ifndef NIMBREL_SANITIZED
 #define NIMBREL_SANITIZED 0
#endif

namespace
{

// While a plug-in module is loaded, asked for its classes, instantiated or
// destroyed, whatever it prints on stderr goes to /dev/null: another vendor's
// module, or its framework's warnings, must not break the tool's one-line
// messages. The tool's own lines are printed outside these scopes.
// In a sanitizer build (NIMBREL_SANITIZED) nothing is silenced: the
// sanitizers' reports go to stderr too, and must be seen.
class PluginOutputSilenced
{
public:
    PluginOutputSilenced()
    {
        if (sanitizedBuild)
            return;

        std::fflush (stderr);
        saved = ::dup (STDERR_FILENO);
        const auto nowhere = ::open ("/dev/null", O_WRONLY | O_CLOEXEC);

        if (saved >= 0 && nowhere >= 0)
            ::dup2 (nowhere, STDERR_FILENO);

        if (nowhere >= 0)
            ::close (nowhere);
    }

    ~PluginOutputSilenced()
    {
        std::fflush (stderr);

        if (saved >= 0)
        {
            ::dup2 (saved, STDERR_FILENO);
            ::close (saved);
        }
    }

    PluginOutputSilenced (const PluginOutputSilenced&) = delete;
    PluginOutputSilenced& operator= (const PluginOutputSilenced&) = delete;

private:
    static constexpr bool sanitizedBuild = NIMBREL_SANITIZED;
    int saved = -1;
};

} // namespace

#include "hosting/plugin_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#ifndef NIMBREL_SANITIZED
 #define NIMBREL_SANITIZED 0
#endif

namespace nimbrel::render
{

namespace
{
    constexpr bool sanitizedBuild = NIMBREL_SANITIZED;
}

PluginOutputSilenced::PluginOutputSilenced()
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

PluginOutputSilenced::~PluginOutputSilenced()
{
    std::fflush (stderr);

    if (saved >= 0)
    {
        ::dup2 (saved, STDERR_FILENO);
        ::close (saved);
    }
}

} // namespace nimbrel::render

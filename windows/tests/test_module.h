#pragma once

// The module under test, named by the environment as a host's scan list
// names it: NIMBREL_MODULE holds the path of the module file.

#include "vst3_host.h"

#include <cstdlib>

namespace nimbrel_host
{

inline Module& testModule()
{
    static Module module ([]
    {
        const char* path = std::getenv ("NIMBREL_MODULE");
        if (path == nullptr)
            throw std::runtime_error ("NIMBREL_MODULE names no module file");
        return std::string (path);
    }());

    return module;
}

inline HostApplication& testHost()
{
    static HostApplication host;
    return host;
}

inline Ref<IPluginFactory> testFactory()
{
    return testModule().factory();
}

} // namespace nimbrel_host

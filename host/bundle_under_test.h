#pragma once

// The bundle a host-side test loads: the one NIMBREL_BUNDLE names, so that the
// same tests can be pointed at an installed copy or, under Wine, at the
// Windows build; otherwise, on Linux, the bundle of this build.

#include "build_paths.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace vst3host
{

inline std::string bundleUnderTest()
{
    if (const char* named = std::getenv ("NIMBREL_BUNDLE"); named != nullptr && *named != '\0')
        return named;

   #if ! defined (_WIN32)
    return buildpaths::bundle;
   #else
    throw std::runtime_error ("NIMBREL_BUNDLE names no bundle to test");
   #endif
}

} // namespace vst3host

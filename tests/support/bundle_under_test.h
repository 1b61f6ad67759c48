#pragma once

// The bundle a host-side test loads: the one NIMBREL_BUNDLE names, so that the
// same tests can be pointed at an installed copy or, under Wine, at the
// Windows build; otherwise the bundle of this build (NIMBREL_BUNDLE_PATH).

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace vst3host
{

inline std::string bundleUnderTest()
{
    if (const char* named = std::getenv ("NIMBREL_BUNDLE"); named != nullptr && *named != '\0')
        return named;

   #if defined (NIMBREL_BUNDLE_PATH)
    return NIMBREL_BUNDLE_PATH;
   #else
    throw std::runtime_error ("NIMBREL_BUNDLE names no bundle to test");
   #endif
}

} // namespace vst3host

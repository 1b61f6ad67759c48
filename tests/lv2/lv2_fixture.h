#pragma once

// What the LV2 tests start from: the bundle of this build (or the one
// NIMBREL_LV2_BUNDLE names, such as an installed copy) in lilv's world, as
// a host finds it, and the parameters as the plug-in's table has them.

#include "build_paths.h"
#include "lv2_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace lv2test
{

inline std::string lv2BundleUnderTest()
{
    if (const char* named = std::getenv ("NIMBREL_LV2_BUNDLE"); named != nullptr && *named != '\0')
        return named;

    return buildpaths::lv2Bundle;
}

inline std::string lv2PresetsUnderTest()
{
    if (const char* named = std::getenv ("NIMBREL_LV2_PRESETS"); named != nullptr && *named != '\0')
        return named;

    return buildpaths::lv2Presets;
}

struct ParameterRow
{
    const char* id;
    const char* label;
    float minimum, maximum, defaultValue;
};

// The four parameters in host order, as the VST3 module shows them.
constexpr ParameterRow parameterTable[] {
    { "rate",    "Rate (Hz)", 0.05f, 5.0f,   0.72f },
    { "depth",   "Depth (%)", 0.0f,  100.0f, 75.0f },
    { "harmony", "Fifth (%)", 0.0f,  100.0f, 25.0f },
    { "mix",     "Mix (%)",   0.0f,  100.0f, 50.0f },
};

constexpr double sampleRate = 48000.0;

class Lv2Bundle : public ::testing::Test
{
protected:
    lv2host::World world { { lv2BundleUnderTest() } };
};

} // namespace lv2test

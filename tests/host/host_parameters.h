#pragma once

// The plug-in's parameters as a host addresses them: the four in host order,
// then the bypass switch that JUCE's client adds, by their VST3 IDs (the first
// four hashed from their ID texts). Hosts store these IDs in their automation.

#include "pluginterfaces/vst/vsttypes.h"

namespace hosttest
{

enum HostParameter { rate, depth, harmony, mix, bypass, numHostParameters };

constexpr Steinberg::Vst::ParamID vstParamIds[numHostParameters] { 0x00354CE0, 0x05B0CAC3, 0x2987D906, 0x0001A65C, 0x62797073 };

} // namespace hosttest

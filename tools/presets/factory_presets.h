#pragma once

// The factory presets: one row each, in the parameters' own units (rate in Hz,
// the others in percent), every value on the parameters' 0.01 grid. The
// build writes each row into "<name>.vstpreset" (make_factory_presets.cpp);
// the host tests load every file back and compare it with its row. A name is
// a file name on every system the presets install on, and users type it after
// nimbrel-render --preset: keep names the documents use ("Wide Glass").

#include <array>

namespace factorypresets
{

struct FactoryPreset
{
    const char* name;
    double rate, depth, harmony, mix;
};

constexpr std::array<FactoryPreset, 8> factoryPresets { {
    //  name               rate   depth  harmony  mix
    { "Subtle Double",     0.30,  15.0,    0.0,   35.0 },   // a gentle doubler, close to the dry sound
    { "Wide Glass",        0.45,  80.0,   20.0,   50.0 },   // a slow, wide chorus with a hint of the fifth
    { "Fifth Alone",       0.72,   0.0,  100.0,  100.0 },   // the fifth voice and nothing else
    { "Organ Shimmer",     4.20,  35.0,   45.0,   55.0 },   // a fast, shallow sweep over an organ-like fifth
    { "Vocal Thickener",   0.60,  35.0,   10.0,   40.0 },   // body for a lead vocal, little movement
    { "Guitar Chorus",     0.90,  60.0,    0.0,   50.0 },   // the classic clean-guitar chorus, no fifth
    { "Pad Widener",       0.18,  90.0,   30.0,   45.0 },   // a very slow, deep sweep for sustained sounds
    { "Extreme Sweep",     3.50, 100.0,   60.0,   85.0 },   // everything up: a warbling, detuned wash
} };

// Each row's values in the order the plug-in publishes its parameters.
inline std::array<double, 4> valuesOf (const FactoryPreset& preset)
{
    return { preset.rate, preset.depth, preset.harmony, preset.mix };
}

} // namespace factorypresets

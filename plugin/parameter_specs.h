#pragma once

#include "parameter_order.h"

#include <array>
#include <string_view>

// The parameters' table, apart from JUCE: the plug-in builds its parameters
// from it (parameters.h), and nimbrel-render, which hosts the built module
// and links no plug-in code, takes its options' IDs and ranges from it, so
// the two cannot drift apart.
namespace
{

struct ParamSpec
{
    const char* id;
    const char* name;
    float minValue;
    float maxValue;
    float defaultValue;
};

// Row order is the host's parameter order and the knobs' left-to-right order.
// The IDs are stored in host projects and automation: never rename them.
constexpr std::array<ParamSpec, parameterCount> paramSpecs { {
    { "rate",    "Rate (Hz)", 0.05f, 5.0f,   0.72f },
    { "depth",   "Depth (%)", 0.0f,  100.0f, 75.0f },
    { "harmony", "Fifth (%)", 0.0f,  100.0f, 25.0f },
    { "mix",     "Mix (%)",   0.0f,  100.0f, 50.0f },
} };

// A row too many does not compile; a row too few, or one out of
// parameter_order.h's order, stops here.
static_assert (std::string_view (paramSpecs[rateIndex].id) == "rate");
static_assert (std::string_view (paramSpecs[depthIndex].id) == "depth");
static_assert (std::string_view (paramSpecs[harmonyIndex].id) == "harmony");
static_assert (std::string_view (paramSpecs[mixIndex].id) == "mix");

constexpr float parameterStep = 0.01f;
constexpr int parameterVersionHint = 1;

// The rate knob spends its lower half on the slow, chorus-like rates.
constexpr float rateSkew = 0.5f;

} // namespace

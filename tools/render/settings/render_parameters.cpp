/*
 * Ties the command line's parameter options to the plug-in's own table and words them for messages
 * and help. The array below takes its IDs and ranges from paramSpecs, and the two lookups return
 * pointers into it, which stay good for the whole run. Range ends pass through their shortest
 * text, so that the end as printed and the double from rangeEnd agree.
 */
#include "settings/render_parameters.h"

#include "parameter_specs.h"

#include <charconv>

namespace nimbrel::render
{

// In the plug-in's order, one for each row of its table.
const std::array<RenderParameter, 4> renderParameters { {
    { "rate",    paramSpecs[rateIndex].id,    paramSpecs[rateIndex].minValue,    paramSpecs[rateIndex].maxValue,
      "Hz", "HZ",      "LFO rate", " Hz" },
    { "depth",   paramSpecs[depthIndex].id,   paramSpecs[depthIndex].minValue,   paramSpecs[depthIndex].maxValue,
      "%",  "PERCENT", "chorus depth", "" },
    { "harmony", paramSpecs[harmonyIndex].id, paramSpecs[harmonyIndex].minValue, paramSpecs[harmonyIndex].maxValue,
      "%",  "PERCENT", "share of the fifth voice in the wet signal", "" },
    { "mix",     paramSpecs[mixIndex].id,     paramSpecs[mixIndex].minValue,     paramSpecs[mixIndex].maxValue,
      "%",  "PERCENT", "share of the wet signal in the output", "" },
} };

// Checks the number of rows only; their order rests on the indices written above.
static_assert (std::tuple_size_v<decltype (renderParameters)> == paramSpecs.size(), "one option for each of the plug-in's parameters");

const RenderParameter* findRenderParameter (const std::string& option)
{
    for (const auto& parameter : renderParameters)
        if (option == parameter.option)
            return &parameter;

    return nullptr;
}

const RenderParameter* findRenderParameterById (const std::string& id)
{
    for (const auto& parameter : renderParameters)
        if (id == parameter.id)
            return &parameter;

    return nullptr;
}

std::string renderParameterNames()
{
    std::string names;

    for (size_t i = 0; i < renderParameters.size(); ++i)
        names += (i == 0 ? "" : i + 1 == renderParameters.size() ? " or " : ", ") + std::string (renderParameters[i].option);

    return names;
}

std::string rangeEndText (float end)
{
    char text[32];
    // to_chars writes no closing zero, so the string is cut at the returned end; 32 characters
    // hold the shortest form of any float.
    const auto written = std::to_chars (text, text + sizeof (text), end);
    return std::string (text, written.ptr);
}

double rangeEnd (float end)
{
    // Widening 0.05f directly gives about 0.0500000007, which would leave a typed 0.05 below the
    // minimum; by way of the text it is 0.05.
    const auto text = rangeEndText (end);
    double value = 0.0;
    std::from_chars (text.data(), text.data() + text.size(), value);
    return value;
}

std::string helpText (const RenderParameter& parameter)
{
    return std::string (parameter.meaning) + ", " + rangeEndText (parameter.minValue) + " to "
           + rangeEndText (parameter.maxValue) + parameter.helpUnit;
}

} // namespace nimbrel::render

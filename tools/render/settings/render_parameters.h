#pragma once

#include <array>
#include <string>

namespace nimbrel::render
{

// The options that set the plug-in's parameters, one for each row of the
// plug-in's own table (plugin/parameter_specs.h), which gives each its ID
// text (from which its VST3 parameter ID is derived) and its range: the tool
// restates neither, so it cannot drift from the plug-in it is built with.
struct RenderParameter
{
    const char* option;
    const char* id;         // the table's
    float minValue;         // the table's, in the parameter's own units
    float maxValue;
    const char* unit;
    const char* valueName;
    const char* meaning;    // --help's text before the range
    const char* helpUnit;   // what --help writes after the range
};

extern const std::array<RenderParameter, 4> renderParameters;

// nullptr for a name that is none of them.
const RenderParameter* findRenderParameter (const std::string& option);
const RenderParameter* findRenderParameterById (const std::string& id);

// The options' names for a message: "rate, depth, harmony or mix".
std::string renderParameterNames();

// An end of a range as the table writes it: "0.05" for 0.05f, the shortest
// text that reads back as the same float; and the double that text stands
// for, so that 0.05 typed on the command line is inside the range.
std::string rangeEndText (float end);
double rangeEnd (float end);

// What --help says of the parameter: its meaning and its range.
std::string helpText (const RenderParameter& parameter);

} // namespace nimbrel::render

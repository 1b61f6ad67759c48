#pragma once

#include "cli/render_parameters.h"

#include <string>
#include <vector>

namespace nimbrel::render
{

// One parameter's automation: points in seconds and the parameter's own units,
// joined by straight lines and held flat before the first and after the last.
// Two points at the same time make a step.
struct AutomationLane
{
    struct Point
    {
        double time;
        double value;
    };

    const RenderParameter* parameter = nullptr;
    std::vector<Point> points;

    double valueAt (double time) const;
};

// The pieces between the separators, empty ones included.
std::vector<std::string> splitText (const std::string& text, char separator);

// "mix=0:0,4:100": the parameter, then time:value pairs in time order; a
// RenderError saying what is wrong otherwise.
AutomationLane parseAutomation (const std::string& option);

} // namespace nimbrel::render

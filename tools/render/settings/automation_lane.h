#pragma once

#include "settings/render_parameters.h"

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

} // namespace nimbrel::render

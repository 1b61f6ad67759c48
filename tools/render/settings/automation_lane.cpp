/*
 * Finds the last point at or before a time and interpolates from it to the next; a lane needs at
 * least one point.
 */
#include "settings/automation_lane.h"

namespace nimbrel::render
{

double AutomationLane::valueAt (double time) const
{
    size_t last = 0;
    bool found = false;

    for (size_t i = 0; i < points.size(); ++i)
    {
        if (points[i].time <= time)
        {
            last = i;
            found = true;
        }
    }

    if (! found)
        return points.front().value;

    if (last + 1 == points.size())
        return points.back().value;

    // b lies after the time and a does not, so the divisor is above zero, even at a step.
    const auto& a = points[last];
    const auto& b = points[last + 1];
    return a.value + (b.value - a.value) * (time - a.time) / (b.time - a.time);
}

} // namespace nimbrel::render

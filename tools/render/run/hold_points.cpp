/*
 * Keeps one hook for the whole program and calls it when a render reaches a hold point; setting
 * another replaces it.
 */
#include "run/hold_points.h"

namespace nimbrel::render
{

namespace
{
    HoldHook installedHook = nullptr;
}

const char* nameOf (HoldPoint point)
{
    return point == HoldPoint::writingOutput ? "writing" : "in-place";
}

void setHoldHook (HoldHook hook)
{
    installedHook = hook;
}

void reachHoldPoint (HoldPoint point, const FilePath& output)
{
    if (installedHook != nullptr)
        installedHook (point, output);
}

} // namespace nimbrel::render

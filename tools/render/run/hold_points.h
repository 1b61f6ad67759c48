#pragma once

#include "files/file_path.h"

namespace nimbrel::render
{

// Points in a render where a test build can hold it, so that a test acts
// while the render is at a known point (stops it mid-way, closes its
// terminal) instead of guessing how long the render takes to get there.
// The shipped programs install no hook: there a point is a test of one
// pointer and nothing else.
enum class HoldPoint
{
    writingOutput, // the temporary file exists and holds the first block
    outputInPlace  // the output is whole and in place; the run is ending
};

const char* nameOf (HoldPoint point);

using HoldHook = void (*) (HoldPoint point, const FilePath& output);

void setHoldHook (HoldHook hook);
void reachHoldPoint (HoldPoint point, const FilePath& output);

} // namespace nimbrel::render

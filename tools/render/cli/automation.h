#pragma once

#include "settings/automation_lane.h"

#include <string>
#include <vector>

namespace nimbrel::render
{

// The pieces between the separators, empty ones included.
std::vector<std::string> splitText (const std::string& text, char separator);

// "mix=0:0,4:100": the parameter, then time:value pairs in time order; a
// RenderError saying what is wrong otherwise, naming the lane and the point.
AutomationLane parseAutomation (const std::string& option);

// The same from the text of a file: one "TIME VALUE" a line, in time order;
// blank lines and everything after a '#' are left out. A RenderError names
// the lane, the file and the line that is wrong.
AutomationLane parseAutomationFile (const std::string& parameterName, const std::string& fileName, const std::string& text);

} // namespace nimbrel::render

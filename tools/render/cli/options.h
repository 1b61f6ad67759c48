#pragma once

#include "settings/render_options.h"

#include <string>
#include <vector>

namespace nimbrel::render
{

// The options and files of a command line (the program's arguments, without
// its name); a RenderError for a mistake in them, naming it.
RenderOptions parseCommandLine (const std::vector<std::string>& arguments);

// What --help prints: the usage, then every option from the table that
// parseCommandLine reads, so the two never differ.
std::string usageText();

} // namespace nimbrel::render

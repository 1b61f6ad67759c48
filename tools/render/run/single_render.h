#pragma once

#include "settings/render_options.h"

namespace nimbrel::render
{

// Renders the one INPUT into OUTPUT as the options say, with the plug-in's
// tail appended; prints the summary line and returns the exit status. A
// RenderError for anything that stops it, before OUTPUT exists.
int renderFile (const RenderOptions& options);

} // namespace nimbrel::render

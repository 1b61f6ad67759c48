#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace nimbrel::render
{

// A file named on the command line, as an absolute path. Refused with a
// RenderError where it could only reach another file than the one named: a
// relative name whose working folder has been deleted (it would otherwise be
// taken from "/"), or lies deeper than the system can name in one path, and
// a name that is not UTF-8 (JUCE's strings would change its bytes).
juce::File fileFromCommandLine (const std::string& text);

} // namespace nimbrel::render

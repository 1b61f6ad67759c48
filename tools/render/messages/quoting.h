#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace nimbrel::render
{

// A name as messages show it: in single quotes, with every control
// character written as an escape, so that a file named with a newline or a
// terminal's escape codes still gives one plain line. Bytes that are not
// UTF-8 are written as \xHH too; other text stays as it is.
std::string quoted (const std::string& text);
std::string quoted (const juce::String& text);

// The last guard of the one-line rule, for whatever a message quotes without
// quoted(): control characters are escaped, everything else is left alone.
std::string oneLine (const std::string& message);

// A file as messages name it: its full path, quoted.
std::string pathOf (const juce::File& file);

} // namespace nimbrel::render

#pragma once

#include <string>

namespace nimbrel::render
{

// Whole text or nothing: "2x" or "" is a mistake to report, not a 2 or a 0;
// a RenderError says "WHAT: 'TEXT' is not a number".
double parseNumber (const std::string& text, const std::string& what);

// A whole number from low to high, for OPTION; a RenderError otherwise.
int wholeNumber (const std::string& option, const std::string& text, int low, int high);

} // namespace nimbrel::render

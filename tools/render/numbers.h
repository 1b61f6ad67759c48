#pragma once

#include "quoting.h"
#include "render_error.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace
{

// Whole text or nothing: "2x" or "" is a mistake to report, not a 2 or a 0.
inline double parseNumber (const std::string& text, const std::string& what)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const auto value = std::strtod (begin, &end);

    if (text.empty() || end != begin + text.size() || errno == ERANGE || ! std::isfinite (value))
        throw RenderError (what + ": " + quoted (text) + " is not a number");

    return value;
}

} // namespace

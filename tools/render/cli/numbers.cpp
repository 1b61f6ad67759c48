/*
 * Reads numbers strictly from option text: parseNumber accepts only finite decimals, and
 * wholeNumber adds the whole-number and range checks.
 */
#include "cli/numbers.h"

#include "messages/quoting.h"
#include "messages/render_error.h"

#include <cerrno>
#include <cmath>
#include <functional>
#include <cstdlib>

namespace nimbrel::render
{

double parseNumber (const std::string& text, const std::string& what)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod sets errno on overflow but never clears it, so an old ERANGE would refuse a good
    // number.
    errno = 0;
    const auto value = std::strtod (begin, &end);

    // Decimal only: strtod would also read hexadecimal ("0x10" as 16).
    const auto decimal = text.find_first_not_of ("+-0123456789.eE") == std::string::npos;

    // Empty text needs its own test: strtod stops where it began, which is also the end.
    if (text.empty() || ! decimal || end != begin + text.size() || errno == ERANGE || ! std::isfinite (value))
        throw RenderError (what + ": " + quoted (text) + " is not a number");

    return value;
}

int wholeNumber (const std::string& option, const std::string& text, int low, int high)
{
    const auto number = parseNumber (text, option);

    // Checked as a double, before the cast, because converting 1e10 to int would be undefined.
    if (! std::equal_to<>() (number, std::floor (number)) || number < low || number > high)
        throw RenderError (option + " " + text + " is out of range: a whole number from "
                           + std::to_string (low) + " to " + std::to_string (high));

    return (int) number;
}

} // namespace nimbrel::render

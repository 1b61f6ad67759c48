#pragma once

#include <stdexcept>
#include <string>

namespace nimbrel::render
{

// Every failure the user can cause ends the run with one line on stderr and a
// non-zero exit, before any output file exists. The message is that line.
struct RenderError : std::runtime_error
{
    explicit RenderError (const std::string& message) : std::runtime_error (message) {}
};

} // namespace nimbrel::render

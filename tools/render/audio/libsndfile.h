#pragma once

#include <sndfile.h>

#include <memory>
#include <string>

namespace nimbrel::render
{

// libsndfile's last message for the file (or for the last failed open, with
// nullptr), without its "Error : " prefix and closing full stop: the line it
// goes into has its own.
std::string libsndfileMessage (SNDFILE* file);

// Closes a libsndfile handle with its owner, a constructor that throws included.
struct SndfileCloser
{
    void operator() (SNDFILE* file) const { sf_close (file); }
};

using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

} // namespace nimbrel::render

#pragma once

// A whole file read at once, as bytes or as text, the one way the tests and
// the host harness read a file back (on Linux and in the cross-built Windows
// program alike).

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport
{

// Throws, naming the file, when it cannot be opened: an empty result then
// means an empty file, never a missing one.
inline std::vector<char> readFileBytes (const std::string& path)
{
    std::ifstream stream (path, std::ios::binary);

    if (! stream)
        throw std::runtime_error ("cannot read " + path);

    return { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };
}

inline std::string readFileText (const std::string& path)
{
    const auto bytes = readFileBytes (path);
    return { bytes.begin(), bytes.end() };
}

} // namespace testsupport

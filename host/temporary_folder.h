#pragma once

// A fresh, empty folder for a test or a benchmark, removed with everything in
// it when the object goes.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testsupport
{

class TemporaryFolder
{
public:
    // base/prefix-XXXXXX; base is the system's temporary folder unless given.
    explicit TemporaryFolder (const std::string& prefix,
                              const std::filesystem::path& base = std::filesystem::temp_directory_path())
    {
        std::filesystem::create_directories (base);
        auto pattern = (base / (prefix + "-XXXXXX")).string();

        if (::mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("cannot make a temporary folder in " + base.string());

        path = pattern;
    }

    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }

    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;

    std::filesystem::path operator/ (const std::string& name) const { return path / name; }

    std::filesystem::path path;
};

} // namespace testsupport

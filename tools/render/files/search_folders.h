#pragma once

#include "files/file_path.h"

#include <string>
#include <vector>

namespace nimbrel::render
{

// The user's home folder as the system gives it: $HOME, else the password
// database's entry; empty when neither says.
FilePath homeFolder();

// The folders a search variable lists, joined by ':' as PATH is, empty ones
// left out; fallback when the variable is not set.
std::vector<FilePath> foldersFromVariable (const char* variable, const std::vector<std::string>& fallback);

} // namespace nimbrel::render

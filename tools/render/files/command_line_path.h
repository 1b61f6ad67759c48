#pragma once

#include "files/file_path.h"

#include <string>

namespace nimbrel::render
{

// A file named on the command line, as the bytes given. A relative name
// whose working folder has been deleted is refused with a RenderError: it
// reaches no file, and writing it would fail with a message that blames the
// name.
FilePath fileFromCommandLine (const std::string& text);

} // namespace nimbrel::render

#include "files/command_line_path.h"

#include "messages/quoting.h"
#include "messages/render_error.h"

#include <sys/stat.h>

namespace nimbrel::render
{

FilePath fileFromCommandLine (const std::string& text)
{
    FilePath path (text);

    // A deleted folder is still there for those who have it open (as the
    // working folder), but with no links to it: nothing can be made in it.
    struct stat workingFolder {};

    if (! path.isAbsolute() && ::stat (".", &workingFolder) == 0 && workingFolder.st_nlink == 0)
        throw RenderError (quoted (text) + ": the working folder has been deleted; give the name from a folder that "
                           "exists, or as an absolute path");

    return path;
}

} // namespace nimbrel::render

/*
 * Opens files for reading only once they are known to be regular, and words the refusals. The
 * constructor opens the path, checks the open descriptor and then restores blocking reads; the
 * object owns that descriptor until it is destroyed. The check by name alone opens a file the same
 * way and closes it again.
 */
#include "files/regular_file.h"

#include "messages/render_error.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nimbrel::render
{

bool exists (const FilePath& path)
{
    struct stat status {};
    return ::stat (path.c_str(), &status) == 0;
}

bool isFolder (const FilePath& path)
{
    struct stat status {};
    return ::stat (path.c_str(), &status) == 0 && S_ISDIR (status.st_mode);
}

const char* describeFileKind (mode_t mode)
{
    if (S_ISDIR (mode))  return "a folder";
    if (S_ISFIFO (mode)) return "a FIFO (named pipe)";
    if (S_ISSOCK (mode)) return "a socket";
    if (S_ISCHR (mode))  return "a character device";
    if (S_ISBLK (mode))  return "a block device";
    return "not a regular file";
}

std::string describeOpenFailure (const std::string& what, int error)
{
    if (error == ENOENT || error == ENOTDIR)
        return what + ": no such file";

    if (error == EACCES || error == EPERM)
        return what + ": permission denied";

    return what + ": cannot be opened (" + std::strerror (error) + ")";
}

RegularFile::RegularFile (const FilePath& file, const std::string& what, const char* expected)
    : expectedKind (expected)
{
    // O_NOCTTY keeps a terminal device named here from becoming the process's controlling terminal
    // before it is refused.
    fd = ::open (file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

    if (fd < 0)
    {
        // A socket cannot be opened at all; say what it is.
        const auto error = errno;
        struct stat status {};

        // This stat may change errno, which is why the error from open was saved first.
        if (::stat (file.c_str(), &status) == 0 && ! S_ISREG (status.st_mode))
            throw RenderError (what + ": is " + describeFileKind (status.st_mode) + ", not " + expected);

        throw RenderError (describeOpenFailure (what, error));
    }

    struct stat status {};

    if (::fstat (fd, &status) != 0 || ! S_ISREG (status.st_mode))
    {
        // The destructor does not run when a constructor throws, so the descriptor has to be
        // closed by hand here.
        const auto kind = std::string (describeFileKind (status.st_mode));
        ::close (fd);
        throw RenderError (what + ": is " + kind + ", not " + expected);
    }

    size = (juce::int64) status.st_size;
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
}

RegularFile::~RegularFile() { ::close (fd); }

juce::MemoryBlock RegularFile::readAll (const std::string& what, juce::int64 maxBytes) const
{
    // The limit is checked before the buffer is allocated, so a huge file costs no memory.
    if (size > maxBytes)
        throw RenderError (what + ": is " + std::to_string (size) + " bytes, far too large to be " + expectedKind);

    juce::MemoryBlock bytes ((size_t) size);
    size_t done = 0;

    while (done < (size_t) size)
    {
        // One read may return fewer bytes than asked for, so each continues where the last one
        // ended. The descriptor's position moves along and is not rewound.
        const auto got = ::read (fd, static_cast<char*> (bytes.getData()) + done, (size_t) size - done);

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
            throw RenderError (what + ": reading failed (" + std::strerror (errno) + ")");

        // The file became shorter after its size was taken; the buffer is cut below to what was
        // really read.
        if (got == 0)
            break;

        done += (size_t) got;
    }

    bytes.setSize (done);
    return bytes;
}

void checkRegularFile (const FilePath& file, const std::string& what, const char* expected)
{
    const RegularFile opened (file, what, expected);
}

} // namespace nimbrel::render

/*
 * Lets code that needs named files work with standard input and output, by way of copies in a
 * private folder. Input is copied in full during construction, so its file is ready once the
 * object exists. Output goes the other way: the render is written to the named file first, and a
 * separate call then sends it on. Both directions share one copying loop, and the folder's
 * destructor clears up, also when a constructor throws after the folder was made.
 */
#include "files/standard_streams.h"

#include "messages/render_error.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace nimbrel::render
{

namespace
{

// Every byte of one descriptor into another; the errno of a failed write
// (negative) or read (positive), 0 when all went.
int copyAll (int from, int to, long long& copied)
{
    std::vector<char> buffer (1 << 16);

    for (;;)
    {
        const auto got = ::read (from, buffer.data(), buffer.size());

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
            return errno;

        if (got == 0)
            return 0;

        // A pipe may take only part of the buffer, so the rest is offered again until it has all
        // gone.
        for (ssize_t done = 0; done < got;)
        {
            const auto put = ::write (to, buffer.data() + done, (size_t) (got - done));

            if (put < 0 && errno == EINTR)
                continue;

            // The sign tells the callers which side failed: EPIPE from write comes back as -EPIPE,
            // EIO from read as EIO. A write that takes nothing sets no errno, so it is reported as
            // a full disk instead of being tried forever.
            if (put <= 0)
                return -(put == 0 ? ENOSPC : errno);

            done += put;
            copied += put;
        }
    }
}

} // namespace

PrivateFolder::PrivateFolder (const std::string& what)
{
    const auto* tmp = std::getenv ("TMPDIR");
    std::string pattern = std::string (tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/nimbrel-render-XXXXXX";

    // The 22 characters cut off are "/nimbrel-render-XXXXXX", so a pattern under "/tmp" is
    // reported as "/tmp".
    if (::mkdtemp (pattern.data()) == nullptr)
        throw RenderError (what + ": no folder for a copy of it can be made in " + pattern.substr (0, pattern.size() - 22)
                           + " (" + std::strerror (errno) + "; TMPDIR names another place)");

    // mkdtemp has replaced the X's in place, so the pattern is now the folder's real name.
    folder = FilePath (pattern);
}

PrivateFolder::~PrivateFolder()
{
    if (auto* dir = ::opendir (folder.c_str()))
    {
        while (auto* entry = ::readdir (dir))
            if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                ::unlinkat (::dirfd (dir), entry->d_name, 0);

        ::closedir (dir);
    }

    ::rmdir (folder.c_str());
}

// The folder is declared before the copy, so it already exists when the copy's path is built from
// it.
StandardInputCopy::StandardInputCopy() : copy (folder.path().child ("input"))
{
    // Keys typed at a terminal are no audio file; a user who meant a file gets told at once.
    if (::isatty (STDIN_FILENO) != 0)
        throw RenderError ("INPUT '-': standard input is a terminal; pipe or redirect an audio file into it");

    const auto fd = ::open (copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

    if (fd < 0)
        throw RenderError (std::string ("standard input: cannot be copied for reading (") + std::strerror (errno) + ")");

    long long copied = 0;
    const auto error = copyAll (STDIN_FILENO, fd, copied);
    // Some file systems report a failed write only at close, so its result counts as well.
    const auto closed = ::close (fd) == 0 ? 0 : errno;

    if (error > 0)
        throw RenderError (std::string ("standard input: reading failed after ") + std::to_string (copied) + " bytes ("
                           + std::strerror (error) + ")");

    // A failed write takes precedence over a failed close in the message.
    if (error < 0 || closed != 0)
        throw RenderError ("standard input: its copy in " + folder.path().parent().bytes() + " could not be written after "
                           + std::to_string (copied) + " bytes (" + std::strerror (error < 0 ? -error : closed)
                           + "; TMPDIR names another place)");
}

FilePath StandardInputCopy::file() const { return copy; }

StandardOutputCopy::StandardOutputCopy (const std::string& extension)
    : rendered (folder.path().child ("output." + extension))
{
    if (::isatty (STDOUT_FILENO) != 0)
        throw RenderError ("OUTPUT '-': standard output is a terminal; pipe or redirect it into a file");
}

void StandardOutputCopy::copyToStandardOutput() const
{
    const auto fd = ::open (rendered.c_str(), O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        throw RenderError (std::string ("standard output: the render cannot be read back (") + std::strerror (errno) + ")");

    // A reader that closed the pipe is a failed write, reported, not a
    // signal that ends the run without a word.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction (SIGPIPE, &ignore, &previous);

    long long copied = 0;
    // With SIGPIPE ignored, a closed pipe comes back from here as -EPIPE. The result is held in a
    // variable, so the calls that follow cannot disturb it.
    const auto error = copyAll (fd, STDOUT_FILENO, copied);
    ::sigaction (SIGPIPE, &previous, nullptr);
    ::close (fd);

    if (error != 0)
        throw RenderError ("standard output: writing the render failed after " + std::to_string (copied) + " bytes ("
                           + std::strerror (error < 0 ? -error : error) + "); what was written is incomplete");
}

} // namespace nimbrel::render

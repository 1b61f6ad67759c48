#include "files/temporary_output.h"

#include "messages/quoting.h"
#include "messages/render_error.h"

#include <dirent.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace nimbrel::render
{

namespace
{

constexpr const char* marker = ".nimbrel-";
constexpr size_t randomLength = 8;

std::string randomHex()
{
    unsigned char bytes[randomLength / 2] {};

    if (::getrandom (bytes, sizeof (bytes), 0) != (ssize_t) sizeof (bytes))
        for (auto& byte : bytes)
            byte = (unsigned char) juce::Random::getSystemRandom().nextInt (256);

    std::string text;

    for (const auto byte : bytes)
    {
        text += "0123456789abcdef"[byte >> 4];
        text += "0123456789abcdef"[byte & 15];
    }

    return text;
}

// ".NAME.nimbrel-XXXXXXXX", NAME cut short where the whole would be longer
// than a name may be, so that any legal output name has a temporary one.
std::string temporaryNameFor (const std::string& outputName)
{
    const auto room = (size_t) NAME_MAX - 1 - std::strlen (marker) - randomLength;
    return "." + outputName.substr (0, room) + marker + randomHex();
}

bool isTemporaryName (const std::string& name)
{
    const auto markerLength = std::strlen (marker);

    if (name.size() < 1 + markerLength + randomLength || name[0] != '.')
        return false;

    const auto at = name.size() - randomLength - markerLength;

    if (name.compare (at, markerLength, marker) != 0)
        return false;

    for (auto i = at + markerLength; i < name.size(); ++i)
        if (std::strchr ("0123456789abcdef", name[i]) == nullptr)
            return false;

    return true;
}

bool sameFile (const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// ".NAME_temp" + hexadecimal digits + ".EXT", as JUCE's TemporaryFile names
// a hidden file beside NAME.EXT (the digits may end with a number it adds).
bool isEarlierTemporaryNameFor (const std::string& name, const std::string& outputName)
{
    const FilePath target (outputName);
    const auto stem = "." + target.nameWithoutExtension() + "_temp";
    const auto extension = target.extension().empty() ? std::string() : "." + target.extension();

    if (name.size() <= stem.size() + extension.size() || name.compare (0, stem.size(), stem) != 0
        || name.compare (name.size() - extension.size(), extension.size(), extension) != 0)
        return false;

    for (auto i = stem.size(); i < name.size() - extension.size(); ++i)
        if (std::strchr ("0123456789abcdef", name[i]) == nullptr)
            return false;

    return true;
}

// Gives the open file `fd` the name `name` in the folder, never replacing
// anything there: a file made without a name (staged empty) is linked in
// through /proc, a staged one renamed. 0, or the errno (EEXIST: taken).
int giveName (int folder, int fd, const std::string& staged, const std::string& name)
{
    if (staged.empty())
    {
        const auto self = "/proc/self/fd/" + std::to_string (fd);
        return ::linkat (AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    }

    if (::renameat2 (folder, staged.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0)
        return 0;

    if (errno != EINVAL && errno != ENOSYS)
        return errno;

    if (::linkat (folder, staged.c_str(), folder, name.c_str(), 0) != 0)
        return errno;

    ::unlinkat (folder, staged.c_str(), 0);
    return 0;
}

} // namespace

bool nameIsTaken (const FilePath& file)
{
    struct stat status {};
    return ::lstat (file.c_str(), &status) == 0;
}

TemporaryOutput::TemporaryOutput (const FilePath& target, const std::string& whatItIs)
    : targetFile (target), what (whatItIs), targetName (target.fileName())
{
    const auto folderPath = target.parent().bytes();
    folderDescriptor = ::open (folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    // A folder one may write in but not list (a drop box, mode 0733) is
    // still written in; it cannot be synced through a descriptor of this kind.
    if (folderDescriptor < 0 && errno == EACCES)
    {
        folderDescriptor = ::open (folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        folderCanBeSynced = false;
    }

    if (folderDescriptor < 0)
        throw RenderError ("cannot write in " + pathOf (target.parent()) + ": " + std::strerror (errno));

    // A run that sweeps the folder for stale files removes each one it can
    // lock, so a file is locked before it has a name anyone could see: made
    // without one (O_TMPFILE), locked, then linked in under a name of the
    // pattern. Where the file system makes no such files (some network and
    // FUSE ones), it is made under a staging name that no sweep matches,
    // locked, then renamed; only a render killed in that instant leaves a
    // file (".nimbrel-new-XXXXXXXX") that no run removes.
    const auto failed = [&] (int error) {
        ::close (folderDescriptor);
        return RenderError ("cannot write in " + pathOf (target.parent()) + ": " + std::strerror (error));
    };

    for (const auto staging : { false, true })
    {
        std::string staged;
        int fd = -1;

        if (! staging)
        {
            fd = ::openat (folderDescriptor, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        }
        else
        {
            for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
            {
                staged = std::string (".nimbrel-new-") + randomHex();
                fd = ::openat (folderDescriptor, staged.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);

                if (fd < 0 && errno != EEXIST)
                    break;
            }
        }

        // The staged file's own failure is the one reported.
        if (fd < 0 && ! staging)
            continue;

        if (fd < 0)
            throw failed (errno);

        // Where the file system has no locks (some network and FUSE ones)
        // the file is ours unlocked, and no run can tell it is live: no run
        // removes an unlocked file there either (it cannot lock it).
        ::flock (fd, LOCK_EX | LOCK_NB);

        for (int attempt = 0; attempt < 100; ++attempt)
        {
            const auto candidate = temporaryNameFor (targetName);
            const auto error = giveName (folderDescriptor, fd, staged, candidate);

            if (error == EEXIST)
                continue;

            if (error == 0)
            {
                lockDescriptor = fd;
                temporaryName = candidate;
                temporaryPath = target.parent().child (candidate).bytes();
                return;
            }

            if (! staging)
                break; // no /proc to link through: staged instead

            ::unlinkat (folderDescriptor, staged.c_str(), 0);
            ::close (fd);
            throw failed (error);
        }

        if (! staged.empty())
            ::unlinkat (folderDescriptor, staged.c_str(), 0);

        ::close (fd);
    }

    ::close (folderDescriptor);
    throw RenderError ("cannot write in " + pathOf (target.parent()) + ": no temporary name could be made");
}

TemporaryOutput::~TemporaryOutput()
{
    if (! placed)
        ::unlinkat (folderDescriptor, temporaryName.c_str(), 0);

    ::close (lockDescriptor);
    ::close (folderDescriptor);
}

int TemporaryOutput::openDescriptor() const
{
    const auto fd = ::fcntl (lockDescriptor, F_DUPFD_CLOEXEC, 0);

    if (fd < 0)
        throw RenderError ("cannot write in " + pathOf (targetFile.parent()) + ": " + std::strerror (errno));

    return fd;
}

void TemporaryOutput::place (bool replace)
{
    const auto from = temporaryName.c_str();
    const auto to = targetName.c_str();
    const auto appeared = [this] {
        return RenderError (what + ": something appeared there during the render and was kept; nothing was written (--force replaces it)");
    };

    if (replace)
    {
        // A replace makes a new file; it keeps the permissions of the one it
        // replaces (a file of mode 640 stays private), not the umask's.
        if (struct stat replaced {}; ::fstatat (folderDescriptor, to, &replaced, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG (replaced.st_mode))
            ::fchmod (lockDescriptor, replaced.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO));

        if (::renameat (folderDescriptor, from, folderDescriptor, to) != 0)
            throw RenderError ("cannot move the finished file to " + pathOf (targetFile) + ": " + std::strerror (errno));
    }
    else if (::renameat2 (folderDescriptor, from, folderDescriptor, to, RENAME_NOREPLACE) != 0)
    {
        if (errno == EEXIST)
            throw appeared();

        // Some file systems (network and FUSE ones) refuse the flag: a hard
        // link never replaces either, and the temporary name then goes.
        if (errno != EINVAL && errno != ENOSYS)
            throw RenderError ("cannot move the finished file to " + pathOf (targetFile) + ": " + std::strerror (errno));

        if (::linkat (folderDescriptor, from, folderDescriptor, to, 0) != 0)
        {
            if (errno == EEXIST)
                throw appeared();

            throw RenderError ("cannot move the finished file to " + pathOf (targetFile)
                               + " without the risk of replacing a file that came there (" + std::strerror (errno)
                               + "); --force allows that");
        }

        ::unlinkat (folderDescriptor, from, 0);
    }

    placed = true;

    // The new name is made lasting too. A file system that cannot sync a
    // folder (EINVAL: some network ones) still holds the file; an I/O error
    // means the name may not survive a crash, and the run says so.
    if (folderCanBeSynced && ::fsync (folderDescriptor) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
        throw RenderError (what + " is in place, but its folder could not be synced (" + std::strerror (errno)
                           + "): the file may be lost in a crash");
}

std::vector<std::string> removeStaleTemporaries (const FilePath& folder)
{
    std::vector<std::string> removed;
    auto* listing = ::opendir (folder.c_str());

    if (listing == nullptr)
        return removed;

    const auto folderFd = ::dirfd (listing);

    while (const auto* entry = ::readdir (listing))
    {
        const std::string name (entry->d_name);

        if (! isTemporaryName (name))
            continue;

        const auto fd = ::openat (folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);

        if (fd < 0)
            continue;

        struct stat opened {}, named {};

        // Held by a live render: its lock is taken. Once we hold it, the
        // name must still lead to the file we locked.
        if (::fstat (fd, &opened) == 0 && S_ISREG (opened.st_mode) && ::flock (fd, LOCK_EX | LOCK_NB) == 0
            && ::fstatat (folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile (opened, named)
            && ::unlinkat (folderFd, name.c_str(), 0) == 0)
            removed.push_back (folder.child (name).bytes());

        ::close (fd);
    }

    ::closedir (listing);
    return removed;
}

void removeAndReportStaleTemporaries (const FilePath& folder)
{
    for (const auto& path : removeStaleTemporaries (folder))
        std::fprintf (stderr, "nimbrel-render: removed %s, an unfinished file that a stopped render left behind\n",
                      quoted (path).c_str());
}

std::vector<std::string> earlierVersionsTemporaries (const FilePath& folder, const std::vector<std::string>& outputNames)
{
    std::vector<std::string> found;
    auto* listing = ::opendir (folder.c_str());

    if (listing == nullptr)
        return found;

    while (const auto* entry = ::readdir (listing))
    {
        const std::string name (entry->d_name);

        // Most names are none of them: a batch's folder may hold thousands.
        if (name[0] != '.' || name.find ("_temp") == std::string::npos)
            continue;

        for (const auto& outputName : outputNames)
        {
            if (isEarlierTemporaryNameFor (name, outputName))
            {
                found.push_back (folder.child (name).bytes());
                break;
            }
        }
    }

    ::closedir (listing);
    std::sort (found.begin(), found.end());
    return found;
}

std::string earlierVersionsTemporaryNote (const std::string& path)
{
    return "nimbrel-render: note: " + quoted (path) + " looks like an unfinished file that an earlier version left behind; "
           "it is kept, as it cannot be told from one a render is still writing (remove it if none is)";
}

} // namespace nimbrel::render

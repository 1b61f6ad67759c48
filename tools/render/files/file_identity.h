#pragma once

#include "files/file_path.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace nimbrel::render
{

// Which file a path reaches, whatever it is called: names are no guide, as a
// symlink, a hard link, "./x" or a folder reached twice name one file in many
// ways. A path that exists is its device and inode, links followed; one that
// does not yet exist is the identity of its folder and the name in it, which
// is the file that writing it would make.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    std::string nameInFolder; // only for a file that does not exist yet

    bool operator== (const FileIdentity& other) const
    {
        return std::tie (device, inode, nameInFolder) == std::tie (other.device, other.inode, other.nameInFolder);
    }

    static std::optional<FileIdentity> of (const FilePath& file);
};

// The files one run reads and writes, each with the words its messages use.
// Any two of them that are one file are refused before anything starts: an
// output written over an input, or two outputs over each other, would lose
// the user's file, with or without --force.
class FilesOfARun
{
public:
    void addInput (const FilePath& file, const std::string& what) { add (file, what, true); }
    void addOutput (const FilePath& file, const std::string& what) { add (file, what, false); }

    // A RenderError naming the two, if any two are one file.
    void checkNoneIsAnother() const;

private:
    struct Entry
    {
        FileIdentity identity;
        std::string what;
        bool isInput;
    };

    void add (const FilePath& file, const std::string& what, bool isInput);

    std::vector<Entry> files;
};

} // namespace nimbrel::render

#pragma once

#include "quoting.h"
#include "render_error.h"

#include <juce_core/juce_core.h>

#include <sys/stat.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace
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

    static std::optional<FileIdentity> of (const juce::File& file)
    {
        struct stat status {};

        if (::stat (file.getFullPathName().toRawUTF8(), &status) == 0)
            return FileIdentity { status.st_dev, status.st_ino, {} };

        if (::stat (file.getParentDirectory().getFullPathName().toRawUTF8(), &status) == 0)
            return FileIdentity { status.st_dev, status.st_ino, file.getFileName().toStdString() };

        return std::nullopt; // nowhere to be written: refused elsewhere
    }
};

// The files one run reads and writes, each with the words its messages use.
// Any two of them that are one file are refused before anything starts: an
// output written over an input, or two outputs over each other, would lose
// the user's file, with or without --force.
class FilesOfARun
{
public:
    void addInput (const juce::File& file, const std::string& what) { add (file, what, true); }
    void addOutput (const juce::File& file, const std::string& what) { add (file, what, false); }

    void checkNoneIsAnother() const
    {
        for (size_t i = 0; i < files.size(); ++i)
        {
            for (size_t j = i + 1; j < files.size(); ++j)
            {
                const auto& first = files[i];
                const auto& second = files[j];

                if (! (first.identity == second.identity) || (first.isInput && second.isInput))
                    continue;

                const auto& input = first.isInput ? first : second;
                const auto& other = first.isInput ? second : first;

                if (input.isInput)
                    throw RenderError (other.what + " is the same file as " + input.what
                                       + ": an input is never written over; nothing was rendered");

                throw RenderError (first.what + " and " + second.what
                                   + " are the same file: both would be written to it; nothing was rendered");
            }
        }
    }

private:
    struct Entry
    {
        FileIdentity identity;
        std::string what;
        bool isInput;
    };

    void add (const juce::File& file, const std::string& what, bool isInput)
    {
        if (const auto identity = FileIdentity::of (file))
            files.push_back ({ *identity, what, isInput });
    }

    std::vector<Entry> files;
};

} // namespace

#pragma once

#include "files/file_path.h"

#include <juce_core/juce_core.h>

#include <sys/stat.h>

#include <string>

namespace nimbrel::render
{

// Whether anything is there, and whether it is a folder, links followed.
bool exists (const FilePath& path);
bool isFolder (const FilePath& path);

// What a path that is not a plain file is, in a message's words.
const char* describeFileKind (mode_t mode);

// The message for a file that cannot be opened, from errno.
std::string describeOpenFailure (const std::string& what, int error);

// A file opened for reading that is certainly a regular file. Opening a FIFO
// blocks until someone writes into it, and a device may never end, so the
// path is opened without blocking and then asked what it is (the same open
// file, so nothing can be swapped in between); only then does reading block
// as it normally does.
class RegularFile
{
public:
    RegularFile (const FilePath& file, const std::string& what, const char* expected);

    ~RegularFile();

    RegularFile (const RegularFile&) = delete;
    RegularFile& operator= (const RegularFile&) = delete;

    juce::int64 fileSize() const noexcept { return size; }

    // For a reader that takes an open file (libsndfile's sf_open_fd does), so
    // that what is read is the very file checked here.
    int descriptor() const noexcept { return fd; }

    // The whole file, refused beyond maxBytes: a preset or a state is small,
    // and what is larger is not one.
    juce::MemoryBlock readAll (const std::string& what, juce::int64 maxBytes) const;

private:
    std::string expectedKind;
    int fd = -1;
    juce::int64 size = 0;
};

// For a file read later by a library that opens it by name: refused at once
// if it is a FIFO, a device, a socket or a folder.
void checkRegularFile (const FilePath& file, const std::string& what, const char* expected);

} // namespace nimbrel::render

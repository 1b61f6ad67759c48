#pragma once

#include "files/file_path.h"

#include <string>
#include <vector>

namespace nimbrel::render
{

// True when anything at all has the name, a dangling symlink or a symlink
// loop included: a name that is taken is never written over without --force.
bool nameIsTaken (const FilePath& file);

// An output's file while it is written: beside its final place, under a
// hidden name of the renderer's own pattern (".NAME.nimbrel-XXXXXXXX"), and
// held under an exclusive lock (flock) for as long as this object lives, so
// that a later run tells a file that a killed render left behind (no one
// holds it) from one that a live render is writing. Removed when destroyed
// unless it was put in place.
class TemporaryOutput
{
public:
    // what names the output in messages: "OUTPUT '…'".
    TemporaryOutput (const FilePath& target, const std::string& what);
    ~TemporaryOutput();

    TemporaryOutput (const TemporaryOutput&) = delete;
    TemporaryOutput& operator= (const TemporaryOutput&) = delete;

    const std::string& path() const noexcept { return temporaryPath; }

    // The folder as it was opened, and the name in it: what is done to the
    // file goes through these, so that it follows the folder if the folder
    // is renamed during the render.
    int folder() const noexcept { return folderDescriptor; }
    const std::string& name() const noexcept { return temporaryName; }
    const FilePath& target() const noexcept { return targetFile; }

    // A descriptor of the file, open for reading and writing, which the
    // caller closes; the lock is held on a descriptor of its own.
    int openDescriptor() const;

    // Gives the file its final name. Without replace nothing that is there
    // is ever replaced, whatever came there during the render: a newcomer
    // is kept and this fails, the temporary file removed.
    void place (bool replace);

private:
    FilePath targetFile;
    std::string what, temporaryPath, temporaryName, targetName;
    int folderDescriptor = -1, lockDescriptor = -1;
    bool placed = false, folderCanBeSynced = true;
};

// Removes the temporary files of our pattern in the folder that no live
// render holds (left by a render killed with SIGKILL or a lost power), and
// returns their paths.
std::vector<std::string> removeStaleTemporaries (const FilePath& folder);

// The same, with one line on stderr for each file removed.
void removeAndReportStaleTemporaries (const FilePath& folder);

// Earlier versions wrote an output through JUCE's temporary files,
// ".NAME_tempXXXX.EXT" beside it, unlocked: a killed render left one that no
// run can tell from one a live render of that version is writing. So such
// files are only named (earlierVersionsTemporaryNote), and kept: the paths
// of those in the folder for any of the outputs named, from one listing.
std::vector<std::string> earlierVersionsTemporaries (const FilePath& folder, const std::vector<std::string>& outputNames);
std::string earlierVersionsTemporaryNote (const std::string& path);

} // namespace nimbrel::render

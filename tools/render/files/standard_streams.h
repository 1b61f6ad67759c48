#pragma once

#include "files/file_path.h"

#include <string>

namespace nimbrel::render
{

// "-" as INPUT or OUTPUT: standard input or output, as SoX and most Unix
// tools read it. A file called "-" is reached as "./-".
inline bool isStandardStream (const FilePath& file) { return file.bytes() == "-"; }

// A folder of the run's own under $TMPDIR (or /tmp), removed with what is
// in it when this object goes.
class PrivateFolder
{
public:
    explicit PrivateFolder (const std::string& what);
    ~PrivateFolder();

    PrivateFolder (const PrivateFolder&) = delete;
    PrivateFolder& operator= (const PrivateFolder&) = delete;

    const FilePath& path() const noexcept { return folder; }

private:
    FilePath folder;
};

// Standard input, read to its end into a file of the run's own: the render
// needs its input's length before it starts (for the tail, the output's
// header and the progress), and the checks of a header against its stream
// read the file more than once. A pipe gives neither.
class StandardInputCopy
{
public:
    StandardInputCopy();

    // The copy, for the reader: a name that reaches this very file.
    FilePath file() const;

private:
    PrivateFolder folder { "standard input" };
    FilePath copy;
};

// The render is written as to any OUTPUT, into a file of the run's own,
// and copied to standard output only once it is whole: a render that fails
// writes nothing there. A write that fails (a reader that closed the pipe,
// a full disk behind a redirection) fails the run, with what was written.
class StandardOutputCopy
{
public:
    explicit StandardOutputCopy (const std::string& extension);

    const FilePath& file() const noexcept { return rendered; }

    void copyToStandardOutput() const;

private:
    PrivateFolder folder { "standard output" };
    FilePath rendered;
};

} // namespace nimbrel::render

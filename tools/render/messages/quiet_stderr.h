#pragma once

namespace nimbrel::render
{

// stderr pointed to /dev/null for as long as this object lives, and back
// where it was afterwards, so that what a library or a hosted module prints
// there cannot break the tool's one-line messages. The tool prints its own
// lines outside these scopes.
class QuietStderr
{
public:
    explicit QuietStderr (bool quiet = true);
    ~QuietStderr();

    QuietStderr (const QuietStderr&) = delete;
    QuietStderr& operator= (const QuietStderr&) = delete;

private:
    int saved = -1;
};

} // namespace nimbrel::render

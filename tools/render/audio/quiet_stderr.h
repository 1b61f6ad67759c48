#pragma once

namespace nimbrel::render
{

// libmpg123, which libsndfile (1.2.0) decodes MP3 with, prints its warnings
// about damaged streams on stderr ("Warning: Xing stream size off..."), and
// libsndfile gives no way to quiet it; they would break the one-line message
// that reports the damage. So stderr points to /dev/null while libsndfile
// opens a file or decodes MP3, and back where it was afterwards. This can go
// when libsndfile sets MPG123_QUIET itself.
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

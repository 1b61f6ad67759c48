// Paths as the system takes them: the bytes given, split as the kernel
// resolves them, never made absolute or re-encoded.

#include "files/file_path.h"

#include <gtest/gtest.h>

namespace
{

using nimbrel::render::FilePath;

// Each row pairs a path with the four parts it must split into, and one parameterized test builds
// a FilePath from the path and compares them as plain byte strings. A separate test covers the
// opposite step, joining a folder and a name.
struct PathCase
{
    std::string name, path, parent, fileName, extension, withoutExtension;
};

// GoogleTest finds this by argument-dependent lookup. The suite below has no name generator, so
// its tests are numbered and a failure shows the row's name through here.
void PrintTo (const PathCase& testCase, std::ostream* out) { *out << testCase.name; }

class PathParts : public ::testing::TestWithParam<PathCase> {};

TEST_P (PathParts, AreTheBytesOfTheNameGiven)
{
    const auto& c = GetParam();
    const FilePath path (c.path);

    EXPECT_EQ (path.parent().bytes(), c.parent);
    EXPECT_EQ (path.fileName(), c.fileName);
    EXPECT_EQ (path.extension(), c.extension);
    EXPECT_EQ (path.nameWithoutExtension(), c.withoutExtension);
}

// The last dot splits off the extension unless it begins the name: "take.1.aiff" gives "aiff",
// ".wav" gives none. A hex escape swallows every hex digit after it, so "\xe9" must be followed by
// something else, as by "m" or "." here.
INSTANTIATE_TEST_SUITE_P (Cases, PathParts, ::testing::Values (
    PathCase { "BareName",        "take.wav",          ".",         "take.wav",   "wav",  "take" },
    PathCase { "Relative",        "a/b/take.flac",     "a/b",       "take.flac",  "flac", "take" },
    PathCase { "Absolute",        "/srv/take.wav",     "/srv",      "take.wav",   "wav",  "take" },
    PathCase { "InRoot",          "/take.wav",         "/",         "take.wav",   "wav",  "take" },
    PathCase { "Root",            "/",                 "/",         "",           "",     "" },
    PathCase { "DoubledSlashes",  "a//take.wav",       "a",         "take.wav",   "wav",  "take" },
    PathCase { "TrailingSlash",   "a/wet/",            "a",         "wet",        "",     "wet" },
    // ".." is the system's to resolve: through a symlinked folder it is not
    // the folder the text suggests.
    PathCase { "DotDot",          "link/../take.wav",  "link/..",   "take.wav",   "wav",  "take" },
    PathCase { "Latin1",          "d\xe9mo/caf\xe9.wav", "d\xe9mo", "caf\xe9.wav", "wav", "caf\xe9" },
    PathCase { "HiddenNoExtension", "a/.wav",          "a",         ".wav",       "",     ".wav" },
    PathCase { "HiddenWithExtension", ".take.wav",     ".",         ".take.wav",  "wav",  ".take" },
    PathCase { "TwoDots",         "take.1.aiff",       ".",         "take.1.aiff", "aiff", "take.1" },
    PathCase { "NoExtension",     "take",              ".",         "take",       "",     "take" }));

// A slash already ending the folder is reused, so the root gives "/a.wav" and not "//a.wav".
TEST (FilePath, ChildJoinsWithOneSlash)
{
    EXPECT_EQ (FilePath ("wet").child ("a.wav").bytes(), "wet/a.wav");
    EXPECT_EQ (FilePath ("wet/").child ("a.wav").bytes(), "wet/a.wav");
    EXPECT_EQ (FilePath ("/").child ("a.wav").bytes(), "/a.wav");
}

} // namespace

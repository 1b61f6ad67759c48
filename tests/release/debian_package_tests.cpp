// The Debian package as a Debian user meets it: lintian's verdict, and the
// package installed into a throwaway root with dpkg, whose database there
// knows only the packages this one depends on, exactly as this machine has
// them, so that dpkg itself checks the dependencies.

#include "release_files.h"

#include <regex>
#include <set>

namespace
{

using namespace release;

// Gives one control field as text. The exit code is dropped, so a failing dpkg-deb shows up as its
// error message in the value. The field name goes to the shell unquoted and has to be a plain
// word.
std::string controlField (const std::string& field)
{
    auto value = run ("dpkg-deb --field " + shellQuoted (debFile()) + " " + field).output;
    // The tests compare whole strings, which the line break that dpkg-deb prints after a value
    // would spoil.
    while (! value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

std::set<std::string> dependedPackages()
{
    std::set<std::string> names;
    const auto depends = controlField ("Depends");
    // A name counts only at the start or after a comma, so version bounds and alternatives after
    // "|" are passed over: "libc6 (>= 2.34), libogg0 | other" gives libc6 and libogg0.
    const std::regex name (R"((?:^|,)\s*([a-z0-9][a-z0-9+.-]+))");
    for (std::sregex_iterator it (depends.begin(), depends.end(), name), end; it != end; ++it)
        names.insert ((*it)[1]);
    return names;
}

TEST (DebianPackage, LintianFindsNoErrorsOrWarnings)
{
    // Only errors and warnings change the exit code; lesser tags may appear. Without the display
    // limit, a failure message shows repeated tags in full.
    const auto verdict = run ("lintian --fail-on error,warning --no-tag-display-limit " + shellQuoted (debFile()));
    EXPECT_EQ (verdict.exitCode, 0) << verdict.output;
}

TEST (DebianPackage, DependsOnTheLibrariesItsBinariesLink)
{
    const auto packages = dependedPackages();
    // The names must match exactly, but the list is a minimum: further dependencies do not fail
    // the test.
    for (const auto* needed : { "libc6", "libstdc++6", "libfreetype6", "libflac12", "libsndfile1", "libmpg123-0", "libogg0", "libvorbisfile3" })
        EXPECT_EQ (packages.count (needed), 1u) << needed << " missing from: " << controlField ("Depends");
    EXPECT_EQ (controlField ("Version"), version);
    EXPECT_EQ (controlField ("Architecture"), "amd64");
}

// The project owns no domain: no home page, and the maintainer's address is
// in a domain reserved for placeholders (RFC 2606), in every file that names it.
TEST (DebianPackage, NamesNoAddressOfSomeoneElse)
{
    // dpkg-deb prints nothing for a field the package lacks.
    EXPECT_EQ (controlField ("Homepage"), "");
    // Labels before the reserved name must each end in a dot, so mail.example.org matches and
    // notexample.org does not.
    const std::string reservedAddress = R"(<[^<>@\s]+@([a-z0-9-]+\.)*(invalid|example|example\.(org|com|net))>)";
    const std::regex reserved (reservedAddress);
    EXPECT_TRUE (std::regex_match (controlField ("Maintainer"), std::regex ("[^<]+ " + reservedAddress)))
        << controlField ("Maintainer");

    const auto contents = run ("dpkg-deb --fsys-tarfile " + shellQuoted (debFile())
                               + " | tar -xOf - ./usr/share/doc/nimbrel/copyright ./usr/share/doc/nimbrel/changelog.gz 2>/dev/null | zcat -f").output;
    // Looser than the reserved pattern on purpose: it finds addresses in any domain, and the loop
    // then judges each one.
    const std::regex address (R"(<[^<>\s]+@[^<>\s]+>)");
    int addresses = 0;
    for (std::sregex_iterator it (contents.begin(), contents.end(), address), end; it != end; ++it, ++addresses)
        EXPECT_TRUE (std::regex_match (it->str(), reserved)) << it->str();
    // Without this count, an extraction that yields nothing would pass, as the loop would have
    // nothing to check.
    EXPECT_GE (addresses, 2) << "the copyright file and the changelog name the maintainer";
}

TEST (DebianPackage, InstallsIntoARootRendersAsTheBuildAndRemovesCleanly)
{
    ScratchFolder scratch;
    const auto root = scratch / "root";
    const auto admin = root / "var/lib/dpkg";
    fs::create_directories (admin / "info");
    fs::create_directories (admin / "updates");

    std::string installedHere;
    for (const auto& name : dependedPackages())
        installedHere += " " + name;
    // dpkg-query prints the entries in the format of dpkg's status file, so its output can serve
    // as the new root's database.
    ASSERT_EQ (run ("dpkg-query --status" + installedHere + " > " + shellQuoted (admin / "status")).exitCode, 0)
        << "every package depended on is one this Debian has";

    const auto before = treeListing (root);
    // dpkg wants root rights to install, which fakeroot imitates for an ordinary user. The log
    // lies outside the root, so it stays out of the listings compared at the end.
    const auto dpkg = std::string (::geteuid() == 0 ? "" : "fakeroot ") + "dpkg --root=" + shellQuoted (root)
                    + " --log=" + shellQuoted (scratch / "dpkg.log") + " ";

    const auto installed = run (dpkg + "--install " + shellQuoted (debFile()));
    ASSERT_EQ (installed.exitCode, 0) << installed.output;

    for (const auto* file : { "usr/lib/vst3/Nimbrel.vst3/Contents/x86_64-linux/Nimbrel.so",
                              "usr/bin/nimbrel-render", "usr/bin/nimbrel-demo",
                              "usr/share/man/man1/nimbrel-render.1.gz", "usr/share/man/man1/nimbrel-demo.1.gz",
                              "usr/share/doc/nimbrel/copyright", "usr/share/doc/nimbrel/changelog.gz" })
        EXPECT_TRUE (fs::is_regular_file (root / file)) << file;
    // The factory presets where VST3 hosts look for shared ones.
    expectTheFactoryPresetsIn (root / "usr/share/vst3/presets/TOVU/Nimbrel");
    // The LV2 bundle and its presets where LV2 hosts look.
    EXPECT_EQ (treeListing (root / "usr/lib/lv2"), lv2BundleFiles());

    const auto copyright = fileBytes (root / "usr/share/doc/nimbrel/copyright");
    // Searching backwards from position 0 can match only at the very start.
    EXPECT_EQ (copyright.rfind ("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u);
    EXPECT_NE (copyright.find ("License: GPL-3+"), std::string::npos);
    // The JUCE the binaries are built on, and its terms.
    EXPECT_NE (copyright.find ("JUCE 8.0.10,"), std::string::npos);
    EXPECT_NE (copyright.find ("Files: juce/*\nCopyright: Raw Material Software Limited\nLicense: AGPL-3\n"), std::string::npos);

    const auto manual = run ("zcat " + shellQuoted (root / "usr/share/man/man1/nimbrel-render.1.gz"));
    EXPECT_NE (manual.output.find (".TH NIMBREL-RENDER \"1\""), std::string::npos) << manual.output;
    // The page's source writes each hyphen of an option as "\-".
    EXPECT_NE (manual.output.find ("\\-\\-automate"), std::string::npos) << "the options are listed";
    EXPECT_EQ (manual.output.find ("would load"), std::string::npos) << "the page names no bundle of the machine that made it";

    // The program is started without changing root, so it loads this machine's libraries; the
    // throwaway root has only their database entries.
    const auto help = run (shellQuoted (root / "usr/bin/nimbrel-render") + " --help");
    EXPECT_EQ (help.exitCode, 0) << help.output;
    EXPECT_EQ (help.output.rfind ("usage: nimbrel-render", 0), 0u) << help.output;

    // Both renders share one phrase file, made by whichever runs first, and write to outputs named
    // after their bundle's path. Comparing inside EXPECT_TRUE keeps the audio bytes out of a
    // failure message.
    EXPECT_TRUE (renderThrough (root / "usr/bin/nimbrel-render", root / "usr/lib/vst3/Nimbrel.vst3", scratch)
                 == renderThrough (buildRender(), buildBundle(), scratch))
        << "the installed bundle renders bit for bit as the build's";
    expectStrictHostChecksPass (root / "usr/lib/vst3/Nimbrel.vst3");
    expectLv2ChecksPass (root / "usr/lib/lv2", root / "usr/lib/vst3/Nimbrel.vst3");

    const auto removed = run (dpkg + "--purge nimbrel");
    ASSERT_EQ (removed.exitCode, 0) << removed.output;

    auto after = treeListing (root);
    // Folders are listed with a final slash, so this also covers "var/lib/dpkg/" itself. Of the
    // first listing only "var/" and "var/lib/" remain, and a leftover "usr/" would show as a
    // difference.
    const auto dpkgOwn = [] (const std::string& path) { return path.rfind ("var/lib/dpkg/", 0) == 0; };
    after.erase (std::remove_if (after.begin(), after.end(), dpkgOwn), after.end());
    auto expected = before;
    expected.erase (std::remove_if (expected.begin(), expected.end(), dpkgOwn), expected.end());
    EXPECT_EQ (after, expected) << "nothing of the package is left outside dpkg's own records";
}

} // namespace

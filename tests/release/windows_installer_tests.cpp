// The Windows installer as a Windows user meets it, under Wine in a private
// prefix made for each test: a silent install into the common VST3 folder,
// the Windows host checks against the installed module, reinstall, upgrade,
// a refused downgrade and a silent uninstall that leaves nothing behind.

#include "release_files.h"

#include <regex>

namespace
{

using namespace release;

const std::string installedBundle = R"(C:\Program Files\Common Files\VST3\Nimbrel.vst3)";

// Windows sees the Linux root as drive Z:.
std::string windowsPath (const fs::path& path)
{
    auto text = "Z:" + path.string();
    std::replace (text.begin(), text.end(), '/', '\\');
    return text;
}

// Wine hands a Windows exit code on in the low 8 bits of the process status.
constexpr int wineExitCode (int windowsCode) { return windowsCode & 0xff; }
constexpr int installFailure = 1603; // ERROR_INSTALL_FAILURE, as for a failed launch condition

// The registry keeps product and upgrade codes "packed": the first three
// groups reversed, then each byte's hex digits swapped.
std::string packedGuid (std::string guid)
{
    guid.erase (std::remove_if (guid.begin(), guid.end(), [] (char c) { return c == '-' || c == '{' || c == '}'; }), guid.end());
    std::string packed;
    for (const auto& [start, length] : { std::pair { 0, 8 }, { 8, 4 }, { 12, 4 } })
        packed += std::string (guid.rbegin() + (32 - start - length), guid.rbegin() + (32 - start));
    for (size_t i = 16; i < 32; i += 2)
        packed += std::string { guid[i + 1], guid[i] };
    return packed;
}

std::string lowerCase (std::string text)
{
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return text;
}

// A private Wine prefix, with a HOME of its own, in the test's scratch
// folder; its server is ended with it, whether the test passed or not.
//
// Each step runs against a server of its own. Wine's server outlives a
// program by a few seconds while it shuts the prefix's own processes down
// (services.exe, explorer.exe, plugplay.exe) and writes the registry out;
// every step waits for it to be gone before it starts and again once it has
// returned, and a wait that fails fails the test, so that no two steps share
// or race a server and the registry on disk is the last step's. An installer
// step keeps Wine's error messages in its output, so that a step that fails
// without a log says why.
class WinePrefix
{
public:
    explicit WinePrefix (const ScratchFolder& scratch)
        : folder (scratch / "prefix"),
          environment ("HOME=" + shellQuoted (scratch / "home") + " WINEPREFIX=" + shellQuoted (folder) + " "),
          runner (shellQuoted (NIMBREL_WINE_RUNNER))
    {
        fs::create_directories (scratch / "home");
        const auto made = run (environment + runner + " --prepare");
        EXPECT_EQ (made.exitCode, 0) << made.output;
    }

    ~WinePrefix() { run (environment + "/usr/lib/wine/wineserver -k; " + environment + "/usr/lib/wine/wineserver -w"); }

    CommandResult wine (const std::string& arguments, const std::string& extraEnvironment = {}) const
    {
        settle();
        auto result = run (environment + extraEnvironment + " " + runner + " " + arguments);
        settle();
        return result;
    }

    // Wine's own error messages are kept in the output, for a failing step to show.
    CommandResult msiexec (const std::string& action, const fs::path& package, const fs::path& log) const
    {
        return wine ("msiexec " + action + " " + shellQuoted (windowsPath (package)) + " /qn /l*v " + shellQuoted (windowsPath (log)),
                     "WINEDEBUG=err+all");
    }

    fs::path vst3Folder() const { return folder / "drive_c/Program Files/Common Files/VST3"; }
    fs::path presetFolder() const { return folder / "drive_c/ProgramData/VST3 Presets/TOVU/Nimbrel"; }

    // Everything on drive C:, but the Installer's own cache folder, which
    // Windows always has and Wine makes at the first install.
    std::vector<std::string> driveListing() const
    {
        auto listing = treeListing (folder / "drive_c");
        listing.erase (std::remove (listing.begin(), listing.end(), "windows/Installer/"), listing.end());
        return listing;
    }

    // Whatever the registry holds of Nimbrel: its name or its codes.
    std::vector<std::string> registryTraces (const std::string& productCode) const
    {
        std::vector<std::string> traces;
        for (const auto* hive : { "system.reg", "user.reg", "userdef.reg" })
        {
            const auto text = lowerCase (fileBytes (folder / hive));
            for (const auto& needle : { std::string ("nimbrel"), lowerCase (packedGuid (upgradeCode)),
                                        lowerCase (packedGuid (productCode)), lowerCase (productCode) })
                if (text.find (needle) != std::string::npos)
                    traces.push_back (std::string (hive) + ": " + needle);
        }
        return traces;
    }

    // The installed-programs entries, as "DisplayName DisplayVersion Publisher" lines.
    std::vector<std::string> installedPrograms() const
    {
        const auto query = wine (R"(reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s)");
        std::vector<std::string> programs;
        const std::regex field (R"(^\s+(DisplayName|DisplayVersion|Publisher)\s+REG_SZ\s+(.*?)\r?$)");
        std::string name, shownVersion, publisher;
        std::istringstream lines (query.output);
        for (std::string line; std::getline (lines, line);)
        {
            if (line.rfind ("HKEY_", 0) == 0)
            {
                if (! name.empty())
                    programs.push_back (name + " " + shownVersion + " " + publisher);
                name.clear(); shownVersion.clear(); publisher.clear();
            }
            std::smatch match;
            if (std::regex_match (line, match, field))
                (match[1] == "DisplayName" ? name : match[1] == "DisplayVersion" ? shownVersion : publisher) = match[2];
        }
        if (! name.empty())
            programs.push_back (name + " " + shownVersion + " " + publisher);
        return programs;
    }

    static constexpr const char* upgradeCode = "{2045DDC6-E928-4EEF-A6B1-36E1E6FAD7E4}";

private:
    // Waits until the prefix's server, if one runs, has written the registry out and ended.
    void settle() const
    {
        const auto waited = run (environment + "/usr/lib/wine/wineserver -w");
        EXPECT_EQ (waited.exitCode, 0) << waited.output;
    }

    fs::path folder;
    std::string environment, runner;
};

std::string productCodeOf (const fs::path& package)
{
    const auto table = run ("msiinfo export " + shellQuoted (package) + " Property").output;
    std::smatch match;
    return std::regex_search (table, match, std::regex (R"(ProductCode\t(\{[0-9A-F-]+\}))")) ? match[1].str() : "";
}

std::vector<std::string> nimbrelEntries (const WinePrefix& prefix)
{
    auto programs = prefix.installedPrograms();
    programs.erase (std::remove_if (programs.begin(), programs.end(),
                                    [] (const std::string& p) { return p.rfind ("Nimbrel ", 0) != 0; }),
                    programs.end());
    return programs;
}

TEST (WindowsInstaller, InstallsSilentlyForTheHostsAndUninstallsWithoutATrace)
{
    ScratchFolder scratch;
    WinePrefix prefix (scratch);

    // Another plug-in already in the common folder: it has to stay.
    fs::create_directories (prefix.vst3Folder() / "Other.vst3/Contents");
    std::ofstream (prefix.vst3Folder() / "Other.vst3/Contents/other.txt") << "another vendor's plug-in";
    const auto before = prefix.driveListing();
    const auto productCode = productCodeOf (msiFile());
    ASSERT_FALSE (productCode.empty());
    ASSERT_TRUE (prefix.registryTraces (productCode).empty());

    const auto installed = prefix.msiexec ("/i", msiFile(), scratch / "install.log");
    ASSERT_EQ (installed.exitCode, 0) << "0, not 3010: no reboot\n" << installed.output << logText (scratch / "install.log");

    EXPECT_EQ (treeListing (prefix.vst3Folder() / "Nimbrel.vst3"), treeListing (windowsBundle()));
    EXPECT_TRUE (fileBytes (prefix.vst3Folder() / "Nimbrel.vst3/Contents/x86_64-win/Nimbrel.vst3")
                 == fileBytes (windowsBundle() / "Contents/x86_64-win/Nimbrel.vst3"));
    EXPECT_EQ (nimbrelEntries (prefix), std::vector<std::string> { "Nimbrel " + version + " TOVU" });
    expectTheFactoryPresetsIn (prefix.presetFolder());
    EXPECT_FALSE (prefix.registryTraces (productCode).empty()) << "the traces looked for after uninstalling";

    // The Windows host tests of identity and processing, loading the bundle from where the installer put it.
    const auto checks = prefix.wine (shellQuoted (windowsPath (NIMBREL_WINE_TESTS))
                                         + " '--gtest_filter=HostFactory.*:HostModule.*:ProcessingAgainstTheLinuxBuild.*'",
                                     "NIMBREL_BUNDLE=" + shellQuoted (installedBundle)
                                         + " NIMBREL_LINUX_REFERENCE=" + shellQuoted (windowsPath (NIMBREL_LINUX_REFERENCE)));
    EXPECT_EQ (checks.exitCode, 0) << checks.output;
    EXPECT_NE (checks.output.find ("[  PASSED  ]"), std::string::npos) << checks.output;

    const auto removed = prefix.msiexec ("/x", msiFile(), scratch / "uninstall.log");
    ASSERT_EQ (removed.exitCode, 0) << removed.output << logText (scratch / "uninstall.log");
    EXPECT_EQ (prefix.driveListing(), before);
    EXPECT_EQ (prefix.registryTraces (productCode), std::vector<std::string> {});
}

TEST (WindowsInstaller, ReinstallsUpgradesAndRefusesADowngrade)
{
    ScratchFolder scratch;
    WinePrefix prefix (scratch);
    const auto module = prefix.vst3Folder() / "Nimbrel.vst3/Contents/x86_64-win/Nimbrel.vst3";

    ASSERT_EQ (prefix.msiexec ("/i", msiFile(), scratch / "first.log").exitCode, 0);
    const auto again = prefix.msiexec ("/i", msiFile(), scratch / "again.log");
    EXPECT_EQ (again.exitCode, 0) << again.output << logText (scratch / "again.log");
    EXPECT_TRUE (fs::exists (module));
    EXPECT_EQ (nimbrelEntries (prefix).size(), 1u);

    // Packages of the same bundle, as another build of this release and the next release would make them.
    const auto package = [&] (const std::string& packageVersion, const fs::path& msi)
    {
        const auto built = run (shellQuoted (sourceDir / "packaging/windows/build-msi.sh") + " "
                                + shellQuoted (windowsBundle()) + " " + packageVersion + " " + shellQuoted (msi));
        EXPECT_EQ (built.exitCode, 0) << built.output;
    };
    const auto rebuilt = scratch / "Nimbrel-rebuilt.msi", later = scratch / "Nimbrel-later.msi";
    package (version, rebuilt);
    package ("1.0.1", later);
    ASSERT_NE (productCodeOf (rebuilt), productCodeOf (msiFile()));

    const auto replaced = prefix.msiexec ("/i", rebuilt, scratch / "rebuilt.log");
    EXPECT_EQ (replaced.exitCode, 0) << replaced.output << logText (scratch / "rebuilt.log");
    EXPECT_EQ (nimbrelEntries (prefix).size(), 1u) << "another build of the same version replaces the first";
    EXPECT_TRUE (fs::exists (module));

    const auto upgraded = prefix.msiexec ("/i", later, scratch / "upgrade.log");
    ASSERT_EQ (upgraded.exitCode, 0) << upgraded.output << logText (scratch / "upgrade.log");
    EXPECT_EQ (nimbrelEntries (prefix), std::vector<std::string> { "Nimbrel 1.0.1 TOVU" }) << "the later version replaced the first";
    EXPECT_TRUE (fs::exists (module));

    // Back to the older package: refused, with the installer's own message,
    // and nothing changed.
    const auto before = prefix.driveListing();
    const auto downgrade = prefix.msiexec ("/i", msiFile(), scratch / "downgrade.log");
    EXPECT_EQ (downgrade.exitCode, wineExitCode (installFailure)) << downgrade.output;
    EXPECT_NE (fileBytes (scratch / "downgrade.log").find ("WIX_DOWNGRADE_DETECTED = {"), std::string::npos);
    EXPECT_NE (run ("msiinfo export " + shellQuoted (msiFile()) + " LaunchCondition").output
                   .find ("NOT WIX_DOWNGRADE_DETECTED\tA newer version of Nimbrel is already installed."),
               std::string::npos);
    EXPECT_EQ (prefix.driveListing(), before);
    EXPECT_EQ (nimbrelEntries (prefix), std::vector<std::string> { "Nimbrel 1.0.1 TOVU" });

    ASSERT_EQ (prefix.msiexec ("/x", later, scratch / "uninstall.log").exitCode, 0);
    EXPECT_FALSE (fs::exists (prefix.vst3Folder() / "Nimbrel.vst3"));
    EXPECT_EQ (prefix.registryTraces (productCodeOf (later)), std::vector<std::string> {});
}

} // namespace

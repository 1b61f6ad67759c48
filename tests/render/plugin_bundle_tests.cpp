// A damaged or foreign bundle is refused in one line that names what is
// wrong with it, exit status 1 and nothing written, before its module is
// mapped (a module cut short would fault with SIGBUS once touched); and a
// module that ends the process while it loads (exit(0), a crash) ends the
// run, or the batch, with a line of its own and status 1, never 0.

#include "render_fixture.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>

namespace
{

namespace fs = std::filesystem;

class BundleTest : public RenderTest
{
public:
    void SetUp() override
    {
        RenderTest::SetUp();
        writeWav24 (path ("in.wav"), makeTestSignal (2, 2000, 44100));
        ::mkdir (path ("wet").c_str(), 0755);
    }

    // A copy of the built bundle under another name, its module renamed to match.
    std::string copyOfTheBundle (const std::string& name) const
    {
        const auto bundle = path (name + ".vst3");
        fs::copy (buildpaths::bundle, bundle, fs::copy_options::recursive);
        fs::rename (bundle + "/Contents/x86_64-linux/Nimbrel.so", bundle + "/Contents/x86_64-linux/" + name + ".so");
        return bundle;
    }

    std::string moduleOf (const std::string& bundle) const
    {
        return bundle + "/Contents/x86_64-linux/" + fs::path (bundle).stem().string() + ".so";
    }

    // Refused with exactly this line, as a single render and as a batch.
    void expectRefused (const std::string& bundle, const std::string& shownAs, const std::string& why,
                        const std::map<std::string, std::string>& environment = {}) const
    {
        const auto line = "nimbrel-render: cannot load the plug-in '" + shownAs + "': " + why + "\n";

        for (const auto& outputs : std::vector<std::vector<std::string>> { { path ("out.wav") }, { "--output-dir", path ("wet") } })
        {
            std::vector<std::string> command { buildpaths::render, "--plugin", bundle, path ("in.wav") };
            command.insert (command.end(), outputs.begin(), outputs.end());
            const auto run = runTool (command, environment);

            EXPECT_EQ (run.exitCode, 1) << why;
            EXPECT_EQ (run.err, line);
            EXPECT_EQ (run.out, "");
            EXPECT_FALSE (fs::exists (path ("out.wav")));
            EXPECT_TRUE (filesIn (path ("wet")).empty()) << why;
        }
    }
};

void writeBytes (const std::string& file, const std::string& bytes)
{
    std::ofstream (file, std::ios::binary | std::ios::trunc) << bytes;
}

// The first 64 bytes of a 64-bit little-endian ELF shared object for AArch64.
std::string aarch64Header()
{
    Elf64_Ehdr header {};
    std::memcpy (header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_type = ET_DYN;
    header.e_machine = EM_AARCH64;
    return std::string (reinterpret_cast<const char*> (&header), sizeof (header));
}

TEST_F (BundleTest, DamagedBundlesAreRefusedNamingTheFault)
{
    const auto size = fs::file_size (buildpaths::bundle + std::string ("/Contents/x86_64-linux/Nimbrel.so"));

    struct Damage
    {
        const char* name;
        std::function<void (const std::string& module)> damage;
        std::string why;
    };

    const Damage damages[] {
        { "CutAt4K",   [] (const std::string& m) { fs::resize_file (m, 4096); },
                       "its module Contents/x86_64-linux/CutAt4K.so is cut short: it has 4096 bytes, and its own headers place data up to byte "
                           + std::to_string (size) + " (a broken copy or download?)" },
        { "CutAtHalf", [size] (const std::string& m) { fs::resize_file (m, size / 2); },
                       "its module Contents/x86_64-linux/CutAtHalf.so is cut short: it has " + std::to_string (size / 2)
                           + " bytes, and its own headers place data up to byte " + std::to_string (size) + " (a broken copy or download?)" },
        { "Empty",     [] (const std::string& m) { fs::resize_file (m, 0); }, "its module Contents/x86_64-linux/Empty.so is empty" },
        { "Arm",       [] (const std::string& m) { writeBytes (m, aarch64Header()); },
                       "its module Contents/x86_64-linux/Arm.so is not an x86-64 ELF: it is built for 64-bit ARM (AArch64)" },
        { "Text",      [] (const std::string& m) { writeBytes (m, "not a library"); },
                       "its module Contents/x86_64-linux/Text.so is not a Linux module: it is no ELF file" },
        { "NoLinux",   [] (const std::string& m) {
                           fs::remove_all (fs::path (m).parent_path());
                           fs::create_directories (fs::path (m).parent_path().parent_path() / "x86_64-win");
                       },
                       "it holds no module for x86-64 Linux (no Contents/x86_64-linux folder; its Contents holds 'x86_64-win')" },
        { "Renamed",   [] (const std::string& m) { fs::rename (m, fs::path (m).parent_path() / "Nimbrel.so"); },
                       "it holds no Contents/x86_64-linux/Renamed.so (a bundle's module is named after the bundle); "
                       "its Contents/x86_64-linux holds 'Nimbrel.so'" },
    };

    for (const auto& d : damages)
    {
        const auto bundle = copyOfTheBundle (d.name);
        d.damage (moduleOf (bundle));
        expectRefused (bundle, bundle, d.why);
    }

    // A relative --plugin is named as given, never by the descriptor the
    // tool reaches it through.
    const auto working = fs::current_path();
    fs::current_path (folder);
    expectRefused ("CutAt4K.vst3", "CutAt4K.vst3", damages[0].why);
    fs::current_path (working);

    // The loader's own reason, without the path it was handed (for a
    // relative --plugin, the tool's /proc/self/fd/N/...).
    fs::create_directories (path ("Unloadable.vst3/Contents/x86_64-linux"));
    fs::copy_file (buildpaths::unloadableModule, moduleOf (path ("Unloadable.vst3")));
    fs::current_path (folder);
    expectRefused ("Unloadable.vst3", "Unloadable.vst3", "the system cannot load it: undefined symbol: nimbrelNoSuchVariable");
    fs::current_path (working);

    // A bundle given as a file.
    writeBytes (path ("File.vst3"), "");
    expectRefused (path ("File.vst3"), path ("File.vst3"),
                   "it is a file, not a VST3 bundle (a folder holding Contents/x86_64-linux/File.so)");
}

// Root reads every folder, so the bundle is tried as nobody.
TEST_F (BundleTest, AnUnreadableBundleIsNamedAsSuch)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root, to run the render as nobody";

    fs::copy_file (buildpaths::render, path ("nimbrel-render"));
    const auto bundle = copyOfTheBundle ("Locked");
    fs::permissions (folder, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    fs::permissions (path ("in.wav"), fs::perms::others_read, fs::perm_options::add);
    fs::permissions (path ("nimbrel-render"), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);

    const auto asNobody = [&] {
        return runTool ({ "/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", path ("nimbrel-render"),
                          "--plugin", bundle, path ("in.wav"), "/tmp/nimbrel-never-written.wav" });
    };

    fs::permissions (bundle, fs::perms::owner_all, fs::perm_options::replace);
    auto run = asNobody();
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_EQ (run.err, "nimbrel-render: cannot load the plug-in '" + bundle + "': its folder cannot be read: permission denied\n");

    // The folders open to all, the module to its owner only.
    for (const auto& entry : fs::recursive_directory_iterator (bundle))
        if (entry.is_directory())
            fs::permissions (entry.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);

    fs::permissions (bundle, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    fs::permissions (moduleOf (bundle), fs::perms::owner_read, fs::perm_options::replace);
    run = asNobody();
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_EQ (run.err, "nimbrel-render: cannot load the plug-in '" + bundle
                            + "': its module Contents/x86_64-linux/Locked.so cannot be read: permission denied\n");
    EXPECT_FALSE (fs::exists ("/tmp/nimbrel-never-written.wav"));
}

// A module whose constructor ends the process: with exit(0), a render must
// still not exit 0, and a crash gets a line of its own, in a single render
// and in a batch (which loads the plug-in itself first).
TEST_F (BundleTest, AModuleThatEndsTheProcessWhileItLoadsFailsTheRun)
{
    const auto bundle = path ("Stub.vst3");
    fs::create_directories (bundle + "/Contents/x86_64-linux");
    fs::copy_file (buildpaths::stubModule, moduleOf (bundle));

    expectRefused (bundle, bundle, "it ended the program while it was loaded (exit status 0); nothing was written");

    // The sanitizers report a crash themselves; their report is the line there.
    if (! NIMBREL_SANITIZED)
        expectRefused (bundle, bundle, "it crashed while it was loaded (SIGSEGV); nothing was written",
                       { { "NIMBREL_STUB_MODULE_CRASHES", "1" } });
}

} // namespace

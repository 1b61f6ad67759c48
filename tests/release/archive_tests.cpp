// The archives for users who install by hand, unpacked into empty folders,
// and the checksums published beside all artefacts.

#include "release_files.h"

namespace
{

using namespace release;

// Unpacks each archive into its own scratch folder and compares the complete listing, so a stray
// file fails as surely as a missing one. The contents are then held against the build's files, and
// the Linux binaries are also run. The last test checks the published checksums against the
// artefacts themselves. Nothing here builds an artefact, so they must all exist beforehand.
TEST (LinuxArchive, UnpacksIntoOneFolderThatRendersAsTheBuild)
{
    ScratchFolder scratch;
    const auto unpacked = scratch / "unpacked";
    fs::create_directories (unpacked);
    // Without an unpacked tree the later checks mean nothing, so a failing tar ends the test and
    // shows its output.
    const auto untar = run ("tar -xzf " + shellQuoted (linuxTarball()) + " -C " + shellQuoted (unpacked));
    ASSERT_EQ (untar.exitCode, 0) << untar.output;

    const auto folderName = "Nimbrel-" + version + "-linux-x86_64";
    ASSERT_EQ (treeListing (unpacked).front(), folderName + "/");
    const auto folder = unpacked / folderName;
    // Folders are entries of their own, marked by a trailing slash. Preset and LV2 names are added
    // from their own lists, so a new preset needs no change here.
    std::vector<std::string> expected { "LICENSE", "NOTICES", "Nimbrel.vst3/", "Nimbrel.vst3/Contents/",
                                        "Nimbrel.vst3/Contents/Resources/",
                                        "Nimbrel.vst3/Contents/Resources/moduleinfo.json",
                                        "Nimbrel.vst3/Contents/x86_64-linux/",
                                        "Nimbrel.vst3/Contents/x86_64-linux/Nimbrel.so",
                                        "README.md", "nimbrel-demo", "nimbrel-render",
                                        "share/", "share/vst3/", "share/vst3/presets/", "share/vst3/presets/TOVU/",
                                        "share/vst3/presets/TOVU/Nimbrel/" };
    for (const auto& preset : factorypresets::factoryPresets)
        expected.push_back ("share/vst3/presets/TOVU/Nimbrel/" + std::string (preset.name) + ".vstpreset");
    expected.insert (expected.end(), { "lib/", "lib/lv2/" });
    for (const auto& file : lv2BundleFiles())
        expected.push_back ("lib/lv2/" + file);
    // The appended entries are out of place until sorted: lib/ belongs before nimbrel-demo.
    // Capitals sort before small letters, which puts README.md ahead of both.
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (treeListing (folder), expected);
    expectTheFactoryPresetsIn (folder / "share/vst3/presets/TOVU/Nimbrel");
    EXPECT_EQ (fs::directory_iterator (unpacked) == fs::directory_iterator(), false);
    EXPECT_EQ (std::distance (fs::directory_iterator (unpacked), fs::directory_iterator()), 1) << "one folder, nothing beside it";

    // Both the renderer and the bundle come from the archive on one side and from the build on the
    // other, so a difference in either shows.
    EXPECT_TRUE (renderThrough (folder / "nimbrel-render", folder / "Nimbrel.vst3", scratch)
                 == renderThrough (buildRender(), buildBundle(), scratch))
        << "the unpacked bundle renders bit for bit as the build's";
    expectStrictHostChecksPass (folder / "Nimbrel.vst3");
    expectLv2ChecksPass (folder / "lib/lv2", folder / "Nimbrel.vst3");

    // Whoever unpacks it by hand learns from the README what the binaries need of the system.
    const auto readme = fileBytes (folder / "README.md");
    for (const auto* binary : { "Nimbrel.vst3/Contents/x86_64-linux/Nimbrel.so", "lib/lv2/Nimbrel.lv2/libNimbrel.so",
                                "nimbrel-render", "nimbrel-demo" })
    {
        const auto libraries = neededLibraries (folder / binary);
        // An empty list would let the loop below pass without checking anything.
        EXPECT_FALSE (libraries.empty()) << binary;
        for (const auto& library : libraries)
            EXPECT_NE (readme.find ("| `" + library + "` | `"), std::string::npos) << binary << " needs " << library;
    }

    const auto notices = fileBytes (folder / "NOTICES");
    // The comma ends the version, so 8.0.101 would not match.
    EXPECT_NE (notices.find ("JUCE 8.0.10,"), std::string::npos);
    EXPECT_NE (notices.find ("License: AGPL-3"), std::string::npos);
}

TEST (WindowsArchive, HoldsTheBundleAndTheTexts)
{
    ScratchFolder scratch;
    // This archive has no enclosing folder, so the scratch folder's own listing is the archive's.
    const auto unzip = run ("unzip -q " + shellQuoted (windowsZip()) + " -d " + shellQuoted (scratch.path));
    ASSERT_EQ (unzip.exitCode, 0) << unzip.output;

    // This list is not sorted by code, so new entries must be put in their sorted place by hand.
    // The extra parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ (treeListing (scratch.path),
               (std::vector<std::string> { "LICENSE.txt", "Nimbrel.vst3/", "Nimbrel.vst3/Contents/",
                                           "Nimbrel.vst3/Contents/Resources/",
                                           "Nimbrel.vst3/Contents/Resources/THIRD-PARTY-NOTICES.txt",
                                           "Nimbrel.vst3/Contents/Resources/moduleinfo.json",
                                           "Nimbrel.vst3/Contents/x86_64-win/",
                                           "Nimbrel.vst3/Contents/x86_64-win/Nimbrel.vst3", "README.txt" }));
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole binaries.
    EXPECT_TRUE (fileBytes (scratch / "Nimbrel.vst3/Contents/x86_64-win/Nimbrel.vst3")
                 == fileBytes (windowsBundle() / "Contents/x86_64-win/Nimbrel.vst3"));
    // Byte for byte, so the licence's line endings must not be converted on the way into the zip.
    EXPECT_TRUE (fileBytes (scratch / "LICENSE.txt") == fileBytes (sourceDir / "LICENSE"));
    // JUCE 8.0.10 and the AGPLv3 it is conveyed under, what JUCE compiles into
    // the module (with the acknowledgement libjpeg's licence asks for), and
    // the MinGW runtime linked statically.
    const auto notices = fileBytes (scratch / "Nimbrel.vst3/Contents/Resources/THIRD-PARTY-NOTICES.txt");
    for (const auto* text : { "JUCE 8.0.10", "AGPLv3", "==== zlib", "==== libpng", "==== libjpeg", "==== HarfBuzz",
                              "==== SheenBidi", "==== VST3 SDK", "==== mingw-w64 runtime",
                              "based in part on the work of the Independent JPEG Group" })
        EXPECT_NE (notices.find (text), std::string::npos) << text;
}

TEST (Checksums, CoverEveryArtefactAndMatch)
{
    // sha256sum checks only the files that are listed, so an artefact left out would go unnoticed
    // without this loop. The two spaces before the name and the newline after it make the whole
    // name match.
    const auto sums = fileBytes (distFile ("SHA256SUMS"));
    for (const auto& artefact : { msiFile(), windowsZip(), debFile(), linuxTarball() })
        EXPECT_NE (sums.find ("  " + artefact.filename().string() + "\n"), std::string::npos) << artefact;

    // The listed names have no folder, so the check must run inside dist. With --strict a
    // malformed line also fails the command instead of only causing a warning.
    const auto check = run ("cd " + shellQuoted (sourceDir / "dist") + " && sha256sum --check --strict SHA256SUMS");
    EXPECT_EQ (check.exitCode, 0) << check.output;
}

} // namespace

// A release is reproducible: a second checkout of the same commit, in a
// folder of another name, has made its own release, and what it made is
// byte for byte the same.

#include "release_files.h"

namespace
{

using namespace release;

const fs::path twin { NIMBREL_TWIN_DIR };

TEST (Reproducibility, AnotherCheckoutMakesTheSameBytes)
{
    ASSERT_NE (fs::canonical (twin), fs::canonical (sourceDir));

    for (const auto& artefact : { debFile(), linuxTarball(), windowsZip() })
        EXPECT_TRUE (fileBytes (artefact) == fileBytes (twin / "dist" / artefact.filename()))
            << artefact.filename() << " differs; diffoscope shows where";

    // The modules as built, before any packaging step touched them.
    const auto linuxModule = fs::path ("Nimbrel_artefacts/Release/VST3/Nimbrel.vst3/Contents/x86_64-linux/Nimbrel.so");
    EXPECT_TRUE (fileBytes (linuxBuild() / linuxModule) == fileBytes (linuxBuild (twin) / linuxModule));
    const auto windowsModule = fs::path ("Contents/x86_64-win/Nimbrel.vst3");
    EXPECT_TRUE (fileBytes (windowsBundle() / windowsModule) == fileBytes (windowsBundle (twin) / windowsModule));

    for (const auto& binary : { linuxBuild() / linuxModule, windowsBundle() / windowsModule })
    {
        const auto paths = run ("grep -c -F " + shellQuoted (sourceDir.string()) + " " + shellQuoted (binary));
        EXPECT_EQ (paths.output, "0\n") << binary << " names the checkout it was built in";
    }
}

} // namespace

// The Windows module's output of the shared processing run against the Linux
// module's, written by nimbrel_render_reference into the file that
// NIMBREL_LINUX_REFERENCE names. The two builds run the same code; their C
// runtimes' sine and cosine may differ in the last bit, so the outputs agree
// to within 1e-6 rather than exactly.

#include "file_bytes.h"
#include "host_fixture.h"
#include "render_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace hosttest;

TEST (ProcessingAgainstTheLinuxBuild, SameOutputToWithinTheCRuntimesRounding)
{
    const char* referencePath = std::getenv ("NIMBREL_LINUX_REFERENCE");
    ASSERT_NE (referencePath, nullptr) << "NIMBREL_LINUX_REFERENCE names no reference file";

    ASSERT_TRUE (std::ifstream (referencePath, std::ios::binary)) << referencePath;
    const auto bytes = testsupport::readFileBytes (referencePath);

    const auto audio = renderFixture (moduleUnderTest());
    const auto perChannel = audio.output[0].size();
    ASSERT_EQ (bytes.size(), 2 * perChannel * sizeof (float));

    double largestDifference = 0, largestWetness = 0;
    for (size_t channel = 0; channel < 2; ++channel)
    {
        std::vector<float> reference (perChannel);
        std::memcpy (reference.data(), bytes.data() + channel * perChannel * sizeof (float), perChannel * sizeof (float));

        for (size_t i = 0; i < perChannel; ++i)
        {
            const float out = audio.output[channel][i];
            ASSERT_TRUE (std::isfinite (out)) << "channel " << channel << " sample " << i;
            largestDifference = std::max (largestDifference, (double) std::abs (out - reference[i]));
            largestWetness = std::max (largestWetness, (double) std::abs (out - audio.input[channel][i]));
        }
    }

    std::printf ("largest difference from the Linux build: %.3g\n", largestDifference);
    EXPECT_LE (largestDifference, 1e-6);
    EXPECT_GT (largestWetness, 0.05) << "the run must exercise the effect, not pass the input through";
}

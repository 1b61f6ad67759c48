// The plug-in's state as a Windows host keeps it in a project: saved from one
// instance, loaded into a fresh one, the same values come back.

#include "test_module.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace nimbrel_host;

TEST (State, RoundTripIntoAFreshInstance)
{
    auto factory = testFactory();

    struct Setting { Vst::ParamID id; Vst::ParamValue normalised; };
    const Setting settings[] {
        { publishedParameters[0].id, 0.9 },
        { publishedParameters[1].id, 0.1 },
        { publishedParameters[2].id, 0.9 },
        { publishedParameters[3].id, 0.33 },
    };

    std::vector<char> saved;
    {
        Instance original (*factory.get(), testHost());
        ASSERT_TRUE (original.start (48000.0, 64));

        // As automation reaches the plug-in: through the audio path.
        ParameterChanges changes;
        for (const auto& s : settings)
            changes.set (s.id, s.normalised);

        std::vector<float> left (64), right (64);
        float* channels[] = { left.data(), right.data() };
        ASSERT_TRUE (original.process (channels, 64, &changes));
        original.stop();
        saved = original.saveState();
    }
    ASSERT_FALSE (saved.empty());

    Instance restored (*factory.get(), testHost());
    for (const auto& s : settings)
        ASSERT_GT (std::abs (restored.controller->getParamNormalized (s.id) - s.normalised), 0.05)
            << "the test values must differ from the defaults";

    ASSERT_TRUE (restored.loadState (saved));

    // The parameters' 0.01 steps may round what was sent, by far less than 0.01 of the range.
    for (const auto& s : settings)
        EXPECT_NEAR (restored.controller->getParamNormalized (s.id), s.normalised, 0.01) << std::hex << s.id;

    EXPECT_EQ (restored.saveState(), saved);
}

// Saved state as a host sees it: the built module's IComponent::getState and
// setState, and the controller's setComponentState, with real IBStreams.
// Run against the Linux module natively and against the Windows module under
// Wine (tests/windows/wine).

#include "block_format.h"
#include "bundle_under_test.h"
#include "vst3_host.h"

#include <gtest/gtest.h>

#include <array>

using namespace statetest;
using namespace Steinberg;

namespace
{

vst3host::Module& nimbrelModule()
{
    static vst3host::Module module (vst3host::bundleUnderTest());
    return module;
}

constexpr const char* privateSectionTag = "JUCEPrivateData";

struct HostedNimbrel
{
    HostedNimbrel()
    {
        for (const auto& info : plugin.getParameterInfos())
            ids.push_back (info.id);
    }

    // Moves the parameters as hosts do: automation in one processed block.
    void automate (const std::vector<std::pair<int, double>>& normalisedValues)
    {
        vst3host::ParameterChanges changes;

        for (const auto& [index, value] : normalisedValues)
            changes.addChange (ids[(size_t) index], 0, value);

        std::vector<float> left (64), right (64);
        float* channels[] { left.data(), right.data() };

        plugin.setupProcessing (48000.0, 64);
        plugin.setActive (true);
        plugin.process (channels, 2, 64, &changes);
        plugin.setActive (false);
    }

    // What the controller shows for parameter `row`: its text, read back as a number.
    double shown (int row) const
    {
        Vst::String128 text {};
        const auto id = ids[(size_t) row];
        plugin.controller->getParamStringByValue (id, plugin.controller->getParamNormalized (id), text);
        return std::stod (vst3host::toUtf8 (text));
    }

    double normalised (int index) const { return plugin.controller->getParamNormalized (ids[(size_t) index]); }

    IPtr<vst3host::HostApplication> host = vst3host::makeHostObject<vst3host::HostApplication>();
    IPtr<IPluginFactory> factory = nimbrelModule().createFactory();
    vst3host::PluginInstance plugin { *factory, *host };
    std::vector<Vst::ParamID> ids;   // rate, depth, harmony, mix, then the bypass switch
};

constexpr int bypassIndex = numRows;

} // namespace

TEST (HostState, BlockWithBypassRoundTripsThroughTheHost)
{
    HostedNimbrel first;
    ASSERT_EQ (first.ids.size(), (size_t) numRows + 1);
    const std::vector<std::pair<int, double>> automated { { rate, 0.8 }, { depth, 0.1 }, { harmony, 0.45 }, { mix, 1.0 },
                                                          { bypassIndex, 1.0 } };
    first.automate (automated);

    const auto saved = first.plugin.getComponentState();

    // Our block first, exactly as the processor writes it, then JUCE's own section.
    ASSERT_GT (saved.size(), 9u + 8u + 15u);
    const auto ourSize = (size_t) littleEndian32 (saved, 4) + 9;
    ASSERT_LT (ourSize, saved.size());
    const Block ours (saved.begin(), saved.begin() + (long) ourSize);
    EXPECT_EQ (std::string (ours.begin(), ours.begin() + 4), "VC2!");
    EXPECT_EQ (ours.back(), 0);
    EXPECT_EQ (textOf (ours).rfind (std::string (declaration) + " <Nimbrel>", 0), 0u);
    EXPECT_EQ (Block (saved.begin() + (long) ourSize, saved.begin() + (long) ourSize + 8), Block (8, 0));
    EXPECT_EQ (std::string (saved.end() - 15, saved.end()), privateSectionTag);

    HostedNimbrel second;
    ASSERT_EQ (second.plugin.setComponentState (saved), kResultOk);

    // Automation reaches the component only, so the second controller is the first to show the values.
    for (const auto& [index, value] : automated)
        EXPECT_NEAR (second.normalised (index), value, 1.0e-3) << index;

    EXPECT_EQ (second.plugin.getComponentState(), saved);
}

TEST (HostState, PrivateSectionAloneSetsBypassAndLeavesTheParameters)
{
    HostedNimbrel source;
    source.automate ({ { bypassIndex, 1.0 } });
    const auto saved = source.plugin.getComponentState();
    const auto ourSize = (size_t) littleEndian32 (saved, 4) + 9;
    const std::vector<char> privateSectionOnly (saved.begin() + (long) ourSize, saved.end());

    HostedNimbrel target;
    target.automate ({ { rate, 0.3 }, { depth, 0.2 }, { harmony, 0.9 }, { mix, 0.6 } });
    const auto before = target.plugin.getComponentState();

    ASSERT_EQ (target.plugin.setComponentState (privateSectionOnly), kResultOk);

    const auto after = target.plugin.getComponentState();
    const auto ours = [] (const std::vector<char>& state) { return Block (state.begin(), state.begin() + (long) littleEndian32 (state, 4) + 9); };
    EXPECT_EQ (ours (after), ours (before));
    EXPECT_EQ (target.normalised (bypassIndex), 1.0);
}

TEST (HostState, ControllerShowsTheLoadedValues)
{
    struct Case
    {
        std::string name;
        Block block;
        std::array<double, numRows> expected;   // rate, depth, harmony, mix, as the controller shows them
    };

    const auto document = "<Nimbrel>" + param ("depth", "150") + param ("harmony", "12.5") + param ("mix", "33.333")
                          + param ("rate", "0") + "</Nimbrel>";
    auto damaged = blockFor (document);
    damaged[0] = 0;

    HostedNimbrel reference;
    std::array<double, numRows> defaults {};

    for (int row = 0; row < numRows; ++row)
        defaults[(size_t) row] = reference.shown (row);

    const std::vector<Case> cases {
        { "a block of ours alone", blockFor (document), { 0.05, 100.0, 12.5, 33.33 } },
        { "a damaged block", damaged, defaults },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        HostedNimbrel loaded;
        ASSERT_EQ (loaded.plugin.setComponentState (c.block), kResultOk);

        for (int row = 0; row < numRows; ++row)
            EXPECT_NEAR (loaded.shown (row), c.expected[(size_t) row], 1.0e-4) << ids[row];
    }
}

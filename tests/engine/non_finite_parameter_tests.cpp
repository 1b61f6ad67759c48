// Values that are not finite numbers, as a host may hand them over: NaN leaves a
// parameter as it was, infinities clamp to the ends of the range, and no
// conversion turns NaN into anything but the value the parameter holds.

#include "plugin_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace
{

constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr auto infinity = std::numeric_limits<float>::infinity();

// Off every default and off the middle, so that a reset or a clamp would show.
constexpr float normalisedBefore = 0.37f;

} // namespace

TEST (NonFiniteValues, NaNLeavesAParameterAsItWasAndInfinitiesClampToTheEnds)
{
    struct Case { const char* name; float sent; std::optional<float> end; }; // no end: the value is kept
    const Case cases[] = {
        { "NaN",  notANumber,  std::nullopt },
        { "-NaN", -notANumber, std::nullopt },
        { "+inf", infinity,    1.0f },
        { "-inf", -infinity,   0.0f },
    };

    // JUCE's VST3 client hands every host value to setValueNotifyingHost.
    for (const auto& c : cases)
    {
        for (int row = 0; row < 4; ++row)
        {
            SCOPED_TRACE (std::string (c.name) + " row " + std::to_string (row));
            const PluginUnderTest plugin;
            auto& host = plugin.hostView (row);
            host.setValueNotifyingHost (normalisedBefore);
            const auto before = host.getValue();
            const auto expected = c.end.value_or (before);

            host.setValueNotifyingHost (c.sent);

            EXPECT_EQ (host.getValue(), expected);
            EXPECT_TRUE (std::isfinite (plugin.parameter (row).get()));

            // The saved state holds the same value: it loads back into a fresh instance.
            juce::MemoryBlock block;
            plugin.processor->getStateInformation (block);
            const PluginUnderTest fresh;
            fresh.processor->setStateInformation (block.getData(), (int) block.getSize());
            EXPECT_EQ (fresh.hostView (row).getValue(), expected);
        }
    }
}

// A knob's attachment and a host's text field convert whatever they are
// handed; for NaN they must come back with the value the parameter holds.
TEST (NonFiniteValues, ConversionsOfNaNGiveTheValueTheParameterHolds)
{
    const PluginUnderTest plugin;

    for (int row = 0; row < 4; ++row)
    {
        SCOPED_TRACE (row);
        juce::RangedAudioParameter& p = plugin.parameter (row);
        p.setValueNotifyingHost (normalisedBefore);
        const auto normalised = p.getValue();
        const auto plain = p.convertFrom0to1 (normalised);

        EXPECT_EQ (p.convertFrom0to1 (notANumber), plain);
        EXPECT_EQ (p.convertTo0to1 (notANumber), normalised);
        EXPECT_EQ (p.getText (notANumber, 0), p.getCurrentValueAsText());
        EXPECT_EQ (p.getValueForText ("nan"), normalised);

        // Numbers convert as they always did: clamped and on the grid.
        EXPECT_EQ (p.convertFrom0to1 (infinity), p.getNormalisableRange().end);
        EXPECT_EQ (p.convertFrom0to1 (-infinity), p.getNormalisableRange().start);
        EXPECT_EQ (p.getValueForText ("inf"), 1.0f);
        EXPECT_EQ (p.getValueForText ("-inf"), 0.0f);
    }
}

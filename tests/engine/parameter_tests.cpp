// The four parameters as the host sees them: order, ranges, normalised
// conversions and texts. Hosts store normalised values, so these conversions
// are what every saved automation lane depends on.

#include "plugin_fixture.h"

#include <gtest/gtest.h>

// The host's parameter order, written out here and not taken from the
// plug-in's table, so that a reordered table fails these tests.
enum ParameterRow { rateRow, depthRow, harmonyRow, mixRow };

TEST (Parameters, AreTheFourRowsInHostOrder)
{
    struct Row { const char* id; const char* name; float min, max, interval, skew; };
    const Row expected[] = {
        { "rate",    "Rate (Hz)", 0.05f, 5.0f,   0.01f, 0.5f },
        { "depth",   "Depth (%)", 0.0f,  100.0f, 0.01f, 1.0f },
        { "harmony", "Fifth (%)", 0.0f,  100.0f, 0.01f, 1.0f },
        { "mix",     "Mix (%)",   0.0f,  100.0f, 0.01f, 1.0f },
    };

    const PluginUnderTest plugin;
    // Fatal on purpose, because the loop below dereferences rows 0 to 3 and would run past the end
    // of a shorter list.
    ASSERT_EQ (plugin.processor->getParameters().size(), 4);

    for (int row = 0; row < 4; ++row)
    {
        SCOPED_TRACE (expected[row].id);
        const auto& p = plugin.parameter (row);
        EXPECT_EQ (p.getParameterID(), expected[row].id);
        EXPECT_EQ (p.getName (100), expected[row].name);
        EXPECT_EQ (p.getLabel(), "");
        EXPECT_TRUE (p.isAutomatable());
        EXPECT_FALSE (p.isMetaParameter());
        EXPECT_EQ (p.range.start, expected[row].min);
        EXPECT_EQ (p.range.end, expected[row].max);
        EXPECT_EQ (p.range.interval, expected[row].interval);
        EXPECT_EQ (p.range.skew, expected[row].skew);
        EXPECT_FALSE (p.range.symmetricSkew);
    }
}

TEST (Parameters, StartAtTheirDefaults)
{
    struct Case { int row; float normalised; float plain; };
    const Case cases[] = {
        { rateRow,    0.3679f, 0.72f },
        { depthRow,   0.75f,   75.0f },
        { harmonyRow, 0.25f,   25.0f },
        { mixRow,     0.5f,    50.0f },
    };

    const PluginUnderTest plugin;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.row);
        const auto& p = plugin.hostView (c.row);
        EXPECT_NEAR (p.getDefaultValue(), c.normalised, 1.0e-4f);
        EXPECT_NEAR (p.getValue(), c.normalised, 1.0e-4f);
        EXPECT_NEAR (plugin.parameter (c.row).get(), c.plain, 1.0e-5f);
    }

    // The percentages start on whole numbers, exactly; rate on the grid point its default reports.
    EXPECT_EQ (plugin.liveValue (depthRow), 75.0f);
    EXPECT_EQ (plugin.liveValue (harmonyRow), 25.0f);
    EXPECT_EQ (plugin.liveValue (mixRow), 50.0f);
    EXPECT_EQ (plugin.liveValue (rateRow), plugin.parameter (rateRow).convertFrom0to1 (plugin.hostView (rateRow).getDefaultValue()));
}

// The two directions are checked apart because snapping keeps them from being exact inverses: rate
// 0.5 gives 0.05 + 4.95 * 0.25 = 1.2875, snapped to 1.29, and 1.29 goes back to the root of 1.24 /
// 4.95, which is 0.500505. Inputs outside the range must land on its ends both ways.
TEST (Parameters, ConvertNormalisedToPlainAndBack)
{
    struct Case { int row; float normalised; float plain; };

    // Normalised to plain: square law for rate, linear otherwise, snapped to 0.01 and clamped.
    const Case toPlain[] = {
        { rateRow, 0.0f,      0.05f },
        { rateRow, 0.5f,      1.29f },
        { rateRow, 1.0f,      5.0f },
        { rateRow, -0.25f,    0.05f },
        { mixRow,  0.5f,      50.0f },
        { mixRow,  0.123456f, 12.35f },   // between grid points: the nearest one
        { depthRow, 0.00004f, 0.0f },
        { depthRow, 1.5f,     100.0f },
    };

    // Plain to normalised: snapped and clamped first.
    struct Reverse { int row; float plain; float normalised; };
    // 12.344 shows that snapping comes before scaling: it becomes 12.34 and then 0.1234, where
    // scaling alone would give 0.12344, outside the tolerance of 1.0e-5.
    const Reverse toNormalised[] = {
        { rateRow,  0.05f,   0.0f },
        { rateRow,  1.29f,   0.500505f },
        { rateRow,  5.0f,    1.0f },
        { rateRow,  0.0f,    0.0f },
        { rateRow,  9.0f,    1.0f },
        { mixRow,   12.344f, 0.1234f },
        { harmonyRow, -20.0f, 0.0f },
        { depthRow, 150.0f,  1.0f },
    };

    const PluginUnderTest plugin;

    for (const auto& c : toPlain)
    {
        SCOPED_TRACE (juce::String (c.row) + " from " + juce::String (c.normalised));
        EXPECT_NEAR (plugin.parameter (c.row).convertFrom0to1 (c.normalised), c.plain, 1.0e-5f);
    }

    for (const auto& c : toNormalised)
    {
        SCOPED_TRACE (juce::String (c.row) + " from " + juce::String (c.plain));
        EXPECT_NEAR (plugin.parameter (c.row).convertTo0to1 (c.plain), c.normalised, 1.0e-5f);
    }
}

// The stride of 0.0137 gives 73 positions per row, from 0 to about 0.9864. Each is set as a host
// would set it, and the plain value then held must lie a whole number of 0.01 steps above the
// minimum.
TEST (Parameters, HoldOnlyGridValues)
{
    const PluginUnderTest plugin;

    for (int row = 0; row < 4; ++row)
    {
        auto& p = plugin.parameter (row);

        for (auto normalised = 0.0f; normalised <= 1.0f; normalised += 0.0137f)
        {
            p.setValueNotifyingHost (normalised);
            const auto stepsFromMin = (p.get() - p.range.start) / 0.01f;
            // The tolerance is in grid steps, not in plain units. Near 9864 steps neighbouring
            // floats are about 0.00098 apart, so 1.0e-3 leaves room for rounding but not for a
            // value between grid points.
            EXPECT_NEAR (stepsFromMin, std::round (stepsFromMin), 1.0e-3f) << "row " << row << " at " << normalised;
        }
    }
}

// A maximum length of 0 means no limit. Otherwise the finished text is cut at that many
// characters, so 75.00 at length 4 loses its last digit and 99.99 at 3 ends in a bare point.
TEST (Parameters, ShowValuesAsTextWithTwoDecimals)
{
    struct Case { int row; float plain; int maximumLength; const char* text; };
    const Case cases[] = {
        { depthRow, 75.0f,  0, "75.00" },
        { rateRow,  0.72f,  0, "0.72" },
        { rateRow,  5.0f,   0, "5.00" },
        { depthRow, 75.0f,  4, "75.0" },   // cut, not rounded
        { mixRow,   99.99f, 3, "99." },
        { mixRow,   0.0f,   0, "0.00" },
    };

    const PluginUnderTest plugin;

    for (const auto& c : cases)
    {
        // getText takes a normalised value, so the plain one goes there and back; its two decimals
        // survive because each plain value here lies on the grid.
        const auto normalised = plugin.parameter (c.row).convertTo0to1 (c.plain);
        EXPECT_EQ (plugin.hostView (c.row).getText (normalised, c.maximumLength), c.text);
    }

    EXPECT_EQ (plugin.parameter (depthRow).getCurrentValueAsText(), "75.00");
}

// getValueForText returns a normalised value, which is set and then read back as a plain one. The
// cases share one instance, yet each expects a value other than the one its row held before, so a
// text that was ignored would fail.
TEST (Parameters, ReadTypedText)
{
    struct Case { int row; const char* text; float plain; };
    const Case cases[] = {
        { rateRow,    "3",      3.0f },
        { rateRow,    "9",      5.0f },    // clamped
        { rateRow,    "abc",    0.05f },   // no leading number reads as 0, clamped to the minimum
        { depthRow,   "abc",    0.0f },
        { mixRow,     "-20",    0.0f },
        { harmonyRow, "33.333", 33.33f },
        { depthRow,   "40 %",   40.0f },
    };

    const PluginUnderTest plugin;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        auto& p = plugin.hostView (c.row);
        p.setValueNotifyingHost (p.getValueForText (c.text));
        EXPECT_NEAR (plugin.parameter (c.row).get(), c.plain, 1.0e-5f);
    }
}

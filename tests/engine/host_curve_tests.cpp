// The pieces a host's queues cut a block into (plugin/host_automation.h), in
// process, with queues and parameters of the test's own: where the pieces
// start, and the values set before each.

#include "host_automation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace
{

struct Queue
{
    std::vector<std::pair<int32_t, double>> points;

    int32_t getPointCount() const { return (int32_t) points.size(); }

    int getPoint (int32_t index, int32_t& offset, double& value) const
    {
        offset = points[(size_t) index].first;
        value = points[(size_t) index].second;
        return 0;
    }
};

struct Parameter
{
    float value = 0.0f;
};

struct Piece
{
    int first, length;
    float value;   // the parameter's value during the piece
};

using Curve = nimbrel::automation::HostCurve<Parameter, Queue>;

std::vector<Piece> runBlock (Curve& curve, Parameter& parameter, int64_t start, int length, Queue queue, bool stepped = false)
{
    std::vector<Piece> pieces;
    curve.beginBlock (start, length);

    if (! queue.points.empty())
        curve.addQueue (parameter, queue, parameter.value, stepped);

    curve.run ([] (Parameter& p, float v) { p.value = v; },
               [&] (int first, int count) { pieces.push_back ({ first, count, parameter.value }); });
    return pieces;
}

std::vector<int> startsOf (const std::vector<Piece>& pieces)
{
    std::vector<int> starts;

    for (const auto& piece : pieces)
        starts.push_back (piece.first);

    return starts;
}

TEST (HostCurve, PointsAtOffsetZeroOnlyAreOnePiece)
{
    Curve curve;
    Parameter parameter;
    const auto pieces = runBlock (curve, parameter, 1000, 512, { { { 0, 0.25 }, { 0, 0.5 } } });
    ASSERT_EQ (pieces.size(), 1u);
    EXPECT_EQ (pieces[0].length, 512);
    EXPECT_EQ (pieces[0].value, 0.5f);
    EXPECT_EQ (runBlock (curve, parameter, 1512, 512, {}).size(), 1u) << "a block with no points";
}

// Along a line the value is set on the timeline's grid of 64 samples, also
// where the timeline starts before 0, and each piece has the line's value at
// its start; the point on the block's last sample ends the line there.
TEST (HostCurve, ALineIsSetOnTheTimelinesGrid)
{
    Curve curve;
    Parameter parameter;
    runBlock (curve, parameter, -356, 256, { { { 0, 0.0 } } });
    const auto pieces = runBlock (curve, parameter, -100, 256, { { { 255, 1.0 } } });

    EXPECT_EQ (startsOf (pieces), (std::vector<int> { 0, 36, 100, 164, 228 }));
    EXPECT_EQ (pieces[0].value, 0.0f);
    // The line runs from the block before's last point (-356) to this one's (155).
    EXPECT_FLOAT_EQ (pieces[1].value, 292.0f / 511.0f);
    EXPECT_FLOAT_EQ (pieces[4].value, 484.0f / 511.0f);

    // The line ended on the last sample: its value is reached on the next grid step.
    const auto after = runBlock (curve, parameter, 156, 100, {});
    EXPECT_EQ (startsOf (after), (std::vector<int> { 0, 36 }));
    EXPECT_EQ (after[1].value, 1.0f);
}

// A corner inside the block acts at its sample; so does a switch's point,
// which never slides.
TEST (HostCurve, CornersAndSwitchesActAtTheirSample)
{
    Curve curve;
    Parameter level, bypass;
    runBlock (curve, level, 0, 100, { { { 0, 0.5 } } });
    EXPECT_EQ (startsOf (runBlock (curve, level, 100, 100, { { { 37, 0.5 }, { 37, 0.9 } } })), (std::vector<int> { 0, 37 }));

    const auto switched = runBlock (curve, bypass, 200, 100, { { { 13, 1.0 }, { 70, 0.0 } } }, true);
    ASSERT_EQ (startsOf (switched), (std::vector<int> { 0, 13, 70 }));
    EXPECT_EQ (switched[1].value, 1.0f);
    EXPECT_EQ (switched[2].value, 0.0f);
}

} // namespace

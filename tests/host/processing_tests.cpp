// Processing as a host drives it: blocks through IAudioProcessor::process with
// automation in IParameterChanges, and the bypass switch.

#include "host_processing.h"

namespace hosttest
{
namespace
{

//==============================================================================
TEST_F (HostProcessing, BypassPassesBlocksThroughAndTheEngineResumesWhereItStopped)
{
    const auto input = makeInput (6);

    // Blocks 2 and 3 bypassed; the switch arrives as automation, as hosts send it.
    const std::vector<Change> bypassing { { 2, bypass, 0, 1.0 }, { 4, bypass, 0, 0.0 } };
    const auto bypassed = processThroughHost (plugin, input, bypassing);

    EXPECT_DOUBLE_EQ (plugin.controller->getParamNormalized (vstParamIds[bypass]), 0.0)
        << "the host's automation of the processor is not echoed to the controller";

    for (const auto b : { 2, 3 })
        expectIdentical ({ bypassed[(size_t) b] }, { input[(size_t) b] }, "bypassed block");

    // An instance that never saw blocks 2 and 3 is where the bypassed one must be.
    auto reference = makeSecondInstance();
    std::vector<Block> skipping { input[0], input[1], input[4], input[5] };
    const auto unbypassed = processThroughHost (*reference, skipping, {});

    expectIdentical ({ bypassed[0], bypassed[1], bypassed[4], bypassed[5] }, unbypassed, "around the bypass");
    EXPECT_TRUE (anyDifference (unbypassed[0], input[0])) << "the plug-in did not process at all";
}

TEST_F (HostProcessing, AutomationTakesEffectAtTheSampleItNames)
{
    const auto input = makeInput (8);

    // Mix all the way down: once the smoothing has run out (25 ms, within the
    // five blocks that follow) only the dry signal is left. A point late in
    // its block ends a line from the block's start there, so it acts later
    // than the same point at offset 0; two points make a line between them.
    // (tests/host/automation_curve_tests.cpp holds curves across blocks.)
    const std::vector<Change> early { { 1, mix, 0, 0.0 } };
    const std::vector<Change> late { { 1, mix, blockSize - 1, 0.0 } };
    const std::vector<Change> twoPoints { { 1, mix, 0, 1.0 }, { 1, mix, 100, 0.0 } };

    const auto withEarly = processThroughHost (plugin, input, early);
    const auto withLate = processThroughHost (*makeSecondInstance(), input, late);
    const auto withTwoPoints = processThroughHost (*makeSecondInstance(), input, twoPoints);
    const auto without = processThroughHost (*makeSecondInstance(), input, {});

    EXPECT_TRUE (anyDifference (withLate[1], withEarly[1])) << "a point at the block's last sample acted at its first";
    EXPECT_TRUE (anyDifference (withTwoPoints[1], withEarly[1])) << "of two points, the last one alone acted";
    EXPECT_FALSE (anyDifference (withEarly[0], without[0]));
    EXPECT_TRUE (anyDifference (withEarly[1], without[1]));

    for (const auto* automated : { &withEarly, &withLate, &withTwoPoints })
        expectIdentical ({ (*automated)[7] }, { input[7] }, "mix at 0 after the ramp");
}

} // namespace
} // namespace hosttest

#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace nimbrel::render
{

// One lane as a host hands it to the plug-in: its points on the sample
// timeline, in the plug-in's normalised values (the plug-in's own
// conversion of each point's value), joined by straight lines in those
// values, as a DAW's automation lane for a VST3 parameter is.
struct HostLane
{
    struct Vertex
    {
        juce::int64 position;
        double normalised;
    };

    std::vector<Vertex> vertices;
};

// What a host's queue carries for one block: an offset in the block and a
// normalised value.
struct QueuePoint
{
    int offset;
    double normalised;
};

// Walks a HostLane block by block, in order, as a host cuts its curve into
// blocks: each block gets every point of the lane inside it at its offset
// and, where the block's last sample lies on a sloped line, that sample's
// value (so the plug-in carries the line on into the next block); a point of
// the lane on that last sample goes twice, as the plug-in takes only a jump
// there for a corner of the curve. A cursor
// keeps its place, so a block costs the points in it, not the lane's.
class LaneCursor
{
public:
    explicit LaneCursor (const HostLane& laneToWalk) : lane (&laneToWalk) {}

    // Replaces `points` with the block's; blocks must come in order.
    void pointsForBlock (juce::int64 blockStart, int numSamples, std::vector<QueuePoint>& points);

private:
    const HostLane* lane;
    size_t next = 0;    // the first vertex at or after the block's start
};

} // namespace nimbrel::render

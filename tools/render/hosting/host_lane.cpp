#include "hosting/host_lane.h"

#include <functional>

namespace nimbrel::render
{

void LaneCursor::pointsForBlock (juce::int64 blockStart, int numSamples, std::vector<QueuePoint>& points)
{
    points.clear();
    const auto& vertices = lane->vertices;
    const auto last = blockStart + numSamples - 1;

    while (next < vertices.size() && vertices[next].position < blockStart)
        ++next;

    auto index = next;
    auto lastIsAVertex = false;

    for (; index < vertices.size() && vertices[index].position <= last; ++index)
    {
        points.push_back ({ (int) (vertices[index].position - blockStart), vertices[index].normalised });
        lastIsAVertex = vertices[index].position == last;
    }

    // A point on the block's last sample reads to the plug-in as the value
    // there of a line that goes on; a corner there is sent twice, as a jump
    // (to the same value), so that the plug-in takes it at its sample.
    if (lastIsAVertex && ! (points.size() >= 2 && points[points.size() - 2].offset == numSamples - 1))
        points.push_back (points.back());

    // The line from the vertex before the block's last sample to the one after it.
    if (lastIsAVertex || index == 0 || index == vertices.size())
        return;

    const auto& before = vertices[index - 1];
    const auto& after = vertices[index];

    if (std::equal_to<>() (before.normalised, after.normalised))
        return;

    const auto travelled = (double) (last - before.position) / (double) (after.position - before.position);
    points.push_back ({ numSamples - 1, before.normalised + (after.normalised - before.normalised) * travelled });
}

} // namespace nimbrel::render

// A host's automation curve through the built module: one curve, cut into
// blocks of many sizes with the points each block carries, as a host sends
// them (every corner of the curve at its sample, and along a sloped line the
// value of each block's last sample), must give the same output, sample for
// sample, whatever the block size; and a point must act at its own sample.

#include "host_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace hosttest
{
namespace
{

constexpr double sampleRate = 48000.0;
constexpr int curveLength = 150000;

struct Vertex
{
    int position;
    double value;   // normalised
};

struct Lane
{
    HostParameter parameter;
    std::vector<Vertex> vertices;   // in time order; two at one position make a jump
};

// Ramps, corners and jumps on every parameter, and the bypass switched on and
// off. No corner of a continuous lane falls on a block's last sample for the
// block sizes below: a host sends the value of that sample along a line
// wherever its block ends, so a corner there can only be told from it by the
// next block, and is set on the next step of the ramp grid instead.
const std::vector<Lane> curve {
    { mix,     { { 0, 0.0 }, { 96000, 1.0 }, { 120001, 0.3 } } },
    { rate,    { { 0, 0.2 }, { 40003, 0.2 }, { 40003, 0.9 }, { 70010, 0.9 }, { 110002, 0.1 } } },
    { depth,   { { 0, 0.75 }, { 20000, 0.75 }, { 60006, 0.1 }, { 60006, 0.6 }, { 149000, 0.0 } } },
    { harmony, { { 0, 0.25 }, { 5000, 0.9 }, { 5001, 0.4 }, { 100000, 0.4 }, { 130004, 1.0 } } },
    { bypass,  { { 0, 0.0 }, { 77777, 1.0 }, { 81234, 0.0 } } },
};

double curveAt (const Lane& lane, int position)
{
    const auto& v = lane.vertices;
    auto after = std::upper_bound (v.begin(), v.end(), position, [] (int p, const Vertex& x) { return p < x.position; });

    if (after == v.end())
        return v.back().value;

    const auto& before = *(after - 1);
    return before.value + (after->value - before.value) * (double) (position - before.position) / (double) (after->position - before.position);
}

// Whether a lane's curve slopes at `position`, strictly between two corners.
bool slopesAt (const Lane& lane, int position)
{
    const auto& v = lane.vertices;
    auto after = std::upper_bound (v.begin(), v.end(), position, [] (int p, const Vertex& x) { return p < x.position; });
    return lane.parameter != bypass && after != v.end() && after != v.begin() && (after - 1)->position < position
        && ! std::equal_to<>() ((after - 1)->value, after->value);
}

std::vector<std::vector<float>> makeInput (int numChannels)
{
    std::vector<std::vector<float>> channels ((size_t) numChannels, std::vector<float> ((size_t) curveLength));
    uint32 noise = 777;

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < curveLength; ++i)
        {
            noise = noise * 1664525u + 1013904223u;
            channels[(size_t) ch][(size_t) i] = (float) (0.5 * std::sin (2.0 * 3.141592653589793 * (ch == 0 ? 220.0 : 331.0) * i / sampleRate))
                                              + 0.05f * ((float) (noise >> 8) / 16777216.0f - 0.5f);
        }

    return channels;
}

// The whole curve in blocks of blockSize; automated = false sends no points.
std::vector<std::vector<float>> render (int numChannels, int blockSize, bool automated)
{
    vst3host::HostedInstance hosted;
    auto& plugin = hosted.plugin;

    if (numChannels == 1)
    {
        Vst::SpeakerArrangement mono = Vst::SpeakerArr::kMono;
        EXPECT_EQ (plugin.processor->setBusArrangements (&mono, 1, &mono, 1), kResultTrue);
    }

    EXPECT_EQ (plugin.setupProcessing (sampleRate, blockSize), kResultOk);
    EXPECT_EQ (plugin.setActive (true), kResultOk);

    auto audio = makeInput (numChannels);
    vst3host::ParameterChanges changes (8, 64);

    for (int start = 0; start < curveLength; start += blockSize)
    {
        const auto length = std::min (blockSize, curveLength - start);
        const auto last = start + length - 1;
        changes.clear();

        for (const auto& lane : automated ? curve : std::vector<Lane> {})
        {
            for (const auto& vertex : lane.vertices)
            {
                if (vertex.position >= start && vertex.position <= last)
                {
                    EXPECT_TRUE (changes.addChange (vstParamIds[lane.parameter], vertex.position - start, vertex.value));
                }
            }

            const auto lastIsCorner = std::any_of (lane.vertices.begin(), lane.vertices.end(), [&] (const Vertex& v) { return v.position == last; });

            if (! lastIsCorner && slopesAt (lane, last))
            {
                EXPECT_TRUE (changes.addChange (vstParamIds[lane.parameter], length - 1, curveAt (lane, last)));
            }
        }

        std::vector<float*> channels;

        for (auto& channel : audio)
            channels.push_back (channel.data() + start);

        EXPECT_EQ (plugin.process (channels.data(), numChannels, length, &changes), kResultTrue);
    }

    EXPECT_EQ (plugin.setActive (false), kResultOk);
    return audio;
}

struct Difference
{
    float largest = 0.0f;
    int firstSample = -1;
};

Difference differenceBetween (const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    Difference difference;

    for (size_t ch = 0; ch < a.size(); ++ch)
    {
        for (size_t i = 0; i < a[ch].size(); ++i)
        {
            const auto d = std::abs (a[ch][i] - b[ch][i]);

            if (! std::equal_to<>() (d, 0.0f) && (difference.firstSample < 0 || (int) i < difference.firstSample))
                difference.firstSample = (int) i;

            difference.largest = std::max (difference.largest, std::isnan (d) ? INFINITY : d);
        }
    }

    return difference;
}

TEST (AutomationCurve, TheSameCurveGivesTheSameOutputWhateverTheBlockSize)
{
    for (const auto numChannels : { 2, 1 })
    {
        const auto reference = render (numChannels, 8192, true);
        EXPECT_GT (differenceBetween (reference, render (numChannels, 8192, false)).largest, 0.01f) << "the curve changed nothing";

        for (const auto blockSize : { 16, 17, 64, 100, 256, 480, 512, 1000, 1024, 2048, 4096, 4097 })
        {
            const auto difference = differenceBetween (render (numChannels, blockSize, true), reference);
            std::printf ("%d channel(s), blocks of %5d: largest difference from blocks of 8192: %g\n", numChannels, blockSize, (double) difference.largest);
            EXPECT_EQ (difference.largest, 0.0f) << numChannels << " channel(s), blocks of " << blockSize << ", from sample " << difference.firstSample;
        }
    }
}

// One host block of 4096 with a point inside it: up to that sample the output
// is the un-automated one, from it on it is not. The bypass switch passes the
// input through from its point's sample on.
TEST (AutomationCurve, APointActsAtItsOwnSample)
{
    constexpr int blockSize = 4096, pointAt = 1500;

    for (const auto parameter : { mix, rate, depth, harmony, bypass })
    {
        // A first block sets the value the step leaves, so that the second
        // block's pair of points at one sample is a step, not a line from the block's start.
        const auto run = [&] (bool withPoint)
        {
            vst3host::HostedInstance hosted;
            EXPECT_EQ (hosted.plugin.setupProcessing (sampleRate, blockSize), kResultOk);
            EXPECT_EQ (hosted.plugin.setActive (true), kResultOk);

            const auto before = parameter == bypass ? 0.0 : 0.5;
            auto audio = makeInput (2);
            vst3host::ParameterChanges changes;

            for (int block = 0; block < 2; ++block)
            {
                changes.clear();

                if (block == 0)
                {
                    EXPECT_TRUE (changes.addChange (vstParamIds[parameter], 0, before));
                }

                if (block == 1 && withPoint)
                {
                    EXPECT_TRUE (changes.addChange (vstParamIds[parameter], pointAt, before));
                    EXPECT_TRUE (changes.addChange (vstParamIds[parameter], pointAt, 1.0));
                }

                float* channels[] { audio[0].data() + block * blockSize, audio[1].data() + block * blockSize };
                EXPECT_EQ (hosted.plugin.process (channels, 2, blockSize, &changes), kResultTrue);
            }

            EXPECT_EQ (hosted.plugin.setActive (false), kResultOk);
            return audio;
        };

        const auto input = makeInput (2);
        const auto plain = run (false);
        const auto moved = run (true);

        for (size_t ch = 0; ch < 2; ++ch)
        {
            const auto at = (size_t) (blockSize + pointAt);
            EXPECT_EQ (std::memcmp (plain[ch].data(), moved[ch].data(), at * sizeof (float)), 0) << "changed before its sample, parameter " << parameter;
            EXPECT_NE (plain[ch][at + 1], moved[ch][at + 1]) << "no change at its sample, parameter " << parameter;

            if (parameter == bypass)
            {
                EXPECT_EQ (std::memcmp (input[ch].data() + at, moved[ch].data() + at, (blockSize - pointAt) * sizeof (float)), 0)
                    << "not bypassed from the point's sample on";
            }
        }
    }
}

// A point that is no number leaves the parameter where it was; an infinite
// one sets its end of the range, as a value from the host does anywhere else:
// at the block's start (one call) and inside it (a cut).
TEST (AutomationCurve, PointsThatAreNoNumberHoldAndInfinitiesClamp)
{
    constexpr int blockSize = 4096;
    constexpr double infinity = std::numeric_limits<double>::infinity();
    struct Case { const char* name; double sent; double sameAs; };
    const Case cases[] { { "NaN", std::numeric_limits<double>::quiet_NaN(), 0.5 }, { "+inf", infinity, 1.0 }, { "-inf", -infinity, 0.0 } };

    const auto run = [&] (int pointAt, double value)
    {
        vst3host::HostedInstance hosted;
        EXPECT_EQ (hosted.plugin.setupProcessing (sampleRate, blockSize), kResultOk);
        EXPECT_EQ (hosted.plugin.setActive (true), kResultOk);
        auto audio = makeInput (2);
        vst3host::ParameterChanges changes;

        for (int block = 0; block < 2; ++block)
        {
            changes.clear();
            EXPECT_TRUE (changes.addChange (vstParamIds[mix], block == 0 ? 0 : pointAt, block == 0 ? 0.5 : value));
            float* channels[] { audio[0].data() + block * blockSize, audio[1].data() + block * blockSize };
            EXPECT_EQ (hosted.plugin.process (channels, 2, blockSize, &changes), kResultTrue);
        }

        EXPECT_EQ (hosted.plugin.setActive (false), kResultOk);
        return audio;
    };

    for (const auto& c : cases)
        for (const auto pointAt : { 0, 1500 })
        {
            SCOPED_TRACE (testing::Message() << c.name << " at sample " << pointAt);
            EXPECT_EQ (differenceBetween (run (pointAt, c.sent), run (pointAt, c.sameAs)).largest, 0.0f);
        }
}

} // namespace
} // namespace hosttest

#pragma once

// How a host's automation reaches the processor: the VST3 client hands each
// block's parameter queues to a HostCurve, which cuts the host's block into
// the pieces the curve needs and says which values to set before each piece.
//
// A queue holds points (a sample offset in the block, a normalised value) of
// a straight-line approximation of the host's curve. Between two points the
// value moves in a straight line; the first point of a block continues the
// line from the last point of the block before, where the value in force
// was; a queue with no points means the value holds. The processor reads its
// parameters once a call, so the value is set:
//   - at every point the host names inside the block, as it is a corner of
//     the curve (the last sample of a block excepted: hosts send the value of
//     that sample to carry a line on into the next block, wherever the
//     block happens to end; a point there is a corner only if it is a jump,
//     two points at the same offset);
//   - at the block's first sample, where a point is at offset 0;
//   - along a sloped line, at every multiple of rampStepSamples on the
//     stream's own timeline, never at the host's block starts.
// A piece begins only where some value changes. The pieces therefore depend
// on the curve and the timeline alone, and the same curve cut into blocks of
// any size gives the same values at the same samples, so the same output. A
// block whose points are all at offset 0 is one piece, as it always was.
//
// Switches (a parameter with steps, such as the bypass switch) take each
// point's value at its sample and never slide between points.
//
// Allocates nothing, takes no lock: it runs inside the host's process call.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>

namespace nimbrel::automation
{

// 64 samples is 1.3 ms at 48 kHz, far below the processor's 25 ms glide: a
// line arrives as the glide's own slope, and a block fully automated at a
// point every 64 samples costs little more than one that is not
// (bench/automation_bench).
constexpr int rampStepSamples = 64;

// Parameter: whatever the caller sets values on. Queue: a host's queue of
// points (Steinberg::Vst::IParamValueQueue); only getPointCount and
// getPoint are used, and a getPoint that fails (answers other than 0,
// kResultTrue) is taken as a point that holds the value in force.
template <typename Parameter, typename Queue, int maxLanes = 16>
class HostCurve
{
public:
    // At the start of each process call: where the block starts on the
    // stream's timeline, and how long it is. A block that does not follow the
    // previous one (a seek, a loop, a restart) starts each lane's line afresh.
    void beginBlock (int64_t blockStart, int numSamplesInBlock) noexcept
    {
        follows = hasPreviousBlock && blockStart == previousBlockEnd;
        ran = false;

        start = blockStart;
        numSamples = numSamplesInBlock;
        previousBlockEnd = blockStart + numSamplesInBlock;
        hasPreviousBlock = true;

        for (auto& lane : used())
        {
            lane.queue = nullptr;
            lane.pointCount = 0;
            lane.next = 0;

            if (! follows)
                lane.continuesLine = false;

            // A line whose last point ended the previous block, and whose
            // value was not reached yet, reaches it on the grid of this one
            // (or at once, where this block does not follow that one).
            lane.active = lane.pending;
        }
    }

    // Forgets every lane, as after setActive or a new setup.
    void restart() noexcept
    {
        hasPreviousBlock = false;

        for (auto& lane : lanes)
            lane = {};

        usedLanes = 0;
    }

    // The queue of one parameter for this block. Returns false when every
    // lane is taken: the caller then applies the queue's last point itself.
    // currentValue: the parameter's normalised value now; stepped: a switch.
    bool addQueue (Parameter& parameter, Queue& queue, float currentValue, bool stepped) noexcept
    {
        auto* lane = laneFor (parameter);

        if (lane == nullptr)
            return false;

        const auto count = queue.getPointCount();

        if (count <= 0)
            return true;

        if (! lane->continuesLine)
        {
            lane->lineStart = start;
            lane->lineValue = currentValue;
        }

        lane->queue = &queue;
        lane->pointCount = count;
        lane->next = 0;
        lane->cachedCount = 0;

        // The first points are read once; a longer queue's others as they are needed.
        for (int i = 0; i < std::min (count, maxCachedPoints); ++i)
            lane->cache[(size_t) i] = pointOf (*lane, i, i > 0 ? lane->cache[(size_t) i - 1].value : lane->lineValue);

        lane->cachedCount = std::min (count, maxCachedPoints);
        lane->setValue = currentValue;
        lane->stepped = stepped;
        lane->active = true;
        return true;
    }

    // Runs the block: setValue (parameter, normalisedValue) for each value
    // that changes, and processPiece (firstSample, numSamples) for each piece.
    template <typename SetValue, typename ProcessPiece>
    void run (SetValue&& setValue, ProcessPiece&& processPiece) noexcept
    {
        ran = true;
        int pieceStart = 0;

        if (moveTo (0))
            setChangedValues (setValue);

        if (needsPieces())
        {
            for (auto at = nextCandidateAfter (0); at < numSamples; at = nextCandidateAfter (at))
            {
                if (moveTo (at))
                {
                    processPiece (pieceStart, at - pieceStart);
                    pieceStart = at;
                    setChangedValues (setValue);
                }
            }
        }

        processPiece (pieceStart, numSamples - pieceStart);
        endBlock();
    }

    // Where a call processes no audio (the host only hands over values, or
    // the processor is suspended): every value the block ends on is set.
    template <typename SetValue>
    void settle (SetValue&& setValue) noexcept
    {
        if (! ran)
            run (setValue, [] (int, int) {});
    }

private:
    struct Point
    {
        int offset;
        double value;
    };

    static constexpr int maxCachedPoints = 64;

    struct Lane
    {
        std::array<Point, maxCachedPoints> cache {};
        int cachedCount = 0;
        Parameter* parameter = nullptr;
        Queue* queue = nullptr;
        int pointCount = 0;
        int next = 0;           // the first point after the samples already set
        int64_t lineStart = 0;  // where the line to the next point starts, on the timeline
        double lineValue = 0.0; // and the value it starts from
        float setValue = 0.0f;  // what the parameter was last given
        float newValue = 0.0f;  // what it is given at the sample moved to
        bool changes = false;
        bool stepped = false;
        bool active = false;        // has points in this block, or a value still to reach
        bool pending = false;       // the line's last value is not set yet
        bool continuesLine = false; // the next block's line starts at lineStart
    };

    // The lanes given to parameters so far, in the order they were given.
    template <typename L>
    struct LaneRange
    {
        L* first;
        L* last;
        L* begin() const noexcept { return first; }
        L* end() const noexcept { return last; }
    };

    LaneRange<Lane> used() noexcept { return { lanes.data(), lanes.data() + usedLanes }; }
    LaneRange<const Lane> used() const noexcept { return { lanes.data(), lanes.data() + usedLanes }; }

    Lane* laneFor (Parameter& parameter) noexcept
    {
        for (auto& lane : used())
            if (lane.parameter == &parameter)
                return &lane;

        if (usedLanes == maxLanes)
            return nullptr;

        auto& lane = lanes[(size_t) usedLanes++];
        lane.parameter = &parameter;
        return &lane;
    }

    Point pointOf (const Lane& lane, int index, double valueBefore) const noexcept
    {
        if (index < lane.cachedCount)
            return lane.cache[(size_t) index];

        int32_t offset = 0;
        double value = 0.0;

        // A point the queue cannot give, or that is no number, holds the
        // value in force; an infinite one is the end of the range it points
        // to, as for any other value from the host; one outside the block is
        // taken at its nearest sample.
        if (lane.queue->getPoint (index, offset, value) != 0 || std::isnan (value))
            return { index > 0 ? std::max (numSamples - 1, 0) : 0, valueBefore };

        return { std::clamp ((int) offset, 0, std::max (numSamples - 1, 0)), std::clamp (value, 0.0, 1.0) };
    }

    // Whether the host names point `index` as a corner of the lane's curve:
    // every point of a switch, every point before the block's last sample,
    // and a jump on the last sample.
    bool isCorner (const Lane& lane, int index, const Point& point) const noexcept
    {
        if (lane.stepped || point.offset < numSamples - 1)
            return true;

        return index > 0 && pointOf (lane, index - 1, point.value).offset == point.offset;
    }

    bool isOnGrid (int at) const noexcept { return (start + at) % rampStepSamples == 0; }

    // A lane moves between the samples it was set at: on a sloped line, or
    // towards a value its line reached at a sample it was not set at.
    bool isMoving (const Lane& lane) const noexcept
    {
        if (lane.stepped)
            return false;

        if (! std::equal_to<>() ((float) lane.lineValue, lane.setValue))
            return true;

        return lane.next < lane.pointCount && ! std::equal_to<>() (pointOf (lane, lane.next, lane.lineValue).value, lane.lineValue);
    }

    bool needsPieces() const noexcept
    {
        for (const auto& lane : used())
        {
            if (! lane.active)
                continue;

            if (isMoving (lane))
                return true;

            for (int i = lane.next; i < lane.pointCount; ++i)
                if (pointOf (lane, i, lane.lineValue).offset > 0)
                    return true;
        }

        return false;
    }

    int nextCandidateAfter (int at) const noexcept
    {
        // The timeline may start before 0 (a host's pre-roll): the grid is
        // found with a remainder that is never negative.
        const auto position = start + at;
        const auto step = (int64_t) rampStepSamples;
        const auto nextOnGrid = (int) (position - ((position % step) + step) % step + step - start);
        auto candidate = numSamples;

        for (const auto& lane : used())
        {
            if (! lane.active)
                continue;

            for (int i = lane.next; i < lane.pointCount; ++i)
            {
                const auto point = pointOf (lane, i, lane.lineValue);

                if (point.offset > at && isCorner (lane, i, point))
                {
                    candidate = std::min (candidate, point.offset);
                    break;
                }
            }

            if (isMoving (lane))
                candidate = std::min (candidate, nextOnGrid);
        }

        return candidate;
    }

    // The lane's value at `at`: on the line from its start to the first
    // point after `at`, or held after its last point. `next` and the line's
    // start are those after every point at or before `at`.
    double valueAt (const Lane& lane, int at, int& next, int64_t& lineStart, double& lineValue) const noexcept
    {
        next = lane.next;
        lineStart = lane.lineStart;
        lineValue = lane.lineValue;

        for (; next < lane.pointCount; ++next)
        {
            const auto point = pointOf (lane, next, lineValue);

            if (point.offset > at)
            {
                const auto span = (double) (start + point.offset - lineStart);

                if (lane.stepped || ! (span > 0.0))
                    return lineValue;

                // Points out of order could carry the line past its ends.
                const auto travelled = (double) (start + at - lineStart);
                return std::clamp (lineValue + (point.value - lineValue) * (travelled / span), 0.0, 1.0);
            }

            lineStart = start + point.offset;
            lineValue = point.value;
        }

        return lineValue;
    }

    bool hasCornerAt (const Lane& lane, int at) const noexcept
    {
        for (int i = lane.next; i < lane.pointCount; ++i)
        {
            const auto point = pointOf (lane, i, lane.lineValue);

            if (point.offset > at)
                return false;

            if (point.offset == at && isCorner (lane, i, point))
                return true;
        }

        return false;
    }

    // Whether a lane takes its value at `at`: on the grid, at a corner of its
    // own, and at the first sample of a block that does not follow the one
    // before. Nowhere else: where the host's blocks begin, and another lane's
    // corners, are no places on this lane's curve.
    bool takesValueAt (const Lane& lane, int at) const noexcept
    {
        return lane.active && (isOnGrid (at) || hasCornerAt (lane, at) || (at == 0 && ! follows));
    }

    // Moves every lane that takes a value at `at` there; whether any value changes.
    bool moveTo (int at) noexcept
    {
        auto any = false;

        for (auto& lane : used())
        {
            lane.changes = false;

            if (! takesValueAt (lane, at))
                continue;

            lane.newValue = (float) valueAt (lane, at, lane.next, lane.lineStart, lane.lineValue);
            lane.changes = ! std::equal_to<>() (lane.newValue, lane.setValue);
            any = any || lane.changes;
        }

        return any;
    }

    template <typename SetValue>
    void setChangedValues (SetValue& setValue) noexcept
    {
        for (auto& lane : used())
        {
            if (lane.changes)
            {
                lane.setValue = lane.newValue;
                lane.changes = false;
                setValue (*lane.parameter, lane.newValue);
            }
        }
    }

    void endBlock() noexcept
    {
        for (auto& lane : used())
        {
            if (! lane.active)
            {
                lane.continuesLine = false;
                continue;
            }

            // The last point starts the line the next block continues.
            int next = 0;
            valueAt (lane, numSamples, next, lane.lineStart, lane.lineValue);
            lane.continuesLine = lane.pointCount > 0;
            lane.pending = ! std::equal_to<>() ((float) lane.lineValue, lane.setValue);
            lane.queue = nullptr;
            lane.pointCount = 0;
            lane.next = 0;
        }
    }

    std::array<Lane, (size_t) maxLanes> lanes {};
    int64_t start = 0;
    int64_t previousBlockEnd = 0;
    int numSamples = 0;
    int usedLanes = 0;
    bool hasPreviousBlock = false;
    bool follows = false;
    bool ran = false;
};

} // namespace nimbrel::automation

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{

// A new parameter value restarts a glide only when it differs from the glide's
// target by more than float rounding: an absolute tolerance of the smallest
// normal float, or a relative one of float epsilon. Non-finite values compare
// exactly.
//
// JUCE 8's SmoothedValue::setTargetValue applies this rule itself; JUCE 7's
// compares targets exactly (and its approximatelyEqual uses another tolerance),
// so the rule is carried here for both. Remove once JUCE 7 is no longer built.
inline bool withinSmoothingTolerance (float a, float b) noexcept
{
    if (! (std::isfinite (a) && std::isfinite (b)))
        return std::equal_to<>() (a, b);

    const auto difference = std::abs (a - b);
    return difference <= std::numeric_limits<float>::min()
        || difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}

template <typename Smoother>
void setTargetWithinTolerance (Smoother& smoother, float newTarget) noexcept
{
    if (! withinSmoothingTolerance (newTarget, smoother.getTargetValue()))
        smoother.setTargetValue (newTarget);
}

} // namespace

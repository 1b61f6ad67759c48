/*
 * Formats durations and redraws a one-line percentage bar on stderr, skipping updates that leave
 * the whole percent unchanged.
 */
#include "run/progress.h"

#include <juce_core/juce_core.h>

#include <cstdio>

namespace nimbrel::render
{

std::string describeSeconds (double seconds)
{
    return juce::String (seconds, seconds < 10.0 ? 3 : 1).toStdString() + " s";
}

void ProgressBar::update (double fraction)
{
    if (! enabled)
        return;

    const auto percent = (int) (fraction * 100.0);

    if (percent == lastPercent)
        return;

    lastPercent = percent;
    // At 42 percent, 42 * 40 / 100 gives 16 marks and 24 dashes; the fraction must be from 0 to 1.
    const auto filled = percent * width / 100;
    std::string bar ((size_t) filled, '#');
    bar.append ((size_t) (width - filled), '-');
    std::fprintf (stderr, "\r[%s] %3d%%", bar.c_str(), percent);
    std::fflush (stderr);
}

void ProgressBar::finish()
{
    if (! enabled)
        return;

    update (1.0);
    std::fputc ('\n', stderr);
}

} // namespace nimbrel::render

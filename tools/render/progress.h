#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <string>

namespace
{

inline std::string describeSeconds (double seconds)
{
    return juce::String (seconds, seconds < 10.0 ? 3 : 1).toStdString() + " s";
}

// Drawn on stderr only when stderr is a terminal: in a pipe or a log the
// carriage returns would be noise.
class ProgressBar
{
public:
    explicit ProgressBar (bool enabled) : enabled (enabled) {}

    void update (double fraction)
    {
        if (! enabled)
            return;

        const auto percent = (int) (fraction * 100.0);

        if (percent == lastPercent)
            return;

        lastPercent = percent;
        const auto filled = percent * width / 100;
        std::string bar ((size_t) filled, '#');
        bar.append ((size_t) (width - filled), '-');
        std::fprintf (stderr, "\r[%s] %3d%%", bar.c_str(), percent);
        std::fflush (stderr);
    }

    void finish()
    {
        if (! enabled)
            return;

        update (1.0);
        std::fputc ('\n', stderr);
    }

private:
    static constexpr int width = 40;
    bool enabled;
    int lastPercent = -1;
};

} // namespace

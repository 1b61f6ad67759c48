#pragma once

#include <string>

namespace nimbrel::render
{

// "2.500 s", "12.0 s": a length or a time, as the summaries give them.
std::string describeSeconds (double seconds);

// Drawn on stderr only when stderr is a terminal: in a pipe or a log the
// carriage returns would be noise.
class ProgressBar
{
public:
    explicit ProgressBar (bool shown) : enabled (shown) {}

    void update (double fraction);
    void finish();

private:
    static constexpr int width = 40;
    bool enabled;
    int lastPercent = -1;
};

} // namespace nimbrel::render

#include "cli/automation.h"

#include "cli/numbers.h"
#include "messages/render_error.h"

namespace nimbrel::render
{

double AutomationLane::valueAt (double time) const
{
    size_t last = 0;
    bool found = false;

    for (size_t i = 0; i < points.size(); ++i)
    {
        if (points[i].time <= time)
        {
            last = i;
            found = true;
        }
    }

    if (! found)
        return points.front().value;

    if (last + 1 == points.size())
        return points.back().value;

    const auto& a = points[last];
    const auto& b = points[last + 1];
    return a.value + (b.value - a.value) * (time - a.time) / (b.time - a.time);
}

std::vector<std::string> splitText (const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;

    for (;;)
    {
        const auto end = text.find (separator, start);
        pieces.push_back (text.substr (start, end == std::string::npos ? std::string::npos : end - start));

        if (end == std::string::npos)
            return pieces;

        start = end + 1;
    }
}

AutomationLane parseAutomation (const std::string& option)
{
    const auto what = "--automate '" + option + "'";
    const auto equals = option.find ('=');

    if (equals == std::string::npos)
        throw RenderError (what + ": expected PARAMETER=TIME:VALUE,... (for example mix=0:0,4:100)");

    AutomationLane lane;
    const auto name = option.substr (0, equals);
    lane.parameter = findRenderParameter (name);

    if (lane.parameter == nullptr)
        throw RenderError (what + ": unknown parameter '" + name + "' (rate, depth, harmony or mix)");

    std::string previousTime;

    for (const auto& pair : splitText (option.substr (equals + 1), ','))
    {
        const auto pieces = splitText (pair, ':');

        if (pieces.size() != 2)
            throw RenderError (what + ": '" + pair + "' is not TIME:VALUE");

        const auto time = parseNumber (pieces[0], what + " time");
        const auto value = parseNumber (pieces[1], what + " value");

        if (time < 0.0)
            throw RenderError (what + ": time " + pieces[0] + " is before the start");

        if (! lane.points.empty() && time < lane.points.back().time)
            throw RenderError (what + ": times must not go backwards (" + pieces[0] + " after " + previousTime + ")");

        lane.points.push_back ({ time, value });
        previousTime = pieces[0];
    }

    return lane;
}

} // namespace nimbrel::render

/*
 * Turns the text of an automation option or file into a lane: a parameter and its points in time
 * order. Both parsers look the parameter up first, cut their text into pairs with splitText, and
 * pass each pair to addPoint, which holds the rules for numbers and order that the two forms
 * share. The first mistake throws a RenderError, so a caller gets a whole lane or none.
 */
#include "cli/automation.h"

#include "cli/numbers.h"
#include "settings/render_parameters.h"
#include "messages/quoting.h"
#include "messages/render_error.h"

namespace nimbrel::render
{

// N separators give N + 1 pieces, and empty text gives one empty piece. The parsers rely on this:
// "4:" yields "4" and "", and the empty value is then refused as a number rather than dropped.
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

namespace
{
    // Throws instead of returning null, so the address that the parsers store in the lane always
    // points to a parameter.
    const RenderParameter& laneParameter (const std::string& what, const std::string& name)
    {
        const auto* parameter = findRenderParameter (name);

        if (parameter == nullptr)
            throw RenderError (what + ": unknown parameter " + quoted (name) + " (" + renderParameterNames() + ")");

        return *parameter;
    }

    // One point, named in messages by `where` (its lane, number and text).
    void addPoint (AutomationLane& lane, const std::string& where, const std::string& timeText, const std::string& valueText,
                   std::string& previousTime)
    {
        const auto time = parseNumber (timeText, where + " time");
        const auto value = parseNumber (valueText, where + " value");

        if (time < 0.0)
            throw RenderError (where + ": time " + timeText + " is before the start");

        // Only a step back is refused. Equal times pass, so "0:0,4:100,4:20" keeps both points at
        // 4, in the order given.
        if (! lane.points.empty() && time < lane.points.back().time)
            throw RenderError (where + ": times must not go backwards (" + timeText + " after " + previousTime + ")");

        lane.points.push_back ({ time, value });
        // Kept as typed, so that the message for the next point quotes the user's own text, not a
        // reformatted double.
        previousTime = timeText;
    }

    std::string pointName (const std::string& lane, const char* kind, size_t number, const std::string& text)
    {
        return lane + ", " + kind + " " + std::to_string (number) + " " + quoted (text);
    }
}

// A message names the lane and the point that is wrong, never the whole
// option: a lane may hold thousands of points.
AutomationLane parseAutomation (const std::string& option)
{
    const auto equals = option.find ('=');

    if (equals == std::string::npos)
        throw RenderError ("--automate " + quoted (option) + ": expected PARAMETER=TIME:VALUE,... (for example mix=0:0,4:100)");

    const auto name = option.substr (0, equals);
    AutomationLane lane;
    lane.parameter = &laneParameter ("--automate", name);

    const auto what = "--automate " + name;
    std::string previousTime;
    size_t number = 0;

    // Nothing after the '=' still gives one empty pair, which fails as not TIME:VALUE, so a lane
    // returned from here has at least one point.
    for (const auto& pair : splitText (option.substr (equals + 1), ','))
    {
        const auto where = pointName (what, "point", ++number, pair);
        const auto pieces = splitText (pair, ':');

        if (pieces.size() != 2)
            throw RenderError (where + ": not TIME:VALUE");

        addPoint (lane, where, pieces[0], pieces[1], previousTime);
    }

    return lane;
}

AutomationLane parseAutomationFile (const std::string& parameterName, const std::string& fileName, const std::string& text)
{
    AutomationLane lane;
    lane.parameter = &laneParameter ("--automate-file", parameterName);

    const auto what = "--automate-file " + parameterName + "=" + fileName;
    std::string previousTime;
    size_t lineNumber = 0;

    for (auto line : splitText (text, '\n'))
    {
        // Counted before blank and comment lines are skipped, so the number matches the line in
        // the file.
        ++lineNumber;

        if (const auto hash = line.find ('#'); hash != std::string::npos)
            line.erase (hash);

        std::vector<std::string> words;

        // Runs of spaces and tabs leave empty pieces, which are dropped. A CRLF file leaves '\r'
        // on the last word: "4 100\r" becomes "4" and "100".
        for (const auto& word : splitText (line, ' '))
            for (const auto& piece : splitText (word, '\t'))
                if (! piece.empty() && piece != "\r")
                    words.push_back (piece.back() == '\r' ? piece.substr (0, piece.size() - 1) : piece);

        if (words.empty())
            continue;

        const auto where = pointName (what, "line", lineNumber, line.substr (0, line.find_last_not_of (" \t\r") + 1));

        if (words.size() != 2)
            throw RenderError (where + ": not TIME VALUE");

        addPoint (lane, where, words[0], words[1], previousTime);
    }

    // Reached with no points when the text is empty or all comments, since such lines are skipped
    // without an error.
    if (lane.points.empty())
        throw RenderError (what + ": holds no points (one TIME VALUE a line)");

    return lane;
}

} // namespace nimbrel::render

#pragma once

// What loading any bytes at all may do, checked on one input: used by the
// randomised test and by the fuzz target alike. Nothing here relies on the
// plug-in's own checks: a change is allowed only after a block whose header is
// right and whose text JUCE itself reads as a document with the right root tag.

#include "state_blocks.h"
#include "state_format.h"

#include <algorithm>
#include <cmath>

namespace statetest
{

// A known starting point for every input, with values away from the defaults
// so that a parameter reset to its default shows.
inline const Block& baseBlock()
{
    static const Block block = blockFor ("<Nimbrel>" + param ("depth", "40.0") + param ("harmony", "60.0")
                                         + param ("mix", "80.0") + param ("rate", "2.5") + "</Nimbrel>");
    return block;
}

inline bool headerIsAcceptable (const uint8_t* data, size_t size, size_t& textBytes)
{
    if (size <= 8 || size > (size_t) std::numeric_limits<int>::max())
        return false;

    const Block header (data, data + 8);
    const auto length = (int32_t) littleEndian32 (header, 4);

    if (littleEndian32 (header, 0) != 0x21324356 || length <= 0)
        return false;

    textBytes = std::min ((size_t) length, size - 8);
    return true;
}

// Whether JUCE's own number reader takes a text whole, white space aside, with
// digits or as an infinity, and not as NaN: what the state format's numberIn
// must agree with.
inline bool juceReadsAsNumber (const juce::String& text)
{
    const auto start = text.getCharPointer().findEndOfWhitespace();
    auto end = start;
    const auto number = juce::CharacterFunctions::readDoubleValue (end);
    const auto hasDigits = text.containsAnyOf ("0123456789") || std::isinf (number);
    return end != start && end.findEndOfWhitespace().isEmpty() && hasDigits && ! std::isnan (number);
}

// Every value attribute in a document read the same by JUCE and by the state format.
inline std::string valueRuleDisagreement (const juce::XmlElement& element)
{
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto text = element.getAttributeValue (i);

        // Non-ASCII white space is the C library's to say in JUCE; the state format counts only ASCII's.
        bool nonAsciiSpace = false;

        for (auto c = text.getCharPointer(); ! c.isEmpty(); ++c)
            nonAsciiSpace = nonAsciiSpace || (*c >= 0x80 && juce::CharacterFunctions::isWhitespace (*c));

        if (nonAsciiSpace)
            continue;

        if (juceReadsAsNumber (text) != nimbrel::stateformat::numberIn (text.toStdString()).has_value())
            return "JUCE and the state format disagree on whether '" + text.toStdString() + "' is a number";
    }

    for (const auto* child : element.getChildIterator())
        if (const auto problem = valueRuleDisagreement (*child); ! problem.empty())
            return problem;

    return {};
}

// Empty when loading `data` behaved; otherwise what went wrong.
inline std::string checkLoad (const Processor& target, const Processor& replay, const uint8_t* data, size_t size)
{
    target.load (baseBlock());
    const auto valuesBefore = target.values();
    const auto treeBefore = target.save();

    target.load (data, size);

    const auto valuesAfter = target.values();
    const auto treeAfter = target.save();

    if (! onRangeAndGrid (target))
        return std::string ("a parameter left its range or grid: ") + onRangeAndGrid (target).message();

    const auto verdict = nimbrel::stateformat::checkBlock (data, size);

    if (verdict == nimbrel::stateformat::Problem::none)
    {
        // Safe to parse: the plug-in has parsed this very text already.
        const auto text = nimbrel::stateformat::readBlock (data, size).text;
        const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));

        if (xml == nullptr || ! xml->hasTagName ("Nimbrel"))
            return "the state format takes a text that JUCE reads as no document of ours";

        if (const auto problem = valueRuleDisagreement (*xml); ! problem.empty())
            return problem;
    }

    if (valuesAfter == valuesBefore && treeAfter == treeBefore)
        return {};

    if (verdict != nimbrel::stateformat::Problem::none)
        return "a block that the state format refuses changed the state";

    size_t textBytes = 0;

    if (! headerIsAcceptable (data, size, textBytes))
        return "a block with a bad header changed the state";

    // Safe to parse here: the plug-in has parsed this very text already.
    const auto xml = juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (data) + 8, (int) textBytes));

    if (xml == nullptr || ! xml->hasTagName ("Nimbrel"))
        return "a text that is no document of ours changed the state";

    // What a load leaves behind must itself load to the same state.
    replay.load (baseBlock());
    replay.load (treeAfter);

    if (replay.values() != valuesAfter || replay.save() != treeAfter)
        return "the state saved after the load does not load back to itself";

    return {};
}

} // namespace statetest

#pragma once

// What loading any bytes at all may do, checked on one input: used by the
// randomised test and by the fuzz target alike. Nothing here relies on the
// plug-in's own checks: a change is allowed only after a block whose header is
// right and whose text JUCE itself reads as a document with the right root tag.

#include "state_blocks.h"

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

    if (valuesAfter == valuesBefore && treeAfter == treeBefore)
        return {};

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

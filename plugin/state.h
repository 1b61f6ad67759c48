#pragma once

#include "parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{

// A saved state is two levels deep. JUCE's XML parser recurses once per level,
// so a hostile document nested tens of thousands deep would overflow the host's
// stack; anything deeper than this is refused before it is parsed.
constexpr int maxStateNestingDepth = 256;

// The XML text inside a binary state block, located exactly as
// AudioProcessor::getXmlFromBinary locates it. Empty when the header is not ours.
inline juce::StringRef stateBlockText (const void* data, int sizeInBytes, size_t& textBytes) noexcept
{
    constexpr uint32_t xmlBlockMagic = 0x21324356;
    textBytes = 0;

    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const uint8_t*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != xmlBlockMagic)
        return {};

    const auto declaredLength = static_cast<int32_t> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (declaredLength <= 0)
        return {};

    textBytes = static_cast<size_t> (juce::jmin (declaredLength, sizeInBytes - 8));
    return reinterpret_cast<const char*> (bytes + 8);
}

// Counts element nesting the way an XML parser would meet it: comments, CDATA,
// processing instructions and declarations open no level, and a '>' or '/>'
// inside a quoted attribute value closes nothing. Errs on the deep side.
inline bool nestsDeeperThan (const char* text, size_t size, int limit) noexcept
{
    int depth = 0;
    size_t i = 0;

    const auto startsWith = [&] (const char* token) noexcept
    {
        const auto length = std::strlen (token);
        return size - i >= length && std::memcmp (text + i, token, length) == 0;
    };

    const auto skipPast = [&] (const char* token) noexcept
    {
        const auto length = std::strlen (token);

        while (i < size && ! startsWith (token))
            ++i;

        i = juce::jmin (size, i + length);
    };

    while (i < size)
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }

        if (startsWith ("<!--"))       { skipPast ("-->"); continue; }
        if (startsWith ("<![CDATA["))  { skipPast ("]]>"); continue; }
        if (startsWith ("<?"))         { skipPast ("?>");  continue; }
        if (startsWith ("<!"))         { skipPast (">");   continue; }

        if (startsWith ("</"))
        {
            --depth;
            skipPast (">");
            continue;
        }

        // A start tag: walk to its end, stepping over quoted attribute values.
        ++i;
        char quote = 0;
        bool selfClosing = false;

        while (i < size)
        {
            const auto ch = text[i++];

            if (quote != 0)
            {
                if (ch == quote)
                    quote = 0;
            }
            else if (ch == '"' || ch == '\'')
            {
                quote = ch;
            }
            else if (ch == '>')
            {
                selfClosing = i >= 2 && text[i - 2] == '/';
                break;
            }
        }

        if (! selfClosing && ++depth > limit)
            return true;
    }

    return false;
}

// Makes a loaded tree safe and complete before the parameter container takes it:
// a value that is not a number counts as no value (the parameter takes its
// default), and a parameter the document does not mention keeps its current value.
inline void prepareLoadedState (juce::ValueTree& loaded, juce::AudioProcessorValueTreeState& parameterState)
{
    static const juce::Identifier paramType ("PARAM"), idProperty ("id"), valueProperty ("value");

    for (auto child : loaded)
    {
        if (child.hasType (paramType) && child.hasProperty (valueProperty)
            && std::isnan (static_cast<double> (child.getProperty (valueProperty))))
        {
            child.removeProperty (valueProperty, nullptr);
        }
    }

    for (const auto& spec : paramSpecs)
    {
        const auto named = [&]
        {
            for (const auto& child : loaded)
                if (child.hasType (paramType) && child.getProperty (idProperty).toString() == spec.id)
                    return true;

            return false;
        }();

        if (! named)
        {
            juce::ValueTree child (paramType);
            child.setProperty (idProperty, spec.id, nullptr);
            child.setProperty (valueProperty, parameterState.getRawParameterValue (spec.id)->load(), nullptr);
            loaded.appendChild (child, nullptr);
        }
    }
}

} // namespace

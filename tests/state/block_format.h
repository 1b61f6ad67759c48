#pragma once

// Saved-state blocks built by hand: the container format around a text, and
// documents of the plug-in's own shape. Nothing here needs JUCE, so host-side
// tests on either platform can build blocks to hand to the module.

#include "little_endian.h"

#include <cstdint>
#include <string>
#include <vector>

namespace statetest
{

using Block = std::vector<char>;

// Host order, which is also the order of plainValues().
enum Row { rate, depth, harmony, mix, numRows };

constexpr float minValues[numRows] { 0.05f, 0.0f, 0.0f, 0.0f };
constexpr float maxValues[numRows] { 5.0f, 100.0f, 100.0f, 100.0f };
constexpr float defaultValues[numRows] { 0.72f, 75.0f, 25.0f, 50.0f };
constexpr const char* ids[numRows] { "rate", "depth", "harmony", "mix" };

constexpr const char* declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

inline void putLittleEndian32 (Block& block, size_t offset, uint32_t value)
{
    testsupport::writeLittleEndian (block, offset, value, 4);
}

inline uint32_t littleEndian32 (const Block& block, size_t offset)
{
    return (uint32_t) testsupport::readLittleEndian (block, offset, 4);
}

// The container format around any text: magic, length, text, zero byte.
inline Block blockAround (const std::string& text)
{
    const auto bytes = std::string (8, '\0') + text + '\0';
    Block block (bytes.begin(), bytes.end());
    putLittleEndian32 (block, 0, 0x21324356);
    putLittleEndian32 (block, 4, (uint32_t) text.size());
    return block;
}

// A whole document: the declaration, then the root element as given.
inline Block blockFor (const std::string& rootElement)
{
    return blockAround (std::string (declaration) + " " + rootElement);
}

inline Block withLengthField (Block block, uint32_t length)
{
    putLittleEndian32 (block, 4, length);
    return block;
}

inline std::string repeat (const std::string& piece, int times)
{
    std::string s;

    for (int i = 0; i < times; ++i)
        s += piece;

    return s;
}

inline std::string param (const char* id, const std::string& value)
{
    return std::string ("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
}

inline std::string textOf (const Block& block)
{
    return block.size() > 9 ? std::string (block.begin() + 8, block.end() - 1) : std::string();
}

} // namespace statetest

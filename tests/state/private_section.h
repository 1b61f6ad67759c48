#pragma once

// JUCE's private section, built by hand: JUCE's VST3 client appends it to the
// plug-in's own block as eight zero bytes, the private tree in ValueTree's
// binary form, the tree's size as a 64-bit little-endian integer and the 15
// characters "JUCEPrivateData". Nothing here needs JUCE, so host-side tests on
// either platform and the fuzz target can build sections to hand to the module.

#include "block_format.h"
#include "little_endian.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace statetest
{

constexpr const char* privateSectionIdentifier = "JUCEPrivateData";
constexpr size_t privateTagSize = 15;
// The zero bytes before the tree, the size and the tag after it.
constexpr size_t privateFramingSize = 8 + 8 + privateTagSize;

// The pieces of ValueTree's binary form (ValueTree::writeToStream, var::writeToStream).
namespace tree
{
    // OutputStream::writeCompressedInt: a byte holding the number of bytes that
    // follow (with 0x80 for a negative value), then the magnitude's bytes, lowest first.
    inline std::string count (int64_t value)
    {
        auto magnitude = (uint32_t) (value < 0 ? -value : value);
        std::string bytes (1, '\0');

        for (; magnitude != 0; magnitude >>= 8)
            bytes.push_back ((char) (magnitude & 0xff));

        bytes[0] = (char) ((bytes.size() - 1) | (value < 0 ? 0x80 : 0));
        return bytes;
    }

    inline std::string name (const std::string& text) { return text + '\0'; }

    // A value: its size (its marker and what follows), the marker, the content.
    inline std::string value (char marker, const std::string& content)
    {
        return count ((int64_t) content.size() + 1) + marker + content;
    }

    inline std::string boolean (bool b) { return value (b ? 2 : 3, {}); }
    inline std::string text (const std::string& s) { return value (5, s + '\0'); }
    inline std::string binary (const std::string& bytes) { return value (8, bytes); }

    inline std::string array (const std::vector<std::string>& elements)
    {
        std::string content = count ((int64_t) elements.size());

        for (const auto& e : elements)
            content += e;

        return value (7, content);
    }

    using Properties = std::vector<std::pair<std::string, std::string>>;   // name, value as above

    inline std::string node (const std::string& type, const Properties& properties, const std::vector<std::string>& children = {})
    {
        auto bytes = name (type) + count ((int64_t) properties.size());

        for (const auto& [n, v] : properties)
            bytes += name (n) + v;

        bytes += count ((int64_t) children.size());

        for (const auto& c : children)
            bytes += c;

        return bytes;
    }

    // The tree JUCE's client writes: its bypass switch and nothing else.
    inline std::string bypass (bool on) { return node (privateSectionIdentifier, { { "Bypass", boolean (on) } }); }
}

inline void putLittleEndian64 (std::string& bytes, uint64_t value)
{
    testsupport::appendLittleEndian (bytes, value, 8);
}

// `ours`, then a private section around `privateTree` whose size field says `declaredSize`.
inline Block withPrivateSection (const Block& ours, const std::string& privateTree, uint64_t declaredSize)
{
    auto section = std::string (8, '\0') + privateTree;
    putLittleEndian64 (section, declaredSize);
    section += privateSectionIdentifier;

    Block block (ours);
    block.insert (block.end(), section.begin(), section.end());
    return block;
}

inline Block withPrivateSection (const Block& ours, const std::string& privateTree)
{
    return withPrivateSection (ours, privateTree, privateTree.size());
}

// Whether the data ends in a private section whose size cannot fit: the size
// field names more bytes than the block holds in front of the framing.
inline bool hasImpossiblePrivateSize (const uint8_t* data, size_t size)
{
    if (size < privateTagSize + 8 || std::memcmp (data + size - privateTagSize, privateSectionIdentifier, privateTagSize) != 0)
        return false;

    const auto declared = testsupport::readLittleEndian (data, size - privateTagSize - 8, 8);

    return size < privateFramingSize || declared > size - privateFramingSize;
}

} // namespace statetest

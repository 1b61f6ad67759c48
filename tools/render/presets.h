#pragma once

#include "nimbrel_identity.h"
#include "quoting.h"
#include "regular_file.h"
#include "render_error.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <optional>
#include <string>

namespace
{

// Where VST3 hosts on Linux save a user's presets for this plug-in: the
// per-user preset folder, then the vendor and the plug-in's name.
inline juce::File userPresetFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile (".vst3/presets/TOVU/Nimbrel");
}

// "--preset Warm" names a preset in that folder; anything with a folder in it
// or the .vstpreset extension is a file.
inline juce::File presetFileFor (const std::string& argument)
{
    const auto text = juce::String (argument);

    if (! text.containsChar ('/') && ! text.endsWithIgnoreCase (".vstpreset"))
        return userPresetFolder().getChildFile (text + ".vstpreset");

    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

// The layout of a .vstpreset file (Steinberg's preset format):
//   "VST3", version (int32), the processor's class ID as 32 ASCII hex digits,
//   the chunk list's offset (int64); the chunks; then the chunk list: "List",
//   a count (int32) and per chunk its ID (4 chars), offset and size (int64 each),
//   all little-endian.
// The preset itself is loaded by JUCE's VST3 hosting (the SDK's PresetFile),
// which answers only yes or no; this reads just enough of the file to say why
// one is refused (another plug-in's class ID, a chunk list or a chunk outside
// the file, no component state), and so that a chunk running past the end is
// never handed to the plug-in as a shorter state.
struct PresetHeader
{
    static constexpr size_t classIdOffset = 8, classIdLength = 32, listOffsetAt = 40, headerSize = 48;
    static constexpr size_t entrySize = 4 + 8 + 8;

    static juce::String classIdOf (const juce::MemoryBlock& preset)
    {
        if (preset.getSize() < headerSize || ! hasId (preset, 0, "VST3"))
            return {};

        return juce::String::fromUTF8 (static_cast<const char*> (preset.getData()) + classIdOffset, (int) classIdLength);
    }

    // The component state the preset holds (its "Comp" chunk), for the state
    // check; a RenderError if the preset is another plug-in's or damaged.
    static juce::MemoryBlock check (const juce::MemoryBlock& preset, const std::string& what)
    {
        const auto classId = classIdOf (preset);

        if (classId.isEmpty())
            throw RenderError (what + ": not a VST3 preset (no \"VST3\" header)");

        if (! classId.equalsIgnoreCase (nimbrelClassId))
            throw RenderError (what + ": is a preset for another plug-in (class ID " + quoted (classId)
                               + ", not Nimbrel's " + nimbrelClassId + ")");

        const auto size = (juce::uint64) preset.getSize();
        const auto listOffset = read64 (preset, listOffsetAt);

        if (listOffset < headerSize || listOffset > size - 8 || ! hasId (preset, listOffset, "List"))
            throw RenderError (what + ": is damaged: its chunk list is missing or lies outside the file");

        const auto count = (juce::uint64) (juce::uint32) juce::ByteOrder::littleEndianInt (at (preset, listOffset + 4));
        std::optional<juce::MemoryBlock> componentState;

        if (count == 0 || listOffset + 8 + count * entrySize > size)
            throw RenderError (what + ": is damaged: its chunk list is cut short");

        for (juce::uint64 i = 0; i < count; ++i)
        {
            const auto entry = listOffset + 8 + i * entrySize;
            const auto chunkOffset = read64 (preset, entry + 4);
            const auto chunkSize = read64 (preset, entry + 12);

            if (chunkOffset > size || chunkSize > size - chunkOffset)
                throw RenderError (what + ": is damaged: a chunk lies outside the file");

            if (hasId (preset, entry, "Comp") && ! componentState)
                componentState = juce::MemoryBlock (at (preset, chunkOffset), (size_t) chunkSize);
        }

        if (! componentState)
            throw RenderError (what + ": is damaged: it holds no component state (\"Comp\" chunk)");

        return *componentState;
    }

private:
    static bool hasId (const juce::MemoryBlock& block, juce::uint64 offset, const char* id)
    {
        return std::memcmp (at (block, offset), id, 4) == 0;
    }

    static const char* at (const juce::MemoryBlock& block, juce::uint64 offset)
    {
        return static_cast<const char*> (block.getData()) + offset;
    }

    static juce::uint64 read64 (const juce::MemoryBlock& block, juce::uint64 offset)
    {
        return (juce::uint64) juce::ByteOrder::littleEndianInt64 (at (block, offset));
    }
};

// Presets and states hold a few hundred bytes; a file far larger is neither.
constexpr juce::int64 maxPresetOrStateBytes = 16 << 20;

// A preset or a state file, whole; refused at once when it is a FIFO, a
// device or a folder, or empty.
inline juce::MemoryBlock readPresetOrStateFile (const juce::File& file, const std::string& what, const char* expected)
{
    auto bytes = RegularFile (file, what, expected).readAll (what, maxPresetOrStateBytes);

    if (bytes.isEmpty())
        throw RenderError (what + ": is empty");

    return bytes;
}

} // namespace

#pragma once

#include "files/file_path.h"

#include <juce_core/juce_core.h>

#include <string>

namespace nimbrel::render
{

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

    // The class ID in its header; empty for a file that is no VST3 preset.
    static juce::String classIdOf (const juce::MemoryBlock& preset);

    // The component state the preset holds (its "Comp" chunk), for the state
    // check; a RenderError if the preset is another plug-in's or damaged.
    static juce::MemoryBlock check (const juce::MemoryBlock& preset, const std::string& what);

private:
    static bool hasId (const juce::MemoryBlock& block, juce::uint64 offset, const char* id);
    static const char* at (const juce::MemoryBlock& block, juce::uint64 offset);
    static juce::uint64 read64 (const juce::MemoryBlock& block, juce::uint64 offset);
};

// Presets and states hold a few hundred bytes; a file far larger is neither.
inline constexpr juce::int64 maxPresetOrStateBytes = 16 << 20;

// A preset or a state file, whole; refused at once when it is a FIFO, a
// device or a folder, or empty.
juce::MemoryBlock readPresetOrStateFile (const FilePath& file, const std::string& what, const char* expected);

} // namespace nimbrel::render

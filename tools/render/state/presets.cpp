/*
 * Reads a preset or state file whole and checks a preset's layout before its parts are used.
 * check() goes from the header to the chunk list to the chunks, testing the offsets and sizes it
 * takes from the file against the file's size before it reads there. The private helpers do no
 * checking of their own, so that order must be kept.
 */
#include "state/presets.h"

#include "files/regular_file.h"
#include "messages/quoting.h"
#include "messages/render_error.h"
#include "settings/nimbrel_identity.h"

#include <cstring>
#include <optional>

namespace nimbrel::render
{

juce::String PresetHeader::classIdOf (const juce::MemoryBlock& preset)
{
    if (preset.getSize() < headerSize || ! hasId (preset, 0, "VST3"))
        return {};

    return juce::String::fromUTF8 (static_cast<const char*> (preset.getData()) + classIdOffset, (int) classIdLength);
}

juce::MemoryBlock PresetHeader::check (const juce::MemoryBlock& preset, const std::string& what)
{
    const auto classId = classIdOf (preset);

    if (classId.isEmpty())
        throw RenderError (what + ": not a VST3 preset (no \"VST3\" header)");

    if (! classId.equalsIgnoreCase (nimbrelClassId))
        throw RenderError (what + ": is a preset for another plug-in (class ID " + quoted (classId)
                           + ", not Nimbrel's " + nimbrelClassId + ")");

    const auto size = (juce::uint64) preset.getSize();
    const auto listOffset = read64 (preset, listOffsetAt);

    // The header check has shown size to be 48 or more, so size - 8 can't wrap. A bare 48-byte
    // file fails here, since its list would have to start at 48 or later yet at 40 or earlier.
    if (listOffset < headerSize || listOffset > size - 8 || ! hasId (preset, listOffset, "List"))
        throw RenderError (what + ": is damaged: its chunk list is missing or lies outside the file");

    // Read as unsigned, a negative count becomes a huge one that fails the next test, and in 64
    // bits count * entrySize can't overflow; two entries need 8 + 40 bytes from listOffset.
    const auto count = (juce::uint64) (juce::uint32) juce::ByteOrder::littleEndianInt (at (preset, listOffset + 4));
    std::optional<juce::MemoryBlock> componentState;

    if (count == 0 || listOffset + 8 + count * entrySize > size)
        throw RenderError (what + ": is damaged: its chunk list is cut short");

    for (juce::uint64 i = 0; i < count; ++i)
    {
        const auto entry = listOffset + 8 + i * entrySize;
        const auto chunkOffset = read64 (preset, entry + 4);
        const auto chunkSize = read64 (preset, entry + 12);

        // Subtracting avoids a sum that could wrap past 64 bits and seem to fit.
        if (chunkOffset > size || chunkSize > size - chunkOffset)
            throw RenderError (what + ": is damaged: a chunk lies outside the file");

        // The first "Comp" chunk is the one kept; the loop goes on so that later entries are
        // checked too.
        if (hasId (preset, entry, "Comp") && ! componentState)
            componentState = juce::MemoryBlock (at (preset, chunkOffset), (size_t) chunkSize);
    }

    if (! componentState)
        throw RenderError (what + ": is damaged: it holds no component state (\"Comp\" chunk)");

    return *componentState;
}

bool PresetHeader::hasId (const juce::MemoryBlock& block, juce::uint64 offset, const char* id)
{
    return std::memcmp (at (block, offset), id, 4) == 0;
}

    const char* PresetHeader::at (const juce::MemoryBlock& block, juce::uint64 offset)
{
    return static_cast<const char*> (block.getData()) + offset;
}

juce::uint64 PresetHeader::read64 (const juce::MemoryBlock& block, juce::uint64 offset)
{
    return (juce::uint64) juce::ByteOrder::littleEndianInt64 (at (block, offset));
}

juce::MemoryBlock readPresetOrStateFile (const FilePath& file, const std::string& what, const char* expected)
{
    auto bytes = RegularFile (file, what, expected).readAll (what, maxPresetOrStateBytes);

    if (bytes.isEmpty())
        throw RenderError (what + ": is empty");

    return bytes;
}

} // namespace nimbrel::render

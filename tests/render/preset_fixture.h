#pragma once

// VST3 preset files (.vstpreset) written and read byte by byte, as Steinberg's
// PresetFile lays them out, independently of JUCE's VST3 hosting (which the
// renderer uses): "VST3", version 1, the class ID as 32 hex digits, the chunk
// list's offset; the chunks; then "List", a count and per chunk its ID,
// offset and size, all little-endian.

#include "file_bytes.h"
#include "little_endian.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// The processor's class ID as JUCE derives it: ABCDEF01 9182FAEB, then the
// manufacturer code "Tovu" and the plug-in code "Nmbr".
constexpr const char* nimbrelClassId = "ABCDEF019182FAEB546F76754E6D6272";

using PresetChunks = std::vector<std::pair<std::string, std::string>>; // ID, bytes

namespace preset_fixture_detail
{
    inline void put (std::string& out, uint64_t value, int bytes)
    {
        testsupport::appendLittleEndian (out, value, bytes);
    }

    inline uint64_t get (const std::string& in, size_t at, int bytes)
    {
        if (at + (size_t) bytes > in.size())
            throw std::runtime_error ("preset cut short");

        return testsupport::readLittleEndian (in, at, bytes);
    }
}

inline std::string presetBytes (const std::string& classId, const PresetChunks& chunks)
{
    using namespace preset_fixture_detail;
    std::string out = "VST3";
    put (out, 1, 4);
    out += classId;
    std::string list = "List";
    put (list, chunks.size(), 4);
    std::string body;

    for (const auto& [id, bytes] : chunks)
    {
        list += id;
        put (list, 48 + body.size(), 8);
        put (list, bytes.size(), 8);
        body += bytes;
    }

    put (out, 48 + body.size(), 8);
    return out + body + list;
}

inline void writePreset (const std::string& path, const std::string& classId, const PresetChunks& chunks)
{
    std::ofstream (path, std::ios::binary) << presetBytes (classId, chunks);
}

struct PresetContents
{
    std::string classId;
    std::map<std::string, std::string> chunks;
};

inline PresetContents readPreset (const std::string& path)
{
    using namespace preset_fixture_detail;
    const auto bytes = testsupport::readFileText (path);

    if (bytes.compare (0, 4, "VST3") != 0 || get (bytes, 4, 4) != 1)
        throw std::runtime_error (path + " is not a VST3 preset");

    PresetContents contents { bytes.substr (8, 32), {} };
    const auto list = (size_t) get (bytes, 40, 8);

    if (bytes.compare (list, 4, "List") != 0)
        throw std::runtime_error (path + ": no chunk list");

    for (size_t i = 0, count = (size_t) get (bytes, list + 4, 4); i < count; ++i)
    {
        const auto entry = list + 8 + i * 20;
        const auto offset = (size_t) get (bytes, entry + 4, 8), size = (size_t) get (bytes, entry + 12, 8);

        if (offset + size > bytes.size())
            throw std::runtime_error (path + ": a chunk lies outside the file");

        contents.chunks[bytes.substr (entry, 4)] = bytes.substr (offset, size);
    }

    return contents;
}

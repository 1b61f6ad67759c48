#pragma once

// Reads what Windows and its hosts read from a PE module without running it:
// the header's machine and kind, and the resources (the tree of types, IDs
// and languages in the resource section), with the version resource's tree
// of keyed blocks decoded.

#include "file_bytes.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace pe
{

class File
{
public:
    explicit File (const std::string& path)
    {
        bytes = testsupport::readFileBytes (path);

        if (u16 (0) != 0x5A4D)
            throw std::runtime_error ("no MZ header");
        header = u32 (0x3C);
        if (u32 (header) != 0x00004550)
            throw std::runtime_error ("no PE signature");

        const auto optionalHeader = header + 24;
        const auto sectionCount = u16 (header + 6);
        const auto sections = optionalHeader + u16 (header + 20);
        for (uint32_t i = 0; i < sectionCount; ++i)
        {
            const auto entry = sections + 40 * i;
            sectionTable.push_back ({ u32 (entry + 12), std::max (u32 (entry + 8), u32 (entry + 16)), u32 (entry + 20) });
        }

        if (u16 (optionalHeader) == 0x20B) // PE32+: 16 data directories from offset 112
            resourceRva = u32 (optionalHeader + 112 + 2 * 8);
    }

    uint16_t machine() const { return u16 (header + 4); }
    bool isDll() const { return (u16 (header + 22) & 0x2000) != 0; }
    bool is64Bit() const { return u16 (header + 24) == 0x20B; }

    // Every resource as (type, id) -> data; only numeric types and IDs occur
    // in the module, so named entries count as absent.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<char>> resources() const
    {
        std::map<std::pair<uint32_t, uint32_t>, std::vector<char>> found;
        if (resourceRva == 0)
            return found;

        const auto root = offsetOf (resourceRva);
        for (const auto& [type, typeDirectory] : directoryEntries (root))
            for (const auto& [id, idDirectory] : directoryEntries (root + (typeDirectory & 0x7FFFFFFF)))
                for (const auto& [language, dataEntry] : directoryEntries (root + (idDirectory & 0x7FFFFFFF)))
                {
                    (void) language;
                    const auto data = root + dataEntry;
                    const auto start = offsetOf (u32 (data));
                    check (start, u32 (data + 4));
                    found[{ type, id }].assign (bytes.begin() + (std::ptrdiff_t) start, bytes.begin() + (std::ptrdiff_t) (start + u32 (data + 4)));
                }

        return found;
    }

private:
    struct Section { uint32_t rva, size, fileOffset; };

    void check (size_t offset, size_t length) const
    {
        if (offset + length > bytes.size())
            throw std::runtime_error ("truncated module");
    }

    uint16_t u16 (size_t offset) const { check (offset, 2); uint16_t v; std::memcpy (&v, bytes.data() + offset, 2); return v; }
    uint32_t u32 (size_t offset) const { check (offset, 4); uint32_t v; std::memcpy (&v, bytes.data() + offset, 4); return v; }

    size_t offsetOf (uint32_t rva) const
    {
        for (const auto& s : sectionTable)
            if (rva >= s.rva && rva < s.rva + s.size)
                return s.fileOffset + (rva - s.rva);
        throw std::runtime_error ("address outside every section");
    }

    // (ID, offset of the subdirectory or data entry relative to the root)
    std::vector<std::pair<uint32_t, uint32_t>> directoryEntries (size_t directory) const
    {
        std::vector<std::pair<uint32_t, uint32_t>> entries;
        const auto count = u16 (directory + 12) + u16 (directory + 14);
        for (int i = 0; i < count; ++i)
        {
            const auto entry = directory + 16 + 8 * static_cast<size_t> (i);
            if ((u32 (entry) & 0x80000000u) == 0)
                entries.emplace_back (u32 (entry), u32 (entry + 4));
        }
        return entries;
    }

    std::vector<char> bytes;
    std::vector<Section> sectionTable;
    size_t header = 0;
    uint32_t resourceRva = 0;
};

// One block of a version resource: VS_VERSIONINFO, StringFileInfo,
// StringTable, String, VarFileInfo and Var all share this layout.
struct VersionBlock
{
    std::string key;
    uint16_t type = 0;          // 1: the value is text, 0: binary
    std::vector<char> value;    // as stored
    std::string text;           // the value as text, up to its first NUL
    std::vector<VersionBlock> children;

    const VersionBlock* child (const std::string& name) const
    {
        for (const auto& c : children)
            if (c.key == name)
                return &c;
        return nullptr;
    }
};

inline VersionBlock parseVersionBlock (const std::vector<char>& data, size_t offset, size_t end)
{
    auto u16 = [&] (size_t at)
    {
        if (at + 2 > end)
            throw std::runtime_error ("truncated version block");
        uint16_t v;
        std::memcpy (&v, data.data() + at, 2);
        return v;
    };
    auto align = [] (size_t at) { return (at + 3) & ~size_t (3); };

    VersionBlock block;
    const size_t length = u16 (offset);
    const size_t valueLength = u16 (offset + 2);
    block.type = u16 (offset + 4);
    const size_t blockEnd = offset + length;
    if (length < 6 || blockEnd > end)
        throw std::runtime_error ("bad version block length");

    size_t at = offset + 6;
    for (uint16_t c; (c = u16 (at)) != 0; at += 2)
        block.key += static_cast<char> (c);
    at = align (at + 2);

    const size_t valueBytes = block.type == 1 ? 2 * valueLength : valueLength;
    if (at + valueBytes > blockEnd)
        throw std::runtime_error ("version value overruns its block");
    block.value.assign (data.begin() + (std::ptrdiff_t) at, data.begin() + (std::ptrdiff_t) (at + valueBytes));
    if (block.type == 1)
        for (size_t i = 0; i + 1 < valueBytes && (block.value[i] | block.value[i + 1]) != 0; i += 2)
            block.text += block.value[i];
    at = align (at + valueBytes);

    while (at < blockEnd)
    {
        block.children.push_back (parseVersionBlock (data, at, blockEnd));
        at = align (at + u16 (at));
    }

    return block;
}

} // namespace pe

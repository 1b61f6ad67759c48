// The Linux module's exports, read from its ELF file as a linker would see them.

#include "file_bytes.h"
#include "vst3_host.h"

#include <algorithm>
#include <cstring>
#include <elf.h>
#include <stdexcept>

namespace vst3host
{

// Goes through the section headers to the dynamic symbol table and gathers the names it defines
// for others. They come back sorted, so the order in the file does not matter. A name listed twice
// stays twice, and a module without such a table gives an empty list.
std::vector<std::string> exportedSymbols (const std::string& libraryPath)
{
    const auto image = testsupport::readFileBytes (libraryPath);

    const auto at = [&] (uint64_t offset, uint64_t size) -> const char*
    {
        // The offset is tested first so that the subtraction cannot wrap: in a 100-byte image,
        // offset 90 with size 20 throws, as only 10 bytes remain.
        if (offset > image.size() || size > image.size() - offset)
            throw std::runtime_error (libraryPath + " is not a well-formed ELF file");

        return image.data() + offset;
    };

    Elf64_Ehdr header;
    // Copied out rather than cast in place, since the bytes of the image need not be aligned for
    // the ELF structures.
    std::memcpy (&header, at (0, sizeof header), sizeof header);

    if (std::memcmp (header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        throw std::runtime_error (libraryPath + " is not a 64-bit ELF file");

    const auto section = [&] (size_t index)
    {
        Elf64_Shdr s;
        std::memcpy (&s, at (header.e_shoff + index * header.e_shentsize, sizeof s), sizeof s);
        return s;
    };

    std::vector<std::string> names;

    for (size_t i = 0; i < header.e_shnum; ++i)
    {
        const auto symbols = section (i);

        if (symbols.sh_type != SHT_DYNSYM || symbols.sh_entsize == 0)
            continue;

        const auto strings = section (symbols.sh_link);
        const auto* stringTable = at (strings.sh_offset, strings.sh_size);

        for (uint64_t s = 0; s < symbols.sh_size / symbols.sh_entsize; ++s)
        {
            Elf64_Sym symbol;
            std::memcpy (&symbol, at (symbols.sh_offset + s * symbols.sh_entsize, sizeof symbol), sizeof symbol);

            const auto binding = ELF64_ST_BIND (symbol.st_info);
            const auto isVisible = binding == STB_GLOBAL || binding == STB_WEAK || binding == STB_GNU_UNIQUE;

            // Undefined symbols are the module's imports and local ones cannot be linked against,
            // so both stay out.
            if (symbol.st_shndx != SHN_UNDEF && isVisible && symbol.st_name < strings.sh_size)
                names.emplace_back (stringTable + symbol.st_name);
        }
    }

    std::sort (names.begin(), names.end());
    return names;
}

} // namespace vst3host

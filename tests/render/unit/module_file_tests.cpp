// A module is checked before the loader maps it: a file cut short would fault
// (SIGBUS) once its missing pages are touched, and a foreign one should be
// named as such. Each case is a small ELF image written here, altered by one
// fault.

#include "hosting/module_file.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <functional>
#include <string>

namespace
{

using namespace nimbrel::render;

// An x86-64 shared object of 4096 bytes: its header, two program headers
// (one loaded segment of the whole file, one dynamic section inside it) and
// section headers at its end.
std::string sharedObject (const std::function<void (Elf64_Ehdr&, Elf64_Phdr*)>& alter = {})
{
    // Whatever is not copied in below stays zero, the section headers at the end included: only
    // their place and count are declared.
    std::string bytes (4096, '\0');
    Elf64_Ehdr header {};
    std::memcpy (header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    // The program headers follow the 64-byte header directly and take 2 * 56 bytes, so they end at
    // byte 176.
    header.e_phoff = sizeof (Elf64_Ehdr);
    header.e_phentsize = sizeof (Elf64_Phdr);
    header.e_phnum = 2;
    header.e_shentsize = sizeof (Elf64_Shdr);
    header.e_shnum = 2;
    // 4096 - 2 * 64 = 3968, so this table ends exactly at the file's last byte.
    header.e_shoff = 4096 - 2 * sizeof (Elf64_Shdr);

    Elf64_Phdr segments[2] {};
    segments[0].p_type = PT_LOAD;
    segments[0].p_filesz = segments[0].p_memsz = 4096;
    segments[1].p_type = PT_DYNAMIC;
    // The dynamic section ends at 1024 + 256 = 1280, well inside the loaded segment.
    segments[1].p_offset = 1024;
    segments[1].p_filesz = 256;

    // The change must come before the copies below, or it would not reach the image. It alters
    // only what the headers claim: the program headers are still written at byte 64 when e_phoff
    // says otherwise.
    if (alter)
        alter (header, segments);

    std::memcpy (bytes.data(), &header, sizeof (header));
    std::memcpy (bytes.data() + sizeof (header), segments, sizeof (segments));
    return bytes;
}

// Runs the check on an image in memory. A fileSize below the image's length plays a file cut at
// that byte.
std::string problemOf (const std::string& bytes, size_t fileSize)
{
    return elfModuleProblem ([&] (std::uint64_t offset, void* into, size_t size) {
                                 // The order matters: offset is checked first so that the
                                 // subtraction cannot go below zero, and once both are within the
                                 // image offset + size cannot wrap. The last test refuses reads
                                 // beyond the cut, as with 64 bytes at offset 0 of a 40-byte file.
                                 if (offset > bytes.size() || size > bytes.size() - offset || offset + size > fileSize)
                                     return false;

                                 std::memcpy (into, bytes.data() + offset, size);
                                 return true;
                             },
                             fileSize);
}

struct ModuleCase
{
    const char* name;
    std::string bytes;
    size_t size;          // the file's length, bytes beyond it cut off
    const char* problem;  // what the message says, or "" for a sound module
};

// Works on its own copy, so the sound image can serve many cases, and the length stays the same.
std::string withByte (std::string bytes, size_t at, unsigned char value)
{
    bytes.replace (at, 1, 1, (char) value);
    return bytes;
}

TEST (ModuleFile, EachFaultIsNamedBeforeTheModuleIsMapped)
{
    const auto sound = sharedObject();
    const auto aarch64 = sharedObject ([] (Elf64_Ehdr& h, Elf64_Phdr*) { h.e_machine = EM_AARCH64; });
    // An e_shoff of 0 means no section header table in ELF, which leaves the segment's end at 8192
    // as the furthest claim.
    const auto bigSegment = sharedObject ([] (Elf64_Ehdr& h, Elf64_Phdr* p) { h.e_shoff = 0; p[0].p_filesz = 8192; });
    // The end, UINT64_MAX - 8 + 256, wraps to 247, which a plain sum would take for a place inside
    // the file.
    const auto wrappingSegment = sharedObject ([] (Elf64_Ehdr& h, Elf64_Phdr* p) {
        h.e_shoff = 0;
        p[1].p_offset = UINT64_MAX - 8;
    });
    // Two program headers of 56 bytes from 4000 end at 4112, 16 bytes past the file.
    const auto farHeaders = sharedObject ([] (Elf64_Ehdr& h, Elf64_Phdr*) { h.e_phoff = 4000; });

    // Bytes 16 and 18 are the low bytes of e_type and e_machine in a little-endian file, at the
    // same offsets in 32-bit and 64-bit ELF. The big-endian case has the machine's low byte at 19,
    // so 18 is cleared.
    const ModuleCase cases[] {
        { "Sound",                 sound,  4096, "" },
        { "Empty",                 "",     0,    "is empty" },
        { "Text",                  std::string ("not a library"), 13, "is not a Linux module: it is no ELF file" },
        { "CutInItsIdentity",      sound,  10,   "is cut short: it has 10 bytes" },
        { "CutInItsHeader",        sound,  40,   "is cut short: it has 40 bytes, and its own headers place data up to byte 64" },
        { "CutInItsProgramHeaders", sound, 100,  "is cut short: it has 100 bytes" },
        { "CutAtHalf",             sound,  2048, "is cut short: it has 2048 bytes, and its own headers place data up to byte 4096" },
        { "SegmentPastItsEnd",     bigSegment, 4096, "is cut short: it has 4096 bytes, and its own headers place data up to byte 8192" },
        { "SegmentThatWrapsRound", wrappingSegment, 4096, "is cut short" },
        { "ProgramHeadersPastItsEnd", farHeaders, 4096, "is cut short: it has 4096 bytes, and its own headers place data up to byte 4112" },
        { "Aarch64",               aarch64, 4096, "is not an x86-64 ELF: it is built for 64-bit ARM (AArch64)" },
        { "Arm32",                 withByte (withByte (sound, EI_CLASS, ELFCLASS32), 18, EM_ARM), 4096, "is not an x86-64 ELF: it is built for 32-bit ARM" },
        { "X86",                   withByte (withByte (sound, EI_CLASS, ELFCLASS32), 18, EM_386), 4096, "it is built for 32-bit x86" },
        { "BigEndian",             withByte (withByte (withByte (sound, EI_DATA, ELFDATA2MSB), 18, 0), 19, EM_PPC64), 4096, "it is built for 64-bit PowerPC" },
        { "Executable",            withByte (sound, 16, ET_EXEC), 4096, "is an ELF file but no shared library" },
        { "NoProgramHeaders",      sharedObject ([] (Elf64_Ehdr& h, Elf64_Phdr*) { h.e_phnum = 0; }), 4096, "program headers are missing" },
    };

    for (const auto& c : cases)
    {
        const auto problem = problemOf (c.bytes, c.size);

        // A sound module needs an exact comparison: an empty string is found in any message, so
        // the search below would pass whatever was reported.
        if (std::string (c.problem).empty())
            EXPECT_EQ (problem, "") << c.name;
        else
            EXPECT_NE (problem.find (c.problem), std::string::npos) << c.name << ": " << problem;
    }
}

} // namespace

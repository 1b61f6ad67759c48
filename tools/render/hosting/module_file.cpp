/*
 * Checks a VST3 bundle on disk before anything is loaded from it, and words what is wrong for the
 * user. checkBundleModule walks down from the bundle's folder to its module, opens that and gives
 * elfModuleProblem a reader over the open descriptor. elfModuleProblem looks only at the ELF
 * headers and answers with the rest of a sentence, which checkBundleModule puts after the module's
 * place and throws as a RenderError; an empty answer lets the bundle pass. The order of the checks
 * matters, as the later ones rely on what the earlier ones have ruled out.
 */
#include "hosting/module_file.h"

#include "files/regular_file.h"
#include "messages/quoting.h"
#include "messages/render_error.h"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace nimbrel::render
{

namespace
{
    struct Machine
    {
        std::uint16_t code;
        const char* name;
    };

    // The machines a module found in a VST3 bundle is most often built for.
    constexpr Machine knownMachines[] {
        { EM_386,     "32-bit x86" },
        { EM_ARM,     "32-bit ARM" },
        { EM_AARCH64, "64-bit ARM (AArch64)" },
        { EM_RISCV,   "RISC-V" },
        { EM_PPC64,   "64-bit PowerPC" },
        { EM_X86_64,  "x86-64" },
    };

    std::string machineName (std::uint16_t code, bool is64Bit)
    {
        // x32 modules carry the x86-64 machine code in a 32-bit file. The table goes by the code
        // alone and would call them x86-64, in a message that says they are not.
        if (code == EM_X86_64 && ! is64Bit)
            return "x32 (32-bit x86-64)";

        for (const auto& machine : knownMachines)
            if (machine.code == code)
                return machine.name;

        return "machine " + std::to_string (code);
    }

    std::string cutShort (std::uint64_t fileSize, std::uint64_t needed)
    {
        return "is cut short: it has " + std::to_string (fileSize) + " bytes, and its own headers place data up to byte "
               + std::to_string (needed) + " (a broken copy or download?)";
    }

    // offset + count * size, or the largest value where that overflows: a
    // damaged header must not wrap round to something that fits.
    std::uint64_t endOf (std::uint64_t offset, std::uint64_t count, std::uint64_t size)
    {
        // Dividing keeps the test itself from overflowing, and a size of 0 must be ruled out
        // before it. Offset 64 with 9 entries of 56 bytes passes and ends at 568.
        if (size != 0 && count > (UINT64_MAX - offset) / size)
            return UINT64_MAX;

        return offset + count * size;
    }

    std::string lowerCaseError (int error)
    {
        auto text = std::string (std::strerror (error));

        // tolower is undefined for negative values, hence the cast by way of unsigned char.
        if (! text.empty())
            text[0] = (char) std::tolower ((unsigned char) text[0]);

        return text;
    }

    // The names in a folder that `keep` accepts, sorted, as a message lists them.
    template <typename Keep>
    std::string namesIn (const std::string& folder, Keep&& keep)
    {
        std::vector<std::string> names;

        // A folder that cannot be opened gives an empty text, just as one without a match does;
        // the callers then leave the list out of their message.
        if (auto* listing = ::opendir (folder.c_str()))
        {
            while (const auto* entry = ::readdir (listing))
                if (std::string name = entry->d_name; name != "." && name != ".." && keep (name))
                    names.push_back (name);

            ::closedir (listing);
        }

        // readdir promises no order, so sorting keeps the message the same from one run to the
        // next.
        std::sort (names.begin(), names.end());
        std::string text;

        for (const auto& name : names)
            text += (text.empty() ? "" : ", ") + quoted (name);

        return text;
    }
}

std::string elfModuleProblem (const ReadBytes& read, std::uint64_t fileSize)
{
    if (fileSize == 0)
        return "is empty";

    // The 16 identity bytes are followed by the type and the machine, two bytes each, at the same
    // place in 32-bit and 64-bit files. These 20 bytes therefore tell what the file is built for
    // before its class is known.
    unsigned char identity[EI_NIDENT + 4] {};

    // No more is asked for than the file has, as a longer read would fail. A file of 10 bytes that
    // starts with the ELF magic gets past this and is reported as cut short just below.
    if (fileSize < SELFMAG || ! read (0, identity, std::min<std::uint64_t> (fileSize, sizeof (identity)))
        || std::memcmp (identity, ELFMAG, SELFMAG) != 0)
        return "is not a Linux module: it is no ELF file";

    if (fileSize < sizeof (identity))
        return cutShort (fileSize, sizeof (identity));

    const auto is64Bit = identity[EI_CLASS] == ELFCLASS64;
    const auto littleEndian = identity[EI_DATA] == ELFDATA2LSB;
    // The two bytes are joined in the file's own byte order: 3E 00 in a little-endian file gives
    // 62, EM_X86_64, and 00 15 in a big-endian one gives 21, EM_PPC64.
    const auto machine = (std::uint16_t) (littleEndian ? identity[EI_NIDENT + 2] | identity[EI_NIDENT + 3] << 8
                                                       : identity[EI_NIDENT + 2] << 8 | identity[EI_NIDENT + 3]);

    if (! is64Bit || ! littleEndian || machine != EM_X86_64)
        return "is not an x86-64 ELF: it is built for " + machineName (machine, is64Bit);

    Elf64_Ehdr header {};

    if (fileSize < sizeof (header))
        return cutShort (fileSize, sizeof (header));

    if (! read (0, &header, sizeof (header)))
        return "cannot be read";

    if (header.e_type != ET_DYN)
        return "is an ELF file but no shared library (an executable or an object file?)";

    // The table is read below as an array of Elf64_Phdr, so entries of another size would be
    // misread.
    if (header.e_phnum == 0 || header.e_phentsize != sizeof (Elf64_Phdr))
        return "is a damaged ELF file: its program headers are missing";

    const auto headersEnd = endOf (header.e_phoff, header.e_phnum, sizeof (Elf64_Phdr));

    if (headersEnd > fileSize)
        return cutShort (fileSize, headersEnd);

    // Section headers are not loaded, but they are written last: a file
    // missing them lost its end.
    if (header.e_shoff != 0)
        if (const auto sectionsEnd = endOf (header.e_shoff, std::max<std::uint16_t> (header.e_shnum, 1), header.e_shentsize);
            sectionsEnd > fileSize)
            return cutShort (fileSize, sectionsEnd);

    // The count is a 16-bit field, and the table is already known to lie within the file, so a
    // damaged header cannot ask for a huge allocation.
    std::vector<Elf64_Phdr> segments (header.e_phnum);

    if (! read (header.e_phoff, segments.data(), segments.size() * sizeof (Elf64_Phdr)))
        return "cannot be read";

    // The size in the file counts here, not the size in memory: a segment may be larger in memory,
    // where the rest is filled with zeros and needs no bytes from the file.
    for (const auto& segment : segments)
        if (const auto end = endOf (segment.p_offset, 1, segment.p_filesz); end > fileSize)
            return cutShort (fileSize, end);

    return {};
}

void checkBundleModule (const juce::File& bundle, const std::string& failure)
{
    const auto bundlePath = bundle.getFullPathName().toStdString();
    const auto moduleName = bundle.getFileNameWithoutExtension().toStdString() + ".so";
    const auto modulePlace = std::string (moduleFolder) + "/" + moduleName;
    struct stat status {};

    // stat follows links, so a link to a bundle's folder passes. If stat fails, nothing is said
    // yet: the opening below tells a missing folder from an unreadable one.
    if (::stat (bundlePath.c_str(), &status) == 0 && ! S_ISDIR (status.st_mode))
        throw RenderError (failure + ": it is " + (S_ISREG (status.st_mode) ? "a file" : describeFileKind (status.st_mode))
                           + ", not a VST3 bundle (a folder holding " + modulePlace + ")");

    if (! bundle.hasFileExtension (".vst3"))
        throw RenderError (failure + ": a VST3 bundle's name ends in .vst3");

    // Each step down is opened, so that a folder the user may not read is
    // named as such, not taken for a folder that is missing.
    const auto opensAsFolder = [&] (const std::string& folder, const std::string& shown) {
        const auto fd = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (fd >= 0)
        {
            ::close (fd);
            return true;
        }

        // A missing folder is left to the caller, which has its own words for each level; other
        // errors, such as a refused permission, throw here.
        if (errno == ENOENT || errno == ENOTDIR)
            return false;

        throw RenderError (failure + ": " + shown + " cannot be read: " + lowerCaseError (errno));
    };

    if (! opensAsFolder (bundlePath, "its folder"))
        throw RenderError (failure + ": no such folder");

    if (! opensAsFolder (bundlePath + "/Contents", "its folder Contents"))
        throw RenderError (failure + ": it holds no Contents folder, so it is no VST3 bundle");

    if (! opensAsFolder (bundlePath + "/" + moduleFolder, std::string ("its folder ") + moduleFolder))
    {
        // Only folders are listed, and not Resources, which holds no module. A bundle built for
        // another machine thus shows which ones it has.
        const auto others = namesIn (bundlePath + "/Contents", [&] (const std::string& name) {
            struct stat entry {};
            return name != "Resources" && ::stat ((bundlePath + "/Contents/" + name).c_str(), &entry) == 0 && S_ISDIR (entry.st_mode);
        });

        throw RenderError (failure + ": it holds no module for x86-64 Linux (no " + moduleFolder + " folder"
                           + (others.empty() ? std::string (")") : "; its Contents holds " + others + ")"));
    }

    const auto modulePath = bundlePath + "/" + modulePlace;
    // Without O_NONBLOCK, opening a named pipe would wait for a writer. The kind of file is
    // checked only once it is open, so the opening itself must not hang.
    const auto fd = ::open (modulePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

    if (fd < 0)
    {
        const auto error = errno;

        if (error != ENOENT)
            throw RenderError (failure + ": its module " + modulePlace + " cannot be read: " + lowerCaseError (error));

        // A renamed bundle ends up here: Foo.vst3 that still holds Bar.so gets a message that
        // lists Bar.so.
        const auto others = namesIn (bundlePath + "/" + moduleFolder, [] (const std::string& name) {
            return juce::String (name).endsWithIgnoreCase (".so");
        });

        throw RenderError (failure + ": it holds no " + modulePlace + " (a bundle's module is named after the bundle)"
                           + (others.empty() ? std::string() : "; its " + std::string (moduleFolder) + " holds " + others));
    }

    // The problem is kept rather than thrown at once, so that the descriptor is closed before the
    // RenderError leaves.
    std::string problem;

    if (::fstat (fd, &status) != 0)
        problem = "cannot be read: " + lowerCaseError (errno);
    else if (! S_ISREG (status.st_mode))
        problem = std::string ("is ") + describeFileKind (status.st_mode) + ", not a file";
    else
        problem = elfModuleProblem ([fd] (std::uint64_t offset, void* into, size_t size) {
                                        // A read that comes back short counts as failed, since the
                                        // headers would be filled only in part.
                                        return ::pread (fd, into, size, (off_t) offset) == (ssize_t) size;
                                    },
                                    (std::uint64_t) status.st_size);

    ::close (fd);

    if (! problem.empty())
        throw RenderError (failure + ": its module " + modulePlace + " " + problem);
}

} // namespace nimbrel::render

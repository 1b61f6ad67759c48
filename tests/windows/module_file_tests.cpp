// What Windows and its hosts read from the module file itself: a 64-bit DLL
// in the bundle's Windows folder, its export table (through MinGW's
// objdump), and its resources: the version resource and the manifest.

#include "child_process.h"
#include "pe_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <regex>
#include <set>
#include <sstream>

namespace
{

// Compares the built module on disk with literal expectations by two routes: objdump's text,
// searched with regular expressions, gives the exports and imports, and pe::File gives the header
// and resources. Every test reads the module afresh, so the tests share only this path and can run
// in any order. ASSERT guards the steps that later lines dereference or index, while EXPECT lets a
// test go on and report further mismatches.
const std::string modulePath = NIMBREL_WINDOWS_MODULE;

constexpr uint32_t resourceTypeVersion = 16, resourceTypeManifest = 24;

// Only the child's output comes back, so both callers check that the text they look for is really
// in it.
std::string objdumpHeaders()
{
    return testsupport::runChild ({ NIMBREL_OBJDUMP, "-p", modulePath }).output;
}

// Does no bounds check: callers assert the size of the value first. The bytes are taken in the
// machine's own order, which on x86 is the little-endian order of the file.
uint32_t u32At (const std::vector<char>& bytes, size_t offset)
{
    uint32_t value = 0;
    std::memcpy (&value, bytes.data() + offset, 4);
    return value;
}

std::string lowerCase (std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return text;
}

} // namespace

TEST (ModuleFile, IsA64BitDllInTheBundlesWindowsFolder)
{
    EXPECT_NE (modulePath.find ("/Nimbrel.vst3/Contents/x86_64-win/Nimbrel.vst3"), std::string::npos) << modulePath;

    pe::File file (modulePath);
    EXPECT_EQ (file.machine(), 0x8664); // x86-64
    EXPECT_TRUE (file.is64Bit());
    EXPECT_TRUE (file.isDll());
}

TEST (ModuleFile, ExportsExactlyTheThreeEntryPointsUnderItsName)
{
    const auto headers = objdumpHeaders();
    ASSERT_NE (headers.find ("Export Table"), std::string::npos) << headers.substr (0, 2000);

    std::smatch name;
    // The leading \n ties the match to a line that starts with "Name", so the import table's "DLL
    // Name:" lines cannot match. The hexadecimal column is skipped and the word after it captured.
    ASSERT_TRUE (std::regex_search (headers, name, std::regex (R"(\nName\s+[0-9a-fA-F]+\s+(\S+))")));
    EXPECT_EQ (name[1], "Nimbrel.vst3");

    // The name pointer table, one "[ n] Symbol" line an export.
    const auto table = headers.find ("[Ordinal/Name Pointer] Table");
    ASSERT_NE (table, std::string::npos);
    std::set<std::string> exports;
    const std::regex entry (R"(^\s+\[\s*\d+\]\s+(\S+)\s*$)");
    std::istringstream lines (headers.substr (table));
    std::string line;
    // Drops the table's heading line; the loop then reads entries up to the first blank line.
    std::getline (lines, line);
    while (std::getline (lines, line) && ! line.empty())
    {
        std::smatch symbol;
        if (std::regex_match (line, symbol, entry))
            exports.insert (symbol[1]);
    }

    // Comparing whole sets makes an extra export fail as surely as a missing one, whatever their
    // order in the table.
    EXPECT_EQ (exports, (std::set<std::string> { "ExitDll", "GetPluginFactory", "InitDll" }));
}

// Statically linked: a user's machine has Windows' own DLLs and nothing else.
TEST (ModuleFile, ImportsOnlyWindowsSystemLibraries)
{
    // Entries must be in lower case, since each imported name is lowered before the lookup:
    // "KERNEL32.dll" is found as "kernel32.dll".
    const std::set<std::string> systemLibraries {
        "advapi32.dll", "comctl32.dll", "comdlg32.dll", "d2d1.dll", "d3d11.dll", "dbghelp.dll", "dcomp.dll",
        "dwmapi.dll", "dwrite.dll", "dxgi.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll", "oleaut32.dll",
        "opengl32.dll", "rpcrt4.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "uuid.dll", "version.dll",
        "wininet.dll", "winmm.dll", "ws2_32.dll", "wsock32.dll",
    };

    const auto headers = objdumpHeaders();
    const std::regex import (R"(DLL Name: (\S+))");
    int count = 0;
    for (std::sregex_iterator it (headers.begin(), headers.end(), import), end; it != end; ++it, ++count)
        EXPECT_TRUE (systemLibraries.count (lowerCase ((*it)[1])) == 1) << (*it)[1];

    // Without this, output with no "DLL Name:" line would pass, as the loop above would check
    // nothing.
    EXPECT_GT (count, 0);
}

TEST (ModuleFile, CarriesOnlyTheVersionResourceAndTheManifest)
{
    std::set<std::pair<uint32_t, uint32_t>> found;
    for (const auto& [key, data] : pe::File (modulePath).resources())
        found.insert (key);

    // Version info is resource 1; a DLL's manifest is resource 2. No icon.
    EXPECT_EQ (found, (std::set<std::pair<uint32_t, uint32_t>> { { resourceTypeVersion, 1 }, { resourceTypeManifest, 2 } }));
}

TEST (ModuleFile, VersionResourceMatchesThePluginSettings)
{
    const auto resources = pe::File (modulePath).resources();
    const auto found = resources.find ({ resourceTypeVersion, 1 });
    ASSERT_NE (found, resources.end());
    const auto& data = found->second;

    const auto root = pe::parseVersionBlock (data, 0, data.size());
    EXPECT_EQ (root.key, "VS_VERSION_INFO");

    // VS_FIXEDFILEINFO
    ASSERT_EQ (root.value.size(), 52u);
    struct Field { const char* name; size_t offset; uint32_t expected; };
    // Offsets are in bytes. Each version half packs two 16-bit numbers, so 0x00010000 is major 1,
    // minor 0. The numeric product version is expected to be zero even though the ProductVersion
    // string below is 1.0.0.
    const Field fixedFields[] {
        { "signature",                 0,  0xFEEF04BD },
        { "file version, high",        8,  0x00010000 },  // 1.0
        { "file version, low",        12,  0x00000000 },  // .0.0
        { "product version, high",    16,  0 },
        { "product version, low",     20,  0 },
        { "file flags",               28,  0 },
        { "operating system",         32,  0 },
        { "file type",                36,  0 },
    };
    for (const auto& field : fixedFields)
        EXPECT_EQ (u32At (root.value, field.offset), field.expected) << field.name;

    ASSERT_EQ (root.children.size(), 2u);
    // child() returns a pointer into root, or null if no block has that key, hence the assertion
    // before each use.
    const auto* strings = root.child ("StringFileInfo");
    ASSERT_NE (strings, nullptr);
    ASSERT_EQ (strings->children.size(), 1u);
    const auto& table = strings->children.front();
    EXPECT_EQ (table.key, "040904E4");

    std::map<std::string, std::string> values;
    for (const auto& entry : table.children)
    {
        // parseVersionBlock fills in text only for type 1; a binary entry would leave it empty.
        EXPECT_EQ (entry.type, 1) << entry.key;
        values[entry.key] = entry.text;
    }
    EXPECT_EQ (values, (std::map<std::string, std::string> {
        { "CompanyName", "TOVU" },
        { "FileDescription", "Nimbrel" },
        { "FileVersion", "1.0.0" },
        { "ProductName", "Nimbrel" },
        { "ProductVersion", "1.0.0" },
    }));

    const auto* variables = root.child ("VarFileInfo");
    ASSERT_NE (variables, nullptr);
    const auto* translation = variables->child ("Translation");
    ASSERT_NE (translation, nullptr);
    ASSERT_EQ (translation->value.size(), 4u);
    // The value is two 16-bit words, language 0x0409 first, then code page 0x04E4. Read as one
    // little-endian number, the second word lands on top, so the halves appear swapped against the
    // table key "040904E4".
    EXPECT_EQ (u32At (translation->value, 0), 0x04E40409u); // US English, code page 1252
}

TEST (ModuleFile, ManifestAsksForCommonControls6AsInvoker)
{
    const auto resources = pe::File (modulePath).resources();
    const auto found = resources.find ({ resourceTypeManifest, 2 });
    ASSERT_NE (found, resources.end());
    const std::string manifest (found->second.begin(), found->second.end());

    const std::regex executionLevel (R"(<requestedExecutionLevel\s+level="asInvoker"\s+uiAccess="false"\s*/>)");
    EXPECT_TRUE (std::regex_search (manifest, executionLevel)) << manifest;

    // [^>]* cannot cross the end of a tag, so name and version must belong to the same element, in
    // that order.
    const std::regex commonControls (
        R"(<assemblyIdentity[^>]*name="Microsoft\.Windows\.Common-Controls"[^>]*version="6\.0\.0\.0"[^>]*/>)");
    EXPECT_TRUE (std::regex_search (manifest, commonControls)) << manifest;
    // rfind with position 0 can match only at the very start, so even a byte order mark or blank
    // before the declaration fails.
    EXPECT_EQ (manifest.rfind ("<?xml", 0), 0u) << "the manifest must be the XML document itself";
}

// WAV and RF64 files whose LIST chunks hold members no LIST chunk can hold,
// on which libsndfile's header reader never returns, against sound files
// whose lists it reads; and the W64 and ds64 sizes near them, which it reads
// or refuses by itself.

#include "audio/audio_input.h"
#include "audio/riff_lists.h"
#include "messages/render_error.h"
#include "temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace
{

using namespace nimbrel::render;

std::string field (uint64_t value, int count, bool bigEndian = false)
{
    std::string bytes ((size_t) count, '\0');

    for (int i = 0; i < count; ++i)
        bytes[(size_t) (bigEndian ? count - 1 - i : i)] = (char) ((value >> (8 * i)) & 0xff);

    return bytes;
}

// 16-bit mono PCM, 8 frames.
std::string fmtAndData (bool bigEndian = false)
{
    return "fmt " + field (16, 4, bigEndian) + field (1, 2, bigEndian) + field (1, 2, bigEndian) + field (8000, 4, bigEndian)
           + field (16000, 4, bigEndian) + field (2, 2, bigEndian) + field (16, 2, bigEndian)
           + "data" + field (16, 4, bigEndian) + std::string (16, '\1');
}

// A LIST chunk of type INFO with one member of this ID and claimed size,
// its bytes as far as 16 go.
std::string list (const std::string& id, uint32_t memberSize, bool bigEndian = false)
{
    return "LIST" + field (28, 4, bigEndian) + "INFO" + id + field (memberSize, 4, bigEndian) + std::string (16, 'a');
}

std::string riff (const std::string& chunks, const char* id = "RIFF", bool bigEndian = false)
{
    return std::string (id) + field (std::string (id) == "RF64" ? 0xffffffff : 4 + chunks.size(), 4, bigEndian) + "WAVE" + chunks;
}

std::string ds64 (uint32_t chunkSize, uint32_t tableLength)
{
    return "ds64" + field (chunkSize, 4) + field (100, 8) + field (16, 8) + field (8, 8) + field (tableLength, 4);
}

struct ListCase
{
    const char* name;
    std::string bytes;
    const char* fault; // nothing: the file is sound as far as its lists go
};

void PrintTo (const ListCase& testCase, std::ostream* out) { *out << testCase.name; }

class ListMembers : public ::testing::TestWithParam<ListCase>
{
public:
    testsupport::TemporaryFolder folder { "nimbrel-lists" };

    int open (const std::string& bytes)
    {
        const auto path = (folder / "in").string();
        std::ofstream (path, std::ios::binary) << bytes;
        fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
        return fd;
    }

    ~ListMembers() override { ::close (fd); }

    int fd = -1;
};

TEST_P (ListMembers, OnlyAMemberPastWhatAListHoldsIsAFault)
{
    const auto& testCase = GetParam();
    const auto fault = impossibleListMember (open (testCase.bytes));

    if (testCase.fault == nullptr)
        EXPECT_EQ (fault, std::nullopt) << *fault;
    else
        EXPECT_EQ (fault.value_or ("nothing"), testCase.fault);
}

INSTANTIATE_TEST_SUITE_P (Files, ListMembers, ::testing::Values (
    // 0xFFFFFFF4 to 0xFFFFFFF8 are the sizes that spin libsndfile 1.2.0.
    ListCase { "WavMemberOfNearly4GB", riff (list ("IXYZ", 0xfffffff8) + fmtAndData()),
               "its LIST chunk at byte 12 holds a member at byte 24 that claims 4294967288 bytes, more than any LIST chunk can hold" },
    ListCase { "WavMemberOfNearly4GBAfterTheAudio", riff (fmtAndData() + list ("IXYZ", 0xfffffff4)),
               "its LIST chunk at byte 60 holds a member at byte 72 that claims 4294967284 bytes, more than any LIST chunk can hold" },
    ListCase { "WavOddMemberPaddedTo4GB", riff (list ("IXYZ", 0xfffffff7) + fmtAndData()),
               "its LIST chunk at byte 12 holds a member at byte 24 that claims 4294967287 bytes, more than any LIST chunk can hold" },
    ListCase { "BigEndianWavMember", riff (list ("IXYZ", 0xfffffff8, true) + fmtAndData (true), "RIFX", true),
               "its LIST chunk at byte 12 holds a member at byte 24 that claims 4294967288 bytes, more than any LIST chunk can hold" },
    // The fuzzer's find: an RF64 file whose first chunk is a bare INFO list, not ds64.
    ListCase { "Rf64InfoInPlaceOfDs64",
               riff ("INFO" + field (0x7e, 4) + field ('X', 4) + field (0xfffffff8, 4) + fmtAndData(), "RF64"),
               "its INFO chunk at byte 12 holds a member at byte 20 that claims 4294967288 bytes, more than any LIST chunk can hold" },
    // libsndfile steps back byte by byte over a chunk it cannot place, and may
    // meet a list at an odd byte.
    ListCase { "ListAtAnOddByte", riff ("junk" + field (3, 4) + "abc" + list ("IXYZ", 0xfffffff8) + fmtAndData()),
               "its LIST chunk at byte 23 holds a member at byte 35 that claims 4294967288 bytes, more than any LIST chunk can hold" },
    // The header is read in blocks of 64 KB; this list's ID spans the first seam.
    ListCase { "ListAcrossTwoBlocksOfTheHeader", riff ("junk" + field (65526, 4) + std::string (65526, '\0') + list ("IXYZ", 0xfffffff8) + fmtAndData()),
               "its LIST chunk at byte 65546 holds a member at byte 65558 that claims 4294967288 bytes, more than any LIST chunk can hold" },
    ListCase { "MemberLargerThanItsListButNoWrap", riff (list ("IXYZ", 0xfffffff0) + fmtAndData()), nullptr },
    ListCase { "MemberThatFits", riff (list ("INAM", 16) + fmtAndData()), nullptr },
    ListCase { "ListBytesInTheAudio", riff (fmtAndData().substr (0, 24) + "data" + field (36, 4) + list ("IXYZ", 0xfffffff8)), nullptr },
    ListCase { "NotAWaveFile", "FORM" + field (40, 4, true) + "AIFF" + list ("IXYZ", 0xfffffff8), nullptr }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// What libsndfile 1.2.0 makes of the W64 and RF64 sizes of the same kind: a
// W64 chunk smaller than its own header, which its reader steps back over,
// and ds64 chunks of odd sizes and table lengths read as signed. Each is read
// or refused; none spins. (A hang here is the test's timeout.)
TEST (SizesNearTheFault, AreReadOrRefusedByLibsndfile)
{
    const testsupport::TemporaryFolder folder { "nimbrel-sizes" };
    std::vector<std::string> files;

    SF_INFO info { 0, 8000, 1, SF_FORMAT_W64 | SF_FORMAT_PCM_16, 0, 0 };
    const auto w64Path = (folder / "tone.w64").string();
    auto* w64 = sf_open (w64Path.c_str(), SFM_WRITE, &info);
    const std::vector<short> samples (80, 1000);
    sf_write_short (w64, samples.data(), (sf_count_t) samples.size());
    sf_close (w64);
    std::ifstream in (w64Path, std::ios::binary);
    std::stringstream written;
    written << in.rdbuf();
    const auto tone = written.str();

    for (const auto* guid : { "list\x2f\x91\xcf\x11\xa5\xd6\x28\xdb\x04\xc1\x00\x00", "junk\xf3\xac\xd3\x11\x8c\xd1\x00\xc0\x4f\x8e\xdb\x8a" })
        for (const uint64_t size : { 0ull, 1ull, 8ull, 23ull, 24ull, 25ull, 31ull, 40ull, 47ull, 0xffffffffull, 0xfffffffffffffff0ull })
            files.push_back (tone.substr (0, 40) + std::string (guid, 16) + field (size, 8) + std::string (24, '\0') + tone.substr (40));

    for (const uint32_t chunkSize : { 0u, 8u, 27u, 28u, 29u, 0xffffffffu })
        for (const uint32_t table : { 0u, 1u, 0x7fffffffu, 0x80000000u, 0xffffffffu })
            files.push_back (riff (ds64 (chunkSize, table) + fmtAndData(), "RF64"));

    for (const auto& bytes : files)
    {
        const auto path = (folder / "in").string();
        std::ofstream (path, std::ios::binary) << bytes;

        try
        {
            AudioInput input { FilePath (path), "in" };
            EXPECT_EQ (input.numChannels(), 1);
        }
        catch (const RenderError&) {}
    }
}

} // namespace

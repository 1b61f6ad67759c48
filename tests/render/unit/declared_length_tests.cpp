// The frames a file's header declares, read apart from libsndfile's count:
// whole files of each format, headers that claim more or fewer frames than
// the file holds, and size fields that lead nowhere.

#include "audio/declared_length.h"
#include "audio/libsndfile.h"
#include "temporary_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <vector>

namespace
{

using namespace nimbrel::render;

constexpr int frames = 1000, channels = 2; // 6 bytes a frame at 24 bits

std::string readBytes (const std::string& path)
{
    std::ifstream file (path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void writeBytes (const std::string& path, const std::string& bytes)
{
    std::ofstream (path, std::ios::binary) << bytes;
}

void put (std::string& bytes, size_t at, uint64_t value, int count, bool bigEndian)
{
    for (int i = 0; i < count; ++i)
        bytes[at + (size_t) (bigEndian ? count - 1 - i : i)] = (char) ((value >> (8 * i)) & 0xff);
}

size_t offsetOf (const std::string& bytes, const std::string& id, size_t from = 12)
{
    const auto at = bytes.find (id, from);

    if (at == std::string::npos)
        throw std::runtime_error ("no " + id + " in the file");

    return at;
}

class DeclaredLength : public ::testing::Test
{
public:
    // A whole file of the format as libsndfile writes it, then changed.
    std::string written (int format, const std::function<void (std::string&)>& change = {})
    {
        const auto path = folder + "/file";
        SF_INFO info {};
        info.samplerate = 44100;
        info.channels = channels;
        info.format = format;
        SndfileHandle file (sf_open (path.c_str(), SFM_WRITE, &info));

        if (file == nullptr)
            throw std::runtime_error ("libsndfile writes no such file: " + libsndfileMessage (nullptr));

        std::vector<int> silence ((size_t) (frames * channels));
        sf_writef_int (file.get(), silence.data(), frames);
        file.reset();

        auto bytes = readBytes (path);

        if (change)
            change (bytes);

        writeBytes (path, bytes);
        return path;
    }

    // What the header declares, or nothing, with libsndfile's own count.
    std::pair<std::optional<uint64_t>, sf_count_t> declared (const std::string& path)
    {
        SF_INFO info {};
        SndfileHandle file (sf_open (path.c_str(), SFM_READ, &info));

        if (file == nullptr)
            throw std::runtime_error ("libsndfile cannot open the file: " + libsndfileMessage (nullptr));

        return { declaredFrames (file.get(), info, path), info.frames };
    }

    testsupport::TemporaryFolder scratch { "nimbrel-declared-length" };
    std::string folder = scratch.path.string();
};

struct LengthCase
{
    const char* name;
    int format;
    std::function<void (std::string&)> change;
    std::optional<uint64_t> expected;
};

void PrintTo (const LengthCase& testCase, std::ostream* out) { *out << testCase.name; }

class DeclaredLengths : public DeclaredLength, public ::testing::WithParamInterface<LengthCase> {};

TEST_P (DeclaredLengths, AreTheHeadersOwnCount)
{
    const auto& testCase = GetParam();
    const auto [header, counted] = declared (written (testCase.format, testCase.change));

    EXPECT_EQ (header, testCase.expected);

    // A file as libsndfile wrote it declares exactly what libsndfile reads.
    if (! testCase.change && header)
    {
        EXPECT_EQ ((sf_count_t) *header, counted);
    }
}

constexpr int pcm24 = SF_FORMAT_PCM_24;

// The data chunk's size field, as each format stores it.
const auto wavData = [] (int64_t extraBytes)
{
    return [=] (std::string& b) { const auto at = offsetOf (b, "data"); put (b, at + 4, (uint64_t) (frames * 6 + extraBytes), 4, false); };
};
const auto cafData = [] (uint64_t size)
{
    return [=] (std::string& b) { const auto at = offsetOf (b, "data"); put (b, at + 4, size, 8, true); };
};
const auto w64Data = [] (uint64_t size)
{
    return [=] (std::string& b) { const auto at = offsetOf (b, "data", 40); put (b, at + 16, size, 8, false); };
};

INSTANTIATE_TEST_SUITE_P (Formats, DeclaredLengths, ::testing::Values (
    LengthCase { "WavWhole", SF_FORMAT_WAV | pcm24, {}, frames },
    LengthCase { "WavDataClaims44BytesMore", SF_FORMAT_WAV | pcm24, wavData (44), frames + 7 },
    LengthCase { "WavDataClaimsAPartFrame", SF_FORMAT_WAV | pcm24, wavData (-1), frames - 1 },
    LengthCase { "WavStreamedAllOnes", SF_FORMAT_WAV | pcm24,
                 [] (std::string& b) { put (b, offsetOf (b, "data") + 4, 0xffffffff, 4, false); }, std::nullopt },
    LengthCase { "WavStreamedBySox", SF_FORMAT_WAV | pcm24,
                 [] (std::string& b) { put (b, offsetOf (b, "data") + 4, 0x7ffff000, 4, false); }, std::nullopt },
    LengthCase { "WavFloat", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, {}, frames },
    LengthCase { "Wav16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, {}, frames },
    LengthCase { "AiffWhole", SF_FORMAT_AIFF | pcm24, {}, frames },
    LengthCase { "AiffCommCountsMore", SF_FORMAT_AIFF | pcm24,
                 [] (std::string& b) { put (b, offsetOf (b, "COMM") + 10, frames + 100, 4, true); }, frames + 100 },
    // A writer to a pipe cannot go back to fill in the count: ffmpeg leaves 0,
    // SoX its largest round figure. Neither declares a length.
    LengthCase { "AiffCommCountsNone", SF_FORMAT_AIFF | pcm24,
                 [] (std::string& b) { put (b, offsetOf (b, "COMM") + 10, 0, 4, true); }, std::nullopt },
    LengthCase { "AiffStreamedBySox", SF_FORMAT_AIFF | pcm24,
                 [] (std::string& b) { put (b, offsetOf (b, "COMM") + 10, 0x7f000000 / 6, 4, true); }, std::nullopt },
    LengthCase { "Rf64Whole", SF_FORMAT_RF64 | pcm24, {}, frames },
    LengthCase { "Rf64Ds64ClaimsMore", SF_FORMAT_RF64 | pcm24,
                 [] (std::string& b) { put (b, 28, frames * 6 + 600, 8, false); }, frames + 100 },
    LengthCase { "W64Whole", SF_FORMAT_W64 | pcm24, {}, frames },
    LengthCase { "W64DataClaimsMore", SF_FORMAT_W64 | pcm24, w64Data (24 + frames * 6 + 6000), frames + 1000 },
    LengthCase { "W64StreamedByFfmpeg", SF_FORMAT_W64 | pcm24, w64Data (0x7fffffffffffffff), std::nullopt },
    LengthCase { "W64DataSmallerThanItsHeader", SF_FORMAT_W64 | pcm24, w64Data (8), std::nullopt },
    LengthCase { "CafWhole", SF_FORMAT_CAF | pcm24, {}, frames },
    LengthCase { "CafDataClaimsMore", SF_FORMAT_CAF | pcm24, cafData (4 + frames * 6 + 60), frames + 10 },
    LengthCase { "FlacIsCheckedElsewhere", SF_FORMAT_FLAC | pcm24, {}, std::nullopt }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// The W64 walk follows chunk sizes from the file: none may send it backwards
// or round in circles, and a file cut inside a chunk header ends it.
TEST_F (DeclaredLength, W64ChunkWalkEndsOnHostileSizes)
{
    const auto path = folder + "/hostile.w64";
    std::string header (40, '\0');
    header.replace (0, 4, "riff");

    const auto chunk = [] (const std::string& id, uint64_t size)
    {
        std::string bytes (24, '\0');
        bytes.replace (0, id.size(), id);
        put (bytes, 16, size, 8, false);
        return bytes;
    };

    const std::vector<std::pair<std::string, std::optional<uint64_t>>> cases {
        { header + chunk ("fmt ", 0), std::nullopt },                    // a size of 0 would walk in place
        { header + chunk ("fmt ", 23), std::nullopt },                   // smaller than its own header
        { header + chunk ("fmt ", UINT64_MAX - 6), std::nullopt },       // wraps to a step of 0 when aligned
        { header + chunk ("fmt ", 1u << 20), std::nullopt },             // past the end
        { header + chunk ("fmt ", 24) + chunk ("data", 24 + 60), 60 },
        { header + chunk ("fmt ", 25) + std::string (8, '\0') + chunk ("data", 30), 6 }, // aligned to 8 bytes
        { header + chunk ("data", 0), std::nullopt },
        { header + chunk ("data", 24).substr (0, 20), std::nullopt },
        { header.substr (0, 30), std::nullopt },
    };

    for (size_t i = 0; i < cases.size(); ++i)
    {
        writeBytes (path, cases[i].first);
        EXPECT_EQ (dataBytesFromHeader (path, SF_FORMAT_W64), cases[i].second) << "case " << i;
    }

    EXPECT_EQ (dataBytesFromHeader (folder + "/missing.w64", SF_FORMAT_W64), std::nullopt);
}

TEST_F (DeclaredLength, Rf64SizeIsReadOnlyFromItsDs64Chunk)
{
    auto bytes = readBytes (written (SF_FORMAT_RF64 | pcm24));
    const auto path = folder + "/ds64.rf64";

    writeBytes (path, bytes);
    EXPECT_EQ (dataBytesFromHeader (path, SF_FORMAT_RF64), (uint64_t) frames * 6);

    bytes.replace (12, 4, "junk");
    writeBytes (path, bytes);
    EXPECT_EQ (dataBytesFromHeader (path, SF_FORMAT_RF64), std::nullopt);

    writeBytes (path, bytes.substr (0, 39));
    EXPECT_EQ (dataBytesFromHeader (path, SF_FORMAT_RF64), std::nullopt);
}

} // namespace

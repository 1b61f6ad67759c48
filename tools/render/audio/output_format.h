#pragma once

#include "files/file_path.h"

#include <juce_core/juce_core.h>

#include <sndfile.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace nimbrel::render
{

enum class Container { wav, aiff, flac, caf, w64, ogg, opus, mp3 };

enum class SampleDepth { int16, int24, float32 };

struct OutputFormat
{
    Container container = Container::wav;
    SampleDepth depth = SampleDepth::int24; // unused by the lossy formats
};

// The formats written, each with what it holds: the lossless ones store the
// samples at one of the depths, the lossy ones encode float samples and take
// no depth at all.
struct ContainerName
{
    Container container;
    const char* name;        // for --format and in messages
    const char* extension;   // written by --format
    const char* alsoAccepted[2];
    int majorFormat;         // libsndfile's
    int lossyCodec;          // libsndfile's subtype for a lossy format; 0 for a lossless one
    bool holdsFloat;
};

inline constexpr std::array<ContainerName, 8> containerNames { {
    { Container::wav,  "wav",  "wav",  { "wav", "wav" },   SF_FORMAT_WAV,  0,                          true  },
    { Container::aiff, "aiff", "aiff", { "aif", "aifc" },  SF_FORMAT_AIFF, 0,                          true  },
    { Container::flac, "flac", "flac", { "flac", "flac" }, SF_FORMAT_FLAC, 0,                          false },
    { Container::caf,  "caf",  "caf",  { "caf", "caf" },   SF_FORMAT_CAF,  0,                          true  },
    { Container::w64,  "w64",  "w64",  { "w64", "w64" },   SF_FORMAT_W64,  0,                          true  },
    { Container::ogg,  "ogg",  "ogg",  { "oga", "oga" },   SF_FORMAT_OGG,  SF_FORMAT_VORBIS,           true  },
    { Container::opus, "opus", "opus", { "opus", "opus" }, SF_FORMAT_OGG,  SF_FORMAT_OPUS,             true  },
    { Container::mp3,  "mp3",  "mp3",  { "mp3", "mp3" },   SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III,   true  },
} };

inline constexpr const char* knownFormatsText = ".wav, .aiff/.aif/.aifc, .flac, .caf, .w64, .ogg, .opus or .mp3";
inline constexpr const char* formatNamesText = "wav, aiff, flac, caf, w64, ogg, opus or mp3";

const ContainerName& nameOf (Container container);
bool isLossy (Container container);

// By a --format name or an extension, in any case; nullptr for neither.
const ContainerName* findContainer (const std::string& nameOrExtension);

// The output's extension says its format, or --format where the name has no
// extension that names one (standard output, /dev/stdout); anything else is
// refused before a byte is written, so a file never carries data of another
// format than its name.
Container containerForFile (const FilePath& file, std::optional<Container> formatGiven = std::nullopt);

// "24-bit WAV", "Ogg Vorbis": as messages and the summary name it.
std::string describeFormat (const OutputFormat& format);

int bytesPerSample (SampleDepth depth);
int libsndfileSubtype (const OutputFormat& format);

// WAV and AIFF count their bytes in 32 bits. Past that a WAV becomes RF64
// (its 64-bit form, which DAWs read as WAV); an AIFF has no such form. The
// margin leaves room for the header's chunks.
inline constexpr uint64_t largestPlainChunkBytes = 0xffffffffull - (1u << 20);

uint64_t sampleBytes (const OutputFormat& format, int64_t frames, int numChannels);

// Every combination that does not fit is refused before anything starts;
// `what` names the file, or the option, it is said of.
void checkDepthFits (const std::string& what, const OutputFormat& format, bool depthGiven);

// The rates the lossy codecs are defined for; libsndfile refuses others too,
// but only once the file is opened.
void checkSampleRateFits (const std::string& what, const OutputFormat& format, int sampleRate);

void checkLengthFits (const std::string& what, const OutputFormat& format, int64_t frames, int numChannels);

} // namespace nimbrel::render

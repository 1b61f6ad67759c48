#pragma once

#include "quoting.h"
#include "render_error.h"

#include <juce_core/juce_core.h>

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <cstdint>
#include <string>

namespace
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

constexpr std::array<ContainerName, 8> containerNames { {
    { Container::wav,  "wav",  "wav",  { "wav", "wav" },   SF_FORMAT_WAV,  0,                          true  },
    { Container::aiff, "aiff", "aiff", { "aif", "aifc" },  SF_FORMAT_AIFF, 0,                          true  },
    { Container::flac, "flac", "flac", { "flac", "flac" }, SF_FORMAT_FLAC, 0,                          false },
    { Container::caf,  "caf",  "caf",  { "caf", "caf" },   SF_FORMAT_CAF,  0,                          true  },
    { Container::w64,  "w64",  "w64",  { "w64", "w64" },   SF_FORMAT_W64,  0,                          true  },
    { Container::ogg,  "ogg",  "ogg",  { "oga", "oga" },   SF_FORMAT_OGG,  SF_FORMAT_VORBIS,           true  },
    { Container::opus, "opus", "opus", { "opus", "opus" }, SF_FORMAT_OGG,  SF_FORMAT_OPUS,             true  },
    { Container::mp3,  "mp3",  "mp3",  { "mp3", "mp3" },   SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III,   true  },
} };

constexpr const char* knownFormatsText = ".wav, .aiff/.aif/.aifc, .flac, .caf, .w64, .ogg, .opus or .mp3";
constexpr const char* formatNamesText = "wav, aiff, flac, caf, w64, ogg, opus or mp3";

inline const ContainerName& nameOf (Container container)
{
    for (const auto& entry : containerNames)
        if (entry.container == container)
            return entry;

    return containerNames.front();
}

inline bool isLossy (Container container) { return nameOf (container).lossyCodec != 0; }

inline const ContainerName* findContainer (const juce::String& nameOrExtension)
{
    for (const auto& entry : containerNames)
        if (nameOrExtension.equalsIgnoreCase (entry.name) || nameOrExtension.equalsIgnoreCase (entry.alsoAccepted[0])
            || nameOrExtension.equalsIgnoreCase (entry.alsoAccepted[1]))
            return &entry;

    return nullptr;
}

// The output's extension says its format; anything else is refused before a
// byte is written, so a file never carries data of another format than its name.
inline Container containerForFile (const juce::File& file)
{
    const auto extension = file.getFileExtension().fromFirstOccurrenceOf (".", false, false);

    if (const auto* found = findContainer (extension); found != nullptr && extension.isNotEmpty())
        return found->container;

    throw RenderError (pathOf (file) + ": unknown output format '"
                       + (extension.isEmpty() ? std::string ("no extension") : "." + extension.toStdString())
                       + "'; the output's extension names it: " + knownFormatsText);
}

inline std::string describeFormat (const OutputFormat& format)
{
    switch (format.container)
    {
        case Container::ogg:  return "Ogg Vorbis";
        case Container::opus: return "Ogg Opus";
        case Container::mp3:  return "MP3";
        default: break;
    }

    const auto name = juce::String (nameOf (format.container).name).toUpperCase().toStdString();

    switch (format.depth)
    {
        case SampleDepth::int16:   return "16-bit dithered " + name;
        case SampleDepth::int24:   return "24-bit " + name;
        case SampleDepth::float32: return "32-bit float " + name;
    }

    return name;
}

inline int bytesPerSample (SampleDepth depth)
{
    return depth == SampleDepth::int16 ? 2 : depth == SampleDepth::int24 ? 3 : 4;
}

inline int libsndfileSubtype (const OutputFormat& format)
{
    if (const auto codec = nameOf (format.container).lossyCodec; codec != 0)
        return codec;

    return format.depth == SampleDepth::int16 ? SF_FORMAT_PCM_16
         : format.depth == SampleDepth::int24 ? SF_FORMAT_PCM_24
                                              : SF_FORMAT_FLOAT;
}

// WAV and AIFF count their bytes in 32 bits. Past that a WAV becomes RF64
// (its 64-bit form, which DAWs read as WAV); an AIFF has no such form. The
// margin leaves room for the header's chunks.
constexpr uint64_t largestPlainChunkBytes = 0xffffffffull - (1u << 20);

inline uint64_t sampleBytes (const OutputFormat& format, int64_t frames, int numChannels)
{
    return isLossy (format.container) ? 0 : (uint64_t) frames * (uint64_t) numChannels * (uint64_t) bytesPerSample (format.depth);
}

// Every combination that does not fit is refused before anything starts;
// `what` names the file, or the option, it is said of.
inline void checkDepthFits (const std::string& what, const OutputFormat& format, bool depthGiven)
{
    const auto& entry = nameOf (format.container);

    if (isLossy (format.container) && depthGiven)
        throw RenderError (what + ": " + describeFormat (format)
                           + " is a lossy format, encoded from float samples: it takes neither --bits nor --float");

    if (format.depth == SampleDepth::float32 && ! entry.holdsFloat)
        throw RenderError (what + ": FLAC holds no float samples; --float writes WAV, AIFF, CAF or W64"
                                  " (or use --bits 16 or 24)");
}

// The rates the lossy codecs are defined for; libsndfile refuses others too,
// but only once the file is opened.
inline void checkSampleRateFits (const std::string& what, const OutputFormat& format, int sampleRate)
{
    constexpr int opusRates[] { 8000, 12000, 16000, 24000, 48000 };
    constexpr int mpegRates[] { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
    const auto among = [&] (const auto& rates) { return std::find (std::begin (rates), std::end (rates), sampleRate) != std::end (rates); };

    if ((format.container == Container::opus && ! among (opusRates)) || (format.container == Container::mp3 && ! among (mpegRates)))
        throw RenderError (what + ": " + describeFormat (format) + " cannot hold audio at " + std::to_string (sampleRate) + " Hz ("
                           + (format.container == Container::opus ? "Opus takes 8, 12, 16, 24 or 48 kHz"
                                                                  : "MP3 takes 8 to 48 kHz: 8, 11.025, 12, 16, 22.05, 24, 32, 44.1 or 48")
                           + "); choose another format");
}

inline void checkLengthFits (const std::string& what, const OutputFormat& format, int64_t frames, int numChannels)
{
    if (format.container == Container::aiff && sampleBytes (format, frames, numChannels) > largestPlainChunkBytes)
        throw RenderError (what + ": the render would be "
                           + std::to_string (sampleBytes (format, frames, numChannels) >> 20)
                           + " MB, more than an AIFF file holds (4 GB); write .wav (RF64), .w64 or .caf");
}

} // namespace

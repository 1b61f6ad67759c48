/*
 * Tells what an output format is called, which libsndfile subtype it takes and what it can hold.
 * Names, codecs and float support come from the containerNames table, searched by container or by
 * name. containerForFile picks the container from a path and an optional --format; the check
 * functions take an OutputFormat and throw a RenderError for a depth, rate or length they refuse,
 * returning quietly otherwise.
 */
#include "audio/output_format.h"

#include "messages/quoting.h"
#include "messages/render_error.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace nimbrel::render
{

const ContainerName& nameOf (Container container)
{
    for (const auto& entry : containerNames)
        if (entry.container == container)
            return entry;

    // Reached only by a value that has no row in the table; a reference has to name something, so
    // it is the first row.
    return containerNames.front();
}

bool isLossy (Container container) { return nameOf (container).lossyCodec != 0; }

namespace
{

// ASCII letters alike in either case; any other byte only as itself.
bool sameName (const std::string& given, const char* name)
{
    // The locale has no say here, as it would with std::tolower, and the bytes of a non-ASCII name
    // pass through unchanged.
    const auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; };
    const auto length = std::strlen (name);

    if (given.size() != length)
        return false;

    for (size_t i = 0; i < length; ++i)
        if (lower (given[i]) != lower (name[i]))
            return false;

    return true;
}

} // namespace

const ContainerName* findContainer (const std::string& nameOrExtension)
{
    // Both alias slots are compared for each row, so a row with fewer aliases repeats a name: a
    // null pointer there would reach strlen.
    for (const auto& entry : containerNames)
        if (sameName (nameOrExtension, entry.name) || sameName (nameOrExtension, entry.alsoAccepted[0])
            || sameName (nameOrExtension, entry.alsoAccepted[1]))
            return &entry;

    return nullptr;
}

Container containerForFile (const FilePath& file, std::optional<Container> formatGiven)
{
    const auto extension = file.extension();
    // An extension the table does not know gives nullptr just as a missing one does, so --format
    // can still decide for it.
    const auto* found = extension.empty() ? nullptr : findContainer (extension);

    // Containers are compared, not spellings: .aif agrees with aiff, while .ogg with opus is
    // refused although both share libsndfile's Ogg major format.
    if (found != nullptr && formatGiven && found->container != *formatGiven)
        throw RenderError (pathOf (file) + ": its extension names " + found->name + ", --format names "
                           + nameOf (*formatGiven).name + "; a file holds the format its name says");

    if (found != nullptr)
        return found->container;

    if (formatGiven)
        return *formatGiven;

    throw RenderError (pathOf (file) + ": unknown output format "
                       + (extension.empty() ? std::string ("'no extension'") : quoted ("." + extension))
                       + "; the output's extension names it: " + knownFormatsText + " (or --format NAME, for a name"
                       + " without one of them)");
}

std::string describeFormat (const OutputFormat& format)
{
    switch (format.container)
    {
        case Container::ogg:  return "Ogg Vorbis";
        case Container::opus: return "Ogg Opus";
        case Container::mp3:  return "MP3";
        // The lossless containers leave the switch to get their depth put before the name. Without
        // a default label, a compiler can warn when a new container is not handled.
        case Container::wav:
        case Container::aiff:
        case Container::flac:
        case Container::caf:
        case Container::w64:  break;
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

int bytesPerSample (SampleDepth depth)
{
    return depth == SampleDepth::int16 ? 2 : depth == SampleDepth::int24 ? 3 : 4;
}

int libsndfileSubtype (const OutputFormat& format)
{
    // A lossy codec is the whole subtype, so the depth is ignored for it.
    if (const auto codec = nameOf (format.container).lossyCodec; codec != 0)
        return codec;

    return format.depth == SampleDepth::int16 ? SF_FORMAT_PCM_16
         : format.depth == SampleDepth::int24 ? SF_FORMAT_PCM_24
                                              : SF_FORMAT_FLOAT;
}

uint64_t sampleBytes (const OutputFormat& format, int64_t frames, int numChannels)
{
    // An encoded size is not known beforehand, so lossy formats give 0. The factors are widened
    // before multiplying, so a long render does not overflow 32 bits: 48000 stereo frames at 24
    // bits are 48000 * 2 * 3 = 288000 bytes.
    return isLossy (format.container) ? 0 : (uint64_t) frames * (uint64_t) numChannels * (uint64_t) bytesPerSample (format.depth);
}

void checkDepthFits (const std::string& what, const OutputFormat& format, bool depthGiven)
{
    const auto& entry = nameOf (format.container);

    // The format carries a depth even when none was asked for, int24 by default, so only
    // depthGiven can tell the two apart.
    if (isLossy (format.container) && depthGiven)
        throw RenderError (what + ": " + describeFormat (format)
                           + " is a lossy format, encoded from float samples: it takes neither --bits nor --float");

    // The message can name FLAC outright because its row alone has holdsFloat false; another such
    // row would need its own wording.
    if (format.depth == SampleDepth::float32 && ! entry.holdsFloat)
        throw RenderError (what + ": FLAC holds no float samples; --float writes WAV, AIFF, CAF or W64"
                                  " (or use --bits 16 or 24)");
}

void checkSampleRateFits (const std::string& what, const OutputFormat& format, int sampleRate)
{
    constexpr int opusRates[] { 8000, 12000, 16000, 24000, 48000 };
    constexpr int mpegRates[] { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
    const auto among = [&] (const auto& rates) { return std::find (std::begin (rates), std::end (rates), sampleRate) != std::end (rates); };

    // Only these two have a list to meet; any other container passes at any rate. 44100 Hz passes
    // for MP3 and is refused for Opus.
    if ((format.container == Container::opus && ! among (opusRates)) || (format.container == Container::mp3 && ! among (mpegRates)))
        throw RenderError (what + ": " + describeFormat (format) + " cannot hold audio at " + std::to_string (sampleRate) + " Hz ("
                           + (format.container == Container::opus ? "Opus takes 8, 12, 16, 24 or 48 kHz"
                                                                  : "MP3 takes 8 to 48 kHz: 8, 11.025, 12, 16, 22.05, 24, 32, 44.1 or 48")
                           + "); choose another format");
}

void checkLengthFits (const std::string& what, const OutputFormat& format, int64_t frames, int numChannels)
{
    // The limit is 4294967295 - 1048576 = 4293918719 bytes: at 6 bytes a frame (24-bit stereo),
    // 715653119 frames still fit, a little over four hours at 48 kHz.
    if (format.container == Container::aiff && sampleBytes (format, frames, numChannels) > largestPlainChunkBytes)
        throw RenderError (what + ": the render would be "
                           + std::to_string (sampleBytes (format, frames, numChannels) >> 20)
                           + " MB, more than an AIFF file holds (4 GB); write .wav (RF64), .w64 or .caf");
}

} // namespace nimbrel::render

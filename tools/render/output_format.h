#pragma once

#include "quoting.h"
#include "render_error.h"

#include <juce_core/juce_core.h>

#include <array>
#include <string>

namespace
{

enum class Container { wav, aiff, flac };

enum class SampleDepth { int16, int24, float32 };

struct OutputFormat
{
    Container container = Container::wav;
    SampleDepth depth = SampleDepth::int24;
};

struct ContainerName
{
    Container container;
    const char* name;       // for --format and in messages
    const char* extension;  // written by --format
    const char* alsoAccepted;
};

constexpr std::array<ContainerName, 3> containerNames { {
    { Container::wav,  "wav",  "wav",  "wav"  },
    { Container::aiff, "aiff", "aiff", "aif"  },
    { Container::flac, "flac", "flac", "flac" },
} };

constexpr const char* knownFormatsText = ".wav, .aiff/.aif or .flac";

inline const ContainerName& nameOf (Container container)
{
    for (const auto& entry : containerNames)
        if (entry.container == container)
            return entry;

    return containerNames.front();
}

inline const ContainerName* findContainer (const juce::String& nameOrExtension)
{
    for (const auto& entry : containerNames)
        if (nameOrExtension.equalsIgnoreCase (entry.name) || nameOrExtension.equalsIgnoreCase (entry.alsoAccepted))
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

inline std::string describeDepth (SampleDepth depth)
{
    switch (depth)
    {
        case SampleDepth::int16:   return "16-bit dithered";
        case SampleDepth::int24:   return "24-bit";
        case SampleDepth::float32: return "32-bit float";
    }

    return {};
}

inline int bitsOf (SampleDepth depth)
{
    return depth == SampleDepth::int16 ? 16 : depth == SampleDepth::int24 ? 24 : 32;
}

// FLAC stores integer samples only.
inline void checkDepthFits (const juce::File& file, const OutputFormat& format)
{
    if (format.container == Container::flac && format.depth == SampleDepth::float32)
        throw RenderError (pathOf (file)
                           + ": FLAC holds no float samples; --float writes WAV or AIFF (or use --bits 16 or 24)");
}

} // namespace

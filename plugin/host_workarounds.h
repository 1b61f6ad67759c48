#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{

// Ardour 7 (seen in 7.3) agrees a mono/mono arrangement for a mono track with
// strict I/O, then hands the plug-in buses that still carry two channels each.
// JUCE's VST3 client (7.0.5 and 8.0.10 alike) takes a bus whose channel count
// differs from the agreed arrangement as a host error: it processes a blank
// buffer and clears the host's outputs, so the track goes silent. In Ardour the
// plug-in therefore offers stereo only; Ardour then runs it in stereo with the
// track's channel on the left and keeps the left output, which is the mono
// result sample for sample, since the engine processes each channel on its own.
struct HostWorkarounds
{
    // JUCE's PluginHostType looks at the executable's file name only; Ardour's
    // headless programs (ardour7-lua runs luasession) are known by the folder
    // Ardour installs them in, such as /usr/lib/ardour7.
    static bool isArdour (const juce::String& hostPath)
    {
        const juce::File host (hostPath);
        return host.getFileName().containsIgnoreCase ("ardour")
            || host.getParentDirectory().getFileName().startsWithIgnoreCase ("ardour");
    }

    static bool refusesMonoBuses()
    {
        static const bool refuses = isArdour (juce::PluginHostType::getHostPath());
        return refuses;
    }
};

} // namespace

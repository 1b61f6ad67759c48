#pragma once

// The editor as a host sees it on screen, whatever the window system draws it
// into: its fixed size, and a handful of points well inside the figures of the
// painted scene that only a fully painted scene gets right.

#include <cstdint>

namespace editorscene
{

constexpr int editorWidth = 540;
constexpr int editorHeight = 370;

struct Probe
{
    const char* what;
    int x, y;
    uint32_t rgb;   // 0xRRGGBB
};

inline constexpr Probe probes[] {
    { "top-left background",         0,   0,   0x151426 },
    { "background, left margin",     8,   200, 0x151426 },
    { "bottom-right background",     539, 369, 0x151426 },
    { "background, below the knobs", 270, 366, 0x151426 },
    { "grid outside the arch",       166, 186, 0x151426 },
    { "rose wedge 0",                276, 142, 0xf6b656 },
    { "rose wedge 1",                285, 148, 0xcb4a70 },
    { "rose wedge 11",               264, 142, 0xcb4a70 },
    { "rose ring",                   308, 163, 0x21182b },
    { "boss",                        270, 163, 0xffe6ba },
    { "left jamb, outer half",       185, 200, 0xba8755 },
    { "right jamb, outer half",      354, 200, 0xba8755 },
    { "arch interior",               322, 205, 0x211b36 },
};

// Whether each of red, green and blue is within `tolerance` of the probe's.
constexpr bool matches (uint32_t rgb, const Probe& probe, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8)
    {
        const auto difference = int ((rgb >> shift) & 0xff) - int ((probe.rgb >> shift) & 0xff);

        if (difference > tolerance || -difference > tolerance)
            return false;
    }

    return true;
}

} // namespace editorscene

#pragma once

#include "audio/output_format.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace nimbrel::render
{

// Turns the plug-in's float output into the integer samples of the file,
// left-justified in 32 bits and interleaved, as libsndfile's int writes take them. 24-bit samples are
// rounded to the nearest step; 16-bit samples get TPDF dither of one step
// peak, from a generator started on the same seed for every file, so that a
// render is the same bit for bit each time it is made.
class SampleQuantiser
{
public:
    SampleQuantiser (SampleDepth depth, int numChannels);

    // Frame by frame, channel by channel, so the dither sequence does not
    // depend on how the audio is split into blocks.
    const int* convert (const juce::AudioBuffer<float>& buffer, int numSamples);

    static constexpr uint32_t ditherSeed = 0x4e696d62; // the same for every file and every run

    // What the file's range cut: an integer file holds nothing beyond full
    // scale (-1 up to one step below +1), and a sample beyond it is written
    // as the end of the range. The peak is the largest magnitude of all the
    // samples converted, clipped or not.
    struct Clipping
    {
        int64_t samples = 0;
        double peak = 0.0;
    };

    const Clipping& clipping() const noexcept { return clipped; }

private:
    double nextUniform();

    int bits;
    bool dithered;
    uint32_t generator = ditherSeed;
    int numChannels;
    std::vector<int> interleaved;
    Clipping clipped;
};

} // namespace nimbrel::render

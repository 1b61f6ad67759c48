#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace nimbrel::render
{

// A short plucked-string melody, made with the Karplus-Strong method: a burst
// of noise circulating in a delay line one period long, softened by a two-point
// average on every pass, as a plucked string loses its high partials first.
struct PluckNote
{
    int midiNote;
    double startSeconds;
    float pan; // -1 left to +1 right
};

inline constexpr double phraseSampleRate = 44100.0;
inline constexpr double phraseRingSeconds = 2.5;

// A minor, rising and falling, ending on an open A chord.
inline constexpr std::array<PluckNote, 14> pluckPhrase { {
    { 57, 0.00, -0.4f }, { 64, 0.30,  0.3f }, { 69, 0.60, -0.2f }, { 72, 0.90,  0.4f },
    { 71, 1.20, -0.3f }, { 69, 1.50,  0.2f }, { 64, 1.80, -0.4f }, { 67, 2.10,  0.3f },
    { 69, 2.40, -0.1f }, { 76, 2.85,  0.4f }, { 72, 3.15, -0.3f },
    { 45, 3.60, -0.2f }, { 57, 3.62,  0.0f }, { 64, 3.64,  0.2f },
} };

// The phrase, stereo, at phraseSampleRate: the same samples every time.
juce::AudioBuffer<float> synthesisePluckPhrase();

} // namespace nimbrel::render

#include "demo/pluck_phrase.h"

#include <cmath>
#include <numeric>
#include <vector>

namespace nimbrel::render
{

namespace
{

void addPluck (juce::AudioBuffer<float>& out, const PluckNote& note, juce::Random& noise)
{
    const auto frequency = 440.0 * std::pow (2.0, (note.midiNote - 69) / 12.0);

    // The average delays the loop by half a sample, so the line is that much shorter.
    const auto period = juce::jmax (2, (int) std::lround (phraseSampleRate / frequency - 0.5));
    std::vector<float> line ((size_t) period);
    float previous = 0.0f;

    for (auto& sample : line)
    {
        // A gently filtered burst: a softer pick than raw white noise.
        const auto raw = noise.nextFloat() * 2.0f - 1.0f;
        sample = 0.5f * (raw + previous);
        previous = raw;
    }

    // The loop's average passes a constant untouched, so whatever offset the
    // burst happens to have would ring on for the whole note as DC.
    const auto offset = std::accumulate (line.begin(), line.end(), 0.0f) / (float) period;
    for (auto& sample : line)
        sample -= offset;

    // Low notes ring longer, as on a real string.
    const auto decay = (float) (0.9985 - 0.00002 * (note.midiNote - 45));
    const auto start = (int) std::lround (note.startSeconds * phraseSampleRate);
    const auto leftGain = 0.25f * std::sqrt (0.5f * (1.0f - note.pan));
    const auto rightGain = 0.25f * std::sqrt (0.5f * (1.0f + note.pan));
    size_t index = 0;

    for (int i = start; i < out.getNumSamples(); ++i)
    {
        const auto next = (index + 1) % line.size();
        const auto value = line[index];
        line[index] = decay * 0.5f * (line[index] + line[next]);
        index = next;

        out.addSample (0, i, leftGain * value);
        out.addSample (1, i, rightGain * value);
    }
}

} // namespace

juce::AudioBuffer<float> synthesisePluckPhrase()
{
    const auto lastStart = pluckPhrase.back().startSeconds;
    juce::AudioBuffer<float> phrase (2, (int) std::lround ((lastStart + phraseRingSeconds) * phraseSampleRate));
    phrase.clear();

    juce::Random noise (20261221); // the same phrase every time

    for (const auto& note : pluckPhrase)
        addPluck (phrase, note, noise);

    // Fade the last few milliseconds so the file does not end on a click.
    const auto fadeLength = (int) (0.05 * phraseSampleRate);
    phrase.applyGainRamp (phrase.getNumSamples() - fadeLength, fadeLength, 1.0f, 0.0f);

    // The strings start from bursts without offset, but a decaying loop cut
    // off by the end of the phrase still leaves a trace of one. It is taken
    // out under a raised cosine over the whole phrase: zero at both ends, so
    // nothing clicks, and far below anything audible as a sound.
    const auto length = phrase.getNumSamples();
    for (int channel = 0; channel < phrase.getNumChannels(); ++channel)
    {
        auto* samples = phrase.getWritePointer (channel);
        const auto offset = std::accumulate (samples, samples + length, 0.0) / length;

        for (int i = 0; i < length; ++i)
            samples[i] -= (float) (offset * (1.0 - std::cos (juce::MathConstants<double>::twoPi * i / length)));
    }

    // Leave headroom for the chorus and the fifth to add to the peaks.
    const auto peak = juce::jmax (phrase.getMagnitude (0, 0, phrase.getNumSamples()),
                                  phrase.getMagnitude (1, 0, phrase.getNumSamples()));
    if (peak > 0.0f)
        phrase.applyGain (0.5f / peak);

    return phrase;
}

} // namespace nimbrel::render

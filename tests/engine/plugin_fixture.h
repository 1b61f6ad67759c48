#pragma once

// The processor exactly as JUCE's plug-in client gets it, driven through the
// AudioProcessor interface, plus the test signals the engine tests share.

#include "parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cmath>
#include <memory>


struct PluginUnderTest
{
    std::unique_ptr<juce::AudioProcessor> processor { createPluginFilter() };

    juce::AudioParameterFloat& parameter (int row) const
    {
        return *dynamic_cast<juce::AudioParameterFloat*> (processor->getParameters()[row]);
    }

    // The parameter as the host calls it: normalised values and texts.
    juce::AudioProcessorParameter& hostView (int row) const { return *processor->getParameters()[row]; }

    // As a host would set it: through the normalised value, so the value lands on the grid.
    void set (int row, float plainValue) const
    {
        auto& p = parameter (row);
        p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
    }

    // What the engine reads: the plain value of the parameter's normalised value.
    // Not AudioParameterFloat::get(), which holds the unsnapped default until the
    // first change, while the live value starts on the grid.
    float liveValue (int row) const { return parameter (row).convertFrom0to1 (hostView (row).getValue()); }

    std::array<float, 4> liveValues() const
    {
        return { liveValue (rateIndex), liveValue (depthIndex), liveValue (harmonyIndex), liveValue (mixIndex) };
    }

    void process (juce::AudioBuffer<float>& buffer) const
    {
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }
};

// Uniform noise in [-1, 1), the same on every run and every channel's own.
inline juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, juce::int64 seed = 1)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    juce::Random random (seed);

    for (int c = 0; c < numChannels; ++c)
        for (int n = 0; n < numSamples; ++n)
            buffer.setSample (c, n, random.nextFloat() * 2.0f - 1.0f);

    return buffer;
}

// The same sine on every channel.
inline juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, double frequency, double sampleRate)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int n = 0; n < numSamples; ++n)
            buffer.setSample (c, n, (float) std::sin (juce::MathConstants<double>::twoPi * frequency * n / sampleRate));

    return buffer;
}

inline bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

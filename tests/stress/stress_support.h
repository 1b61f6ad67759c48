/*
 * Creates a processor through the plug-in's own factory function, drives it as a host would and
 * compares what comes out. A test typically makes a processor, sets parameters in plain units,
 * activates it, and renders seeded noise in place. The results are then checked for finite samples
 * or for bit equality with another render. The helpers keep no state between calls, so a run
 * depends only on its arguments and the processor passed in.
 */
#pragma once

// Small helpers the stress tests share: a processor as a host gets it, its
// parameters by table row, and test signals.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

namespace stress
{

inline std::unique_ptr<juce::AudioProcessor> makeProcessor()
{
    return std::unique_ptr<juce::AudioProcessor> (createPluginFilter());
}

// The index must name an existing ranged parameter, because the cast result is dereferenced
// unchecked.
inline juce::RangedAudioParameter& parameter (juce::AudioProcessor& processor, int index)
{
    return *dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
}

// Goes through the parameter's own range, since the host-side setter takes a normalised value from
// 0 to 1.
inline void setPlainValue (juce::AudioProcessor& processor, int index, float plainValue)
{
    auto& p = parameter (processor, index);
    p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
}

inline float plainValue (juce::AudioProcessor& processor, int index)
{
    auto& p = parameter (processor, index);
    return p.convertFrom0to1 (p.getValue());
}

// What a host wrapper does on activation.
inline void activate (juce::AudioProcessor& processor, double sampleRate, int blockSize)
{
    // Comes first so that getSampleRate() and getBlockSize() already give the new values inside
    // prepareToPlay.
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

// One generator runs through the channels in turn, so they differ from each other while the same
// seed repeats the same buffer. Seeds 0 and 1 give equal noise, as this engine replaces a zero
// state with 1.
inline void fillNoise (juce::AudioBuffer<float>& buffer, unsigned seed)
{
    std::minstd_rand random (seed);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            buffer.setSample (c, n, sample (random));
}

inline bool allFinite (const juce::AudioBuffer<float>& buffer, int fromSample = 0)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int n = fromSample; n < buffer.getNumSamples(); ++n)
            if (! std::isfinite (buffer.getSample (c, n)))
                return false;

    return true;
}

// Compares bit patterns, not values: 0.0 and -0.0 differ, while NaNs with the same bits match. A
// start at or past the end compares nothing and yields true.
inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int fromSample = 0)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int n = fromSample; n < a.getNumSamples(); ++n)
            if (std::memcmp (a.getReadPointer (c, n), b.getReadPointer (c, n), sizeof (float)) != 0)
                return false;

    return true;
}

// Renders the whole of `signal` in place, in blocks of `blockSize` samples.
inline void renderInBlocks (juce::AudioProcessor& processor, juce::AudioBuffer<float>& signal, int blockSize)
{
    juce::MidiBuffer midi;

    // The block size must be positive or the loop never advances. The last block takes the
    // remainder: 1000 samples in blocks of 512 go out as 512 and 488.
    for (int start = 0; start < signal.getNumSamples(); start += blockSize)
    {
        const auto length = juce::jmin (blockSize, signal.getNumSamples() - start);
        // Refers to the signal's own memory, so the processor's output overwrites the input
        // without a copy.
        juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), signal.getNumChannels(), start, length);
        processor.processBlock (block, midi);
    }
}

} // namespace stress

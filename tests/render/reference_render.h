/*
 * Computes in this process the audio that a rendered file is compared with. Parameters are found
 * by ID and set or read in plain units, while the processor itself works with values from 0 to 1.
 * A render makes a new processor, so nothing carries over from one call to the next. It fixes the
 * layout, runs setUp, prepares, and then feeds blocks, with the automation callback between them.
 * A missing parameter or a refused layout throws std::runtime_error.
 */
#pragma once

// The same processor the renderer loads, created in this process with
// createPluginFilter and driven the way the renderer's host drives it: the
// same layout, the same blocks, the tail appended.

#include "audio_fixtures.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

// The reference points into the processor and must not outlive it. Parameters without a plain
// range are passed over.
inline juce::RangedAudioParameter& parameterWithId (juce::AudioProcessor& processor, const std::string& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (ranged->getParameterID() == juce::String (id))
                return *ranged;

    throw std::runtime_error ("no parameter " + id);
}

inline void setPlainValue (juce::AudioProcessor& processor, const std::string& id, float value)
{
    auto& parameter = parameterWithId (processor, id);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
}

inline float plainValue (juce::AudioProcessor& processor, const std::string& id)
{
    auto& parameter = parameterWithId (processor, id);
    return parameter.convertFrom0to1 (parameter.getValue());
}

struct ReferenceRender
{
    std::function<void (juce::AudioProcessor&)> setUp;                               // before activation
    std::function<void (juce::AudioProcessor&, double seconds)> beforeEachLaterBlock; // automation

    AudioData render (const AudioData& input, int blockSize) const
    {
        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        // Any count but one asks for stereo, while the buffers take the input's own count, so the
        // input should have one or two channels.
        const auto channelSet = input.numChannels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (channelSet);
        layout.outputBuses.add (channelSet);

        if (! processor->setBusesLayout (layout))
            throw std::runtime_error ("layout refused");

        processor->setNonRealtime (true);

        if (setUp)
            setUp (*processor);

        processor->prepareToPlay (input.sampleRate, blockSize);

        // Asked for after prepareToPlay, when rate and block size are known. A tail of 0.1 s at
        // 44100 Hz gives 4410 samples; rounding keeps a product just below that from losing one.
        const auto tail = (int) std::lround (processor->getTailLengthSeconds() * input.sampleRate);
        const auto total = input.numSamples() + tail;

        AudioData output;
        output.sampleRate = input.sampleRate;
        output.channels.assign ((size_t) input.numChannels(), std::vector<float> ((size_t) total));

        juce::AudioBuffer<float> buffer (input.numChannels(), blockSize);
        juce::MidiBuffer midi;

        for (int position = 0; position < total; position += blockSize)
        {
            const auto length = std::min (blockSize, total - position);
            // Samples past the input's end stay silent, which is what lets the tail ring out.
            buffer.clear();

            for (int c = 0; c < input.numChannels(); ++c)
                for (int n = 0; n < length && position + n < input.numSamples(); ++n)
                    buffer.setSample (c, n, input.channels[(size_t) c][(size_t) (position + n)]);

            // The first block runs on the values from setUp. With blocks of 512 at 44100 Hz the
            // first call gets about 0.0116 s.
            if (beforeEachLaterBlock && position > 0)
                beforeEachLaterBlock (*processor, (double) position / input.sampleRate);

            // Shares the buffer's memory but ends at length: of 8410 samples in blocks of 512, the
            // last block has 218.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), input.numChannels(), length);
            processor->processBlock (block, midi);

            for (int c = 0; c < input.numChannels(); ++c)
                std::copy (block.getReadPointer (c), block.getReadPointer (c) + length,
                           output.channels[(size_t) c].begin() + position);
        }

        processor->releaseResources();
        return output;
    }
};

#pragma once

// A processor seen only through what a host can reach: its four parameters
// and its two state calls; and the hand-built blocks to feed it.

#include "block_format.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace statetest
{

struct Processor
{
    std::unique_ptr<juce::AudioProcessor> processor { createPluginFilter() };

    juce::RangedAudioParameter& parameter (int row) const
    {
        return *dynamic_cast<juce::RangedAudioParameter*> (processor->getParameters()[row]);
    }

    // The plain value the engine reads: the parameter's normalised value, mapped back.
    float value (int row) const { return parameter (row).convertFrom0to1 (parameter (row).getValue()); }

    std::array<float, numRows> values() const
    {
        return { value (rate), value (depth), value (harmony), value (mix) };
    }

    void set (int row, float plainValue) const
    {
        parameter (row).setValueNotifyingHost (parameter (row).convertTo0to1 (plainValue));
    }

    Block save() const
    {
        juce::MemoryBlock data;
        processor->getStateInformation (data);
        return Block (static_cast<const char*> (data.getData()), static_cast<const char*> (data.getData()) + data.getSize());
    }

    void load (const Block& block) const
    {
        processor->setStateInformation (block.data(), (int) block.size());
    }

    void load (const void* data, size_t size) const
    {
        processor->setStateInformation (data, (int) size);
    }
};

// Every parameter inside its range and on the 0.01 grid that starts at its minimum.
inline ::testing::AssertionResult onRangeAndGrid (const Processor& p)
{
    for (int row = 0; row < numRows; ++row)
    {
        const auto v = p.value (row);
        const auto steps = (v - minValues[row]) / 0.01f;

        if (! (v >= minValues[row] && v <= maxValues[row]) || std::abs (steps - std::round (steps)) > 1.0e-3f)
            return ::testing::AssertionFailure() << ids[row] << " holds " << v;
    }

    return ::testing::AssertionSuccess();
}

} // namespace statetest

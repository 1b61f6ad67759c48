/*
 * Turns each row of paramSpecs into a float parameter that refuses NaN, and returns them as the
 * layout from which the processor builds its parameter container.
 */
#pragma once

#include "finite_parameter.h"
#include "parameter_specs.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{

inline juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& row : paramSpecs)
    {
        // Comparing through juce::String compares characters; two plain char pointers would
        // compare addresses. With skew 0.5 the rate knob's midpoint gives 0.05 + 4.95 * 0.5^2,
        // about 1.29 Hz.
        const auto skew = juce::String (row.id) == "rate" ? rateSkew : 1.0f;
        const juce::NormalisableRange<float> range (row.minValue, row.maxValue, parameterStep, skew);

        layout.add (std::make_unique<FiniteFloatParameter> (juce::ParameterID { row.id, parameterVersionHint },
                                                            row.name,
                                                            range,
                                                            row.defaultValue,
                                                            juce::AudioParameterFloatAttributes {}));
    }

    return layout;
}

} // namespace

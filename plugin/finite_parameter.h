#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace
{

// An AudioParameterFloat that never takes a value that is not a number: it
// keeps the value it had. JUCE's VST3 client (7.0.5 and 8.0.10) clamps a host's
// normalised value with jlimit, which lets NaN through, and the range's
// conversions carry it into the parameter's value, into its listeners' hands
// (the knobs' attachments convert what they are told, not what the parameter
// holds) and into the saved state.
//
// AudioParameterFloat::setValue is private, so the guard sits in the one step
// every conversion ends in: snapping. NaN snaps to the value the parameter
// holds, every number to the grid exactly as the range's own snapping does, so
// infinities still clamp to the ends. The range keeps its start, end, interval
// and skew; no host can tell the difference.
class FiniteFloatParameter : public juce::AudioParameterFloat
{
public:
    FiniteFloatParameter (const juce::ParameterID& parameterId,
                          const juce::String& parameterName,
                          const juce::NormalisableRange<float>& valueRange,
                          float defaultValue,
                          const juce::AudioParameterFloatAttributes& attributes)
        : AudioParameterFloat (parameterId, parameterName, valueRange, defaultValue, attributes)
    {
        // Called on the audio thread too: it allocates nothing and takes no lock.
        const auto snap = [this, grid = juce::NormalisableRange<float> (range.start, range.end, range.interval)]
                          (float, float, float proposed)
        {
            return grid.snapToLegalValue (std::isnan (proposed) ? get() : proposed);
        };

        // The function can only be given at construction; no conversion function
        // is, so the range's own skewed conversions stay in use.
        juce::NormalisableRange<float> guarded (range.start, range.end, {}, {}, snap);
        guarded.interval = range.interval;
        guarded.skew = range.skew;
        guarded.symmetricSkew = range.symmetricSkew;
        range = guarded;
    }
};

} // namespace

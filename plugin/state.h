#pragma once

#include "parameters.h"
#include "state_format.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace
{

// Whether a loaded value is a number, by the state format's rule. Values that
// come from a document are always texts; a base64 attribute gives a binary
// value, which is no number.
inline bool isNumber (const juce::var& value)
{
    if (! value.isString())
        return (value.isDouble() || value.isInt() || value.isInt64()) && ! std::isnan (static_cast<double> (value));

    return nimbrel::stateformat::numberIn (value.toString().toStdString()).has_value();
}

// Makes a loaded tree safe and complete before the parameter container takes it.
// The container connects any child whose "id" names a parameter, whatever its
// type, so both rules below look at children the same way.
inline void prepareLoadedState (juce::ValueTree& loaded, juce::AudioProcessorValueTreeState& parameterState)
{
    static const juce::Identifier paramType ("PARAM"), idProperty ("id"), valueProperty ("value");

    const auto namesParameter = [] (const juce::ValueTree& child, const char* id)
    {
        return child.getProperty (idProperty).toString() == id;
    };

    for (const auto& row : paramSpecs)
    {
        bool named = false;

        for (auto child : loaded)
        {
            if (! namesParameter (child, row.id))
                continue;

            named = true;

            // A value that is no number counts as none, so the parameter takes its
            // default. Left in, NaN would leave the parameter at whatever it held
            // before, so loading one block would end differently from one instance
            // to the next; and any other text would load as 0 (JUCE's conversion
            // reads "abc" and "" as 0) and be written back by the next save, a
            // damaged value made to look like a real one.
            if (child.hasProperty (valueProperty) && ! isNumber (child.getProperty (valueProperty)))
                child.removeProperty (valueProperty, nullptr);
        }

        // The container would reset an unnamed parameter to its default; a
        // document that does not mention a parameter leaves it as it is.
        if (! named)
        {
            juce::ValueTree child (paramType);
            child.setProperty (idProperty, row.id, nullptr);
            child.setProperty (valueProperty, parameterState.getRawParameterValue (row.id)->load(), nullptr);
            loaded.appendChild (child, nullptr);
        }
    }
}

} // namespace

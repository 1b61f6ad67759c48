/*
 * Turns libsndfile's error text into a fragment for a longer message.
 */
#include "audio/libsndfile.h"

#include <juce_core/juce_core.h>

namespace nimbrel::render
{

std::string libsndfileMessage (SNDFILE* file)
{
    juce::String text (sf_strerror (file));
    // Text without the prefix is kept whole.
    text = text.fromLastOccurrenceOf ("error : ", false, true).trim();
    return text.trimCharactersAtEnd (".").toStdString();
}

} // namespace nimbrel::render

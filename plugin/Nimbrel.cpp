// The plug-in's one unit. Everything in the headers it includes has internal
// linkage; the module shows the world nothing of ours but createPluginFilter.

#include "processor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Nimbrel();
}

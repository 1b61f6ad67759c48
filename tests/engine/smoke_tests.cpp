/*
 * Creates the processor once and checks its name and its parameter count.
 */
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

TEST (Smoke, CreatesProcessor)
{
    std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
    EXPECT_EQ (p->getName(), "Nimbrel");
    EXPECT_EQ (p->getParameters().size(), 4);
}

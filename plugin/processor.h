/*
 * Connects the host to the chorus engine, with the parameter container as the one owner of the
 * parameter values. The constructor takes a pointer to each live value, and preparing and
 * processing hand those pointers to the engine, so no ID is looked up during audio. Saving and
 * loading go through the same container: a block is checked as bytes, parsed, completed and only
 * then put in place of the current state.
 */
#pragma once

#include "editor.h"
#include "engine.h"
#include "host_workarounds.h"
#include "parameters.h"
#include "state.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{

class Nimbrel : public juce::AudioProcessor
{
public:
    Nimbrel()
        : AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          parameterState (*this, nullptr, "Nimbrel", createParameterLayout())
    {
        // Slot i must hold row i of paramSpecs, because ParamIndex is the order shared with the
        // engine. The pointers belong to parameterState and stay valid as long as it lives.
        for (size_t i = 0; i < paramSpecs.size(); ++i)
            rawParameters[i] = parameterState.getRawParameterValue (paramSpecs[i].id);
    }

    ~Nimbrel() override = default;

    const juce::String getName() const override { return "Nimbrel"; }

    void prepareToPlay (double sampleRate, int /*maximumExpectedSamplesPerBlock*/) override
    {
        engine.prepare (sampleRate, rawParameters);
    }

    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        engine.process (buffer, rawParameters);
    }

    using AudioProcessor::processBlock;

    // The longest read is 62 ms; a little more lets the last echo die away.
    double getTailLengthSeconds() const override { return 0.1; }

    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    void reset() override { engine.reset(); }

    juce::AudioProcessorEditor* createEditor() override { return new GlassEditor (*this, parameterState); }
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override
    {
        // The copy includes parameter changes not yet written to the tree, so a save holds the
        // current values.
        if (const auto xml = parameterState.copyState().createXml())
            copyXmlToBinary (*xml, destData);
    }

    // Anything that is not a state block of ours is ignored: the parameters
    // keep their values. plugin/state_format.h decides, from the bytes alone,
    // before JUCE's readers see them.
    void setStateInformation (const void* data, int sizeInBytes) override
    {
        // The sign is tested first, since a negative size cast to size_t would become a huge
        // length.
        if (sizeInBytes <= 0 || nimbrel::stateformat::checkBlock (data, (size_t) sizeInBytes) != nimbrel::stateformat::Problem::none)
            return;

        const auto xml = getXmlFromBinary (data, sizeInBytes);

        // The check passes only documents that JUCE reads, with our root.
        if (xml == nullptr || ! xml->hasTagName (parameterState.state.getType().toString()))
        {
            jassertfalse;
            return;
        }

        auto loaded = juce::ValueTree::fromXml (*xml);
        // Must run before replaceState, which resets parameters the tree lacks to their defaults.
        // A block naming only "rate" thus leaves depth, harmony and mix as they are.
        prepareLoadedState (loaded, parameterState);
        parameterState.replaceState (loaded);
    }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        const auto in = layouts.getMainInputChannelSet();
        const auto out = layouts.getMainOutputChannelSet();

        // Mono in with stereo out is refused, as is the reverse.
        if (in != out)
            return false;

        if (out == juce::AudioChannelSet::mono())
            return ! HostWorkarounds::refusesMonoBuses();

        return out == juce::AudioChannelSet::stereo();
    }

private:
    // Declared before the pointers and the engine, so it is destroyed after them.
    juce::AudioProcessorValueTreeState parameterState;
    ChorusFifthEngine::RawParameters rawParameters {};
    ChorusFifthEngine engine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Nimbrel)
};

} // namespace

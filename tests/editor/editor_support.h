#pragma once

// What the in-process editor tests share: a running JUCE GUI layer, a real
// processor with an open editor, and ways to reach its knobs and parameters.

#include "editor_image.h"
#include "message_queue.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{

struct JuceGuiEnvironment : ::testing::Environment
{
    void SetUp() override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { gui.reset(); }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

[[maybe_unused]] auto* const juceGuiEnvironment = ::testing::AddGlobalTestEnvironment (new JuceGuiEnvironment);

inline juce::uint32 argbAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

inline std::string hex (juce::uint32 argb)
{
    return juce::String::toHexString ((juce::int64) argb).paddedLeft ('0', 8).toStdString();
}

struct PluginWithEditor
{
    PluginWithEditor() { openEditor(); }

    void openEditor() { editor.reset (processor->createEditor()); }
    void closeEditor() { editor.reset(); }

    juce::Slider& knob (size_t k)
    {
        auto* slider = dynamic_cast<juce::Slider*> (editor->getChildComponent ((int) k));
        EXPECT_NE (slider, nullptr) << "child " << k << " is not a knob";
        return *slider;
    }

    juce::RangedAudioParameter& parameter (size_t k)
    {
        return *dynamic_cast<juce::RangedAudioParameter*> (processor->getParameters()[(int) k]);
    }

    float plainValue (size_t k) { return parameter (k).convertFrom0to1 (parameter (k).getValue()); }

    juce::Image paintScene()
    {
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        editor->paint (g);
        return image;
    }

    // Declared before the editor so that it outlives it, as in a host.
    std::unique_ptr<juce::AudioProcessor> processor { createPluginFilter() };
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

} // namespace

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Paints a component and its children into a software image, as its window
// would show it at the given display scale. No window or display is needed.
inline juce::Image paintComponentImage (juce::Component& component, float scale = 1.0f)
{
    const auto width = juce::roundToInt ((float) component.getWidth() * scale);
    const auto height = juce::roundToInt ((float) component.getHeight() * scale);
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());

    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, true);
    return image;
}

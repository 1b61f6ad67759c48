// How long one full repaint of the editor takes with JUCE's software renderer,
// at display scale 1 and 2 (a HiDPI screen paints four times the pixels).
// Prints figures and ratios; nothing here passes or fails.

#include "build_paths.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

struct RepaintFigures
{
    double medianMicroseconds, bestMicroseconds;
};

RepaintFigures timeRepaints (juce::Component& editor, float scale, int repaints)
{
    const auto width = juce::roundToInt ((float) editor.getWidth() * scale);
    const auto height = juce::roundToInt ((float) editor.getHeight() * scale);

    // One image for all rounds, as a window's back buffer is reused between repaints.
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    std::vector<double> times;

    for (int i = 0; i < repaints + 10; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            editor.paintEntireComponent (g, true);
        }
        const auto end = std::chrono::steady_clock::now();

        if (i >= 10) // the first rounds warm the glyph cache and the allocator
            times.push_back (std::chrono::duration<double, std::micro> (end - start).count());
    }

    std::sort (times.begin(), times.end());
    return { times[times.size() / 2], times.front() };
}

} // namespace

int main (int argc, char* argv[])
{
    // The same faces on every machine, so that figures compare: the build's
    // folder of the editor's fonts (cmake/editor_fonts.cmake), unless the
    // caller names another. JUCE reads the variable when it first lists fonts.
    setenv ("JUCE_FONT_PATH", buildpaths::editorFontDir, 0);

    const juce::ScopedJuceInitialiser_GUI gui;
    const auto repaints = argc > 1 ? juce::jmax (1, juce::String (argv[1]).getIntValue()) : 200;

    const std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());

    std::printf ("Editor repaint, %d x %d, software renderer, %d repaints each\n",
                 editor->getWidth(), editor->getHeight(), repaints);

    const auto one = timeRepaints (*editor, 1.0f, repaints);
    const auto two = timeRepaints (*editor, 2.0f, repaints);

    const auto frameBudgetMicroseconds = 1.0e6 / 60.0;

    for (const auto& [label, figures] : { std::pair { "scale 1", one }, std::pair { "scale 2", two } })
        std::printf ("  %-8s median %9.1f us   best %9.1f us   %5.1f %% of a 60 Hz frame\n",
                     label, figures.medianMicroseconds, figures.bestMicroseconds,
                     100.0 * figures.medianMicroseconds / frameBudgetMicroseconds);

    std::printf ("  scale 2 / scale 1: %.2f (pixels: 4.00)\n", two.medianMicroseconds / one.medianMicroseconds);
    return 0;
}

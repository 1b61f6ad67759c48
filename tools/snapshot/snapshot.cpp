// Writes the editor, exactly as the plug-in paints it, to a PNG file.
// Usage: nimbrel_snapshot [output.png [scale]]

#include "editor_image.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI gui;

    const juce::File output = juce::File::getCurrentWorkingDirectory()
                                  .getChildFile (argc > 1 ? argv[1] : "docs/editor.png");
    const auto scale = argc > 2 ? juce::String (argv[2]).getFloatValue() : 1.0f;

    if (scale <= 0.0f)
    {
        std::cerr << "scale must be a positive number\n";
        return 2;
    }

    // The editor is declared second so that it goes first: its attachments hold the parameters.
    const std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());

    const auto image = paintComponentImage (*editor, scale);

    output.getParentDirectory().createDirectory();
    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "could not write " << output.getFullPathName() << "\n";
        return 1;
    }

    std::cout << "wrote " << output.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
    return 0;
}

// nimbrel-demo: writes the plucked-string phrase that the install demo plays
// through Nimbrel, synthesised here so that no sample has to be downloaded.

#include "audio/audio_output.h"
#include "demo/pluck_phrase.h"
#include "files/command_line_path.h"
#include "messages/quoting.h"
#include "messages/render_error.h"

#include <cstdio>

int main (int argc, char* argv[])
{
    using namespace nimbrel::render;

    // An argument with a leading dash gets the usage text, so no file of such a name is written
    // unless it is given as "./-name".
    if (argc != 2 || argv[1][0] == '-')
    {
        std::fputs ("usage: nimbrel-demo OUTPUT.wav\n"
                    "Writes a short plucked-string phrase (stereo, 44.1 kHz, 24-bit WAV).\n", stderr);
        // Asking for --help is a success; a wrong call is not.
        return argc == 2 && juce::String (argv[1]) == "--help" ? 0 : 1;
    }

    try
    {
        const auto target = fileFromCommandLine (argv[1]);
        // Checked before the phrase is synthesised, so a refused path costs no work.
        checkOutputPath (target, true, "OUTPUT");

        const auto phrase = synthesisePluckPhrase();
        TemporaryWavFile output (target, phraseSampleRate, phrase.getNumChannels(), phrase.getNumSamples());
        output.write (phrase, phrase.getNumSamples());
        // Comes after write, so a RenderError thrown while writing skips it and the report below.
        output.moveIntoPlace (true);

        // phraseSampleRate is a double, so the division keeps its fraction: 270774 samples are
        // 6.14 s, printed as 6.1.
        std::printf ("%s: %.1f s plucked-string phrase\n", pathOf (target).c_str(),
                     phrase.getNumSamples() / phraseSampleRate);
        return 0;
    }
    catch (const RenderError& error)
    {
        std::fprintf (stderr, "nimbrel-demo: %s\n", error.what());
        return 1;
    }
}

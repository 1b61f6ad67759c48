// nimbrel-render: renders audio files through the built Nimbrel.vst3, loaded
// through JUCE's VST3 hosting the way a host loads it. The program is the
// nimbrel_render library's (cli/program.h).

#include "cli/program.h"

int main (int argc, char* argv[])
{
    return nimbrel::render::runProgram (argc, argv);
}

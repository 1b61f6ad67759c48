// Writes the Linux module's output of the shared processing run, the
// reference that the Windows module's run is compared with.
// Usage: nimbrel_render_reference <bundle> <output file>
// The output file holds the left then the right channel as 32-bit floats.

#include "render_fixture.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s <bundle> <output file>\n", argv[0]);
        return 2;
    }

    try
    {
        const vst3host::Module module (argv[1]);
        const auto audio = hosttest::renderFixture (module);

        std::FILE* file = std::fopen (argv[2], "wb");
        if (file == nullptr)
            throw std::runtime_error (std::string ("cannot write ") + argv[2]);

        bool written = true;
        for (const auto& channel : audio.output)
            written = written && std::fwrite (channel.data(), sizeof (float), channel.size(), file) == channel.size();

        written = std::fclose (file) == 0 && written;
        if (! written)
            throw std::runtime_error (std::string ("cannot write ") + argv[2]);
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "%s\n", e.what());
        return 1;
    }

    return 0;
}

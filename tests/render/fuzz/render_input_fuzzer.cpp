// libFuzzer entry: every input is a file that a user hands nimbrel-render.
// It is read as the tool reads its INPUT (libsndfile, then the lengths the
// header declares and, for FLAC, the samples the stream holds, for Ogg the
// links it chains, for MP3 libmpg123's count of its frames; then its
// metadata as a render carries it, then every frame), its RF64 and W64
// size fields are read whatever libsndfile makes of the file, and it is
// checked as a --state and as a --preset (whose component state is then
// checked as a state). Any of them may refuse it, with a RenderError; none
// may crash, hang or read outside it.

#include "audio/audio_input.h"
#include "audio/declared_length.h"
#include "audio/metadata.h"
#include "messages/render_error.h"
#include "state/presets.h"
#include "state/state_check.h"

#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace nimbrel::render;

namespace
{

// libsndfile is given a file by name, so the input is one: a memory file,
// reached through /proc.
class MemoryFile
{
public:
    MemoryFile (const uint8_t* data, size_t size) : fd (::memfd_create ("render-input", MFD_CLOEXEC))
    {
        if (fd < 0 || ::write (fd, data, size) != (ssize_t) size)
            std::abort();

        path = "/proc/self/fd/" + std::to_string (fd);
    }

    ~MemoryFile() { ::close (fd); }

    int fd;
    std::string path;
};

} // namespace

// libFuzzer's entry points, declared as it declares them.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

// The tool points stderr at /dev/null while libsndfile opens a file; the
// sanitizers' reports go to a copy of it made first.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    __sanitizer_set_report_fd (reinterpret_cast<void*> ((intptr_t) ::dup (STDERR_FILENO)));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const MemoryFile file (data, size);

    try
    {
        AudioInput input { FilePath (file.path), file.path };
        juce::AudioBuffer<float> buffer (input.numChannels(), 4096);
        readMetadata (input.libsndfile()); // tags, bext, cue points, loops, chunks, as a render carries them

        // Long only by its header's word: a few seconds at most are read.
        for (int64_t done = 0; done < juce::jmin (input.lengthInSamples(), (int64_t) 1 << 18); done += 4096)
            input.read (buffer, (int) juce::jmin ((int64_t) 4096, input.lengthInSamples() - done));
    }
    catch (const RenderError&) {}

    dataBytesFromHeader (file.path, SF_FORMAT_RF64);
    dataBytesFromHeader (file.path, SF_FORMAT_W64);

    const juce::MemoryBlock bytes (data, size);

    try
    {
        checkStateBlock (bytes, "--state");
    }
    catch (const RenderError&) {}

    try
    {
        checkStateBlock (PresetHeader::check (bytes, "--preset"), "--preset");
    }
    catch (const RenderError&) {}

    return 0;
}

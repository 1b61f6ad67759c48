#pragma once

#include "audio/libsndfile.h"
#include "audio/metadata.h"
#include "audio/output_format.h"
#include "audio/sample_quantiser.h"
#include "files/temporary_output.h"
#include "messages/render_error.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nimbrel::render
{

// Checked before anything is rendered, so that a mistake costs nothing;
// the last step checks again (TemporaryOutput::place).
void checkOutputPath (const FilePath& file, bool force, const std::string& what);

// libsndfile writes through these, so that every write, the header's
// rewrite on closing included, is checked here: sf_close does not report
// every failed write (1.2.0), and a short write must fail the file.
struct CheckedDescriptor
{
    int fd = -1;
    int firstError = 0; // errno of the first failed write or seek

    CheckedDescriptor() = default;
    CheckedDescriptor (const CheckedDescriptor&) = delete;
    CheckedDescriptor& operator= (const CheckedDescriptor&) = delete;

    ~CheckedDescriptor();

    static CheckedDescriptor& of (void* user) { return *static_cast<CheckedDescriptor*> (user); }

    static sf_count_t length (void* user);
    static sf_count_t seek (sf_count_t offset, int whence, void* user);
    static sf_count_t read (void* buffer, sf_count_t count, void* user);
    static sf_count_t write (const void* buffer, sf_count_t count, void* user);
    static sf_count_t tell (void* user);

    void fail();
};

// The file is written beside its final place under a hidden temporary name,
// made complete on the disk, and renamed into place only then, so that a
// failed or interrupted run never leaves a half-written file where the output
// belongs, and a run that says it wrote a file did.
class TemporaryAudioFile
{
public:
    TemporaryAudioFile (const FilePath& target, OutputFormat outputFormat, double sampleRate, int channelCount, int64_t totalFrames);

    TemporaryAudioFile (const TemporaryAudioFile&) = delete;
    TemporaryAudioFile& operator= (const TemporaryAudioFile&) = delete;

    const TemporaryOutput& temporaryFile() const noexcept { return temporary; }

    // Before the first samples: the input's metadata that the format holds;
    // the names of what it cannot (metadata.h).
    std::vector<std::string> carry (const AudioMetadata& metadata);

    void write (const juce::AudioBuffer<float>& buffer, int numSamples);

    // What an integer file's range cut from the samples written so far.
    SampleQuantiser::Clipping clipping() const { return quantiser != nullptr ? quantiser->clipping() : SampleQuantiser::Clipping {}; }

    // The whole file on the disk, still under its temporary name.
    void complete();

    // Without replace, a file that came to the output's name during the
    // render is kept and this fails.
    void moveIntoPlace (bool replace);

private:
    int majorFormat (int64_t totalFrames) const;

    // libsndfile (1.2.0) writes a PEAK chunk into a float RF64 file whatever
    // SFC_SET_ADD_PEAK_CHUNK says, and the chunk holds the time of writing:
    // zeroed here, so that every render of a file is the same bit for bit.
    // This can go when libsndfile leaves the chunk out of RF64 files too.
    void clearPeakTimeStamp();

    RenderError failure (const std::string& libraryMessage) const;

    // Destroyed in reverse order: the handle is closed while its descriptor is
    // open, and the file is removed last unless it was moved into place.
    TemporaryOutput temporary;
    OutputFormat format;
    int numChannels;
    bool rf64 = false;
    CheckedDescriptor descriptor;
    SndfileHandle sndfile;
    std::unique_ptr<SampleQuantiser> quantiser;
    std::vector<float> interleaved;
};

// The note a render gives when its integer file clipped, or "" when nothing
// was clipped: the count and the peak, and how to keep them.
std::string clippingNote (const std::string& output, const OutputFormat& format, const SampleQuantiser::Clipping& clipping);

// The demo's phrase: a 24-bit WAV file.
struct TemporaryWavFile : TemporaryAudioFile
{
    TemporaryWavFile (const FilePath& target, double sampleRate, int channelCount, int64_t totalFrames)
        : TemporaryAudioFile (target, { Container::wav, SampleDepth::int24 }, sampleRate, channelCount, totalFrames)
    {
    }
};

} // namespace nimbrel::render

#pragma once

#include "audio/libsndfile.h"
#include "files/file_path.h"
#include "files/regular_file.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace nimbrel::render
{

class DecodedStream;
class UnfilledWavView;

// A read audio file, checked against what its header declares (see
// declared_length.h and flac_length.h for where libsndfile is lenient):
// a RenderError says what is wrong with one that cannot be rendered whole.
class AudioInput
{
public:
    // name: the file as messages give it ("'in.wav'", "standard input").
    AudioInput (const FilePath& source, const std::string& name);
    ~AudioInput();

    AudioInput (const AudioInput&) = delete;
    AudioInput& operator= (const AudioInput&) = delete;

    int numChannels() const noexcept { return info.channels; }
    double sampleRate() const noexcept { return (double) info.samplerate; }
    int64_t lengthInSamples() const noexcept { return (int64_t) info.frames; }

    // For the metadata beside the samples (audio/metadata.h).
    SNDFILE* libsndfile() const noexcept { return sndfile.get(); }

    // The next frames, in order; a stream that ends or fails to decode before
    // the length its header declares is damaged.
    void read (juce::AudioBuffer<float>& buffer, int numFrames);

private:
    void checkDeclaredLength();

    std::string name;
    RegularFile opened; // what libsndfile reads: the file checked, whatever the name leads to later
    SF_INFO info {};
    std::unique_ptr<UnfilledWavView> unfilled; // what libsndfile reads, for a WAV whose data size was left 0
    SndfileHandle sndfile;
    std::unique_ptr<DecodedStream> decoder; // an MP3 or a chained Ogg Vorbis file, read in libsndfile's place
    int64_t framesRead = 0;
    std::vector<float> interleaved;
};

std::unique_ptr<AudioInput> openInput (const FilePath& file, const std::string& name);

// The length a file's header gives, for a batch's figures; 0 when it cannot be read.
double headerSeconds (const FilePath& file);

} // namespace nimbrel::render

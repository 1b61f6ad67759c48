#pragma once

#include <sndfile.h>

#include <cstdint>
#include <optional>

namespace nimbrel::render
{

// A WAV file whose data chunk's size was left 0 (a writer to a pipe, or a
// recorder stopped before it could fill it in) with audio after it:
// libsndfile (1.2.0) reads such a file as holding no samples, where it reads
// one whose size was left all ones to the end of the file. Given the open
// file, the offset of that size field, or nothing for any other file.
std::optional<int64_t> unfilledWavDataSize (int descriptor);

// The file as libsndfile's virtual I/O reads it, with the four bytes of that
// size field read as all ones, so that the stream runs to the end of the
// file as a streamed header's does. Nothing is written to the file.
class UnfilledWavView
{
public:
    UnfilledWavView (int descriptor, int64_t sizeFieldOffset) : fd (descriptor), field (sizeFieldOffset) {}

    SF_VIRTUAL_IO io();

private:
    static sf_count_t length (void* user);
    static sf_count_t seek (sf_count_t offset, int whence, void* user);
    static sf_count_t read (void* buffer, sf_count_t count, void* user);
    static sf_count_t write (const void* buffer, sf_count_t count, void* user);
    static sf_count_t tell (void* user);

    int fd;
    int64_t field;
    int64_t position = 0;
};

} // namespace nimbrel::render

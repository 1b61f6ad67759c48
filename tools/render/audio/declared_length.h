#pragma once

#include <sndfile.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nimbrel::render
{

// libsndfile (1.2.0) reads what a damaged header and its file hold in common
// and says nothing: a WAV, W64, RF64 or CAF file whose data chunk claims more
// bytes than the file has, an AIFF file whose COMM chunk counts other frames
// than its SSND chunk holds. Each would render as a shorter file than its
// header says. These give the frames the header declares, for the caller to
// hold against libsndfile's count; nothing for the formats libsndfile checks
// itself, or whose streams are encoded. Every size read here comes from the
// file, and is trusted for nothing but the count it gives. A size field left
// as a streaming writer leaves it (all ones, 0, or SoX's placeholder) declares
// nothing: such a file's stream runs to its end.

// The bytes one sample takes in an uncompressed stream; 0 for the encoded ones.
int storedSampleBytes (int format);

// A chunk as libsndfile's chunk interface gives it (WAV, AIFF and CAF): the
// size its header gives and, if asked, its bytes.
std::optional<uint64_t> chunkSize (SNDFILE* file, const char* id, std::vector<unsigned char>* body = nullptr);

// The data size of an RF64 file's ds64 chunk, or of a W64 file's data chunk,
// which the chunk interface does not reach: read from the file's header.
std::optional<uint64_t> dataBytesFromHeader (const std::string& path, int major);

// SoX (14.4.2) writing CAF or W64 to a pipe cannot go back to fill in the
// header, and writes the whole header again where the audio starts:
// libsndfile then reads such a CAF file as holding no samples, and such a
// W64 file with the second header as samples. The byte the second header
// starts at, or nothing for any other file.
std::optional<uint64_t> repeatedHeader (const std::string& path, int major);

// The frames the header of the open file (read from path) declares.
std::optional<uint64_t> declaredFrames (SNDFILE* file, const SF_INFO& info, const std::string& path);

// The frames an encoded WAV stream's fact chunk gives. A block codec (GSM
// 6.10, ADPCM) fills its last block with padding, which libsndfile (1.2.0)
// decodes as samples; the fact chunk says where the signal ends. Nothing for
// a fact chunk left unfilled (0 or all ones).
std::optional<uint64_t> factFrames (SNDFILE* file, const SF_INFO& info);

// The sample rate an AIFF file's COMM chunk gives (negative for a negative
// one): libsndfile (1.2.0) reports any rate below 2 Hz, 0 among them, as 1.
std::optional<double> aiffSampleRate (SNDFILE* file);

} // namespace nimbrel::render

#pragma once

#include <cstdint>
#include <string>

namespace nimbrel::render
{

// The samples a FLAC stream holds, whatever its STREAMINFO says: libsndfile
// (1.2.0) stops reading at the count STREAMINFO gives and keeps quiet about
// any frames past it, so it cannot tell such a stream from a whole one. A
// damaged frame is left out of the count (the decoder goes on at the next),
// and libsndfile stops at it when the file is rendered. This check can go
// when libsndfile reports frames past the declared end.
uint64_t countFlacSamples (const std::string& path);

} // namespace nimbrel::render

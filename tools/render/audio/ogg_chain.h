#pragma once

#include <cstdint>
#include <string>

namespace nimbrel::render
{

// The logical streams an Ogg file holds one after the other (a chained file,
// as `cat a.ogg b.ogg` and streaming recorders make), counted with libogg
// from the pages that begin a stream: a stream that begins after another has
// sent audio pages starts a new link. libsndfile (1.2.0) reads the first link
// alone and reports its length as the file's, so a chained file would render
// as its first part: a chained Vorbis file is read by libvorbisfile instead
// (vorbis_chain.h), any other is refused. This check can go when libsndfile
// reads every link.
int countOggLinks (int descriptor);

} // namespace nimbrel::render

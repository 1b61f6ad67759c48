#pragma once

#include <optional>
#include <string>

namespace nimbrel::render
{

// libsndfile (1.2.0) counts the bytes it has read of a WAV or RF64 file's
// LIST (or bare INFO) chunk in 32 bits, and skips a member it does not know
// by the size the member gives. A member that claims nearly 4 GB (0xFFFFFFF4
// to 0xFFFFFFF8) wraps that count round to below the chunk's length and
// turns the skip into a step back, onto the same member: sf_open never
// returns. No LIST chunk can hold a member that ends more than 4 GB past its
// start, so such a file is damaged whatever else it holds. Given the open
// file, what is wrong, for the caller to refuse it with before libsndfile
// reads it; nothing for any other file. This can go with a libsndfile whose
// LIST reader counts in 64 bits.
std::optional<std::string> impossibleListMember (int descriptor);

} // namespace nimbrel::render

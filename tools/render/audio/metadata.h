#pragma once

#include "audio/output_format.h"

#include <sndfile.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nimbrel::render
{

// What an input says about its audio besides the samples, as libsndfile
// reads it: string tags (LIST INFO, AIFF text chunks, FLAC and Ogg
// comments, ID3), broadcast info (bext), cue points with their labels,
// the sampler's loops (smpl, AIFF INST) and XML chunks (iXML, aXML, XMP).
// A render starts at the input's first sample and only appends the
// plug-in's tail, so every position (the time reference, cues, loops) holds
// for the output as it is.
// libsndfile takes less than 16 KB of coding history (SF_BROADCAST_INFO_16K
// is refused as too big).
typedef SF_BROADCAST_INFO_VAR (8192) BroadcastInfo;

struct AudioMetadata
{
    std::vector<std::pair<int, std::string>> strings; // SF_STR_* and its text
    std::optional<BroadcastInfo> broadcast;
    std::vector<SF_CUE_POINT> cues;
    std::optional<SF_INSTRUMENT> instrument;
    std::vector<std::pair<std::string, std::string>> chunks; // ID and bytes
    std::vector<std::string> unread; // what is there but too large to be read ("iXML chunk")

    bool isEmpty() const
    {
        return strings.empty() && ! broadcast && cues.empty() && ! instrument && chunks.empty() && unread.empty();
    }
};

AudioMetadata readMetadata (SNDFILE* input);

// What each output format holds, as libsndfile 1.2 writes it and reads it
// back (not what its calls accept: SFC_SET_CUE answers true for an AIFF and
// writes nothing).
struct MetadataRoom
{
    bool holdsString (int type) const;

    unsigned strings;   // bit n for SF_STR_FIRST + n
    bool broadcast, cues, instrument, chunks;
};

MetadataRoom roomIn (Container container, bool rf64);

// Written into an output just opened, before its first samples: whatever
// its format holds. The names of what it cannot hold ("cue points",
// "the tags DATE and ALBUM"), for the run's note; empty when all of it went.
std::vector<std::string> carryMetadata (SNDFILE* output, const MetadataRoom& room, const AudioMetadata& metadata);

// The one note a run gives of what it left out, or "" when nothing was.
std::string metadataNote (const std::string& output, const std::string& format, const std::vector<std::string>& leftOut);

} // namespace nimbrel::render

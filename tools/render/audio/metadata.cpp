#include "audio/metadata.h"

#include <algorithm>
#include <cstring>

namespace nimbrel::render
{

namespace
{
    struct StringTag
    {
        int type;
        const char* name;
    };

    // SF_STR_SOFTWARE is left out on purpose: it names the program that
    // wrote the input, not this file.
    constexpr StringTag stringTags[] {
        { SF_STR_TITLE, "TITLE" },     { SF_STR_COPYRIGHT, "COPYRIGHT" },  { SF_STR_ARTIST, "ARTIST" },
        { SF_STR_COMMENT, "COMMENT" }, { SF_STR_DATE, "DATE" },            { SF_STR_ALBUM, "ALBUM" },
        { SF_STR_LICENSE, "LICENSE" }, { SF_STR_TRACKNUMBER, "TRACKNUMBER" }, { SF_STR_GENRE, "GENRE" },
    };

    const char* tagName (int type)
    {
        for (const auto& tag : stringTags)
            if (tag.type == type)
                return tag.name;

        return "?";
    }

    // The XML chunks a WAV carries for other programs, copied as they are.
    constexpr const char* copiedChunks[] { "iXML", "axml", "_PMX" };

    // More than any editor writes; what a damaged count claims beyond it is
    // not asked for.
    constexpr uint32_t maxCues = 65536;

    // Far more than any XML chunk an editor or recorder writes.
    constexpr unsigned maxChunkBytes = 1u << 20;

    constexpr unsigned bit (int type) { return 1u << (type - SF_STR_FIRST); }

    constexpr unsigned allStrings = bit (SF_STR_TITLE) | bit (SF_STR_COPYRIGHT) | bit (SF_STR_ARTIST) | bit (SF_STR_COMMENT)
                                  | bit (SF_STR_DATE) | bit (SF_STR_ALBUM) | bit (SF_STR_LICENSE) | bit (SF_STR_TRACKNUMBER)
                                  | bit (SF_STR_GENRE);
    constexpr unsigned wavStrings = allStrings & ~bit (SF_STR_LICENSE);
    constexpr unsigned aiffStrings = bit (SF_STR_TITLE) | bit (SF_STR_COPYRIGHT) | bit (SF_STR_ARTIST) | bit (SF_STR_COMMENT);
    constexpr unsigned mp3Strings = allStrings & ~(bit (SF_STR_COPYRIGHT) | bit (SF_STR_LICENSE));

    struct FormatRoom
    {
        Container container;
        MetadataRoom room;
    };

    //                                        strings      bext   cues   loops  chunks
    constexpr FormatRoom formatRooms[] {
        { Container::wav,  { wavStrings,  true,  true,  true,  true  } },
        { Container::aiff, { aiffStrings, false, false, false, false } },
        { Container::flac, { allStrings,  false, false, false, false } },
        { Container::caf,  { allStrings,  false, false, false, false } },
        { Container::w64,  { 0,           false, false, false, false } },
        { Container::ogg,  { allStrings,  false, false, false, false } },
        { Container::opus, { allStrings,  false, false, false, false } },
        { Container::mp3,  { mp3Strings,  false, false, false, false } },
    };

    // An RF64 file holds what a WAV does but cue points and loops, which
    // libsndfile writes into no RF64.
    constexpr MetadataRoom rf64Room { wavStrings, true, false, false, true };

    void putLittleEndian (std::string& bytes, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes += (char) ((value >> (8 * i)) & 0xff);
    }

    // libsndfile reads a WAV's cue labels (LIST adtl labl) but writes none:
    // they are written as the chunk itself. libsndfile pads a chunk it is
    // handed to four bytes and counts the padding in its size, which its own
    // reader then cannot parse: the list is made a multiple of four here,
    // with NULs after the last label's text.
    std::string cueLabels (const std::vector<SF_CUE_POINT>& cues)
    {
        std::string list = "adtl";
        size_t lastSize = 0;

        for (const auto& cue : cues)
        {
            std::string text (cue.name, ::strnlen (cue.name, sizeof (cue.name)));

            if (text.empty())
                continue;

            text.append (text.size() % 2 == 0 ? 2 : 1, '\0');
            list += "labl";
            lastSize = list.size();
            putLittleEndian (list, (uint32_t) (4 + text.size()));
            putLittleEndian (list, (uint32_t) cue.indx);
            list += text;
        }

        if (lastSize == 0)
            return {};

        if (list.size() % 4 != 0)
        {
            list.append (2, '\0');
            std::string size;
            putLittleEndian (size, (uint32_t) (list.size() - lastSize - 4));
            list.replace (lastSize, 4, size);
        }

        return list;
    }

    bool setChunk (SNDFILE* output, const std::string& id, std::string bytes)
    {
        SF_CHUNK_INFO chunk {};
        std::strncpy (chunk.id, id.c_str(), sizeof (chunk.id) - 1);
        chunk.id_size = (unsigned) id.size();
        chunk.datalen = (unsigned) bytes.size();
        chunk.data = bytes.data();
        return sf_set_chunk (output, &chunk) == SF_ERR_NO_ERROR;
    }
}

bool MetadataRoom::holdsString (int type) const
{
    return (strings & bit (type)) != 0;
}

MetadataRoom roomIn (Container container, bool rf64)
{
    if (rf64)
        return rf64Room;

    for (const auto& format : formatRooms)
        if (format.container == container)
            return format.room;

    return {};
}

AudioMetadata readMetadata (SNDFILE* input)
{
    AudioMetadata metadata;

    if (input == nullptr)
        return metadata;

    for (const auto& tag : stringTags)
        if (const auto* text = sf_get_string (input, tag.type); text != nullptr && *text != '\0')
            metadata.strings.emplace_back (tag.type, text);

    if (BroadcastInfo broadcast {}; sf_command (input, SFC_GET_BROADCAST_INFO, &broadcast, sizeof (broadcast)) == SF_TRUE)
        metadata.broadcast = broadcast;

    if (uint32_t count = 0; sf_command (input, SFC_GET_CUE_COUNT, &count, sizeof (count)) == SF_TRUE && count > 0)
    {
        // SF_CUES holds 100 points; the call takes room for as many as there are.
        count = std::min (count, maxCues);
        std::vector<char> cues (sizeof (uint32_t) + count * sizeof (SF_CUE_POINT));

        if (sf_command (input, SFC_GET_CUE, cues.data(), (int) cues.size()) == SF_TRUE)
        {
            uint32_t got = 0;
            std::memcpy (&got, cues.data(), sizeof (got));
            const auto* points = reinterpret_cast<const SF_CUE_POINT*> (cues.data() + sizeof (uint32_t));
            metadata.cues.assign (points, points + std::min (got, count));

            for (auto& cue : metadata.cues)
                cue.name[sizeof (cue.name) - 1] = '\0';
        }
    }

    if (SF_INSTRUMENT instrument {}; sf_command (input, SFC_GET_INSTRUMENT, &instrument, sizeof (instrument)) == SF_TRUE)
        metadata.instrument = instrument;

    for (const auto* id : copiedChunks)
    {
        SF_CHUNK_INFO wanted {};
        std::strncpy (wanted.id, id, sizeof (wanted.id) - 1);
        wanted.id_size = (unsigned) std::strlen (id);

        // The first of its kind only: libsndfile's next iterator is not
        // bound to the ID. A size is the header's word, which a damaged file
        // may make anything: one past the limit is not read, and named.
        auto* chunk = sf_get_chunk_iterator (input, &wanted);
        SF_CHUNK_INFO info {};

        if (chunk == nullptr || sf_get_chunk_size (chunk, &info) != SF_ERR_NO_ERROR || info.datalen == 0)
            continue;

        if (info.datalen > maxChunkBytes)
        {
            metadata.unread.push_back (std::string (id) + " chunk");
            continue;
        }

        std::string bytes (info.datalen, '\0');
        info.data = bytes.data();

        if (sf_get_chunk_data (chunk, &info) == SF_ERR_NO_ERROR)
            metadata.chunks.emplace_back (id, bytes);
    }

    return metadata;
}

std::vector<std::string> carryMetadata (SNDFILE* output, const MetadataRoom& room, const AudioMetadata& metadata)
{
    std::vector<std::string> leftOut;
    std::string tagsLeftOut;

    for (const auto& [type, text] : metadata.strings)
    {
        if (room.holdsString (type) && sf_set_string (output, type, text.c_str()) == 0)
            continue;

        tagsLeftOut += (tagsLeftOut.empty() ? "" : ", ") + std::string (tagName (type));
    }

    if (! tagsLeftOut.empty())
        leftOut.push_back ((tagsLeftOut.find (',') == std::string::npos ? "tag " : "tags ") + tagsLeftOut);

    if (metadata.broadcast)
    {
        // The loudness figures (bext version 2, which libsndfile always
        // writes) measured the input's audio, not the render's: they are
        // given as unknown, 0x7fff.
        auto broadcast = *metadata.broadcast;
        broadcast.loudness_value = broadcast.loudness_range = broadcast.max_true_peak_level = 0x7fff;
        broadcast.max_momentary_loudness = broadcast.max_shortterm_loudness = 0x7fff;

        if (! room.broadcast || sf_command (output, SFC_SET_BROADCAST_INFO, &broadcast, sizeof (broadcast)) != SF_TRUE)
            leftOut.push_back ("broadcast info (bext)");
    }

    if (! metadata.cues.empty())
    {
        std::vector<char> cues (sizeof (uint32_t) + metadata.cues.size() * sizeof (SF_CUE_POINT));
        const auto count = (uint32_t) metadata.cues.size();
        std::memcpy (cues.data(), &count, sizeof (count));
        std::memcpy (cues.data() + sizeof (uint32_t), metadata.cues.data(), metadata.cues.size() * sizeof (SF_CUE_POINT));
        const auto labels = cueLabels (metadata.cues);

        if (! room.cues || sf_command (output, SFC_SET_CUE, cues.data(), (int) cues.size()) != SF_TRUE
            || (! labels.empty() && ! setChunk (output, "LIST", labels)))
            leftOut.push_back ("cue points");
    }

    if (metadata.instrument)
    {
        auto instrument = *metadata.instrument;

        if (! room.instrument || sf_command (output, SFC_SET_INSTRUMENT, &instrument, sizeof (instrument)) != SF_TRUE)
            leftOut.push_back ("sampler loops (smpl)");
    }

    leftOut.insert (leftOut.end(), metadata.unread.begin(), metadata.unread.end());

    for (const auto& [id, bytes] : metadata.chunks)
        if ((! room.chunks || ! setChunk (output, id, bytes))
            && std::find (leftOut.begin(), leftOut.end(), id + " chunk") == leftOut.end())
            leftOut.push_back (id + " chunk");

    return leftOut;
}

std::string metadataNote (const std::string& output, const std::string& format, const std::vector<std::string>& leftOut)
{
    if (leftOut.empty())
        return {};

    std::string list;

    for (size_t i = 0; i < leftOut.size(); ++i)
        list += (i == 0 ? "" : i + 1 == leftOut.size() ? " and " : ", ") + leftOut[i];

    return "nimbrel-render: note: " + output + ": " + format + " cannot hold the input's " + list + ", which were left out";
}

} // namespace nimbrel::render

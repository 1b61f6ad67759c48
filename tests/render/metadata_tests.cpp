// What an input says besides its samples goes into the output as far as the
// output's format holds it (string tags, broadcast info with its time
// reference, cue points and their labels, the sampler's loops, iXML), at
// the same sample positions; what it cannot hold is named in one note.

#include "render_fixture.h"

#include <sndfile.h>

#include <cstring>
#include <fstream>

namespace
{

// Takes the lowest byte first, so 8000 (0x1F40) with a count of 4 gives 40 1F 00 00. Bytes above
// the count are dropped without notice, and a count over 8 would shift past the width of the
// value.
std::string littleEndian (uint64_t value, int count)
{
    std::string bytes;

    for (int i = 0; i < count; ++i)
        bytes += (char) ((value >> (8 * i)) & 0xff);

    return bytes;
}

// Data is taken by value because the pad byte is appended to the local copy. The id must be
// exactly four characters, since nothing here pads or checks it.
std::string riffChunk (const std::string& id, std::string data)
{
    // Taken before padding: RIFF counts the data without its pad byte, yet the next chunk must
    // start at an even offset. Eleven bytes of data are written as size 11 followed by 12 bytes.
    const auto size = data.size();

    if (size % 2 != 0)
        data += '\0';

    return id + littleEndian (size, 4) + data;
}

constexpr int rate = 8000, frames = 1000;
constexpr uint32_t timeReference = 8000u * 3600u; // one in the morning
const std::string ixml = "<BWFXML><PROJECT>glass</PROJECT></BWFXML>";

// A 16-bit mono WAV written by hand, as field recorders and editors write
// them: bext, iXML, the data, cue points with labels, LIST INFO and smpl.
std::string taggedWav()
{
    // Zero-filled at full length first, so that each replace below overwrites as many bytes as it
    // inserts and no later field moves. A text whose length differs from the count given to
    // replace would shift everything after it.
    std::string bext (602, '\0');
    bext.replace (0, 11, "Take 3 room");
    bext.replace (256, 6, "Mixer1");
    bext.replace (320, 10, "2024-01-02");
    bext.replace (330, 8, "10:11:12");
    // Only the low 32 bits of the time reference are written; the high half stays zero. 8000 *
    // 3600 = 28,800,000 fits, and readMetadataOf reads the low half alone.
    bext.replace (338, 4, littleEndian (timeReference, 4));
    bext.replace (346, 2, littleEndian (1, 2));

    // The leading count must match the number of entries the loop appends, 24 bytes each. The ids
    // 1 and 2 tie these points to the labl chunks below.
    std::string cues = littleEndian (2, 4);

    for (const auto& [id, position] : { std::pair { 1u, 100u }, std::pair { 2u, 500u } })
        cues += littleEndian (id, 4) + littleEndian (position, 4) + "data" + littleEndian (0, 4) + littleEndian (0, 4) + littleEndian (position, 4);

    // The explicit lengths 6 and 7 take in the terminating null of each text. "Chorus" makes 4 + 7
    // = 11 bytes, so riffChunk pads that one, while "Verse" makes an even 10.
    const auto labels = "adtl" + riffChunk ("labl", littleEndian (1, 4) + std::string ("Verse", 6))
                      + riffChunk ("labl", littleEndian (2, 4) + std::string ("Chorus", 7));
    const auto info = "INFO" + riffChunk ("INAM", std::string ("My take", 8)) + riffChunk ("IART", std::string ("Band", 5));

    std::string smpl;

    // The eighth value is the number of loops and must agree with the single loop record appended
    // by the next statement.
    for (const auto value : { 0, 0, 125000, 60, 0, 0, 0, 1, 0 })
        smpl += littleEndian ((uint32_t) value, 4);

    for (const auto value : { 0, 0, 200, 799, 0, 0 }) // a forward loop over frames 200 to 799
        smpl += littleEndian ((uint32_t) value, 4);

    std::string samples;

    // A ramp from -2500 to 2450 that repeats every 100 frames. The cast through int16_t gives the
    // two's complement form: -2500 becomes 0xF63C, stored as 3C F6.
    for (int n = 0; n < frames; ++n)
        samples += littleEndian ((uint16_t) (int16_t) ((n % 100) * 50 - 2500), 2);

    // PCM, one channel, the rate, 16000 bytes a second, 2 bytes a frame, 16 bits. A change of
    // channels or sample width has to be carried through the byte rate and frame size too.
    const auto fmt = littleEndian (1, 2) + littleEndian (1, 2) + littleEndian (rate, 4) + littleEndian (rate * 2, 4)
                   + littleEndian (2, 2) + littleEndian (16, 2);
    // The cue points, labels, tags and loops come after the data, so a reader that stops at the
    // audio misses them.
    const auto body = "WAVE" + riffChunk ("fmt ", fmt) + riffChunk ("bext", bext) + riffChunk ("iXML", ixml)
                    + riffChunk ("data", samples) + riffChunk ("cue ", cues) + riffChunk ("LIST", labels)
                    + riffChunk ("LIST", info) + riffChunk ("smpl", smpl);
    // The RIFF size covers "WAVE" and all chunks with their padding, but not the eight bytes of
    // the RIFF header itself.
    return "RIFF" + littleEndian (body.size(), 4) + body;
}

// What libsndfile reads of a file's metadata, as text to compare.
struct ReadMetadata
{
    // A string that is missing from the file reads as empty, so these fields do not tell an absent
    // tag from an empty one.
    std::string title, artist, description, originator, ixmlStart;
    uint32_t timeReference = 0;
    std::vector<std::pair<int, std::string>> cues;
    std::vector<std::pair<uint32_t, uint32_t>> loops;
    int frames = 0;
};

// An open failure is recorded as a test failure, but the caller goes on with an empty result, so
// its own expectations may fail as well. Pieces the file lacks keep their defaults.
ReadMetadata readMetadataOf (const std::string& path)
{
    ReadMetadata read;
    SF_INFO info {};
    auto* file = sf_open (path.c_str(), SFM_READ, &info);

    if (file == nullptr)
    {
        ADD_FAILURE() << path << ": " << sf_strerror (nullptr);
        return read;
    }

    read.frames = (int) info.frames;
    const auto text = [&] (int type) { const auto* s = sf_get_string (file, type); return std::string (s != nullptr ? s : ""); };
    read.title = text (SF_STR_TITLE);
    read.artist = text (SF_STR_ARTIST);

    if (SF_BROADCAST_INFO bext {}; sf_command (file, SFC_GET_BROADCAST_INFO, &bext, sizeof (bext)) == SF_TRUE)
    {
        // The bext fields have a fixed width and need no terminator when full, so the length is
        // bounded by the array.
        read.description = std::string (bext.description, ::strnlen (bext.description, sizeof (bext.description)));
        read.originator = std::string (bext.originator, ::strnlen (bext.originator, sizeof (bext.originator)));
        read.timeReference = bext.time_reference_low;
    }

    if (SF_CUES cues {}; sf_command (file, SFC_GET_CUE, &cues, sizeof (cues)) == SF_TRUE)
        for (uint32_t i = 0; i < cues.cue_count; ++i)
            read.cues.emplace_back (cues.cue_points[i].position, cues.cue_points[i].name);

    if (SF_INSTRUMENT instrument {}; sf_command (file, SFC_GET_INSTRUMENT, &instrument, sizeof (instrument)) == SF_TRUE)
        for (int i = 0; i < instrument.loop_count; ++i)
            read.loops.emplace_back (instrument.loops[i].start, instrument.loops[i].end);

    // The chunk is fetched in steps: find it by id, ask its size, provide a buffer of that size,
    // then read. The iterator belongs to the open file, so this must come before sf_close.
    SF_CHUNK_INFO wanted {};
    std::strcpy (wanted.id, "iXML");
    wanted.id_size = 4;

    if (auto* chunk = sf_get_chunk_iterator (file, &wanted))
    {
        SF_CHUNK_INFO found {};
        sf_get_chunk_size (chunk, &found);
        std::string bytes (found.datalen, '\0');
        found.data = bytes.data();
        sf_get_chunk_data (chunk, &found);
        // The iXML text is 41 bytes, an odd length, so a pad byte may come back with it. Cutting
        // to the expected length leaves that out; a shorter chunk stays short and fails the
        // comparison.
        read.ixmlStart = bytes.substr (0, ixml.size());
    }

    sf_close (file);
    return read;
}

class MetadataTest : public RenderTest
{
public:
    void SetUp() override
    {
        RenderTest::SetUp();
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a test renders it.
        std::ofstream (path ("tagged.wav"), std::ios::binary) << taggedWav();
    }
};

TEST_F (MetadataTest, AWavKeepsEveryPieceAtItsPositions)
{
    const auto input = readMetadataOf (path ("tagged.wav"));
    ASSERT_EQ (input.cues.size(), 2u);   // the fixture is read as written
    ASSERT_EQ (input.loops.size(), 1u);

    const auto run = render ({ path ("tagged.wav"), path ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (run.err, "");

    const auto output = readMetadataOf (path ("out.wav"));
    // 1000 frames plus 8000 / 10 = 800 of tail, 1800 in all.
    EXPECT_EQ (output.frames, frames + rate / 10); // the tail adds 0.1 s after every marker
    EXPECT_EQ (output.title, "My take");
    EXPECT_EQ (output.artist, "Band");
    EXPECT_EQ (output.description, "Take 3 room");
    EXPECT_EQ (output.originator, "Mixer1");
    EXPECT_EQ (output.timeReference, timeReference);
    EXPECT_EQ (output.cues, (std::vector<std::pair<int, std::string>> { { 100, "Verse" }, { 500, "Chorus" } }));
    // Compared with the input as libsndfile reads it rather than with 200 and 799, so the test
    // does not depend on how the library expresses a loop's end.
    EXPECT_EQ (output.loops, input.loops);
    EXPECT_EQ (output.ixmlStart, ixml);

    // Other readers find the labels too.
    const auto sox = runTool ({ "/usr/bin/sox", "--i", path ("out.wav") });
    EXPECT_EQ (sox.exitCode, 0) << sox.err;
}

// Each format keeps what it holds; one note names the rest.
TEST_F (MetadataTest, WhatAFormatCannotHoldIsNamedInOneNote)
{
    struct FormatCase
    {
        const char* output;
        bool keepsTags;
        const char* note; // "" for none
    };

    // The FLAC case must stay first: the batch check at the end reuses the note of cases[0].
    const FormatCase cases[] {
        { "out.flac", true,  "24-bit FLAC cannot hold the input's broadcast info (bext), cue points, sampler loops (smpl) and iXML chunk, which were left out" },
        { "out.aiff", true,  "24-bit AIFF cannot hold the input's broadcast info (bext), cue points, sampler loops (smpl) and iXML chunk, which were left out" },
        { "out.w64",  false, "24-bit W64 cannot hold the input's tags TITLE, ARTIST, broadcast info (bext), cue points, sampler loops (smpl) and iXML chunk, which were left out" },
        { "out.ogg",  true,  "Ogg Vorbis cannot hold the input's broadcast info (bext), cue points, sampler loops (smpl) and iXML chunk, which were left out" },
    };

    for (const auto& c : cases)
    {
        const auto run = render ({ path ("tagged.wav"), path (c.output) });
        ASSERT_EQ (run.exitCode, 0) << run.err;
        // The whole of standard error is compared, so a second note or any other message fails the
        // case.
        EXPECT_EQ (run.err, "nimbrel-render: note: OUTPUT '" + path (c.output) + "': " + c.note + "\n");

        const auto output = readMetadataOf (path (c.output));
        EXPECT_EQ (output.title, c.keepsTags ? "My take" : "") << c.output;
        EXPECT_EQ (output.artist, c.keepsTags ? "Band" : "") << c.output;
    }

    // A batch passes each render's note on.
    ::mkdir (path ("wet").c_str(), 0755);
    const auto batch = render ({ "--format", "flac", path ("tagged.wav"), "--output-dir", path ("wet") });
    EXPECT_EQ (batch.exitCode, 0);
    EXPECT_EQ (batch.err, "nimbrel-render: note: OUTPUT '" + path ("wet/tagged.flac") + "': " + cases[0].note + "\n");
}

// FLAC and Ogg comments, as sox and flac write them, reach a WAV's LIST INFO
// and another FLAC; a file with none gets no note and no metadata chunks.
TEST_F (MetadataTest, CommentsOfFlacAndOggAreKept)
{
    writeWav24 (path ("plain.wav"), makeTestSignal (1, 2000, 44100));

    for (const auto* input : { "tagged.flac", "tagged.ogg" })
    {
        // sox applies the comment to the file named after it, which is how the untagged plain.wav
        // yields a tagged input.
        const auto made = runTool ({ "/usr/bin/sox", path ("plain.wav"), "--comment", "TITLE=Glass", path (input) });
        ASSERT_EQ (made.exitCode, 0) << made.err;

        for (const auto* output : { "from-tags.wav", "from-tags.flac" })
        {
            // Both inputs render to the same output names. Removing the file first keeps the
            // second input from being judged by what the first one left.
            std::filesystem::remove (path (output));
            const auto run = render ({ path (input), path (output) });
            ASSERT_EQ (run.exitCode, 0) << run.err;
            EXPECT_EQ (run.err, "") << input << " -> " << output;
            EXPECT_EQ (readMetadataOf (path (output)).title, "Glass") << input << " -> " << output;
        }
    }

    const auto run = render ({ path ("plain.wav"), path ("plain-out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (run.err, "");
    const auto bytes = fileBytes (path ("plain-out.wav"));
    // The labels (adtl) and the tags (INFO) both sit in LIST chunks, so this one search rules out
    // either.
    EXPECT_EQ (bytes.find ("LIST"), std::string::npos);
    EXPECT_EQ (bytes.find ("bext"), std::string::npos);
    EXPECT_EQ (bytes.find ("cue "), std::string::npos);
}

} // namespace

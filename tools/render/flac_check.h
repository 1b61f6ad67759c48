#pragma once

#include "render_error.h"

#include <FLAC/stream_decoder.h>

#include <juce_core/juce_core.h>

#include <string>

namespace
{

// JUCE's FLAC reader (7.0.5 and 8.0.10) fills whatever it cannot decode with
// silence and reports success, so a damaged stream, or a STREAMINFO block
// that claims billions of samples, would render as hours of silence. The whole
// stream is therefore decoded with libFLAC first, with its frame checks and
// the MD5 check, and must yield exactly the samples its header declares.
class FlacStreamCheck
{
public:
    static void check (const juce::File& file)
    {
        FlacStreamCheck state;
        auto* decoder = FLAC__stream_decoder_new();

        if (decoder == nullptr)
            throw RenderError ("out of memory");

        FLAC__stream_decoder_set_md5_checking (decoder, true);
        const auto path = file.getFullPathName().toStdString();
        const auto started = FLAC__stream_decoder_init_file (decoder, path.c_str(), onFrame, onMetadata, onError, &state)
                             == FLAC__STREAM_DECODER_INIT_STATUS_OK;
        const auto decoded = started && FLAC__stream_decoder_process_until_end_of_stream (decoder);
        const auto ended = decoded && FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM;
        const auto md5Matches = started && FLAC__stream_decoder_finish (decoder);
        FLAC__stream_decoder_delete (decoder);

        if (state.declared > 0 && state.decoded > state.declared)
            throw RenderError (path + ": the FLAC stream holds more samples than its header declares ("
                               + std::to_string (state.decoded) + ", not " + std::to_string (state.declared) + ")");

        if (! started || ! decoded || ! ended || state.damaged)
            throw RenderError (path + ": the FLAC stream is damaged and cannot be decoded"
                               + (state.damaged ? " from sample " + std::to_string (state.damagedFrom) : std::string()));

        if (state.declared > 0 && state.decoded < state.declared)
            throw RenderError (path + ": is cut short: its header declares " + std::to_string (state.declared)
                               + " samples, the stream holds " + std::to_string (state.decoded));

        if (! md5Matches)
            throw RenderError (path + ": the decoded audio does not match the MD5 sum in the FLAC header");
    }

private:
    FLAC__uint64 declared = 0, decoded = 0;
    FLAC__uint64 damagedFrom = 0;
    bool damaged = false;

    static FlacStreamCheck& of (void* client) { return *static_cast<FlacStreamCheck*> (client); }

    static FLAC__StreamDecoderWriteStatus onFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                   const FLAC__int32* const[], void* client)
    {
        auto& state = of (client);
        state.decoded += frame->header.blocksize;

        // Past the declared length the stream is wrong whatever follows.
        return state.declared > 0 && state.decoded > state.declared ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT
                                                                    : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void onMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
    {
        if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
            of (client).declared = metadata->data.stream_info.total_samples;
    }

    static void onError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client)
    {
        auto& state = of (client);

        if (! state.damaged)
            state.damagedFrom = state.decoded;

        state.damaged = true;
    }
};

} // namespace

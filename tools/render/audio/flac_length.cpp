/*
 * Decodes a whole FLAC file with libFLAC and adds up the block sizes of the frames it delivers,
 * keeping no audio; a file that cannot be opened counts as 0.
 */
#include "audio/flac_length.h"

#include <FLAC/stream_decoder.h>

namespace nimbrel::render
{

uint64_t countFlacSamples (const std::string& path)
{
    struct Count
    {
        uint64_t samples = 0;

        static FLAC__StreamDecoderWriteStatus onFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                       const FLAC__int32* const[], void* client)
        {
            // A block size is per channel: a stereo frame of 4096 adds 4096, not 8192.
            static_cast<Count*> (client)->samples += frame->header.blocksize;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        // libFLAC refuses to initialise without an error callback, so one is given though it does
        // nothing.
        static void onError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}
    } count;

    auto* decoder = FLAC__stream_decoder_new();

    if (decoder == nullptr)
        return 0;

    if (FLAC__stream_decoder_init_file (decoder, path.c_str(), Count::onFrame, nullptr, Count::onError, &count)
        == FLAC__STREAM_DECODER_INIT_STATUS_OK)
        FLAC__stream_decoder_process_until_end_of_stream (decoder);

    FLAC__stream_decoder_finish (decoder);
    FLAC__stream_decoder_delete (decoder);
    return count.samples;
}

} // namespace nimbrel::render

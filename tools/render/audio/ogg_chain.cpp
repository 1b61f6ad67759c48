/*
 * Pulls pages out of the descriptor with libogg and counts each unbroken run of
 * beginning-of-stream pages once, reading with pread so that the caller's file position stays
 * where it was.
 */
#include "audio/ogg_chain.h"

#include <ogg/ogg.h>

#include <unistd.h>

#include <cerrno>

namespace nimbrel::render
{

int countOggLinks (int descriptor)
{
    ogg_sync_state sync;
    ogg_sync_init (&sync);
    ogg_page page;
    int links = 0;
    bool inHeaders = false; // among the first pages of a link, where its streams begin

    for (off_t at = 0;;)
    {
        while (ogg_sync_pageout (&sync, &page) == 1)
        {
            // Multiplexed streams put their first pages together, so two such pages in a row add
            // one link.
            if (ogg_page_bos (&page) != 0 && ! inHeaders)
                ++links;

            inHeaders = ogg_page_bos (&page) != 0;
        }

        auto* buffer = ogg_sync_buffer (&sync, 65536);
        const auto got = buffer != nullptr ? ::pread (descriptor, buffer, 65536, at) : -1;

        if (got < 0 && errno == EINTR)
            continue;

        if (got <= 0)
            break;

        ogg_sync_wrote (&sync, (long) got);
        at += got;
    }

    ogg_sync_clear (&sync);
    return links;
}

} // namespace nimbrel::render

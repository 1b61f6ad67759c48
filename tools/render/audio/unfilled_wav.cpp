/*
 * Finds a WAV whose data chunk claims 0 bytes though more follow, and lets libsndfile read it with
 * that size replaced in memory. unfilledWavDataSize walks the chunk headers to the size field,
 * whose offset an UnfilledWavView is then built with. The view's callbacks share its position and
 * use pread and fstat, so the descriptor's own offset does not move.
 */
#include "audio/unfilled_wav.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace nimbrel::render
{

namespace
{

uint32_t littleEndian32 (const unsigned char* bytes)
{
    return (uint32_t) bytes[0] | (uint32_t) bytes[1] << 8 | (uint32_t) bytes[2] << 16 | (uint32_t) bytes[3] << 24;
}

bool readAt (int fd, void* buffer, size_t count, int64_t at)
{
    return ::pread (fd, buffer, count, (off_t) at) == (ssize_t) count;
}

} // namespace

std::optional<int64_t> unfilledWavDataSize (int descriptor)
{
    struct stat status {};
    unsigned char header[12] {};

    if (::fstat (descriptor, &status) != 0 || ! readAt (descriptor, header, sizeof (header), 0)
        || std::memcmp (header, "RIFF", 4) != 0 || std::memcmp (header + 8, "WAVE", 4) != 0)
        return std::nullopt;

    // The chunks from the first on, each a 4-byte ID, a 4-byte size and its
    // bytes, padded to an even count; a walk that leaves the file ends it.
    for (int64_t at = 12; at + 8 <= (int64_t) status.st_size;)
    {
        unsigned char chunk[8] {};

        if (! readAt (descriptor, chunk, sizeof (chunk), at))
            return std::nullopt;

        const auto size = (int64_t) littleEndian32 (chunk + 4);

        // The first data chunk settles the answer. After a 16-byte format chunk at 12, its ID is
        // at 12 + 8 + 16 = 36, so the result is 40.
        if (std::memcmp (chunk, "data", 4) == 0)
            return size == 0 && at + 8 < (int64_t) status.st_size ? std::optional<int64_t> (at + 4) : std::nullopt;

        at += 8 + size + (size & 1);
    }

    return std::nullopt;
}

SF_VIRTUAL_IO UnfilledWavView::io()
{
    // The callbacks are static and cast their user pointer back to the view, so the view itself
    // must be passed as user data and outlive the stream.
    return { length, seek, read, write, tell };
}

sf_count_t UnfilledWavView::length (void* user)
{
    struct stat status {};
    return ::fstat (static_cast<UnfilledWavView*> (user)->fd, &status) == 0 ? (sf_count_t) status.st_size : -1;
}

sf_count_t UnfilledWavView::seek (sf_count_t offset, int whence, void* user)
{
    auto& view = *static_cast<UnfilledWavView*> (user);
    const auto from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? view.position : length (user);
    const auto to = from + offset;

    // A refused seek leaves the position unchanged; one past the end is accepted, and the next
    // read there gets 0 bytes.
    if (to < 0)
        return -1;

    view.position = to;
    return to;
}

sf_count_t UnfilledWavView::read (void* buffer, sf_count_t count, void* user)
{
    auto& view = *static_cast<UnfilledWavView*> (user);
    sf_count_t done = 0;

    while (done < count)
    {
        const auto got = ::pread (view.fd, static_cast<char*> (buffer) + done, (size_t) (count - done), (off_t) (view.position + done));

        if (got < 0 && errno == EINTR)
            continue;

        if (got <= 0)
            break;

        done += got;
    }

    // The size field's bytes that this read covers, as all ones.
    const auto first = std::max (view.field, view.position), last = std::min (view.field + 4, view.position + done);

    // A read may cover all, part or none of the field. With the field at 40, a 12-byte read from
    // 36 sets bytes 4 to 7 of the buffer.
    if (first < last)
        std::memset (static_cast<char*> (buffer) + (first - view.position), 0xff, (size_t) (last - first));

    view.position += done;
    return done;
}

sf_count_t UnfilledWavView::write (const void*, sf_count_t, void*) { return 0; }

sf_count_t UnfilledWavView::tell (void* user) { return static_cast<UnfilledWavView*> (user)->position; }

} // namespace nimbrel::render

#include "audio/riff_lists.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace nimbrel::render
{

namespace
{

constexpr uint64_t fourGigabytes = (uint64_t) 1 << 32;

struct Container
{
    int64_t size = 0;
    bool bigEndian = false; // RIFX, a WAV with big-endian fields
};

bool readAt (int fd, void* buffer, size_t count, int64_t at)
{
    return at >= 0 && ::pread (fd, buffer, count, (off_t) at) == (ssize_t) count;
}

std::optional<uint32_t> field32 (int fd, int64_t at, bool bigEndian)
{
    unsigned char b[4] {};

    if (! readAt (fd, b, sizeof (b), at))
        return std::nullopt;

    return bigEndian ? (uint32_t) b[0] << 24 | (uint32_t) b[1] << 16 | (uint32_t) b[2] << 8 | b[3]
                     : (uint32_t) b[3] << 24 | (uint32_t) b[2] << 16 | (uint32_t) b[1] << 8 | b[0];
}

std::optional<uint64_t> field64 (int fd, int64_t at)
{
    const auto low = field32 (fd, at, false), high = field32 (fd, at + 4, false);
    return low && high ? std::optional<uint64_t> ((uint64_t) *high << 32 | *low) : std::nullopt;
}

bool idIs (int fd, int64_t at, const char* id)
{
    char b[4] {};
    return readAt (fd, b, sizeof (b), at) && std::memcmp (b, id, 4) == 0;
}

// Where the audio of the first data chunk lies, found by the chunks' own
// sizes: the bytes that hold no header, which no LIST chunk is looked for in.
// An empty span where the walk finds no data chunk: then every byte is looked at.
std::pair<int64_t, int64_t> audioSpan (int fd, const Container& file)
{
    std::optional<uint64_t> ds64DataSize;

    for (int64_t at = 12; at + 8 <= file.size;)
    {
        const auto size = field32 (fd, at + 4, file.bigEndian);

        if (! size)
            break;

        if (idIs (fd, at, "ds64"))
            ds64DataSize = field64 (fd, at + 16);

        if (idIs (fd, at, "data"))
        {
            const auto bytes = *size == 0xffffffff && ds64DataSize ? *ds64DataSize : (uint64_t) *size;
            const auto end = bytes >= (uint64_t) (file.size - at - 8) ? file.size : at + 8 + (int64_t) bytes;
            return { at + 8, end };
        }

        at += 8 + (int64_t) *size + (*size & 1);
    }

    return { 0, 0 };
}

// The members of the LIST or INFO chunk at `at`, as libsndfile walks them:
// a list type (INFO, adtl) takes 4 bytes, every other member an ID, a size
// and its bytes, padded to an even count; its walk ends at a zero ID, a data
// ID, or the first member that does not fit the chunk.
std::optional<std::string> checkList (int fd, int64_t at, const Container& file)
{
    const auto length = field32 (fd, at + 4, file.bigEndian);
    const auto body = at + 8;

    if (! length || *length <= 8)
        return std::nullopt;

    const auto held = std::min ((uint64_t) *length, (uint64_t) std::max ((int64_t) 0, file.size - body));

    for (uint64_t read = 0; read + 4 <= held;)
    {
        const auto member = body + (int64_t) read;

        if (idIs (fd, member, "INFO") || idIs (fd, member, "adtl"))
        {
            read += 4;
            continue;
        }

        const auto id = field32 (fd, member, false);
        const auto size = field32 (fd, member + 4, file.bigEndian);

        if (! id || *id == 0 || ! size || idIs (fd, member, "data") || idIs (fd, member, "exif"))
            return std::nullopt;

        const auto end = read + 8 + *size + (*size & 1);

        if (end >= fourGigabytes)
            return "its " + std::string (idIs (fd, at, "INFO") ? "INFO" : "LIST") + " chunk at byte " + std::to_string (at) + " holds a member at byte " + std::to_string (member)
                   + " that claims " + std::to_string (*size) + " bytes, more than any LIST chunk can hold";

        if (end > held)
            return std::nullopt;

        read = end;
    }

    return std::nullopt;
}

} // namespace

std::optional<std::string> impossibleListMember (int descriptor)
{
    struct stat status {};
    char header[12] {};

    if (::fstat (descriptor, &status) != 0 || ! readAt (descriptor, header, sizeof (header), 0)
        || std::memcmp (header + 8, "WAVE", 4) != 0)
        return std::nullopt;

    Container file;
    file.size = (int64_t) status.st_size;
    file.bigEndian = std::memcmp (header, "RIFX", 4) == 0;

    if (! file.bigEndian && std::memcmp (header, "RIFF", 4) != 0 && std::memcmp (header, "RF64", 4) != 0)
        return std::nullopt;

    // libsndfile steps back to resynchronise on chunks it cannot place, so a
    // LIST chunk may be read at any byte of the header: each one is looked at.
    const auto audio = audioSpan (descriptor, file);
    std::vector<char> block (1 << 16);

    for (int64_t from = 12; from + 8 <= file.size;)
    {
        if (from >= audio.first && from < audio.second)
        {
            from = audio.second;
            continue;
        }

        const auto until = std::min (file.size, audio.first > from ? audio.first : file.size);
        const auto count = (size_t) std::min ((int64_t) block.size(), until - from);

        if (count < 4)
        {
            from = until;
            continue;
        }

        if (::pread (descriptor, block.data(), count, (off_t) from) != (ssize_t) count)
            break;

        for (size_t i = 0; i + 4 <= count; ++i)
            if (std::memcmp (&block[i], "LIST", 4) == 0 || std::memcmp (&block[i], "INFO", 4) == 0)
                if (auto fault = checkList (descriptor, from + (int64_t) i, file))
                    return fault;

        // The last 3 bytes start the next block, so an ID across the seam is seen.
        from += (int64_t) count - (count == (size_t) (until - from) ? 0 : 3);
    }

    return std::nullopt;
}

} // namespace nimbrel::render

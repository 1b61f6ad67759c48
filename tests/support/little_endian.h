#pragma once

// Little-endian integers in a sequence of bytes, as the formats the tests build
// and take apart store them: the saved state's length field and JUCE's private
// section, VST3 preset files, RIFF chunks. `Bytes` is anything indexed by
// position that yields char or uint8_t (std::string, std::vector<char>, a
// pointer); the caller checks that the bytes are there.

#include <cstddef>
#include <cstdint>

namespace testsupport
{

// The `count` bytes at `at`, lowest first, as one number.
template <typename Bytes>
uint64_t readLittleEndian (const Bytes& bytes, size_t at, int count)
{
    uint64_t value = 0;

    for (int i = 0; i < count; ++i)
        value |= (uint64_t) (uint8_t) bytes[at + (size_t) i] << (8 * i);

    return value;
}

// The lowest `count` bytes of `value`, lowest first, over the bytes at `at`.
template <typename Bytes>
void writeLittleEndian (Bytes& bytes, size_t at, uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[at + (size_t) i] = (char) ((value >> (8 * i)) & 0xff);
}

// The lowest `count` bytes of `value`, lowest first, appended.
template <typename Bytes>
void appendLittleEndian (Bytes& bytes, uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes.push_back ((char) ((value >> (8 * i)) & 0xff));
}

} // namespace testsupport

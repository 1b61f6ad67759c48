#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{

// Whether bytes are one ValueTree in JUCE's binary form (ValueTree::
// writeToStream) of a plain kind: the type, zero-terminated; the number of
// properties, then each one's name and value (an int, int64, bool, double or
// string var); the number of children and the children; and nothing after.
// JUCE's VST3 client keeps its private state (the bypass switch) so after a
// plug-in's own state, and reads it back with ValueTree::readFromData, which
// trusts the counts it reads: a hostile count makes it loop for billions of
// properties or reserve room for billions of children. So the tool hands the
// plug-in a private section only when every count fits the bytes there are.
class BinaryValueTreeCheck
{
public:
    static bool isPlain (const char* data, size_t size)
    {
        BinaryValueTreeCheck check (reinterpret_cast<const uint8_t*> (data), size);
        return check.readTree (0) && check.at == check.size;
    }

private:
    BinaryValueTreeCheck (const uint8_t* d, size_t s) : data (d), size (s) {}

    static constexpr int maxDepth = 16;

    // The var markers JUCE writes (juce_Variant.cpp).
    enum Marker : uint8_t { intMarker = 1, boolTrue = 2, boolFalse = 3, doubleMarker = 4, stringMarker = 5, int64Marker = 6 };

    size_t left() const { return size - at; }

    bool readString()
    {
        const auto* zero = static_cast<const uint8_t*> (std::memchr (data + at, 0, left()));

        if (zero == nullptr || zero == data + at)
            return false;

        at = (size_t) (zero - data) + 1;
        return true;
    }

    // OutputStream::writeCompressedInt: a byte with the length (and the sign in
    // its top bit), then that many bytes, little-endian.
    bool readCompressedInt (int64_t& value)
    {
        if (left() < 1)
            return false;

        const auto head = data[at++];
        const auto length = (size_t) (head & 0x7f);

        if (length > 4 || left() < length)
            return false;

        uint32_t magnitude = 0;

        for (size_t i = 0; i < length; ++i)
            magnitude |= (uint32_t) data[at++] << (8 * i);

        value = (head & 0x80) != 0 ? -(int64_t) magnitude : (int64_t) magnitude;
        return true;
    }

    bool readVar()
    {
        int64_t length = 0;

        if (! readCompressedInt (length) || length < 0 || (uint64_t) length > left())
            return false;

        if (length == 0)
            return true; // an undefined var

        const auto marker = data[at];
        const auto content = (size_t) length - 1;

        switch (marker)
        {
            case intMarker:     if (content != 4) return false; break;
            case int64Marker:
            case doubleMarker:  if (content != 8) return false; break;
            case boolTrue:
            case boolFalse:     if (content != 0) return false; break;
            case stringMarker:  break;
            default:            return false; // arrays, binary data, objects: never in a private section
        }

        at += (size_t) length;
        return true;
    }

    bool readTree (int depth)
    {
        int64_t count = 0;

        if (depth > maxDepth || ! readString() || ! readCompressedInt (count) || count < 0 || (uint64_t) count > left() / 2)
            return false;

        for (int64_t i = 0; i < count; ++i)
            if (! readString() || ! readVar())
                return false;

        if (! readCompressedInt (count) || count < 0 || (uint64_t) count > left() / 2)
            return false;

        for (int64_t i = 0; i < count; ++i)
            if (! readTree (depth + 1))
                return false;

        return true;
    }

    const uint8_t* data;
    size_t size, at = 0;
};

} // namespace

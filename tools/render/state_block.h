#pragma once

#include "quoting.h"
#include "render_error.h"
#include "render_parameters.h"
#include "strict_xml.h"
#include "value_tree_check.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// The plug-in ignores a state it cannot take, silently (a host must never be
// stopped by one), so a damaged --state or preset would render at the default
// values as if all were well. The tool therefore checks, before it renders,
// that the bytes are a state the plug-in takes, reading them itself as the
// plug-in's VST3 component writes them:
//
//   the state block:  "VC2!" (0x21324356, little-endian), L (int32),
//                     L bytes of XML text, one zero byte; nothing more;
//   then JUCE's own section, which its VST3 client appends: eight zero bytes,
//                     its private tree (a "JUCEPrivateData" ValueTree), that
//                     tree's size (int64), the 15 characters "JUCEPrivateData".
//
// The document's root is <Nimbrel> (in any letter case); each child whose
// "id" names a parameter holds its plain value in "value".
struct StoredValue
{
    std::string id, text;
    double value;
};

class StateBlock
{
public:
    // The values the state holds for the plug-in's parameters, the last one
    // for each ID (the one the plug-in takes); a RenderError saying what is
    // wrong if the plug-in would ignore the state.
    static std::vector<StoredValue> check (const juce::MemoryBlock& bytes, const std::string& what)
    {
        const auto* data = static_cast<const char*> (bytes.getData());
        const auto block = withoutPrivateSection (data, bytes.getSize(), what);

        if (block == 0)
            throw RenderError (what + ": holds only JUCE's private section, no state of the plug-in");

        const auto text = documentOf (data, block, what);

        if (const auto problem = StrictXml::problemWith (text); ! problem.empty())
            throw RenderError (what + ": is damaged: " + problem);

        const auto document = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));

        if (document == nullptr)
            throw RenderError (what + ": is damaged: its XML is not well-formed");

        if (! document->hasTagName (stateType))
            throw RenderError (what + ": is not a state of Nimbrel: its document is <"
                               + document->getTagName().substring (0, 40).toStdString() + ">, not <" + stateType + ">");

        return valuesIn (*document, what);
    }

private:
    static constexpr const char* stateType = "Nimbrel";
    static constexpr juce::uint32 magic = 0x21324356;
    static constexpr size_t headerSize = 8;

    static constexpr const char* privateTag = "JUCEPrivateData";
    static constexpr size_t privateTagLength = 15, sizeFieldLength = 8, paddingLength = 8;

    // The size of what comes before JUCE's section, or all of it if there is none.
    static size_t withoutPrivateSection (const char* data, size_t size, const std::string& what)
    {
        if (size < privateTagLength + sizeFieldLength
            || std::memcmp (data + size - privateTagLength, privateTag, privateTagLength) != 0)
            return size;

        const auto privateSize = (juce::uint64) juce::ByteOrder::littleEndianInt64 (data + size - privateTagLength - sizeFieldLength);
        const auto beforeTrailer = (juce::uint64) (size - privateTagLength - sizeFieldLength);

        if (privateSize > beforeTrailer || beforeTrailer - privateSize < paddingLength)
            throw RenderError (what + ": is damaged: JUCE's private section claims more bytes than there are");

        const auto treeStart = (size_t) (beforeTrailer - privateSize);
        const auto blockSize = treeStart - paddingLength;

        for (size_t i = blockSize; i < treeStart; ++i)
            if (data[i] != 0)
                throw RenderError (what + ": is damaged: JUCE's private section does not start where its size says");

        // A ValueTree's stream starts with its type, zero-terminated.
        if (privateSize > 0 && (privateSize < privateTagLength + 1
                                || std::memcmp (data + treeStart, privateTag, privateTagLength + 1) != 0))
            throw RenderError (what + ": is damaged: JUCE's private section holds no private data");

        if (privateSize > 0 && ! BinaryValueTreeCheck::isPlain (data + treeStart, (size_t) privateSize))
            throw RenderError (what + ": is damaged: JUCE's private data in it is not whole");

        return blockSize;
    }

    // Files often handed over by mistake, by their first bytes.
    static std::string describeForeignStart (const char* data, size_t size)
    {
        struct Signature { const char* bytes; const char* what; };
        static constexpr Signature signatures[] {
            { "RIFF", "a WAV (RIFF) file" }, { "RF64", "a WAV (RF64) file" }, { "FORM", "an AIFF (IFF) file" },
            { "fLaC", "a FLAC file" }, { "OggS", "an Ogg file" }, { "VST3", "a VST3 preset (give it with --preset)" },
            { "<?xm", "an XML text without a state block's header" }, { "\x7f" "ELF", "a program or library" },
        };

        for (const auto& signature : signatures)
            if (size >= 4 && std::memcmp (data, signature.bytes, 4) == 0)
                return std::string (": is ") + signature.what + ", not a saved state of Nimbrel";

        return ": is not a saved state of Nimbrel (it does not start with the state block's magic number, \"VC2!\")";
    }

    static std::string documentOf (const char* data, size_t size, const std::string& what)
    {
        if (size < 4 || (juce::uint32) juce::ByteOrder::littleEndianInt (data) != magic)
            throw RenderError (what + describeForeignStart (data, size));

        if (size < headerSize + 1)
            throw RenderError (what + ": is cut short: " + std::to_string (size) + " bytes, not even a state block's header");

        const auto declared = (juce::int32) juce::ByteOrder::littleEndianInt (data + 4);
        const auto held = size - headerSize - 1;

        if (declared <= 0)
            throw RenderError (what + ": is damaged: its length field says " + std::to_string (declared) + " bytes");

        if ((size_t) declared > held)
            throw RenderError (what + ": is cut short: its header declares " + std::to_string (declared)
                               + " bytes of XML, it holds " + std::to_string (held));

        if ((size_t) declared < held)
            throw RenderError (what + ": is damaged: " + std::to_string (held - (size_t) declared)
                               + " bytes follow the end its header declares");

        if (data[size - 1] != 0)
            throw RenderError (what + ": is damaged: its text does not end with a zero byte");

        std::string text (data + headerSize, (size_t) declared);

        if (text.find ('\0') != std::string::npos)
            throw RenderError (what + ": is damaged: its XML text holds a zero byte");

        return text;
    }

    static std::vector<StoredValue> valuesIn (const juce::XmlElement& document, const std::string& what)
    {
        std::vector<StoredValue> values;

        for (const auto* child : document.getChildIterator())
        {
            // JUCE would read these as binary properties: never a value of ours.
            if (child->hasAttribute ("base64:id") || child->hasAttribute ("base64:value"))
                throw RenderError (what + ": is damaged: a parameter is stored as binary data");

            if (! child->hasAttribute ("id") || ! child->hasAttribute ("value"))
                continue;

            const auto id = child->getStringAttribute ("id").toStdString();

            // The plug-in passes over children that name none of its parameters.
            if (findRenderParameterById (id) == nullptr)
                continue;

            const auto text = child->getStringAttribute ("value").toStdString();
            char* numberEnd = nullptr;
            const auto value = std::strtod (text.c_str(), &numberEnd);

            if (text.empty() || numberEnd != text.c_str() + text.size() || ! std::isfinite (value))
                throw RenderError (what + ": is damaged: the value of " + id + " is " + quoted (text.substr (0, 40))
                                   + ", not a number");

            values.erase (std::remove_if (values.begin(), values.end(), [&] (const StoredValue& v) { return v.id == id; }),
                          values.end());
            values.push_back ({ id, text, value });
        }

        return values;
    }
};

} // namespace

#include "state/state_check.h"

#include "messages/quoting.h"
#include "messages/render_error.h"
#include "settings/render_parameters.h"
#include "state_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace nimbrel::render
{

namespace
{

// The plug-in ignores a state it cannot take, silently (a host must never be
// stopped by one), so a damaged --state or preset would render at the default
// values as if all were well. The tool therefore asks the plug-in's own rules
// (plugin/state_format.h) before it renders, and refuses exactly the states
// the plug-in ignores, saying why. A state the plug-in takes in spite of
// damage (a value that is no number, a length field that runs past the data,
// bytes after the block) renders as the plug-in then plays it, with a note.
//
// The document's root is <Nimbrel> (in any letter case); each child whose
// "id" names a parameter holds its plain value in "value" (a StateValue).

class StateBlock
{
public:
    // The values the state holds for the plug-in's parameters, the last one
    // for each ID (the one the plug-in takes); a RenderError saying what is
    // wrong if the plug-in would ignore the state. What the plug-in tolerates
    // is added to `notes`, a few words each.
    static std::vector<StateValue> check (const juce::MemoryBlock& bytes, const std::string& what, std::vector<std::string>& notes)
    {
        namespace format = nimbrel::stateformat;

        const auto* data = static_cast<const char*> (bytes.getData());
        format::PrivateSection section;
        const auto problem = format::checkOwnState (data, bytes.getSize(), &section);
        const auto block = format::readBlock (data, section.ownSize);

        if (problem != format::Problem::none)
            throw RenderError (what + refusal (problem, data, section.ownSize, block));

        notes = framingNotes (data, section.ownSize, block);
        const auto document = juce::parseXML (juce::String::fromUTF8 (block.text.data(), (int) block.text.size()));

        // The state format passes only what JUCE reads as a document of ours.
        if (document == nullptr)
            throw RenderError (what + ": is damaged: its XML is not well-formed");

        return valuesIn (*document, notes);
    }

    // As above, with the notes said in one line on stderr.
    static std::vector<StateValue> check (const juce::MemoryBlock& bytes, const std::string& what)
    {
        std::vector<std::string> notes;
        auto values = check (bytes, what, notes);

        if (! notes.empty())
        {
            std::string line;

            for (const auto& note : notes)
                line += (line.empty() ? "" : "; ") + note;

            std::fprintf (stderr, "nimbrel-render: note: %s: the plug-in takes it as it is: %s\n", what.c_str(), line.c_str());
        }

        return values;
    }

private:
    static constexpr size_t headerSize = 8;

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

    // Bytes after the end the header declares, the block's closing zero aside,
    // whether it closes the declared text or the data.
    static size_t bytesAfterDeclaredEnd (const char* data, size_t size, const nimbrel::stateformat::BlockText& block)
    {
        const auto declared = (size_t) std::max<int64_t> (block.declaredLength, 0);

        if (declared >= block.bytesAfterHeader)
            return 0;

        const auto closed = data[headerSize + declared] == 0 || data[size - 1] == 0;
        return block.bytesAfterHeader - declared - (closed ? 1 : 0);
    }

    static std::string refusal (nimbrel::stateformat::Problem problem, const char* data, size_t size,
                                const nimbrel::stateformat::BlockText& block)
    {
        using nimbrel::stateformat::Problem;
        const auto damaged = [] (const std::string& why) { return ": is damaged: " + why; };

        switch (problem)
        {
            case Problem::noOwnState:
            case Problem::privateSectionTooLong:
            case Problem::privateTreeNotSound:
                return problem == Problem::noOwnState ? ": holds only JUCE's private section, no state of the plug-in"
                                                      : damaged (nimbrel::stateformat::describe (problem));

            case Problem::notABlock:
                if (size >= 4 && std::memcmp (data, "VC2!", 4) == 0)
                    return ": is cut short: " + std::to_string (size) + " bytes, not even a state block's header";

                return describeForeignStart (data, size);

            case Problem::badLength:
                return damaged ("its length field says " + std::to_string (block.declaredLength) + " bytes");

            case Problem::anotherRoot:
            {
                // The document passed every rule but its root's name: JUCE may read it.
                const auto document = juce::parseXML (juce::String::fromUTF8 (block.text.data(), (int) block.text.size()));
                const auto tag = document != nullptr ? document->getTagName().substring (0, 40).toStdString() : std::string ("?");
                return ": is not a state of Nimbrel: its document is <" + tag + ">, not <Nimbrel>";
            }

            case Problem::noDocument:
            case Problem::cutOff:
            case Problem::notWellFormed:
            {
                // A document that ends too soon, said by what ended it.
                const auto declared = (size_t) block.declaredLength;

                if (declared > block.bytesAfterHeader)
                    return ": is cut short: its header declares " + std::to_string (declared) + " bytes of XML, it holds "
                           + std::to_string (block.bytesAfterHeader);

                if (block.text.size() < declared)
                    return damaged ("its XML text holds a zero byte");

                if (const auto after = bytesAfterDeclaredEnd (data, size, block); after > 0)
                    return damaged (std::to_string (after) + " bytes follow the end its header declares");

                return damaged (nimbrel::stateformat::describe (problem));
            }

            case Problem::tooDeep:
            case Problem::repeatedAttribute:
                return damaged (std::string ("its XML is not well-formed: ") + nimbrel::stateformat::describe (problem));

            case Problem::notUtf8:
            case Problem::badBinaryValue:
            case Problem::none:
                break;
        }

        return damaged (nimbrel::stateformat::describe (problem));
    }

    static std::vector<std::string> framingNotes (const char* data, size_t size, const nimbrel::stateformat::BlockText& block)
    {
        std::vector<std::string> notes;

        if ((size_t) block.declaredLength > block.bytesAfterHeader)
            notes.push_back ("its header declares " + std::to_string (block.declaredLength) + " bytes of XML, it holds "
                             + std::to_string (block.bytesAfterHeader));

        if (const auto after = bytesAfterDeclaredEnd (data, size, block); after > 0)
            notes.push_back (std::to_string (after) + " bytes follow the end its header declares");

        return notes;
    }

    // The values as the plug-in takes them: the last child naming a
    // parameter, whatever its type, holds it; a value that is no number counts
    // as none, so the plug-in takes the parameter's default.
    static std::vector<StateValue> valuesIn (const juce::XmlElement& document, std::vector<std::string>& notes)
    {
        std::vector<StateValue> values;

        for (const auto* child : document.getChildIterator())
        {
            const auto binary = child->hasAttribute ("base64:value");

            if (! child->hasAttribute ("id") || ! (binary || child->hasAttribute ("value")))
                continue;

            const auto id = child->getStringAttribute ("id").toStdString();

            // The plug-in passes over children that name none of its parameters.
            if (findRenderParameterById (id) == nullptr)
                continue;

            values.erase (std::remove_if (values.begin(), values.end(), [&] (const StateValue& v) { return v.id == id; }),
                          values.end());

            if (binary)
            {
                notes.push_back ("the value of " + id + " is binary data, not a number: " + id + " takes its default");
                continue;
            }

            const auto text = child->getStringAttribute ("value").toStdString();

            if (const auto number = nimbrel::stateformat::numberIn (text))
                values.push_back ({ id, text, *number });
            else
                notes.push_back ("the value of " + id + " is " + quoted (text.substr (0, 40)) + ", not a number: " + id
                                 + " takes its default");
        }

        return values;
    }
};

} // namespace

std::vector<StateValue> checkStateBlock (const juce::MemoryBlock& bytes, const std::string& what)
{
    return StateBlock::check (bytes, what);
}

} // namespace nimbrel::render

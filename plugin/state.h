#pragma once

#include "parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

// A saved state is two levels deep; documents from later versions or other
// tools may nest their own children a little further. JUCE's XML parser
// recurses once per level, so anything deeper than this is refused unparsed.
constexpr int maxStateNestingDepth = 256;

// The XML text inside a binary state block, located exactly as
// AudioProcessor::getXmlFromBinary locates it; nullptr when the header is not ours.
// The text is not zero-terminated when the length field runs to the end of the data.
inline const char* stateBlockText (const void* data, int sizeInBytes, size_t& textBytes) noexcept
{
    constexpr uint32_t xmlBlockMagic = 0x21324356;
    textBytes = 0;

    if (data == nullptr || sizeInBytes <= 8)
        return nullptr;

    const auto* bytes = static_cast<const uint8_t*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != xmlBlockMagic)
        return nullptr;

    const auto declaredLength = static_cast<int32_t> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (declaredLength <= 0)
        return nullptr;

    textBytes = static_cast<size_t> (juce::jmin (declaredLength, sizeInBytes - 8));
    return reinterpret_cast<const char*> (bytes + 8);
}

// Decides, without building anything, whether JUCE's XML parser (XmlDocument,
// as read in JUCE 7.0.5) can be trusted with a state document. That parser is
// lenient, and some of what it tolerates is dangerous in a block that any host
// or file may hand us: it recurses once per level of nesting; it loops for ever
// on a processing instruction followed by text inside an element; it expands
// DTD entities by unbounded recursion; it reads a reference up to the next ';'
// wherever that is, and takes what an unknown one names as markup; and invalid
// UTF-8 makes it step past the end of its text and see markup other than the
// bytes show. So the document must be well-formed XML in the plain sense: valid
// UTF-8, no DTD, processing instructions only before the root, quoted attribute
// values, complete references of the plain forms, and at most
// maxStateNestingDepth levels. Everything JUCE itself writes passes.
class StateDocumentCheck
{
public:
    static bool isAcceptable (const char* text, size_t size) noexcept
    {
        // JUCE's string ends at the first zero byte; so does the document it parses.
        if (const auto* zero = std::memchr (text, 0, size))
            size = static_cast<size_t> (static_cast<const char*> (zero) - text);

        const auto* begin = reinterpret_cast<const uint8_t*> (text);

        if (! isValidUtf8 (begin, begin + size))
            return false;

        StateDocumentCheck check (begin, begin + size);
        return check.skipProlog() && check.readRootElement();
    }

private:
    StateDocumentCheck (const uint8_t* begin, const uint8_t* endOfText) noexcept
        : p (begin), end (endOfText) {}

    // Strict UTF-8: no overlong forms, surrogates, stray continuation bytes or
    // sequences cut short, so every byte below 0x80 is the character it looks like.
    static bool isValidUtf8 (const uint8_t* s, const uint8_t* e) noexcept
    {
        while (s < e)
        {
            const auto lead = *s++;

            if (lead < 0x80)
                continue;

            int extra = 0;
            uint8_t low = 0x80, high = 0xbf;

            if (lead >= 0xc2 && lead <= 0xdf)      { extra = 1; }
            else if (lead == 0xe0)                 { extra = 2; low = 0xa0; }
            else if (lead == 0xed)                 { extra = 2; high = 0x9f; }
            else if (lead >= 0xe1 && lead <= 0xef) { extra = 2; }
            else if (lead == 0xf0)                 { extra = 3; low = 0x90; }
            else if (lead >= 0xf1 && lead <= 0xf3) { extra = 3; }
            else if (lead == 0xf4)                 { extra = 3; high = 0x8f; }
            else                                   return false;

            if (e - s < extra || *s < low || *s > high)
                return false;

            for (int i = 0; i < extra; ++i, ++s)
                if ((*s & 0xc0) != 0x80)
                    return false;
        }

        return true;
    }

    // The characters JUCE's parser takes as parts of tag and attribute names.
    // Other letters depend on the C library's locale there, so they are refused here.
    static bool isNameChar (uint8_t c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '-' || c == ':' || c == '.';
    }

    static bool isSpace (uint8_t c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }
    static bool isDigit (uint8_t c) noexcept { return c >= '0' && c <= '9'; }
    static bool isHexDigit (uint8_t c) noexcept { return isDigit (c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

    bool startsWith (const char* token) const noexcept
    {
        const auto length = std::strlen (token);
        return static_cast<size_t> (end - p) >= length && std::memcmp (p, token, length) == 0;
    }

    bool skipPast (const char* token) noexcept
    {
        const auto length = std::strlen (token);

        for (; static_cast<size_t> (end - p) >= length; ++p)
        {
            if (std::memcmp (p, token, length) == 0)
            {
                p += length;
                return true;
            }
        }

        return false;
    }

    bool skipSpace() noexcept
    {
        const auto* start = p;

        while (p < end && isSpace (*p))
            ++p;

        return p != start;
    }

    bool skipName() noexcept
    {
        const auto* start = p;

        while (p < end && isNameChar (*p))
            ++p;

        return p != start;
    }

    bool expect (uint8_t c) noexcept
    {
        if (p == end || *p != c)
            return false;

        ++p;
        return true;
    }

    // JUCE looks for the ';' of a reference wherever it is, past quotes and
    // tags, and reads what an unknown entity names as markup; only complete
    // references of the plain forms are let through.
    bool skipReference() noexcept
    {
        ++p;

        if (expect ('#'))
        {
            const auto hex = expect ('x') || expect ('X');
            const auto* digits = p;

            while (p < end && (hex ? isHexDigit (*p) : isDigit (*p)))
                ++p;

            return p != digits && expect (';');
        }

        return skipName() && expect (';');
    }

    // Markup that runs from its opening to its closing text, with nothing
    // inside it that the parser reads as markup.
    struct MarkupBlock
    {
        const char* opening;
        const char* closing;
    };

    static constexpr MarkupBlock comment { "<!--", "-->" };
    static constexpr MarkupBlock processingInstruction { "<?", "?>" };
    static constexpr MarkupBlock cdataSection { "<![CDATA[", "]]>" };

    enum class Skipped { nothing, block, unterminated };

    // Steps past one of the given blocks if one opens here.
    template <size_t numKinds>
    Skipped skipMarkupBlock (const MarkupBlock (&kinds)[numKinds]) noexcept
    {
        for (const auto& kind : kinds)
        {
            if (startsWith (kind.opening))
            {
                p += std::strlen (kind.opening);
                return skipPast (kind.closing) ? Skipped::block : Skipped::unterminated;
            }
        }

        return Skipped::nothing;
    }

    // Before the root: white space, the declaration, comments and processing
    // instructions. A DOCTYPE is refused: its entities are what the parser
    // expands without bound.
    bool skipProlog() noexcept
    {
        static constexpr MarkupBlock prologBlocks[] { comment, processingInstruction };

        for (;;)
        {
            skipSpace();
            const auto block = skipMarkupBlock (prologBlocks);

            if (block == Skipped::nothing)
                return p < end && *p == '<';

            if (block == Skipped::unterminated)
                return false;
        }
    }

    bool skipQuotedValue() noexcept
    {
        const auto quote = *p++;

        while (p < end && *p != quote)
        {
            if (*p == '&')
            {
                if (! skipReference())
                    return false;
            }
            else
            {
                ++p;
            }
        }

        return expect (quote);
    }

    // A start tag from its '<'; selfClosing tells whether it opened a level.
    bool skipStartTag (bool& selfClosing) noexcept
    {
        ++p;

        if (! skipName())
            return false;

        for (;;)
        {
            skipSpace();

            if (p == end)
                return false;

            if (*p == '>')
            {
                ++p;
                selfClosing = false;
                return true;
            }

            if (startsWith ("/>"))
            {
                p += 2;
                selfClosing = true;
                return true;
            }

            if (! skipName())
                return false;

            skipSpace();

            if (! expect ('='))
                return false;

            skipSpace();

            if (p == end || (*p != '"' && *p != '\''))
                return false;

            if (! skipQuotedValue())
                return false;
        }
    }

    bool skipEndTag() noexcept
    {
        p += 2;

        if (! skipName())
            return false;

        skipSpace();
        return expect ('>');
    }

    // The parser stops at the end of the root element; whatever follows it is
    // never read, so it is not looked at here either.
    bool readRootElement() noexcept
    {
        static constexpr MarkupBlock contentBlocks[] { comment, cdataSection };

        bool selfClosing = false;

        if (startsWith ("</") || startsWith ("<!") || ! skipStartTag (selfClosing))
            return false;

        if (selfClosing)
            return true;

        int depth = 1;

        while (p < end)
        {
            if (*p == '&')
            {
                if (! skipReference())
                    return false;
            }
            else if (*p != '<')
            {
                ++p;
            }
            else if (const auto block = skipMarkupBlock (contentBlocks); block != Skipped::nothing)
            {
                if (block == Skipped::unterminated)
                    return false;
            }
            else if (startsWith ("</"))
            {
                if (! skipEndTag())
                    return false;

                if (--depth == 0)
                    return true;
            }
            else if (startsWith ("<?") || startsWith ("<!"))
            {
                // A processing instruction inside an element followed by
                // text sends JUCE's parser round in a loop; a stray <! fails
                // there anyway.
                return false;
            }
            else
            {
                if (! skipStartTag (selfClosing))
                    return false;

                if (! selfClosing && ++depth > maxStateNestingDepth)
                    return false;
            }
        }

        return false;
    }

    const uint8_t* p;
    const uint8_t* const end;
};

// JUCE reads a repeated attribute into a repeated property but writes only the
// last of them back, and "base64:name" next to "name" repeats a property too: a
// save would not load back to the state it came from. XML allows no repeated
// attribute, so such a document is refused. The tree's depth is bounded already.
inline bool repeatsAPropertyName (const juce::ValueTree& tree)
{
    std::vector<juce::String> names;

    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.push_back (tree.getPropertyName (i).toString());

    std::sort (names.begin(), names.end());

    if (std::adjacent_find (names.begin(), names.end()) != names.end())
        return true;

    for (const auto& child : tree)
        if (repeatsAPropertyName (child))
            return true;

    return false;
}

// Whether a loaded value is a number: a text with digits (or an infinity) that
// JUCE's number reader takes whole, white space around it aside, and reads as
// something other than NaN.
// JUCE's own conversion reads any text, "abc" and "" among them, as 0. Values
// that come from a document are always texts; a base64 attribute gives a binary
// value, which is no number either.
inline bool isNumber (const juce::var& value)
{
    if (! value.isString())
        return (value.isDouble() || value.isInt() || value.isInt64()) && ! std::isnan (static_cast<double> (value));

    const auto text = value.toString();
    const auto start = text.getCharPointer().findEndOfWhitespace();
    auto end = start;
    const auto number = juce::CharacterFunctions::readDoubleValue (end);

    // The reader steps over a lone sign or point, and reads it as 0.
    const auto hasDigits = text.containsAnyOf ("0123456789") || std::isinf (number);

    return end != start && end.findEndOfWhitespace().isEmpty() && hasDigits && ! std::isnan (number);
}

// Makes a loaded tree safe and complete before the parameter container takes it.
// The container connects any child whose "id" names a parameter, whatever its
// type, so both rules below look at children the same way.
inline void prepareLoadedState (juce::ValueTree& loaded, juce::AudioProcessorValueTreeState& parameterState)
{
    static const juce::Identifier paramType ("PARAM"), idProperty ("id"), valueProperty ("value");

    const auto namesParameter = [] (const juce::ValueTree& child, const char* id)
    {
        return child.getProperty (idProperty).toString() == id;
    };

    for (const auto& row : paramSpecs)
    {
        bool named = false;

        for (auto child : loaded)
        {
            if (! namesParameter (child, row.id))
                continue;

            named = true;

            // A value that is no number counts as none, so the parameter takes its
            // default. Left in, NaN would leave the parameter at whatever it held
            // before, so loading one block would end differently from one instance
            // to the next; and any other text would load as 0 and be written back
            // by the next save, a damaged value made to look like a real one.
            if (child.hasProperty (valueProperty) && ! isNumber (child.getProperty (valueProperty)))
                child.removeProperty (valueProperty, nullptr);
        }

        // The container would reset an unnamed parameter to its default; a
        // document that does not mention a parameter leaves it as it is.
        if (! named)
        {
            juce::ValueTree child (paramType);
            child.setProperty (idProperty, row.id, nullptr);
            child.setProperty (valueProperty, parameterState.getRawParameterValue (row.id)->load(), nullptr);
            loaded.appendChild (child, nullptr);
        }
    }
}

} // namespace

#include "state_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace nimbrel::stateformat
{

const char* describe (Problem problem) noexcept
{
    switch (problem)
    {
        case Problem::none:              return "nothing is wrong";
        case Problem::notABlock:         return "it is not a state block (no \"VC2!\" header)";
        case Problem::badLength:         return "its length field is not a length";
        case Problem::notUtf8:           return "its XML is not valid UTF-8 text";
        case Problem::noDocument:        return "it holds no XML document";
        case Problem::cutOff:            return "its XML is cut off before the end of its document";
        case Problem::notWellFormed:     return "its XML is not well-formed";
        case Problem::tooDeep:           return "its XML nests deeper than 256 levels";
        case Problem::repeatedAttribute: return "an element of its XML repeats an attribute";
        case Problem::badBinaryValue:    return "a binary value in its XML is not whole";
        case Problem::anotherRoot:       return "its document is not a state of Nimbrel";
        case Problem::privateSectionTooLong: return "JUCE's private section claims more bytes than there are";
        case Problem::privateTreeNotSound:   return "JUCE's private data in it is not whole, or holds a name that is not valid UTF-8";
        case Problem::noOwnState:            return "it holds only JUCE's private section, no state of the plug-in";
    }

    return "it is damaged";
}

namespace
{

uint32_t littleEndian32 (const uint8_t* bytes) noexcept
{
    return (uint32_t) bytes[0] | ((uint32_t) bytes[1] << 8) | ((uint32_t) bytes[2] << 16) | ((uint32_t) bytes[3] << 24);
}

uint64_t littleEndian64 (const uint8_t* bytes) noexcept
{
    return (uint64_t) littleEndian32 (bytes) | ((uint64_t) littleEndian32 (bytes + 4) << 32);
}

bool isAsciiSpace (uint8_t c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }
bool isDigit (uint8_t c) noexcept { return c >= '0' && c <= '9'; }
bool isHexDigit (uint8_t c) noexcept { return isDigit (c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

bool equalsIgnoringCase (std::string_view a, std::string_view b) noexcept
{
    return a.size() == b.size()
        && std::equal (a.begin(), a.end(), b.begin(), [] (char x, char y)
                       {
                           const auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? (char) (c + 32) : c; };
                           return lower (x) == lower (y);
                       });
}

// Decides, without building anything, whether JUCE's XML parser (XmlDocument,
// as read in JUCE 7.0.5 and 8.0.10) can be trusted with a state document, and
// whether ValueTree::fromXml then gives a tree the processor takes. That
// parser is lenient, and some of what it tolerates is dangerous in a block
// that any host or file may hand us: it recurses once per level of nesting; it
// loops for ever on a processing instruction followed by text inside an
// element; it expands DTD entities by unbounded recursion; it reads a
// reference up to the next ';' wherever that is, and takes what an unknown
// one names as markup; and invalid UTF-8 makes it step past the end of its
// text and see markup other than the bytes show. So the document must be
// well-formed XML in the plain sense: valid UTF-8, no DTD, processing
// instructions only before the root, quoted attribute values, complete
// references of the plain forms, and at most maxNestingDepth levels. Then, for
// the tree: JUCE reads a repeated attribute into a repeated property but
// writes only the last back, and "base64:name" beside "name" repeats a
// property too, so no element may repeat one; and JUCE allocates whatever
// size a base64 value declares before its digits, so that size must fit the
// digits given. Everything JUCE itself writes passes.
class DocumentCheck
{
public:
    DocumentCheck (const uint8_t* begin, const uint8_t* endOfText) noexcept
        : p (begin), end (endOfText) {}

    Problem run()
    {
        if (! skipProlog())
            return problem != Problem::none ? problem : Problem::noDocument;

        if (! readRootElement())
            return problem != Problem::none ? problem : p >= end ? Problem::cutOff : Problem::notWellFormed;

        return equalsIgnoringCase (rootName, stateType) ? Problem::none : Problem::anotherRoot;
    }

private:
    // The characters JUCE's parser takes as parts of tag and attribute names.
    // Other letters depend on the C library's locale there, so they are refused here.
    static bool isNameChar (uint8_t c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit (c)
            || c == '_' || c == '-' || c == ':' || c == '.';
    }

    bool fail (Problem why) noexcept
    {
        problem = why;
        return false;
    }

    bool startsWith (const char* token) const noexcept
    {
        const auto length = std::strlen (token);
        return (size_t) (end - p) >= length && std::memcmp (p, token, length) == 0;
    }

    bool skipPast (const char* token) noexcept
    {
        const auto length = std::strlen (token);

        for (; (size_t) (end - p) >= length; ++p)
        {
            if (std::memcmp (p, token, length) == 0)
            {
                p += length;
                return true;
            }
        }

        return false;
    }

    void skipSpace() noexcept
    {
        while (p < end && isAsciiSpace (*p))
            ++p;
    }

    std::string_view readName() noexcept
    {
        const auto* start = p;

        while (p < end && isNameChar (*p))
            ++p;

        return { reinterpret_cast<const char*> (start), (size_t) (p - start) };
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

        return ! readName().empty() && expect (';');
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
                return fail (Problem::notWellFormed);
        }
    }

    // JUCE's encoding of binary data (MemoryBlock::toBase64Encoding): the
    // number of bytes, a '.', then six bits a character. fromBase64Encoding
    // allocates the number it reads before it looks at the characters, so a
    // few bytes of text could ask for gigabytes; and without the '.' the
    // attribute is no binary value at all, which would make "base64:name"
    // and "name" two properties here and one in the writer's eyes.
    static bool isBinaryValue (const uint8_t* value, const uint8_t* valueEnd) noexcept
    {
        const auto* s = value;
        uint64_t declared = 0;

        for (; s < valueEnd && isDigit (*s); ++s)
        {
            declared = declared * 10 + (uint64_t) (*s - '0');

            if (declared > (uint64_t) std::numeric_limits<int32_t>::max())
                return false;
        }

        if (s == value || s == valueEnd || *s++ != '.')
            return false;

        // Characters outside the encoding's 64 are passed over by the reader.
        return declared * 8 <= (uint64_t) (valueEnd - s) * 6 + 6;
    }

    bool skipQuotedValue (bool binary) noexcept
    {
        const auto quote = *p++;
        const auto* value = p;

        while (p < end && *p != quote)
        {
            if (*p == '&')
            {
                if (binary || ! skipReference())
                    return binary ? fail (Problem::badBinaryValue) : false;
            }
            else
            {
                ++p;
            }
        }

        if (binary && ! isBinaryValue (value, p))
            return fail (Problem::badBinaryValue);

        return expect (quote);
    }

    // A start tag from its '<'; selfClosing tells whether it opened a level.
    bool skipStartTag (bool& selfClosing)
    {
        static constexpr std::string_view binaryPrefix = "base64:";

        ++p;
        const auto name = readName();

        if (name.empty())
            return false;

        if (rootName.empty())
            rootName = name;

        properties.clear();

        for (;;)
        {
            skipSpace();

            if (p == end)
                return false;

            if (*p == '>' || startsWith ("/>"))
            {
                selfClosing = *p != '>';
                p += selfClosing ? 2 : 1;

                std::sort (properties.begin(), properties.end());

                if (std::adjacent_find (properties.begin(), properties.end()) != properties.end())
                    return fail (Problem::repeatedAttribute);

                return true;
            }

            auto attribute = readName();

            if (attribute.empty())
                return false;

            const auto binary = attribute.substr (0, binaryPrefix.size()) == binaryPrefix;
            properties.push_back (binary ? attribute.substr (binaryPrefix.size()) : attribute);

            skipSpace();

            if (! expect ('='))
                return false;

            skipSpace();

            if (p == end || (*p != '"' && *p != '\''))
                return false;

            if (! skipQuotedValue (binary))
                return false;
        }
    }

    bool skipEndTag() noexcept
    {
        p += 2;

        if (readName().empty())
            return false;

        skipSpace();
        return expect ('>');
    }

    // The parser stops at the end of the root element; whatever follows it is
    // never read, so it is not looked at here either.
    bool readRootElement()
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

                if (! selfClosing && ++depth > maxNestingDepth)
                    return fail (Problem::tooDeep);
            }
        }

        return false;
    }

    const uint8_t* p;
    const uint8_t* const end;
    Problem problem = Problem::none;
    std::string_view rootName;
    std::vector<std::string_view> properties;   // of the tag being read
};

// ValueTree::readFromStream trusts every count, size and level of nesting it
// reads. A huge property count loops for minutes, a huge child count or
// binary size allocates gigabytes, an array count grows an array without
// bound, and each level of nesting (child trees and arrays alike) costs a
// stack frame. Its names become Identifiers in JUCE's process-wide string
// pool, which compares decoded characters: a malformed name would stand in
// for a real one in every later tree of the process. So the tree is walked
// here the way that reader walks it.
class PrivateTreeWalk
{
public:
    PrivateTreeWalk (const uint8_t* begin, const uint8_t* endOfTree) noexcept
        : next (begin), end (endOfTree) {}

    // ValueTree::readFromStream
    bool skipTree (int depth) noexcept
    {
        int64_t numProperties = 0, numChildren = 0;

        if (depth > maxPrivateTreeDepth || ! skipName() || ! readCount (numProperties))
            return false;

        for (int64_t i = 0; i < numProperties; ++i)
            if (! skipName() || ! skipValue (depth + 1))
                return false;

        if (! readCount (numChildren))
            return false;

        for (int64_t i = 0; i < numChildren; ++i)
            if (! skipTree (depth + 1))
                return false;

        return true;
    }

private:
    // InputStream::readCompressedInt, where only a count of 0 or more is sound.
    bool readCount (int64_t& count) noexcept
    {
        if (next == end)
            return false;

        const auto sizeByte = *next++;
        const auto numBytes = sizeByte & 0x7f;

        if (numBytes > 4 || end - next < numBytes)
            return false;

        uint32_t value = 0;

        for (int i = 0; i < numBytes; ++i)
            value |= (uint32_t) *next++ << (8 * i);

        count = (sizeByte & 0x80) != 0 ? -(int64_t) (int32_t) value : (int64_t) (int32_t) value;
        return count >= 0 && count <= std::numeric_limits<int>::max();
    }

    bool skip (int64_t numBytes) noexcept
    {
        if (numBytes < 0 || end - next < numBytes)
            return false;

        next += numBytes;
        return true;
    }

    // InputStream::readString: a name of one character or more, ended by a zero byte.
    bool skipName() noexcept
    {
        const auto* zero = static_cast<const uint8_t*> (std::memchr (next, 0, (size_t) (end - next)));

        if (zero == nullptr || zero == next
            || ! isValidUtf8 ({ reinterpret_cast<const char*> (next), (size_t) (zero - next) }))
            return false;

        next = zero + 1;
        return true;
    }

    // var::readFromStream
    bool skipValue (int depth) noexcept
    {
        int64_t numBytes = 0;

        if (depth > maxPrivateTreeDepth || ! readCount (numBytes))
            return false;

        if (numBytes == 0)
            return true;

        if (next == end)
            return false;

        switch (*next++)
        {
            case 1:  return skip (4);                   // int
            case 2:  case 3:  return true;              // bool
            case 4:  case 6:  return skip (8);          // double, int64
            case 7:                                     // array
            {
                int64_t numElements = 0;

                if (! readCount (numElements))
                    return false;

                for (int64_t i = 0; i < numElements; ++i)
                    if (! skipValue (depth + 1))
                        return false;

                return true;
            }
            default: return skip (numBytes - 1);        // string, binary, and what the reader skips
        }
    }

    const uint8_t* next;
    const uint8_t* const end;
};

// One character as JUCE's CharPointer_UTF8 decodes it, well-formed or not,
// reading no further than `end`.
uint32_t decodeAsJuceDoes (const uint8_t*& s, const uint8_t* end) noexcept
{
    const auto lead = *s++;

    if (lead < 0x80)
        return lead;

    uint32_t n = lead, mask = 0x7f, bit = 0x40;
    int numExtraValues = 0;

    while ((n & bit) != 0 && bit > 0x8)
    {
        mask >>= 1;
        ++numExtraValues;
        bit >>= 1;
    }

    n &= mask;

    for (int i = 0; i < numExtraValues && s < end && (*s & 0xc0) == 0x80; ++i)
        n = (n << 6) | (*s++ & 0x3f);

    return n;
}

constexpr std::string_view privateSectionIdentifier = "JUCEPrivateData";

// JUCE's client takes the last 15 bytes as text and compares its characters
// with the identifier, so malformed bytes that decode to its letters count too.
bool endsInPrivateSectionIdentifier (const uint8_t* bytes, size_t size) noexcept
{
    if (size < privateSectionIdentifier.size())
        return false;

    const auto* s = bytes + size - privateSectionIdentifier.size();
    const auto* end = bytes + size;

    for (const auto expected : privateSectionIdentifier)
        if (s == end || *s == 0 || decodeAsJuceDoes (s, end) != (uint32_t) expected)
            return false;

    return s == end || *s == 0;
}

} // namespace

bool isValidUtf8 (std::string_view text) noexcept
{
    const auto* s = reinterpret_cast<const uint8_t*> (text.data());
    const auto* e = s + text.size();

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

BlockText readBlock (const void* data, size_t size) noexcept
{
    constexpr uint32_t xmlBlockMagic = 0x21324356;
    BlockText block;

    // JUCE hands the processor an int's worth of bytes at most.
    if (data == nullptr || size <= 8 || size > (size_t) std::numeric_limits<int>::max())
        return block;

    const auto* bytes = static_cast<const uint8_t*> (data);

    if (littleEndian32 (bytes) != xmlBlockMagic)
        return block;

    block.declaredLength = (int32_t) littleEndian32 (bytes + 4);
    block.bytesAfterHeader = size - 8;

    if (block.declaredLength <= 0)
    {
        block.problem = Problem::badLength;
        return block;
    }

    auto textBytes = std::min ((size_t) block.declaredLength, size - 8);
    const auto* text = reinterpret_cast<const char*> (bytes + 8);

    // JUCE's string ends at the first zero byte; so does the document it parses.
    if (const auto* zero = std::memchr (text, 0, textBytes))
        textBytes = (size_t) (static_cast<const char*> (zero) - text);

    block.problem = Problem::none;
    block.text = { text, textBytes };
    return block;
}

Problem checkDocument (std::string_view text)
{
    if (! isValidUtf8 (text))
        return Problem::notUtf8;

    const auto* begin = reinterpret_cast<const uint8_t*> (text.data());
    return DocumentCheck (begin, begin + text.size()).run();
}

Problem checkBlock (const void* data, size_t size)
{
    const auto block = readBlock (data, size);
    return block.problem != Problem::none ? block.problem : checkDocument (block.text);
}

PrivateSection findPrivateSection (const void* data, size_t size) noexcept
{
    // The eight zero bytes before the tree, the size and the identifier after it.
    constexpr size_t framingSize = 8 + 8 + privateSectionIdentifier.size();

    PrivateSection section;
    section.ownSize = size;
    const auto* bytes = static_cast<const uint8_t*> (data);

    if (bytes == nullptr || size < privateSectionIdentifier.size() + 8 || ! endsInPrivateSectionIdentifier (bytes, size))
        return section;

    section.present = true;
    const auto treeSize = littleEndian64 (bytes + size - privateSectionIdentifier.size() - 8);

    if (size < framingSize || treeSize > size - framingSize)
        return section;

    section.fits = true;
    section.treeSize = (size_t) treeSize;
    section.tree = bytes + size - privateSectionIdentifier.size() - 8 - section.treeSize;
    section.ownSize = size - framingSize - section.treeSize;
    return section;
}

bool privateTreeIsSound (const void* data, size_t size) noexcept
{
    const auto* bytes = static_cast<const uint8_t*> (data);
    return size == 0 || PrivateTreeWalk (bytes, bytes + size).skipTree (1);
}

// What CharacterFunctions::readDoubleValue consumes (outside MinGW, where it
// reads the same forms): white space, a sign, then "nan", "inf", or digits with
// at most one point and an exponent that counts only with digits of its own.
std::optional<double> numberIn (std::string_view text) noexcept
{
    size_t i = 0;
    const auto at = [&text] (size_t index) { return index < text.size() ? (uint8_t) text[index] : (uint8_t) 0; };
    const auto lower = [&at] (size_t index) { return (uint8_t) (at (index) | 0x20); };
    const auto restIsSpace = [&text, &at] (size_t from)
    {
        for (; from < text.size(); ++from)
            if (! isAsciiSpace (at (from)))
                return false;

        return true;
    };

    while (isAsciiSpace (at (i)))
        ++i;

    const auto negative = at (i) == '-';

    if (at (i) == '-' || at (i) == '+')
        ++i;

    if (lower (i) == 'n' && lower (i + 1) == 'a' && lower (i + 2) == 'n')
        return std::nullopt;

    if (lower (i) == 'i' && lower (i + 1) == 'n' && lower (i + 2) == 'f')
    {
        if (! restIsSpace (i + 3))
            return std::nullopt;

        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }

    const auto numberStart = i;
    bool digits = false, point = false, negativeExponent = false;

    for (;; ++i)
    {
        if (isDigit (at (i)))
            digits = true;
        else if (at (i) == '.' && ! point)
            point = true;
        else
            break;
    }

    if (! digits)
        return std::nullopt;

    if (lower (i) == 'e')
    {
        auto e = i + 1;
        negativeExponent = at (e) == '-';

        if (at (e) == '-' || at (e) == '+')
            ++e;

        if (isDigit (at (e)))
        {
            while (isDigit (at (e)))
                ++e;

            i = e;
        }
    }

    if (! restIsSpace (i))
        return std::nullopt;

    // from_chars reads the forms strtod reads, in no locale.
    const std::string number (text.substr (numberStart, i - numberStart));
    double value = 0;
    const auto [end, error] = std::from_chars (number.data(), number.data() + number.size(), value);

    if (error == std::errc::result_out_of_range)
    {
        // Too small or too large for a double: JUCE reads 0 or an infinity.
        const auto mantissaEnd = number.find_first_of ("eE");
        const auto mantissa = number.substr (0, mantissaEnd);
        const auto wholeDigits = mantissa.substr (0, mantissa.find ('.'));
        const auto underflow = negativeExponent || wholeDigits.find_first_not_of ('0') == std::string::npos;
        value = underflow ? 0.0 : std::numeric_limits<double>::infinity();
    }
    else if (error != std::errc() || end != number.data() + number.size())
    {
        return std::nullopt;
    }

    return negative ? -value : value;
}

Problem checkComponentState (const void* data, size_t size, PrivateSection* sectionOut)
{
    const auto section = findPrivateSection (data, size);

    if (sectionOut != nullptr)
        *sectionOut = section;

    if (section.present && ! section.fits)
        return Problem::privateSectionTooLong;

    if (section.present && ! privateTreeIsSound (section.tree, section.treeSize))
        return Problem::privateTreeNotSound;

    return section.ownSize == 0 ? Problem::none : checkBlock (data, section.ownSize);
}

Problem checkOwnState (const void* data, size_t size, PrivateSection* sectionOut)
{
    PrivateSection section;
    const auto problem = checkComponentState (data, size, &section);

    if (sectionOut != nullptr)
        *sectionOut = section;

    return problem == Problem::none && section.ownSize == 0 ? Problem::noOwnState : problem;
}

} // namespace nimbrel::stateformat

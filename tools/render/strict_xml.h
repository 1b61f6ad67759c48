#pragma once

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{

// Whether a text is a plain, well-formed XML document that JUCE's XML parser
// can safely be given: that parser is lenient and, on some hostile input,
// recurses without bound or loops, so the tool parses a state's document only
// after this has passed it. Plain means: valid UTF-8; before and after the
// root only white space, comments and processing instructions (no DOCTYPE, so
// no entities to expand); names of letters, digits and _ - : . only; quoted
// attribute values, none repeated (nor as "base64:name" beside "name", which
// JUCE reads as the same property); the five predefined entities and
// character references only; end tags that match; comments and CDATA inside
// elements; at most maxDepth levels.
class StrictXml
{
public:
    static constexpr int maxDepth = 256;

    // Empty when the text passes; otherwise what is wrong, in a few words.
    static std::string problemWith (const std::string& text)
    {
        const auto* begin = reinterpret_cast<const uint8_t*> (text.data());

        if (! isValidUtf8 (begin, begin + text.size()))
            return "its XML is not valid UTF-8 text";

        StrictXml scan (begin, begin + text.size());

        if (! scan.skipMisc() || scan.p == scan.end || *scan.p != '<')
            return "it holds no XML document";

        if (! scan.readElements())
            return scan.p >= scan.end ? "its XML is cut off before the end of its document" : "its XML is not well-formed";

        if (! scan.skipMisc() || scan.p != scan.end)
            return "its XML has more after the end of its document";

        return {};
    }

private:
    StrictXml (const uint8_t* b, const uint8_t* e) : p (b), end (e) {}

    static bool isValidUtf8 (const uint8_t* s, const uint8_t* e)
    {
        while (s < e)
        {
            const auto lead = *s++;

            if (lead < 0x80)
                continue;

            int extra = 0;
            uint8_t low = 0x80, high = 0xbf;

            if (lead >= 0xc2 && lead <= 0xdf)      extra = 1;
            else if (lead == 0xe0)                 { extra = 2; low = 0xa0; }
            else if (lead == 0xed)                 { extra = 2; high = 0x9f; }
            else if (lead >= 0xe1 && lead <= 0xef) extra = 2;
            else if (lead == 0xf0)                 { extra = 3; low = 0x90; }
            else if (lead >= 0xf1 && lead <= 0xf3) extra = 3;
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

    static bool isNameChar (uint8_t c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '-' || c == ':' || c == '.';
    }

    static bool isSpace (uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    bool startsWith (const char* token) const
    {
        const auto length = std::strlen (token);
        return (size_t) (end - p) >= length && std::memcmp (p, token, length) == 0;
    }

    bool skipPast (const char* token)
    {
        for (const auto length = std::strlen (token); (size_t) (end - p) >= length; ++p)
        {
            if (std::memcmp (p, token, length) == 0)
            {
                p += length;
                return true;
            }
        }

        return false;
    }

    void skipSpace()
    {
        while (p < end && isSpace (*p))
            ++p;
    }

    std::string readName()
    {
        const auto* start = p;

        while (p < end && isNameChar (*p))
            ++p;

        return { reinterpret_cast<const char*> (start), (size_t) (p - start) };
    }

    bool expect (uint8_t c)
    {
        if (p == end || *p != c)
            return false;

        ++p;
        return true;
    }

    // White space, comments and processing instructions (the declaration too).
    bool skipMisc()
    {
        for (;;)
        {
            skipSpace();

            if (startsWith ("<!--"))
            {
                p += 4;

                if (! skipPast ("-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                p += 2;

                if (! skipPast ("?>"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    bool skipReference()
    {
        ++p;

        if (expect ('#'))
        {
            const auto hex = expect ('x');
            const auto* digits = p;

            while (p < end && ((*p >= '0' && *p <= '9') || (hex && (((*p | 0x20) >= 'a' && (*p | 0x20) <= 'f')))))
                ++p;

            return p != digits && p - digits <= 8 && expect (';');
        }

        static const std::set<std::string> predefined { "amp", "lt", "gt", "quot", "apos" };
        return predefined.count (readName()) != 0 && expect (';');
    }

    // From '<' to the end of the start tag; tells whether it closed itself.
    bool readStartTag (std::string& name, bool& selfClosing)
    {
        ++p;
        name = readName();

        if (name.empty())
            return false;

        std::set<std::string> properties;

        for (;;)
        {
            const auto* beforeSpace = p;
            skipSpace();

            if (expect ('>'))
                return selfClosing = false, true;

            if (startsWith ("/>"))
                return p += 2, selfClosing = true, true;

            if (p == beforeSpace)
                return false; // attributes are separated by white space

            auto attribute = readName();

            if (attribute.empty())
                return false;

            if (attribute.rfind ("base64:", 0) == 0)
                attribute = attribute.substr (7);

            if (! properties.insert (attribute).second)
                return false;

            skipSpace();

            if (! expect ('='))
                return false;

            skipSpace();

            if (p == end || (*p != '"' && *p != '\''))
                return false;

            const auto quote = *p++;

            while (p < end && *p != quote)
            {
                if (*p == '<')
                    return false;

                if (*p != '&')
                    ++p;
                else if (! skipReference())
                    return false;
            }

            if (! expect (quote))
                return false;
        }
    }

    // The root element and everything inside it, without recursion.
    bool readElements()
    {
        std::vector<std::string> open;
        std::string name;
        bool selfClosing = false;

        if (! readStartTag (name, selfClosing))
            return false;

        if (selfClosing)
            return true;

        open.push_back (name);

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
            else if (startsWith ("<!--"))
            {
                p += 4;

                if (! skipPast ("-->"))
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                p += 9;

                if (! skipPast ("]]>"))
                    return false;
            }
            else if (startsWith ("</"))
            {
                p += 2;

                if (readName() != open.back())
                    return false;

                skipSpace();

                if (! expect ('>'))
                    return false;

                open.pop_back();

                if (open.empty())
                    return true;
            }
            else if (startsWith ("<?") || startsWith ("<!"))
            {
                return false;
            }
            else
            {
                if (! readStartTag (name, selfClosing))
                    return false;

                if (! selfClosing)
                {
                    if ((int) open.size() >= maxDepth)
                        return false;

                    open.push_back (name);
                }
            }
        }

        return false;
    }

    const uint8_t* p;
    const uint8_t* const end;
};

} // namespace

/*
 * Makes text fit for one-line messages. The UTF-8 check and quoted() both step through a string by
 * utf8SequenceLength, whose 0 stops the first and makes the second escape a single byte, while
 * oneLine() looks at bytes alone.
 */
#include "messages/quoting.h"

namespace nimbrel::render
{

size_t utf8SequenceLength (const std::string& text, size_t i)
{
    // Where char is signed, 0xc3 would be negative and pass for ASCII below.
    const auto byte = (unsigned char) text[i];

    if (byte < 0x80)
        return 1;

    // Continuation bytes (0x80 to 0xbf), 0xc0, 0xc1 and anything above 0xf4 cannot start a
    // sequence and give -1.
    const auto extra = byte >= 0xf0 && byte <= 0xf4 ? 3 : byte >= 0xe0 && byte <= 0xef ? 2 : byte >= 0xc2 && byte <= 0xdf ? 1 : -1;

    // The sign is tested first, as -1 cast to size_t would wrap. A sequence cut off by the end
    // gives 0: 0xe2 as the last of 2 bytes has i + extra = 3, past the size.
    if (extra < 0 || i + (size_t) extra >= text.size())
        return 0;

    for (size_t k = 1; k <= (size_t) extra; ++k)
        if (((unsigned char) text[i + k] & 0xc0) != 0x80)
            return 0;

    // The second byte's range rules out overlong forms, surrogates and code
    // points past U+10FFFF, none of which is UTF-8.
    const auto second = (unsigned char) text[i + 1];

    if ((byte == 0xe0 && second < 0xa0) || (byte == 0xed && second > 0x9f)
        || (byte == 0xf0 && second < 0x90) || (byte == 0xf4 && second > 0x8f))
        return 0;

    return (size_t) extra + 1;
}

bool isUtf8 (const std::string& text)
{
    // Empty text has nothing to refuse and counts as UTF-8.
    for (size_t i = 0; i < text.size();)
    {
        const auto length = utf8SequenceLength (text, i);

        if (length == 0)
            return false;

        i += length;
    }

    return true;
}

std::string quoted (const std::string& text)
{
    static constexpr const char* hexDigits = "0123456789abcdef";
    std::string out = "'";

    const auto hexEscape = [&] (unsigned char byte)
    {
        out += "\\x";
        out += hexDigits[byte >> 4];
        out += hexDigits[byte & 0x0f];
    };

    for (size_t i = 0; i < text.size();)
    {
        const auto byte = (unsigned char) text[i];

        // The quote and the backslash are escaped so that neither can be mistaken for the closing
        // quote or for an escape written here.
        if (byte == '\'' || byte == '\\')
        {
            out += '\\';
            out += (char) byte;
            ++i;
        }
        else if (byte == '\n') { out += "\\n"; ++i; }
        else if (byte == '\t') { out += "\\t"; ++i; }
        else if (byte == '\r') { out += "\\r"; ++i; }
        else if (byte < 0x20 || byte == 0x7f) { hexEscape (byte); ++i; }
        else if (byte < 0x80) { out += (char) byte; ++i; }
        else
        {
            // A whole UTF-8 sequence is kept, unless it is one of the C1
            // controls (U+0080 to U+009F), which some terminals obey.
            const auto length = utf8SequenceLength (text, i);
            // The length test comes first, so text[i + 1] is known to exist.
            const auto isC1Control = length == 2 && byte == 0xc2 && (unsigned char) text[i + 1] < 0xa0;

            if (length == 0 || isC1Control)
            {
                // Only one byte is consumed. U+0085 (c2 85) gives \xc2, then 85 is met alone,
                // starts no sequence and gives \x85.
                hexEscape (byte);
                ++i;
            }
            else
            {
                out.append (text, i, length);
                i += length;
            }
        }
    }

    return out + "'";
}

std::string quoted (const juce::String& text) { return quoted (text.toStdString()); }

std::string oneLine (const std::string& message)
{
    std::string out;

    for (const auto c : message)
    {
        const auto byte = (unsigned char) c;

        // A newline becomes \x0a. Backslashes are not touched, so what quoted() returned passes
        // through unchanged.
        if (byte < 0x20 || byte == 0x7f)
        {
            static constexpr const char* hexDigits = "0123456789abcdef";
            out += "\\x";
            out += hexDigits[byte >> 4];
            out += hexDigits[byte & 0x0f];
        }
        else
        {
            out += c;
        }
    }

    return out;
}

} // namespace nimbrel::render

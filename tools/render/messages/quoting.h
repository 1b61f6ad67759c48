#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace nimbrel::render
{

// A name as messages show it: in single quotes, with every control
// character written as an escape, so that a file named with a newline or a
// terminal's escape codes still gives one plain line. Bytes that are not
// UTF-8 are written as \xHH too; other text stays as it is.
std::string quoted (const std::string& text);
std::string quoted (const juce::String& text);

// The length of the UTF-8 sequence that starts at text[i] (1 for ASCII), or
// 0 where none does: UTF-8 as RFC 3629 has it, with no overlong forms, no
// surrogates and nothing past U+10FFFF. JUCE's own check lets some through.
size_t utf8SequenceLength (const std::string& text, size_t i);
bool isUtf8 (const std::string& text);

// The last guard of the one-line rule, for whatever a message quotes without
// quoted(): control characters are escaped, everything else is left alone.
std::string oneLine (const std::string& message);

} // namespace nimbrel::render

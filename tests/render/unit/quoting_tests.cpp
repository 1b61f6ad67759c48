// Names in messages: one plain line whatever bytes a name holds.

#include "messages/quoting.h"

#include <gtest/gtest.h>

namespace
{

using namespace nimbrel::render;

// Runs a table of byte strings through quoted() and compares each result with the exact text
// expected. Printable text and well-formed UTF-8 come back unchanged between single quotes. Quotes
// and backslashes gain a backslash, and control bytes, C1 controls and malformed sequences come
// out as escapes. The table's name field labels each test and is what a failure prints. A separate
// test holds oneLine() to its own, different form.
struct QuotingCase
{
    std::string name, text, quoted;
};

void PrintTo (const QuotingCase& testCase, std::ostream* out) { *out << testCase.name; }

class Quoting : public ::testing::TestWithParam<QuotingCase> {};

TEST_P (Quoting, EscapesWhatATerminalWouldObeyOrMangle)
{
    EXPECT_EQ (quoted (GetParam().text), GetParam().quoted);
}

// Some literals are split or sized because of C++ rules. A hex escape takes every hex digit that
// follows, so "\x9b" must end its literal before "31m". The zero byte needs the length 3, or the
// string would stop after "a". In BadContinuation the byte 0x28 is a plain "(", so it stays as it
// is between two escaped bytes.
INSTANTIATE_TEST_SUITE_P (Cases, Quoting, ::testing::Values (
    QuotingCase { "Plain",          "take 2.wav",             "'take 2.wav'" },
    QuotingCase { "Empty",          "",                       "''" },
    QuotingCase { "QuoteBackslash", "it's\\here",             "'it\\'s\\\\here'" },
    QuotingCase { "Controls",       "a\nb\tc\rd",             "'a\\nb\\tc\\rd'" },
    QuotingCase { "Escape",         "\x1b[2J",                "'\\x1b[2J'" },
    QuotingCase { "Delete",         "x\x7f",                  "'x\\x7f'" },
    QuotingCase { "ZeroByte",       std::string ("a\0b", 3),  "'a\\x00b'" },
    QuotingCase { "Utf8Kept",       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb8", "'caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb8'" },
    QuotingCase { "Latin1",         "caf\xe9.wav",            "'caf\\xe9.wav'" },
    QuotingCase { "C1Control",      "a\xc2\x9b" "31m",        "'a\\xc2\\x9b31m'" },
    QuotingCase { "NoBreakSpace",   "a\xc2\xa0" "b",          "'a\xc2\xa0" "b'" },
    QuotingCase { "Overlong",       "\xc0\xaf",               "'\\xc0\\xaf'" },
    QuotingCase { "CutSequence",    "a\xe2\x82",              "'a\\xe2\\x82'" },
    QuotingCase { "LoneContinuation", "\x80z",                "'\\x80z'" },
    QuotingCase { "BadContinuation", "\xe2\x28\xa1",          "'\\xe2(\\xa1'" },
    QuotingCase { "BeyondUnicode",  "\xf5\x80\x80\x80",       "'\\xf5\\x80\\x80\\x80'" },
    QuotingCase { "PastU10FFFF",    "\xf4\x90\x80\x80",       "'\\xf4\\x90\\x80\\x80'" },
    QuotingCase { "OverlongThree",  "\xe0\x80\xaf",           "'\\xe0\\x80\\xaf'" },
    QuotingCase { "OverlongFour",   "\xf0\x80\x80\xaf",       "'\\xf0\\x80\\x80\\xaf'" },
    QuotingCase { "Surrogate",      "\xed\xa0\x80",           "'\\xed\\xa0\\x80'" },
    QuotingCase { "LastCodePoint",  "\xf4\x8f\xbf\xbf",       "'\xf4\x8f\xbf\xbf'" }),
    [] (const auto& testCase) { return testCase.param.name; });

TEST (OneLine, EscapesControlsAndLeavesTheRest)
{
    // Unlike quoted(), this adds no quotes and writes a newline as \x0a, not \n.
    EXPECT_EQ (oneLine ("a\nb\x1b[0m\xc3\xa9 ok"), "a\\x0ab\\x1b[0m\xc3\xa9 ok");
    EXPECT_EQ (oneLine ("plain line"), "plain line");
}

} // namespace

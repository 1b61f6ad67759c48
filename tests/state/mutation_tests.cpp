// Bad data at scale, in a bounded and repeatable run: good blocks broken in
// the ways stored or transferred data breaks, and in the ways an attacker
// would break them, each checked with the same rules as the fuzz target.

#include "load_check.h"

#include <cstdlib>
#include <functional>
#include <iomanip>
#include <sstream>

using namespace statetest;

namespace
{

using Mutation = std::function<void (Block&, juce::Random&)>;

size_t anyOffset (const Block& b, juce::Random& r) { return (size_t) r.nextInt ((int) b.size() + 1); }

void insertAt (Block& b, juce::Random& r, const std::string& piece)
{
    const auto at = anyOffset (b, r);
    b.insert (b.begin() + (long) at, piece.begin(), piece.end());
}

// The text pieces that steer JUCE's parser: markup, references, the DTD and invalid UTF-8.
const std::vector<std::string>& pieces()
{
    static const std::vector<std::string> list {
        "<", ">", "/>", "</", "\"", "'", "=", "&", ";", " ", "<a>", "</a>", "<a/>", "<PARAM id=\"rate\" value=\"",
        "nan", "inf", "-1e39", "1e-45", "&amp;", "&#x41;", "&#65;", "&#1", "&#x", "&a;", "&<a>;",
        "<!--", "-->", "<?pi?>", "<?", "?>", "<![CDATA[", "]]>", "<!DOCTYPE Nimbrel [<!ENTITY a \"&xa;\">]>",
        std::string (1, '\0'), "\x80", "\xC0\xBC", "\xF1", "\xFF", "\xED\xA0\x80", "\xE2\x82", "\xF4\x90\x80\x80",
    };
    return list;
}

const std::vector<Mutation>& mutations()
{
    static const std::vector<Mutation> list {
        [] (Block& b, juce::Random& r)   // bit flips
        {
            for (int n = 1 + r.nextInt (8); --n >= 0 && ! b.empty();)
                b[(size_t) r.nextInt ((int) b.size())] ^= (char) (1 << r.nextInt (8));
        },
        [] (Block& b, juce::Random& r) { b.resize (anyOffset (b, r)); },
        [] (Block& b, juce::Random& r)   // the length field
        {
            if (b.size() < 8)
                return;

            const uint32_t choices[] { 0, 1, 0x7fffffff, 0x80000000, 0xffffffff, (uint32_t) b.size() - 9,
                                       (uint32_t) b.size() - 8, (uint32_t) b.size(), (uint32_t) r.nextInt() };
            putLittleEndian32 (b, 4, choices[r.nextInt ((int) std::size (choices))]);
        },
        [] (Block& b, juce::Random& r) { insertAt (b, r, pieces()[(size_t) r.nextInt ((int) pieces().size())]); },
        [] (Block& b, juce::Random& r)   // nesting, just inside or far beyond the bound
        {
            const int levels[] { 255, 256, 257, 5000, 30000 };
            insertAt (b, r, repeat ("<a>", levels[r.nextInt ((int) std::size (levels))]));
        },
        [] (Block& b, juce::Random& r)   // one piece many times over: huge documents
        {
            insertAt (b, r, repeat (pieces()[(size_t) r.nextInt ((int) pieces().size())], 1 + r.nextInt (20000)));
        },
        [] (Block& b, juce::Random& r)   // a slice of the block copied elsewhere
        {
            if (b.empty())
                return;

            const auto from = (size_t) r.nextInt ((int) b.size());
            const auto length = (size_t) r.nextInt ((int) (b.size() - from)) + 1;
            const std::string slice (b.begin() + (long) from, b.begin() + (long) (from + length));
            insertAt (b, r, slice);
        },
        [] (Block& b, juce::Random& r)   // plain random bytes, with or without our header
        {
            const auto keep = r.nextBool() ? std::min<size_t> (8, b.size()) : 0;
            b.resize (keep);

            for (int n = r.nextInt (300); --n >= 0;)
                b.push_back ((char) r.nextInt (256));
        },
    };
    return list;
}

std::vector<Block> seedBlocks()
{
    Processor fresh;

    return {
        fresh.save(),
        baseBlock(),
        blockFor ("<Nimbrel version=\"2\"><!-- c --><EXTRA a=\"&lt;&amp;\">text<![CDATA[x]]><SUB/></EXTRA>"
                  + param ("depth", "150") + param ("harmony", "nan") + param ("rate", "0") + param ("rate", "1e39") + "</Nimbrel>"),
        blockFor ("<NIMBREL>" + repeat ("<EXTRA>", 254) + repeat ("</EXTRA>", 254) + param ("mix", "33.333") + "</NIMBREL>"),
    };
}

std::string hexDump (const Block& b)
{
    std::ostringstream out;

    for (size_t i = 0; i < std::min<size_t> (b.size(), 512); ++i)
        out << std::hex << std::setw (2) << std::setfill ('0') << (int) (uint8_t) b[i];

    return out.str() + (b.size() > 512 ? "..." : "");
}

} // namespace

TEST (StateMutation, RandomisedBlocksChangeNothingOrLoadCleanly)
{
    // Repeatable by default; NIMBREL_STATE_SEED explores other runs.
    const auto* seedText = std::getenv ("NIMBREL_STATE_SEED");
    const juce::int64 seed = seedText != nullptr ? std::atoll (seedText) : 20261221;
    constexpr int numInputs = 20000;

    juce::Random random (seed);
    const auto seeds = seedBlocks();
    Processor target, replay;

    for (int i = 0; i < numInputs; ++i)
    {
        auto block = seeds[(size_t) random.nextInt ((int) seeds.size())];

        for (int n = 1 + random.nextInt (3); --n >= 0;)
            mutations()[(size_t) random.nextInt ((int) mutations().size())] (block, random);

        const auto problem = checkLoad (target, replay, reinterpret_cast<const uint8_t*> (block.data()), block.size());
        ASSERT_EQ (problem, "") << "seed " << seed << ", input " << i << ", " << block.size() << " bytes: " << hexDump (block);
    }
}

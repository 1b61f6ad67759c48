// The state format's rules held against the JUCE readers they stand in for:
// its number rule against CharacterFunctions::readDoubleValue, its reading
// of the private section's identifier against JUCE's string comparison, and
// its walk of a private tree against the names that reader would take.

#include "load_check.h"
#include "private_section.h"

using namespace statetest;
namespace format = nimbrel::stateformat;

TEST (StateFormatRules, NumbersAreWhatJucesReaderTakesWhole)
{
    const char* texts[] {
        "1.5", " 1.5 ", "\t7\n", "+10", "-0.0", "2e1", "2E-1", "1e+3", "00012", ".5", "5.", "1e0005",
        "1e999", "-1e999", "1e-999", "123456789012345678901234567890", "0.000000000000000000000000001",
        "inf", "-inf", "+INF", "Inf ",
        "", " ", ".", "-", "+", "e5", "1e", "1e+", "1e-", "abc", "12.5abc", "1..2", "1.2.3", "1 2", "0x10",
        "nan", "-NaN", "nan1", "infinity", "in", "--1", "+-1", "1,5", ("\xC2\xA0" "1"),
    };

    for (const auto* text : texts)
    {
        SCOPED_TRACE (std::string ("'") + text + "'");

        const auto juceText = juce::String::fromUTF8 (text);
        const auto number = format::numberIn (text);
        ASSERT_EQ (number.has_value(), juceReadsAsNumber (juceText));

        if (number)
        {
            // JUCE keeps 18 digits after the first, zeros after the point
            // among them, so it reads a tiny fraction as 0; nearer than
            // any parameter's 0.01 step, either way.
            const auto juceValue = juceText.getDoubleValue();

            if (std::isinf (juceValue))
                EXPECT_EQ (*number, juceValue);
            else
                EXPECT_NEAR (*number, juceValue, 1.0e-15 * std::max (1.0, std::abs (juceValue)));
        }
    }
}

// JUCE's client compares the last 15 bytes, decoded, with its identifier: a
// malformed byte that decodes to one of its letters counts as that letter.
TEST (StateFormatRules, PrivateSectionIsFoundWhereJucesClientFindsIt)
{
    const std::string identifiers[] {
        "JUCEPrivateData", "\xCA" "UCEPrivateData", "JUCEPrivateDat\xE1", "JUCEPrivateDat" "\xC1\xA1",
        "JUCEPrivateDatA", "juCEPrivateData", std::string ("JUCEPrivate\0ata", 15), "UCEPrivateData",
    };

    for (const auto& identifier : identifiers)
    {
        SCOPED_TRACE (juce::String::toHexString (identifier.data(), (int) identifier.size()));

        auto state = std::string (8, '\0') + tree::bypass (true);
        putLittleEndian64 (state, tree::bypass (true).size());
        state += identifier;

        const auto* end = state.data() + state.size();
        const juce::String juceReads (juce::CharPointer_UTF8 (end - 15), juce::CharPointer_UTF8 (end));
        const auto section = format::findPrivateSection (state.data(), state.size());

        EXPECT_EQ (section.present, juceReads == "JUCEPrivateData");

        if (section.present)
        {
            EXPECT_TRUE (section.fits && section.ownSize == 0 && section.treeSize == tree::bypass (true).size());
        }
    }
}

TEST (StateFormatRules, PrivateTreeNamesAreShortestFormUtf8)
{
    const std::pair<std::string, bool> names[] {
        { "Bypass", true }, { "Gr\xC3\xBC\xC3\x9F" "e", true }, { "\xF0\x9F\x8E\xB5", true },
        { "\xB1", false }, { "\xC0\xB1", false }, { "\xE0\x80\xB1", false }, { "\xF0\x80\x80\xB1", false },
        { "\xED\xA0\x80", false }, { "\xF4\x90\x80\x80", false }, { "ab\xC3", false }, { "\xFF", false },
    };

    for (const auto& [name, sound] : names)
    {
        SCOPED_TRACE (juce::String::toHexString (name.data(), (int) name.size()));

        const auto asType = tree::node (name, {});
        const auto asProperty = tree::node (privateSectionIdentifier, { { name, tree::boolean (true) } });
        EXPECT_EQ (format::privateTreeIsSound (asType.data(), asType.size()), sound);
        EXPECT_EQ (format::privateTreeIsSound (asProperty.data(), asProperty.size()), sound);
    }
}

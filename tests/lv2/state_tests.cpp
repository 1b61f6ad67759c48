// The plug-in's state as an LV2 host saves and loads it (lilv's state
// folders, as jalv and Ardour write them): whole on the way back, and a
// damaged one ignored, the plug-in keeping its values.

#include "lv2_fixture.h"

#include "file_bytes.h"
#include "temporary_folder.h"

#include <lv2/state/state.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>

namespace lv2test
{
namespace
{

// Compares plug-in instances by their samples and by the parameter values they report. One test
// loads a saved state into a new instance and measures it against a reference given the same
// values as messages. The other writes damaged state strings into a copy of the saved file and
// expects that restoring them changes neither values nor sound. Values sent by setValues reach the
// plug-in in the next run, so runBlocks has to follow before anything is saved, restored or
// compared.
struct Run
{
    std::vector<float> left, right;
};

// The input depends only on the frame number counted from the start of this call (block 2, frame 3
// is n = 515), so two calls with the same numBlocks feed identical samples whichever instance they
// drive.
Run runBlocks (lv2host::Instance& instance, int numBlocks)
{
    Run run { std::vector<float> (256 * (size_t) numBlocks), std::vector<float> (256 * (size_t) numBlocks) };
    std::vector<float> inLeft (256), inRight (256);

    for (int b = 0; b < numBlocks; ++b)
    {
        for (int i = 0; i < 256; ++i)
        {
            const auto n = b * 256 + i;
            inLeft[(size_t) i] = 0.5f * (float) std::sin (0.03 * n);
            inRight[(size_t) i] = 0.5f * (float) std::cos (0.021 * n);
        }

        const float* inputs[] { inLeft.data(), inRight.data() };
        float* outputs[] { run.left.data() + b * 256, run.right.data() + b * 256 };
        instance.run (inputs, outputs, 256);
    }

    return run;
}

// Exact comparison without tolerance: one differing sample in either channel makes two runs
// unequal.
bool operator== (const Run& a, const Run& b) { return a.left == b.left && a.right == b.right; }

// Both sets follow parameterTable's order and differ in every position, so a parameter wrongly
// restored or wrongly kept cannot pass unnoticed.
constexpr float savedValues[] { 2.5f, 40.0f, 80.0f, 65.0f };
constexpr float keptValues[] { 0.3f, 15.0f, 0.0f, 35.0f };

void setValues (lv2host::Instance& instance, const float (&values)[4])
{
    for (size_t p = 0; p < 4; ++p)
        instance.setParameter (parameterTable[p].id, values[p]);
}

void expectReported (const lv2host::Instance& instance, const float (&values)[4])
{
    const auto& reported = instance.reportedValues();

    for (size_t p = 0; p < 4; ++p)
    {
        // at() below would throw on a value never reported. The assertion leaves only this helper,
        // so the calling test carries on.
        ASSERT_EQ (reported.count (parameterTable[p].id), 1u) << parameterTable[p].id;
        EXPECT_NEAR (reported.at (parameterTable[p].id), values[p], 1.0e-4f) << parameterTable[p].id;
    }
}

class Lv2State : public Lv2Bundle
{
protected:
    // GoogleTest builds a new fixture for each test, so the tests never see each other's saved
    // files.
    testsupport::TemporaryFolder folder { "nimbrel-lv2-state" };

    // A state saved by an instance holding savedValues; returns the state file.
    std::string saveAState()
    {
        lv2host::Instance saving (world, sampleRate, 512);
        saving.activate();
        setValues (saving, savedValues);
        // One run hands the messages to the plug-in; the state is to hold savedValues, not the
        // values it started with.
        runBlocks (saving, 1);
        LilvState* state = saving.saveState ((folder / "saved").string());
        // A fatal ASSERT cannot be used in a function that returns a value, so a failed save is
        // recorded here and the test goes on to its own checks.
        EXPECT_NE (state, nullptr);
        lilv_state_free (state);
        return (folder / "saved" / "state.ttl").string();
    }
};

TEST_F (Lv2State, ComesBackWhole)
{
    const auto stateFile = saveAState();

    lv2host::Instance loading (world, sampleRate, 512);
    LilvState* state = loading.loadState (stateFile);
    ASSERT_NE (state, nullptr);
    loading.restoreState (*state);
    lilv_state_free (state);
    loading.activate();
    const auto loaded = runBlocks (loading, 8);
    // Unlike the damage test, this one makes no requestValues call before looking at the reports.
    expectReported (loading, savedValues);

    lv2host::Instance reference (world, sampleRate, 512);
    reference.activate();
    setValues (reference, savedValues);
    EXPECT_TRUE (runBlocks (reference, 8) == loaded) << "the loaded state sounds as the values it holds";

    // Saved again, it holds the same.
    LilvState* again = loading.saveState ((folder / "again").string());
    ASSERT_NE (again, nullptr);
    lilv_state_free (again);
    // Only the quoted string is captured and compared, so other differences between the two files
    // do not matter.
    const auto property = std::regex ("<urn:tovu:nimbrel:StateString>\\s+\"([^\"]*)\"");
    std::smatch first, second;
    const auto firstText = testsupport::readFileText (stateFile), secondText = testsupport::readFileText ((folder / "again" / "state.ttl").string());
    ASSERT_TRUE (std::regex_search (firstText, first, property)) << firstText;
    ASSERT_TRUE (std::regex_search (secondText, second, property)) << secondText;
    EXPECT_EQ (first[1].str(), second[1].str());
}

// JUCE's text form of a block (MemoryBlock::toBase64Encoding): the size, a
// dot, then six bits a character, lowest bits first.
constexpr const char* juceBase64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

// Bit b of the character at bit offset bit goes to bit (bit + b) % 8 of byte (bit + b) / 8. In
// "1.BA", B is 2 and sets bit 1, A is 1 and sets bit 6, giving the single byte 0x42. The text must
// be well formed: std::stoul throws without a leading number, and a character outside the table
// has no index.
std::vector<uint8_t> decodeJuceText (const std::string& text)
{
    const auto dot = text.find ('.');
    std::vector<uint8_t> bytes (std::stoul (text.substr (0, dot)));

    for (size_t i = dot + 1, bit = 0; i < text.size() && bit < bytes.size() * 8; ++i, bit += 6)
    {
        const auto value = (unsigned) (std::strchr (juceBase64, text[i]) - juceBase64);

        for (unsigned b = 0; b < 6 && bit + b < bytes.size() * 8; ++b)
            if ((value >> b) & 1)
                bytes[(bit + b) / 8] |= (uint8_t) (1u << ((bit + b) % 8));
    }

    return bytes;
}

// The inverse of decodeJuceText. A last group with fewer than six bits left is filled with zeros:
// one byte takes two characters, the second carrying only bits 6 and 7.
std::string encodeJuceText (const std::vector<uint8_t>& bytes)
{
    std::string text = std::to_string (bytes.size()) + ".";

    for (size_t bit = 0; bit < bytes.size() * 8; bit += 6)
    {
        unsigned value = 0;

        for (unsigned b = 0; b < 6 && bit + b < bytes.size() * 8; ++b)
            value |= (unsigned) ((bytes[(bit + b) / 8] >> ((bit + b) % 8)) & 1) << b;

        text += juceBase64[value];
    }

    return text;
}

TEST_F (Lv2State, ADamagedStateIsIgnoredAndTheValuesKept)
{
    const auto stateFile = saveAState();
    const auto original = testsupport::readFileText (stateFile);
    // Three groups, so that the position and length of the second tell where to splice in a
    // damaged string. The match refers into original, which must stay unchanged while found is
    // used.
    const auto property = std::regex ("(<urn:tovu:nimbrel:StateString>\\s+\")([^\"]*)(\")");
    std::smatch found;
    ASSERT_TRUE (std::regex_search (original, found, property));
    const auto text = found[2].str();
    ASSERT_EQ (encodeJuceText (decodeJuceText (text)), text) << "the test reads JUCE's text form as JUCE writes it";
    const auto block = decodeJuceText (text);

    // Damages a copy of the block and encodes it again with its new size, so the text form stays
    // valid and only the contents are wrong.
    const auto withBlock = [&] (std::function<void (std::vector<uint8_t>&)> damage)
    {
        auto damaged = block;
        damage (damaged);
        return encodeJuceText (damaged);
    };

    // The first eight cases spoil the text itself, its size or its characters; the last three go
    // through withBlock and reach whatever reads the decoded block.
    const struct { const char* what; std::string text; } cases[] {
        { "cut in half",              text.substr (0, text.size() / 2) },
        { "a size beyond its text",   std::to_string (block.size() * 2) + text.substr (text.find ('.')) },
        { "a character outside it",   text.substr (0, text.size() - 3) + "!!!" },
        { "no text",                  "" },
        { "not JUCE's form",          "hello" },
        { "a size of -1",             "-1" + text.substr (text.find ('.')) },
        { "a size of 4 GB",           "4000000000" + text.substr (text.find ('.')) },
        { "characters beyond its size", text + "ABCD" },
        { "the block cut short",      withBlock ([] (auto& b) { b.resize (b.size() - 10); }) },
        { "its magic number wrong",   withBlock ([] (auto& b) { b[0] ^= 0x01; }) },
        { "its XML cut short",        withBlock ([] (auto& b) { b[b.size() / 2] = 0; }) },
    };

    lv2host::Instance reference (world, sampleRate, 512);
    reference.activate();
    setValues (reference, keptValues);
    const auto expected = runBlocks (reference, 8);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto damagedFile = (folder / "saved" / "damaged.ttl").string();
        {
            // The inner scope closes the stream, so the whole file is written before lilv opens
            // it.
            std::ofstream out (damagedFile, std::ios::binary | std::ios::trunc);
            out << original.substr (0, (size_t) found.position (2)) << c.text
                << original.substr ((size_t) (found.position (2) + found.length (2)));
        }

        lv2host::Instance loading (world, sampleRate, 512);
        loading.activate();
        setValues (loading, keptValues);
        runBlocks (loading, 1);
        // The run before this has put keptValues in force, so the restore meets an instance that
        // already has values to lose.
        loading.deactivate();

        LilvState* state = loading.loadState (damagedFile);
        ASSERT_NE (state, nullptr) << "lilv reads the file; the plug-in is what refuses the state";
        loading.restoreState (*state);
        lilv_state_free (state);

        // Reports from the first run would satisfy the check whatever the restore did. They are
        // dropped first, and the request is answered in the runs that follow.
        loading.forgetReportedValues();
        loading.requestValues();
        loading.activate();
        const auto output = runBlocks (loading, 8);
        expectReported (loading, keptValues);
        // The reference ran nothing before its eight blocks, while this instance ran one more and
        // was activated again, so equality also needs activation to leave no trace of the earlier
        // sound.
        EXPECT_TRUE (output == expected) << "the plug-in sounds as it did before";
    }
}

} // namespace
} // namespace lv2test

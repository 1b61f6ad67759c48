// States and presets are checked by the tool before it renders: the plug-in
// ignores a state it cannot take without a word, so a damaged or foreign one
// would render at the default values. Each damaged state is tried as a
// --state file and as the component state of a preset.

#include "preset_fixture.h"
#include "render_fixture.h"

#include <fstream>
#include <functional>

namespace
{

// Closes the private section. Its 15 characters are the 15 in the offsets below, which have to
// change with it.
constexpr const char* privateSectionTag = "JUCEPrivateData";

// The component state as the plug-in's VST3 client writes it (its state block,
// then JUCE's private section), split into those two parts.
struct ComponentState
{
    // The block is the magic number "VC2!", a 4-byte length, the XML text and a zero byte. The
    // private section is 8 zero bytes, the tree, the tree's size in 8 bytes and the closing tag.
    // Both numbers have their lowest byte first.
    std::string block, privateSection;

    std::string whole() const { return block + privateSection; }

    // Another text in the block, with a header that fits it.
    std::string withText (const std::string& text) const
    {
        std::string header = "VC2!";
        // The length counts the text alone, without the header or the closing zero.
        const auto length = (uint32_t) text.size();

        // Lowest byte first whatever the machine's own order: a length of 300 is written as 2c 01
        // 00 00.
        for (int i = 0; i < 4; ++i)
            header.push_back ((char) ((length >> (8 * i)) & 0xff));

        // The zero is added as a single char; as a string literal it would end at once and add
        // nothing.
        return header + text + '\0' + privateSection;
    }

    // Drops the 8 bytes of header and the closing zero, so a block of 109 bytes holds 100 of text.
    // The block must have at least those 9 bytes, which SetUp makes sure of.
    std::string text() const { return block.substr (8, block.size() - 9); }

    // JUCE's private tree (a ValueTree in its binary form), and the state with another one.
    std::string privateTree() const { return privateSection.substr (8, privateSection.size() - 8 - 8 - 15); }

    std::string withPrivateTree (const std::string& tree) const
    {
        // Rebuilds the section around the given tree, with a size that fits it, so that damage
        // inside the tree is the only thing wrong with the state.
        std::string section (8, '\0');
        section += tree;

        // The size follows the tree instead of leading it, and counts neither the 8 zero bytes nor
        // the tag.
        for (int i = 0; i < 8; ++i)
            section.push_back ((char) (((uint64_t) tree.size() >> (8 * i)) & 0xff));

        return block + section + privateSectionTag;
    }
};

// Starts each test from a state the tool itself has just saved, so the damaged versions differ
// from a real one only in what a case changes.
class StateCheckTest : public RenderTest
{
public:
    void SetUp() override
    {
        // Has to come first: path() gives a usable name only once the base class has made the
        // folder.
        RenderTest::SetUp();
        writeWav24 (path ("in.wav"), makeTestSignal (2, 6000, 44100));
        // Fatal if it fails, since the rest of the set-up reads the state file this run saves.
        const auto saved = render ({ "--save-state", path ("genuine.state"), path ("in.wav"), path ("genuine.wav") });
        ASSERT_EQ (saved.exitCode, 0) << saved.err;

        const auto bytes = fileBytes (path ("genuine.state"));
        // Makes sure the header and closing zero are there before the length is read at byte 4.
        ASSERT_GT (bytes.size(), 9u);
        const auto length = (size_t) preset_fixture_detail::get (bytes, 4, 4);
        // The 9 is the header's 8 bytes and the closing zero, neither of which the length counts.
        // What follows the block is the private section.
        genuine = { bytes.substr (0, length + 9), bytes.substr (length + 9) };
        // Confirms that the section ends with the tag, which privateTree() relies on when it cuts
        // by fixed sizes from the end.
        ASSERT_EQ (genuine.privateSection.substr (genuine.privateSection.size() - 15), privateSectionTag);
        ::unlink (path ("genuine.wav").c_str());
    }

    // The state as a --state file and as a preset, each rendered.
    std::vector<std::pair<std::string, RunResult>> renderWith (const std::string& state, std::vector<std::string> extra = {})
    {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the tool reads it.
        std::ofstream (path ("s.state"), std::ios::binary) << state;
        // The same bytes go in as the preset's component state, under the plug-in's own class ID,
        // so both routes are given one state.
        writePreset (path ("p.vstpreset"), nimbrelClassId, { { "Comp", state } });
        std::vector<std::pair<std::string, RunResult>> runs;

        // The result keeps this order: index 0 is the --state run and index 1 the --preset run.
        for (const auto& [option, file] : { std::pair<std::string, std::string> { "--state", "s.state" }, { "--preset", "p.vstpreset" } })
        {
            auto arguments = extra;
            // The outputs are out-s.state.wav and out-p.vstpreset.wav each time. As --force is not
            // given, tests that call this more than once delete both files in between.
            arguments.insert (arguments.end(), { option, path (file), path ("in.wav"), path ("out-" + file + ".wav") });
            runs.emplace_back (option, render (arguments));
        }

        return runs;
    }

    ComponentState genuine;
};

struct DamagedStateCase
{
    const char* name;
    // Takes the genuine state and returns the bytes to try. It is a function because the genuine
    // state exists only once SetUp has run, long after the cases are listed.
    std::function<std::string (const ComponentState&)> make;
    // A part of the expected error line; the test looks for it anywhere in the text.
    const char* message;
};

void PrintTo (const DamagedStateCase& testCase, std::ostream* out) { *out << testCase.name; }

class DamagedState : public StateCheckTest, public ::testing::WithParamInterface<DamagedStateCase> {};

TEST_P (DamagedState, RefusedWithOneLineSayingWhatIsWrong)
{
    for (const auto& [option, run] : renderWith (GetParam().make (genuine)))
    {
        // The checks here do not stop the test, so the --preset run is still examined when the
        // --state run fails one.
        EXPECT_NE (run.exitCode, 0) << option;
        EXPECT_EQ (run.out, "") << option;
        EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << option << ": " << run.err;
        // rfind with position 0 can match only at the very start, so this tests for a prefix: the
        // tool's name, then the option at fault.
        EXPECT_EQ (run.err.rfind ("nimbrel-render: " + option + " '", 0), 0u) << run.err;
        EXPECT_NE (run.err.find (GetParam().message), std::string::npos) << option << ": " << run.err;
    }

    // The full list of files, so a refused run may leave neither an output nor a temporary file
    // behind. SetUp has already deleted genuine.wav.
    EXPECT_EQ (filesInFolder(), (std::set<std::string> { "in.wav", "genuine.state", "s.state", "p.vstpreset" }));
}

std::string replaced (std::string text, const std::string& from, const std::string& to)
{
    // Only the first occurrence is replaced, and a text without it comes back unchanged. A case
    // therefore depends on the genuine state being written exactly as its search string.
    const auto at = text.find (from);
    return at == std::string::npos ? text : text.replace (at, from.size(), to);
}

// The byte positions follow the layout in ComponentState. Byte 1 turns the C of the magic number
// into a small c. Lowering byte 4 by 3 declares the block three bytes too short, hence "3 bytes
// follow", and 0x80 in byte 7, the highest of the length, makes it negative as a signed number.
// Counted from the end, 15 + 2 is past the tag to the second highest byte of the private size, and
// 0x7f there claims far more than any file holds.
INSTANTIATE_TEST_SUITE_P (Cases, DamagedState, ::testing::Values (
    DamagedStateCase { "ChangedMagic", [] (const ComponentState& s) { auto b = s.whole(); b[1] ^= 0x20; return b; },
                       "is not a saved state of Nimbrel (it does not start with the state block's magic number" },
    DamagedStateCase { "CutOffXml", [] (const ComponentState& s) { return s.withText (s.text().substr (0, s.text().size() / 2)); },
                       "is damaged: its XML is cut off before the end of its document" },
    DamagedStateCase { "FileCutShort", [] (const ComponentState& s) { return s.whole().substr (0, s.block.size() - 20); },
                       "is cut short: its header declares" },
    DamagedStateCase { "LengthFieldShort", [] (const ComponentState& s) { auto b = s.whole(); b[4] = (char) (b[4] - 3); return b; },
                       "is damaged: 3 bytes follow the end its header declares" },
    DamagedStateCase { "NegativeLength", [] (const ComponentState& s) { auto b = s.whole(); b[7] = (char) 0x80; return b; },
                       "is damaged: its length field says -" },
    DamagedStateCase { "JunkFile", [] (const ComponentState&) { return std::string ("\x13\x37 a file of junk, neither state nor preset \xff\xfe"); },
                       "is not a saved state of Nimbrel" },
    DamagedStateCase { "WavFile", [] (const ComponentState&)
                       {
                           const auto* scratch = "/tmp/nimbrel-state-check-wav.wav";
                           // A real WAV file is written and its bytes are tried as the state, so
                           // the message has to name the kind of file and not just the wrong magic
                           // number.
                           writeWav24 (scratch, makeTestSignal (1, 100, 44100));
                           const auto bytes = fileBytes (scratch);
                           ::unlink (scratch);
                           return bytes;
                       },
                       "is a WAV (RIFF) file, not a saved state of Nimbrel" },
    DamagedStateCase { "AnotherProgramsDocument", [] (const ComponentState& s) { return s.withText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Reverb size=\"3\"/>"); },
                       "is not a state of Nimbrel: its document is <Reverb>, not <Nimbrel>" },
    DamagedStateCase { "PrivateSectionOnly", [] (const ComponentState& s) { return s.privateSection; },
                       "holds only JUCE's private section, no state of the plug-in" },
    DamagedStateCase { "PrivateSectionSizeBeyondTheData", [] (const ComponentState& s) { auto b = s.whole(); b[b.size() - 15 - 2] = 0x7f; return b; },
                       "JUCE's private section claims more bytes than there are" },
    // The tree's last byte is its count of children, 0; here two billion.
    DamagedStateCase { "PrivateTreeCountsBillionsOfChildren", [] (const ComponentState& s)
                       { auto tree = s.privateTree(); tree.pop_back(); return s.withPrivateTree (tree + std::string ("\x04\xff\xff\xff\x7f", 5)); },
                       "JUCE's private data in it is not whole" },
    DamagedStateCase { "PrivateTreeCutShort", [] (const ComponentState& s) { auto tree = s.privateTree(); tree.resize (tree.size() - 3); return s.withPrivateTree (tree); },
                       "JUCE's private data in it is not whole" },
    DamagedStateCase { "AttributeRepeated", [] (const ComponentState& s) { return s.withText (replaced (s.text(), "value=\"50.0\"", "value=\"50.0\" value=\"90.0\"")); },
                       "its XML is not well-formed" },
    DamagedStateCase { "DoctypeWithEntities", [] (const ComponentState& s)
                       { return s.withText (replaced (s.text(), "?> <Nimbrel", "?><!DOCTYPE a [<!ENTITY x \"&x;&x;\">]> <Nimbrel")); },
                       "its XML is not well-formed" },
    DamagedStateCase { "NestedFarTooDeep", [] (const ComponentState& s)
                       {
                           // 300 elements inside one another, each closed again, so the depth of
                           // nesting is the only thing out of the ordinary.
                           std::string deep;
                           for (int i = 0; i < 300; ++i) deep += "<a>";
                           for (int i = 0; i < 300; ++i) deep += "</a>";
                           // Placed just before the root's end tag, so the genuine parameters
                           // still stand ahead of it.
                           return s.withText (replaced (s.text(), "</Nimbrel>", deep + "</Nimbrel>"));
                       },
                       "its XML is not well-formed" },
    DamagedStateCase { "InvalidUtf8", [] (const ComponentState& s) { return s.withText (replaced (s.text(), "id=\"mix\"", "id=\"mi\xc3\"")); },
                       "its XML is not valid UTF-8 text" },
    DamagedStateCase { "ZeroInsideTheText", [] (const ComponentState& s) { auto text = s.text(); text[text.size() / 2] = '\0'; return s.withText (text); },
                       "its XML text holds a zero byte" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (StateCheckTest, EmptyStateFileAndPresetOfAnotherPlugin)
{
    // Opening the stream creates the file and nothing is written to it, which leaves it with a
    // size of 0.
    std::ofstream (path ("empty.state")).flush();
    const auto empty = render ({ "--state", path ("empty.state"), path ("in.wav"), path ("out.wav") });
    // The whole error text is compared, so nothing may come before or after this line.
    EXPECT_EQ (empty.err, "nimbrel-render: --state '" + path ("empty.state") + "': is empty\n");

    // The component state inside is the genuine one, so the class ID alone must be the reason to
    // refuse the preset.
    writePreset (path ("other.vstpreset"), "0123456789ABCDEF0123456789ABCDEF", { { "Comp", genuine.whole() } });
    const auto other = render ({ "--preset", path ("other.vstpreset"), path ("in.wav"), path ("out.wav") });
    EXPECT_NE (other.exitCode, 0);
    EXPECT_NE (other.err.find ("is a preset for another plug-in (class ID '0123456789ABCDEF0123456789ABCDEF', not Nimbrel's "
                               + std::string (nimbrelClassId) + ")"), std::string::npos) << other.err;
    // access() fails for a file that does not exist. Both runs name the same output, so this
    // covers the two of them.
    EXPECT_NE (::access (path ("out.wav").c_str(), F_OK), 0);
}

// A state that the plug-in takes is rendered as the plug-in takes it, also
// without JUCE's private section (as the processor alone writes it), in
// another letter case, and with its values in another order.
TEST_F (StateCheckTest, AcceptableStatesRenderAsTheirValues)
{
    const auto values = genuine.text();
    // The depth entry is renamed to x and a new one with the same 75.0 is added at the end. The
    // values stay the same, but depth now comes last and an unknown ID stands in its old place.
    const auto reordered = replaced (replaced (values, "<PARAM id=\"depth\"", "<PARAM id=\"x\""), "</Nimbrel>", "<PARAM id=\"depth\" value=\"75.0\"/></Nimbrel>");

    // In order: the block without the private section, the genuine tree packed again by
    // withPrivateTree(), the root element in capitals, and the reordered values.
    for (const auto& state : { genuine.block, genuine.withPrivateTree (genuine.privateTree()), genuine.withText (replaced (replaced (values, "<Nimbrel", "<NIMBREL"), "</Nimbrel", "</NIMBREL")),
                               genuine.withText (reordered) })
    {
        for (const auto& [option, run] : renderWith (state, { "--float" }))
        {
            ASSERT_EQ (run.exitCode, 0) << option << ": " << run.err;
            // Such a state is taken without even a note.
            EXPECT_EQ (run.err, "") << option;
        }

        // Whole files are compared, headers included: one state has to render the same from a
        // state file and from a preset.
        EXPECT_EQ (fileBytes (path ("out-s.state.wav")), fileBytes (path ("out-p.vstpreset.wav")));
        ::unlink (path ("out-s.state.wav").c_str());
        ::unlink (path ("out-p.vstpreset.wav").c_str());
    }
}

// Damage the plug-in takes in its stride renders as the plug-in plays it, with
// one note that says what was taken how; what JUCE's reader takes as plain
// XML renders without one.
TEST_F (StateCheckTest, StatesThePluginTakesAsTheyAreRender)
{
    const auto text = genuine.text();
    // Changes only the 4 bytes of the length in a copy of the genuine state; unlike withText(), it
    // leaves a header that does not fit the text.
    const auto withLength = [this] (uint32_t length)
    {
        auto bytes = genuine.whole();
        for (int i = 0; i < 4; ++i)
            bytes[4 + (size_t) i] = (char) ((length >> (8 * i)) & 0xff);
        return bytes;
    };

    // The numbers in the notes follow from the states: "trailing" has 8 letters, so 8 bytes follow
    // the declared end. The reference &#X33; is the character 3, which makes the value 30. A state
    // whose oddity JUCE's reader accepts as plain XML has an empty note.
    const struct
    {
        const char* name;
        std::string state;
        const char* note;   // empty: no note
    } cases[] {
        { "a value that is no number", genuine.withText (replaced (text, "value=\"50.0\"", "value=\"half\"")),
          "the value of mix is 'half', not a number: mix takes its default" },
        { "a length field larger than the data", withLength (100000), "its header declares 100000 bytes of XML, it holds" },
        { "bytes after the block", genuine.block + "trailing" + genuine.privateSection, "8 bytes follow the end its header declares" },
        { "a form feed between attributes", genuine.withText (replaced (text, "\" value=", "\"\fvalue=")), "" },
        { "a character reference with a capital X", genuine.withText (replaced (text, "value=\"50.0\"", "value=\"&#X33;0\"")), "" },
        { "an entity JUCE does not know, in a text", genuine.withText (replaced (text, "</Nimbrel>", "a&nbsp;b</Nimbrel>")), "" },
        { "text after the root element", genuine.withText (text + " and more"), "" },
    };

    for (const auto& c : cases)
    {
        // Adds the case's name to each failure inside the loop, as the assertions themselves name
        // only the option.
        SCOPED_TRACE (c.name);

        for (const auto& [option, run] : renderWith (c.state))
        {
            ASSERT_EQ (run.exitCode, 0) << option << ": " << run.err;
            const std::string note (c.note);
            // A note takes exactly one line, and a case without one must leave standard error
            // empty.
            EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), note.empty() ? 0 : 1) << run.err;

            if (! note.empty())
            {
                // The word "note:" ahead of the option tells this line from a refusal, which goes
                // straight from the tool's name to the option.
                EXPECT_EQ (run.err.rfind ("nimbrel-render: note: " + option + " '", 0), 0u) << run.err;
                EXPECT_NE (run.err.find (note), std::string::npos) << run.err;
            }
        }

        ::unlink (path ("out-s.state.wav").c_str());
        ::unlink (path ("out-p.vstpreset.wav").c_str());
    }
}

TEST_F (StateCheckTest, OutOfRangeValuesAreRenderedClampedWithANote)
{
    // 150 lies above the range of depth and will be clamped. The 33.333 for mix is within its
    // range but between two steps, so it is snapped without being reported.
    auto text = replaced (genuine.text(), "id=\"depth\" value=\"75.0\"", "id=\"depth\" value=\"150\"");
    text = replaced (text, "id=\"mix\" value=\"50.0\"", "id=\"mix\" value=\"33.333\"");
    // The rate is found by its position because its genuine value is not spelled out here. The
    // search string is 17 characters long, so rateAt + 17 is the first character of the value.
    const auto rateAt = text.find ("id=\"rate\" value=\"");
    ASSERT_NE (rateAt, std::string::npos) << text;
    // Replaces everything up to the value's closing quote and leaves that quote in place, so the
    // text reads value="0".
    text.replace (rateAt, text.find ('"', rateAt + 17) - rateAt, "id=\"rate\" value=\"0");

    // The same render asked for with values already in range and on the grid, for comparison with
    // the clamped states below.
    const auto direct = render ({ "--float", "--depth", "100", "--rate", "0.05", "--mix", "33.33", path ("in.wav"), path ("direct.wav") });
    ASSERT_EQ (direct.exitCode, 0) << direct.err;

    for (const auto& [option, run] : renderWith (genuine.withText (text), { "--float" }))
    {
        ASSERT_EQ (run.exitCode, 0) << option << ": " << run.err;
        // Both clamped values share one line.
        EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ (run.err.rfind ("nimbrel-render: note: " + option + " '", 0), 0u) << run.err;
        // The expected text runs up to the line's end, straight after the rate, which shows that
        // mix is not listed.
        EXPECT_NE (run.err.find ("values outside their ranges are clamped: depth 150 is taken as 100 %, rate 0 is taken as 0.05 Hz\n"),
                   std::string::npos) << run.err;
    }

    // The plug-in clamps, and snaps to its 0.01 step, as the tool's note says.
    EXPECT_TRUE (sameSamples (readWav (path ("out-s.state.wav")).audio, readWav (path ("direct.wav")).audio));
    // The preset has to give the same samples as the plain options too, as the state file does.
    EXPECT_TRUE (sameSamples (readWav (path ("out-p.vstpreset.wav")).audio, readWav (path ("direct.wav")).audio));

    // A value the options set anyway is not mentioned.
    ::unlink (path ("out-s.state.wav").c_str());
    ::unlink (path ("out-p.vstpreset.wav").c_str());
    // The option replaces the state's depth of 150, so only the rate is left to mention. The two
    // outputs were deleted first because this call writes to the same names.
    const auto runs = renderWith (genuine.withText (text), { "--depth", "20" });
    ASSERT_EQ (runs[0].second.exitCode, 0) << runs[0].second.err;
    // The text must not mention depth at all, not even as a value that was replaced.
    EXPECT_EQ (runs[0].second.err.find ("depth"), std::string::npos) << runs[0].second.err;
    EXPECT_NE (runs[0].second.err.find ("rate 0 is taken as 0.05 Hz"), std::string::npos) << runs[0].second.err;
}

} // namespace

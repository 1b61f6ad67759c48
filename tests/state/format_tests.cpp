// The state block as the processor writes and reads it, through
// getStateInformation and setStateInformation alone.

#include "state_blocks.h"

#include <optional>

using namespace statetest;

namespace
{

// The default goes through the parameter's own normalised range as a float and is then widened to
// double. 0.72 has no exact float, so the text can carry more digits than that. It is therefore
// computed here, while the other three defaults can be written out as plain literals.
std::string rateDefaultText (const Processor& p)
{
    // The tree stores the live value as a double; its text is what JUCE writes for it.
    const auto& r = p.parameter (rate);
    return juce::var ((double) r.convertFrom0to1 (r.getDefaultValue())).toString().toStdString();
}

// Counts value changes and the starts of gestures. General processor changes are received but not
// counted, so a count of 0 speaks for the parameters alone.
struct ParameterChangeCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++changes; }

    int changes = 0;
};

} // namespace

TEST (StateFormat, FreshProcessorWritesTheExactBlock)
{
    Processor p;
    const auto block = p.save();

    // The children stand in the order depth, harmony, mix, rate, which is not the order of Row.
    // The comparison is byte for byte, so a different order or number format fails it.
    const auto expectedText = std::string (declaration) + " <Nimbrel>"
                              + param ("depth", "75.0") + param ("harmony", "25.0") + param ("mix", "50.0")
                              + param ("rate", rateDefaultText (p)) + "</Nimbrel>";

    // Nine bytes are the frame alone: four of magic, four of length and the closing zero. The
    // assertion stops the test before the reads below could run past a shorter block.
    ASSERT_GT (block.size(), 9u);
    EXPECT_EQ (std::string (block.begin(), block.begin() + 4), "VC2!");
    // The length field counts the text only, neither the eight bytes before it nor the zero after
    // it.
    EXPECT_EQ (littleEndian32 (block, 4), block.size() - 9);
    EXPECT_EQ (block.back(), 0);
    EXPECT_EQ (textOf (block), expectedText);
    // The expected text was derived from the parameter itself, so this ties it to a fixed number:
    // a changed default would otherwise go unnoticed.
    EXPECT_NEAR (std::stod (rateDefaultText (p)), 0.72, 1.0e-6);

    // Whatever the host's block held before is replaced, not written over.
    juce::MemoryBlock reused (4096);
    // The buffer is longer than the block, so a size that was not cut down shows up as well as
    // leftover bytes.
    reused.fillWith (0xaa);
    p.processor->getStateInformation (reused);
    EXPECT_EQ (Block (static_cast<const char*> (reused.getData()), static_cast<const char*> (reused.getData()) + reused.getSize()), block);
}

TEST (StateFormat, SavesAreStableAndRecallIntoAnotherProcessor)
{
    Processor first;
    first.set (rate, 3.21f);
    first.set (depth, 12.5f);
    first.set (harmony, 99.99f);
    first.set (mix, 0.0f);

    const auto block = first.save();
    // Saving must not alter what is saved, so a second call has to give the same bytes.
    EXPECT_EQ (first.save(), block);

    Processor second;
    second.load (block);
    // Compared exactly, without a tolerance: the text has to carry enough digits to bring back the
    // same values.
    EXPECT_EQ (second.values(), first.values());
    EXPECT_EQ (second.save(), block);
}

TEST (StateFormat, LoadingTheOwnBlockChangesAndNotifiesNothing)
{
    Processor p;
    p.set (rate, 1.37f);
    p.set (mix, 66.6f);

    const auto block = p.save();
    const auto before = p.values();

    // The counter listens only around the load, so the two set calls above are not counted. It is
    // destroyed before the processor, which holds a plain pointer to it, and so must be removed
    // first.
    ParameterChangeCounter counter;
    p.processor->addListener (&counter);
    p.load (block);
    p.processor->removeListener (&counter);

    EXPECT_EQ (counter.changes, 0);
    EXPECT_EQ (p.values(), before);
    EXPECT_EQ (p.save(), block);
}

namespace
{

// One block to load and the value each parameter should have afterwards, in the order of Row.
struct LoadCase
{
    std::string name;
    Block block;
    std::array<std::optional<float>, numRows> expected;   // nullopt: the value it had before
};

// No value here equals a default or a value that a case loads for the same parameter. A result
// therefore tells which happened: for mix, 80 means kept, 50 the default and 30 loaded.
constexpr float before[numRows] { 2.5f, 40.0f, 60.0f, 80.0f };
constexpr std::optional<float> kept;

// Takes the values in the order of Row but writes the children in the order a fresh processor
// saves them, with rate last.
std::string allFour (const std::string& r, const std::string& d, const std::string& h, const std::string& m)
{
    return param ("depth", d) + param ("harmony", h) + param ("mix", m) + param ("rate", r);
}

std::vector<LoadCase> loadCases()
{
    const auto valid = blockFor ("<Nimbrel>" + allFour ("1.5", "10.0", "20.0", "30.0") + "</Nimbrel>");
    const std::array<std::optional<float>, numRows> validValues { 1.5f, 10.0f, 20.0f, 30.0f };
    const std::array<std::optional<float>, numRows> unchanged { kept, kept, kept, kept };

    std::vector<LoadCase> cases;

    // Every cut within the header, from nothing at all to a complete header with no text behind
    // it. At size 8 the length field promises text that is not there.
    for (size_t size = 0; size <= 8; ++size)
        cases.push_back ({ "first " + std::to_string (size) + " bytes", Block (valid.begin(), valid.begin() + (long) size), unchanged });

    auto wrongMagic = valid;
    // Changes the highest byte of the magic number from 0x21 to 0x22 and leaves the rest of the
    // block valid.
    wrongMagic[3] = 0x22;

    const auto text = textOf (valid);
    const auto binaryText = juce::MemoryBlock ("ab", 2).toBase64Encoding().toStdString();   // JUCE's own encoding

    // Three outcomes need telling apart. A missing child keeps the old value, so mix stays at 80;
    // a child without a usable value gives the default, so harmony becomes 25; a document that is
    // refused changes nothing, even where its other children are sound. Numbers out of range are
    // clamped, rate 0 to 0.05 and depth 150 to 100, and mix 33.333 snaps to 33.33. Of several
    // children for rate, 4.0, 1.5 and 0.33, the last one counts.
    cases.insert (cases.end(), {
        { "wrong magic number", wrongMagic, unchanged },
        { "length field 0", withLengthField (valid, 0), unchanged },
        { "length field with its top bit set", withLengthField (valid, 0x80000000u | (uint32_t) text.size()), unchanged },
        { "length field beyond the data", withLengthField (valid, 100000), validValues },
        { "document cut off", blockAround (text.substr (0, text.size() / 2)), unchanged },
        { "another root tag", blockFor ("<Other>" + allFour ("1.5", "10.0", "20.0", "30.0") + "</Other>"), unchanged },
        { "root tag in capitals", blockFor ("<NIMBREL>" + allFour ("1.5", "10.0", "20.0", "30.0") + "</NIMBREL>"), validValues },
        { "values outside the range and off the grid",
          blockFor ("<Nimbrel>" + allFour ("0", "150", "-3", "33.333") + "</Nimbrel>"), { 0.05f, 100.0f, 0.0f, 33.33f } },
        { "no child for mix",
          blockFor ("<Nimbrel>" + param ("depth", "10.0") + param ("harmony", "20.0") + param ("rate", "1.5") + "</Nimbrel>"),
          { 1.5f, 10.0f, 20.0f, kept } },
        { "harmony without a value",
          blockFor ("<Nimbrel>" + param ("depth", "10.0") + "<PARAM id=\"harmony\"/>" + param ("mix", "30.0")
                    + param ("rate", "1.5") + "</Nimbrel>"),
          { 1.5f, 10.0f, defaultValues[harmony], 30.0f } },
        { "the later of two rate children",
          blockFor ("<Nimbrel>" + param ("rate", "4.0") + allFour ("1.5", "10.0", "20.0", "30.0") + param ("rate", "0.33") + "</Nimbrel>"),
          { 0.33f, 10.0f, 20.0f, 30.0f } },
        { "unknown children and a root attribute",
          blockFor ("<Nimbrel version=\"9\"><EXTRA a=\"1\"><SUB/></EXTRA>" + param ("tone", "7.0")
                    + allFour ("1.5", "10.0", "20.0", "30.0") + "</Nimbrel>"),
          validValues },
        // A value that is no number counts as none; infinities clamp like any other number.
        { "values that are no finite numbers",
          blockFor ("<Nimbrel>" + allFour ("nan", "inf", "-inf", "-NaN") + "</Nimbrel>"),
          { defaultValues[rate], 100.0f, 0.0f, defaultValues[mix] } },
        // JUCE's own conversion reads any text as 0.
        { "values that are texts, not numbers",
          blockFor ("<Nimbrel>" + allFour ("abc", "", "12.5abc", "-") + "</Nimbrel>"),
          { defaultValues[rate], defaultValues[depth], defaultValues[harmony], defaultValues[mix] } },
        { "numbers with white space and signs",
          blockFor ("<Nimbrel>" + allFour (" 1.5 ", "+10", "2e1", "-0.0") + "</Nimbrel>"),
          { 1.5f, 10.0f, 20.0f, 0.0f } },
        { "a binary value",
          blockFor ("<Nimbrel>" + param ("depth", "10.0") + param ("harmony", "20.0") + param ("rate", "1.5")
                    + "<PARAM id=\"mix\" base64:value=\"" + binaryText + "\"/></Nimbrel>"),
          { 1.5f, 10.0f, 20.0f, defaultValues[mix] } },
        // JUCE would write only one of the two back, so a save would not reload to the same state.
        { "a repeated attribute",
          blockFor ("<Nimbrel>" + allFour ("1.5", "10.0", "20.0", "30.0")
                    + "<PARAM id=\"mix\" value=\"0\" value=\"inf\"/></Nimbrel>"),
          unchanged },
        { "a base64 attribute repeating a property",
          blockFor ("<Nimbrel>" + allFour ("1.5", "10.0", "20.0", "30.0")
                    + "<EXTRA><PARAM id=\"mix\" base64:value=\"" + binaryText + "\" value=\"30.0\"/></EXTRA></Nimbrel>"),
          unchanged },
        // The container connects any child whose id names a parameter, whatever its type.
        { "a child of another type naming a parameter",
          blockFor ("<Nimbrel>" + allFour ("1.5", "10.0", "20.0", "30.0")
                    + "<OTHER id=\"rate\" value=\"nan\"/><OTHER id=\"depth\" value=\"5\"/></Nimbrel>"),
          { defaultValues[rate], 5.0f, 20.0f, 30.0f } },
    });

    return cases;
}

} // namespace

TEST (StateFormat, LoadsAcceptableBlocksAndIgnoresTheRest)
{
    for (const auto& c : loadCases())
    {
        SCOPED_TRACE (c.name);

        // A new processor for each case, so that nothing an earlier block left in the state can
        // affect the next.
        Processor p;

        for (int row = 0; row < numRows; ++row)
            p.set (row, before[row]);

        // Taken after the parameters are set, because it is what an ignored block has to leave
        // behind.
        const auto treeBefore = p.save();
        p.load (c.block);

        for (int row = 0; row < numRows; ++row)
            EXPECT_NEAR (p.value (row), c.expected[(size_t) row].value_or (before[row]), 1.0e-4f) << ids[row];

        // Checked for ignored blocks too, not just for those that load.
        EXPECT_TRUE (onRangeAndGrid (p));

        // A case that expects all four values kept is one whose block must be ignored as a whole.
        const auto ignored = std::all_of (c.expected.begin(), c.expected.end(), [] (auto e) { return ! e.has_value(); });

        if (ignored)
        {
            // Equal values alone would not show that the document had been replaced, for example
            // by one with extra children, so the whole save is compared.
            EXPECT_EQ (p.save(), treeBefore);
        }
    }
}

TEST (StateFormat, WhatTheLoadedDocumentCarriesIsWrittenAgain)
{
    Processor p;
    // Mixes things no parameter uses, a root attribute, a nested element with escaped characters
    // and an unknown id, with a depth that has to be clamped.
    p.load (blockFor ("<NIMBREL version=\"9\"><EXTRA a=\"1\"><SUB b=\"&lt;&amp;\"/></EXTRA>" + param ("tone", "7.0")
                      + param ("depth", "150") + "</NIMBREL>"));

    const auto text = textOf (p.save());

    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // text begins this way. Depth comes back as 100.0, the value in use, not as the 150 that was
    // loaded.
    EXPECT_EQ (text.rfind (std::string (declaration) + " <NIMBREL version=\"9\"><EXTRA a=\"1\"><SUB b=\"&lt;&amp;\"/></EXTRA>"
                           + param ("tone", "7.0") + param ("depth", "100.0"), 0), 0u) << text;
    // The closing tag is ten characters long and keeps the capitals of the loaded root.
    EXPECT_EQ (text.substr (text.size() - 10), "</NIMBREL>");

    // The parameters the document left out are written with the values they kept.
    for (const auto* id : { "rate", "harmony", "mix" })
        EXPECT_NE (text.find (std::string ("<PARAM id=\"") + id + "\""), std::string::npos) << id;
}

// Nor is a value that is no number written back: the next save holds the default.
TEST (StateFormat, ValueThatIsNoNumberIsSavedAsTheDefault)
{
    for (const auto* value : { "abc", "nan", "" })
    {
        SCOPED_TRACE (value);

        Processor p;
        // 40 is neither the default nor 0, so a value that was merely kept, or text read as zero,
        // cannot pass for the expected 75.0.
        p.set (depth, 40.0f);
        p.load (blockFor ("<Nimbrel>" + param ("depth", value) + "</Nimbrel>"));

        const auto text = textOf (p.save());
        EXPECT_NE (text.find (param ("depth", "75.0")), std::string::npos) << text;
    }
}

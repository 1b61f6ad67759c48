// Saved state as a host sees it: the built module's IComponent::getState and
// setState, and the controller's setComponentState, with real IBStreams.
// Run against the Linux module natively and against the Windows module under
// Wine (tests/windows/wine).

#include "hosted_nimbrel.h"
#include "private_section.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

using namespace statetest;
using namespace Steinberg;

TEST (HostState, BlockWithBypassRoundTripsThroughTheHost)
{
    HostedNimbrel first;
    ASSERT_EQ (first.ids.size(), (size_t) numRows + 1);
    const std::vector<std::pair<int, double>> automated { { rate, 0.8 }, { depth, 0.1 }, { harmony, 0.45 }, { mix, 1.0 },
                                                          { bypassIndex, 1.0 } };
    first.automate (automated);

    const auto saved = first.plugin.getComponentState();

    // Our block first, exactly as the processor writes it, then JUCE's own section.
    ASSERT_GT (saved.size(), 9u + 8u + 15u);
    const auto ourSize = (size_t) littleEndian32 (saved, 4) + 9;
    ASSERT_LT (ourSize, saved.size());
    const Block ours (saved.begin(), saved.begin() + (long) ourSize);
    EXPECT_EQ (std::string (ours.begin(), ours.begin() + 4), "VC2!");
    EXPECT_EQ (ours.back(), 0);
    EXPECT_EQ (textOf (ours).rfind (std::string (declaration) + " <Nimbrel>", 0), 0u);
    EXPECT_EQ (Block (saved.begin() + (long) ourSize, saved.begin() + (long) ourSize + 8), Block (8, 0));
    EXPECT_EQ (std::string (saved.end() - 15, saved.end()), privateSectionTag);

    HostedNimbrel second;
    ASSERT_EQ (second.plugin.setComponentState (saved), kResultOk);

    // Automation reaches the component only, so the second controller is the first to show the values.
    for (const auto& [index, value] : automated)
        EXPECT_NEAR (second.normalised (index), value, 1.0e-3) << index;

    EXPECT_EQ (second.plugin.getComponentState(), saved);
}

TEST (HostState, PrivateSectionAloneSetsBypassAndLeavesTheParameters)
{
    HostedNimbrel source;
    source.automate ({ { bypassIndex, 1.0 } });
    const auto saved = source.plugin.getComponentState();
    const auto ourSize = (size_t) littleEndian32 (saved, 4) + 9;
    const std::vector<char> privateSectionOnly (saved.begin() + (long) ourSize, saved.end());

    HostedNimbrel target;
    target.automate ({ { rate, 0.3 }, { depth, 0.2 }, { harmony, 0.9 }, { mix, 0.6 } });
    const auto before = target.plugin.getComponentState();

    ASSERT_EQ (target.plugin.setComponentState (privateSectionOnly), kResultOk);

    const auto after = target.plugin.getComponentState();
    const auto ours = [] (const std::vector<char>& state) { return Block (state.begin(), state.begin() + (long) littleEndian32 (state, 4) + 9); };
    EXPECT_EQ (ours (after), ours (before));
    EXPECT_EQ (target.normalised (bypassIndex), 1.0);
}

TEST (HostState, ControllerShowsTheLoadedValues)
{
    struct Case
    {
        std::string name;
        Block block;
        std::array<double, numRows> expected;   // rate, depth, harmony, mix, as the controller shows them
    };

    const auto document = "<Nimbrel>" + param ("depth", "150") + param ("harmony", "12.5") + param ("mix", "33.333")
                          + param ("rate", "0") + "</Nimbrel>";
    auto damaged = blockFor (document);
    damaged[0] = 0;

    HostedNimbrel reference;
    std::array<double, numRows> defaults {};

    for (int row = 0; row < numRows; ++row)
        defaults[(size_t) row] = reference.shown (row);

    const std::vector<Case> cases {
        { "a block of ours alone", blockFor (document), { 0.05, 100.0, 12.5, 33.33 } },
        { "a damaged block", damaged, defaults },
        { "a value that is no number", blockFor ("<Nimbrel>" + param ("depth", "abc") + "</Nimbrel>"),
          { defaults[rate], 75.0, defaults[harmony], defaults[mix] } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        HostedNimbrel loaded;
        ASSERT_EQ (loaded.plugin.setComponentState (c.block), kResultOk);

        for (int row = 0; row < numRows; ++row)
            EXPECT_NEAR (loaded.shown (row), c.expected[(size_t) row], 1.0e-4) << ids[row];
    }
}

// Ardour 7.3 holds a lock of its own while it hands a preset to
// setComponentState, and its restartComponent takes the same lock: a restart
// asked for from inside the call froze Ardour. Ardour reads the values back
// itself when the call answers kResultOk. So a host that calls itself Ardour
// gets that answer and no restart; any other host still gets the restart of
// the parameter values JUCE asks for. Both show the loaded values.
TEST (HostState, OnlyArdourLoadsStateWithoutARestart)
{
    const auto block = blockFor ("<Nimbrel>" + param ("depth", "20") + param ("harmony", "80") + param ("mix", "10")
                                 + param ("rate", "2.5") + "</Nimbrel>");
    const struct { const char* hostName; bool restarts; } cases[] {
        { vst3host::HostApplication::defaultName, true },
        { "Ardour",                               false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hostName);
        HostedNimbrel loaded (c.hostName);
        auto stream = vst3host::makeHostObject<vst3host::MemoryStream> (block);
        ASSERT_EQ (loaded.plugin.component->setState (stream), kResultOk);
        stream->rewind();
        auto& restarts = loaded.plugin.componentHandler->restartFlags;
        restarts.clear();

        const auto answer = loaded.plugin.controller->setComponentState (stream);

        const auto valuesRestarted = std::any_of (restarts.begin(), restarts.end(),
                                                  [] (int32 flags) { return (flags & Vst::kParamValuesChanged) != 0; });
        EXPECT_EQ (valuesRestarted, c.restarts);

        if (! c.restarts)
        {
            EXPECT_TRUE (restarts.empty());
            EXPECT_EQ (answer, kResultOk);
        }

        const std::array<double, numRows> expected { 2.5, 20.0, 80.0, 10.0 };

        for (int row = 0; row < numRows; ++row)
            EXPECT_NEAR (loaded.shown (row), expected[(size_t) row], 1.0e-4) << ids[row];
    }
}

// A private section that does not fit its block, or whose tree JUCE's reader
// cannot be trusted with, makes the whole block ignored: before JUCE's client
// was patched, a host loading the fixture preset died of SIGSEGV in
// ValueTree::readFromStream, and the trees below hung, took gigabytes or
// overflowed the stack.
TEST (HostState, DamagedPrivateSectionIgnoresTheWholeBlock)
{
    using namespace statetest::tree;

    const auto ours = blockFor ("<Nimbrel>" + param ("depth", "10.0") + param ("harmony", "20.0") + param ("mix", "30.0")
                                + param ("rate", "1.5") + "</Nimbrel>");
    // Each section says the bypass is off, for a target whose bypass is on: a tree that was read would show.
    const auto bypassOff = bypass (false);
    const auto aBigCount = count (0x7fffffff);

    const auto withTree = [&ours] (const std::string& privateTree) { return withPrivateSection (ours, privateTree); };
    const auto withProperty = [&withTree] (const std::string& value)
    {
        return withTree (node (privateSectionIdentifier, { { "Bypass", boolean (false) }, { "Extra", value } }));
    };

    const auto framed = withTree (bypassOff);
    const auto sectionOnly = [] (const Block& block) { return Block (block.end() - (long) privateFramingSize + 8, block.end()); };

    struct Case
    {
        std::string name;
        Block block;
    };

    const std::vector<Case> cases {
        { "the fixture preset, one byte of its size changed", componentStateOfPreset (std::string (buildpaths::stateFixtures) + "/private-size-past-the-block.vstpreset") },
        { "a size one byte more than the block holds",
          withPrivateSection (ours, bypassOff, ours.size() + bypassOff.size() + 1) },
        { "a size with its top bit set", withPrivateSection (ours, bypassOff, 0x8000000000000000ull | bypassOff.size()) },
        { "no room for the zero bytes", Block (framed.end() - (long) (bypassOff.size() + 8 + privateTagSize), framed.end()) },
        { "the size and the identifier alone", sectionOnly (withPrivateSection ({}, {}, 0)) },
        { "a property count of 2^31 - 1", withTree (name (privateSectionIdentifier) + aBigCount + name ("Bypass") + boolean (false) + count (0)) },
        { "a negative property count", withTree (name (privateSectionIdentifier) + count (-1) + count (0)) },
        { "a child count of 2^31 - 1", withTree (name (privateSectionIdentifier) + count (0) + aBigCount) },
        { "100000 levels of children",
          withTree (repeat (name ("a") + count (0) + count (1), 100000) + node ("a", {})) },
        { "100000 levels of arrays",
          withProperty (repeat (count (2) + char (7) + count (1), 100000) + array ({})) },
        { "an array count of 2^31 - 1", withProperty (count (2) + char (7) + aBigCount) },
        { "a binary value of 2^31 - 2 bytes", withProperty (aBigCount + char (8) + "abc") },
        { "a text running past the end", withProperty (count (1000) + char (5) + "abc") },
        { "a name running past the end", withTree (name (privateSectionIdentifier) + count (1) + "Bypass") },
        { "an empty name", withTree (name (privateSectionIdentifier) + count (1) + name ("") + boolean (false) + count (0)) },
        { "a size field one more than the tree, so no type", withPrivateSection (ours, bypassOff, bypassOff.size() + 1) },
    };

    HostedNimbrel target;
    target.automate ({ { rate, 0.3 }, { depth, 0.2 }, { harmony, 0.9 }, { mix, 0.6 }, { bypassIndex, 1.0 } });
    const auto before = target.plugin.getComponentState();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        target.plugin.setComponentState (c.block);

        EXPECT_EQ (target.plugin.getComponentState(), before);
        EXPECT_EQ (target.normalised (bypassIndex), 1.0);
    }
}

// The reader's limits leave room for trees of more than JUCE writes: a sound
// tree with more in it sets the bypass switch and lets the block load.
TEST (HostState, SoundPrivateTreeWithMoreInItLoads)
{
    using namespace statetest::tree;

    HostedNimbrel source;
    source.automate ({ { bypassIndex, 1.0 } });
    const auto saved = source.plugin.getComponentState();
    const auto ourSize = (size_t) littleEndian32 (saved, 4) + 9;
    const Block ours (saved.begin(), saved.begin() + (long) ourSize);

    // The hand-built tree is the very one JUCE writes.
    ASSERT_EQ (saved, withPrivateSection (ours, bypass (true)));

    const auto richer = node (privateSectionIdentifier,
                              { { "Later", text ("a text") },
                                { "Bypass", boolean (true) },
                                { "Numbers", array ({ value (1, std::string ("\x07\0\0\0", 4)), value (4, std::string (8, '\0')), array ({ array ({}) }) }) },
                                { "Bytes", binary ("\x01\x02") } },
                              { node ("Child", { { "x", boolean (false) } }, { node ("Grandchild", {}) }) });

    const auto document = "<Nimbrel>" + param ("depth", "10.0") + param ("harmony", "20.0") + param ("mix", "30.0")
                          + param ("rate", "1.5") + "</Nimbrel>";

    HostedNimbrel target;
    target.plugin.setComponentState (withPrivateSection (blockFor (document), richer));

    EXPECT_EQ (target.normalised (bypassIndex), 1.0);
    EXPECT_NEAR (target.shown (depth), 10.0, 1.0e-4);
    EXPECT_NEAR (target.shown (rate), 1.5, 1.0e-4);
}

// JUCE's string pool compares decoded characters, and JUCE decodes malformed
// UTF-8 as other characters: a private tree named with a lone 0xB1 or an
// overlong form would stand, for the rest of the process, in for the name it
// decodes to, and every later save would write those bytes for that name. A
// name in a private tree must be shortest-form UTF-8, or the block is ignored;
// and what the plug-in saves after such a block loads back to itself.
TEST (HostState, MalformedNameInAPrivateTreeChangesNoLaterSave)
{
    using namespace statetest::tree;

    struct Case
    {
        std::string name;
        Block malformed;          // loaded first
        Block document;           // then this, whose save is checked
        std::string expectedText; // in that save
    };

    const auto documentWith = [] (const std::string& attribute)
    {
        return blockFor ("<Nimbrel " + attribute + "=\"x\">" + param ("depth", "10.0") + "</Nimbrel>");
    };
    const auto sectionAlone = [] (const std::string& tree) { return withPrivateSection ({}, tree); };
    const auto bypassAnd = [] (const std::string& propertyName)
    {
        return node (privateSectionIdentifier, { { "Bypass", boolean (false) }, { propertyName, boolean (true) } });
    };

    const std::vector<Case> cases {
        { "the fuzz find: a tree whose type is the byte 0xB1",
          fixture ("private-name-0xb1.state"), fixture ("document-with-attribute-1.state"), " 1=\"x\"" },
        { "an overlong '1' of two bytes as a tree's type", sectionAlone (node ("m\xC0\xB1", {})), documentWith ("m1"), " m1=\"x\"" },
        { "an overlong '1' of three bytes as a property's name",
          sectionAlone (bypassAnd ("n\xE0\x80\xB1")), documentWith ("n1"), " n1=\"x\"" },
        { "a lone continuation byte in a child's type",
          sectionAlone (node (privateSectionIdentifier, {}, { node ("o\xB1", {}) })), documentWith ("o1"), " o1=\"x\"" },
        { "beside a state of ours, which is ignored with it",
          withPrivateSection (documentWith ("p2"), bypassAnd ("p\xB1")), documentWith ("p1"), " p1=\"x\"" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        HostedNimbrel target;
        target.automate ({ { rate, 0.3 }, { bypassIndex, 1.0 } });
        const auto before = target.plugin.getComponentState();

        target.plugin.setComponentState (c.malformed);
        EXPECT_EQ (target.plugin.getComponentState(), before);

        target.plugin.setComponentState (c.document);
        const auto saved = target.plugin.getComponentState();
        EXPECT_NE (textOfSaved (saved).find (c.expectedText), std::string::npos) << textOfSaved (saved);

        HostedNimbrel reopened;
        reopened.plugin.setComponentState (saved);
        EXPECT_EQ (reopened.plugin.getComponentState(), saved);
    }
}

// The private section belongs to the state it was saved with: beside a block
// the plug-in ignores, it must not set the bypass switch on its own.
TEST (HostState, IgnoredBlockLeavesTheBypassSwitch)
{
    using namespace statetest::tree;

    const auto bypassOn = bypass (true);
    auto cutDocument = blockFor ("<Nimbrel>" + param ("depth", "10.0") + "</Nimbrel>");
    cutDocument = blockAround (textOf (cutDocument).substr (0, 60));

    const std::vector<std::pair<std::string, Block>> cases {
        { "the trial's find: a wrong magic number", fixture ("wrong-magic-bypass-on.state") },
        { "a few bytes of junk", withPrivateSection (Block { 'j', 'u', 'n', 'k' }, bypassOn) },
        { "another plug-in's document", withPrivateSection (blockFor ("<Reverb size=\"3\"/>"), bypassOn) },
        { "a document cut short", withPrivateSection (cutDocument, bypassOn) },
        { "a length field of 0", withPrivateSection (withLengthField (blockFor ("<Nimbrel/>"), 0), bypassOn) },
    };

    HostedNimbrel target;
    target.automate ({ { rate, 0.3 }, { depth, 0.2 }, { bypassIndex, 0.0 } });
    const auto before = target.plugin.getComponentState();

    for (const auto& [name, block] : cases)
    {
        SCOPED_TRACE (name);

        target.plugin.setComponentState (block);
        EXPECT_EQ (target.plugin.getComponentState(), before);
        EXPECT_EQ (target.normalised (bypassIndex), 0.0);
    }

    // The same section beside a block the plug-in takes sets the switch.
    target.plugin.setComponentState (withPrivateSection (blockFor ("<Nimbrel/>"), bypassOn));
    EXPECT_EQ (target.normalised (bypassIndex), 1.0);
}

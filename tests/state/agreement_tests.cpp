// The render tool's verdict on a state against the plug-in's, over every
// input the fuzz targets start from and every fixture: the built module
// through its VST3 interfaces on one side, the state format's checkOwnState,
// on which nimbrel-render refuses a state, on the other.

#include "hosted_nimbrel.h"
#include "private_section.h"
#include "state_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

using namespace statetest;

namespace
{

// The component states of the fuzz targets' seed and regression inputs: the
// processor's target takes each input as one; the module's target reads its
// first byte as its form (see vst3_state_fuzzer.cpp), one or two blocks.
std::vector<std::pair<std::string, Block>> fuzzInputsAsStates()
{
    namespace fs = std::filesystem;
    const auto fuzz = fs::path (buildpaths::stateFixtures).parent_path() / "fuzz";
    const auto theirBlock = blockFor ("<Nimbrel>" + param ("depth", "40.0") + param ("harmony", "60.0")
                                      + param ("mix", "80.0") + param ("rate", "2.5") + "</Nimbrel>");
    std::vector<std::pair<std::string, Block>> states;

    const auto sorted = [] (const fs::path& folder)
    {
        std::vector<fs::path> files;

        for (const auto& entry : fs::directory_iterator (folder))
            files.push_back (entry.path());

        std::sort (files.begin(), files.end());
        return files;
    };

    for (const auto& file : sorted (fuzz / "seeds"))
        states.emplace_back (file.filename().string(), testsupport::readFileBytes (file.string()));

    for (const auto& file : sorted (fuzz / "regressions" / "state_fuzzer"))
        states.emplace_back (file.filename().string(), testsupport::readFileBytes (file.string()));

    for (const auto& folder : { fuzz / "vst3-seeds", fuzz / "regressions" / "vst3_state_fuzzer" })
    {
        for (const auto& file : sorted (folder))
        {
            const auto input = testsupport::readFileBytes (file.string());

            if (input.empty())
                continue;

            const auto asState = [&] (long begin, long end)
            {
                const Block bytes (input.begin() + begin, input.begin() + end);
                return (input[0] & 1) != 0 ? withPrivateSection (theirBlock, std::string (bytes.begin(), bytes.end())) : bytes;
            };

            const auto size = (long) input.size();

            if ((input[0] & 2) != 0 && size >= 3)
            {
                const auto first = std::min<long> ((uint8_t) input[1] | ((long) (uint8_t) input[2] << 8), size - 3);
                states.emplace_back (file.filename().string() + " (first)", asState (3, 3 + first));
                states.emplace_back (file.filename().string() + " (second)", asState (3 + first, size));
            }
            else
            {
                states.emplace_back (file.filename().string(), asState (1, size));
            }
        }
    }

    return states;
}

} // namespace

// nimbrel-render refuses a state exactly when the plug-in ignores the state
// of its own in it (nimbrel::stateformat::checkOwnState, the tool's one test):
// here every seed and regression input of the fuzz targets, every fixture and
// the damage JUCE's readers take are loaded into the built module, and
// whether its own state was taken (the document it held before is gone from
// the next save) is held against that verdict.
TEST (HostState, RenderToolRefusesExactlyWhatThePluginIgnores)
{
    using namespace statetest::tree;

    auto cases = fuzzInputsAsStates();

    for (const auto* name : { "document-with-attribute-1.state", "private-name-0xb1.state", "saved-after-both.state",
                              "wrong-magic-bypass-on.state" })
        cases.emplace_back (name, fixture (name));

    cases.emplace_back ("private-size-past-the-block.vstpreset",
                        componentStateOfPreset (std::string (buildpaths::stateFixtures) + "/private-size-past-the-block.vstpreset"));

    const auto values = param ("depth", "10.0") + param ("harmony", "20.0") + param ("mix", "30.0") + param ("rate", "1.5");
    const auto sound = blockFor ("<Nimbrel>" + values + "</Nimbrel>");
    auto trailing = sound;
    trailing.insert (trailing.end(), { 'x', 'y', 'z' });
    auto unterminated = sound;
    unterminated.pop_back();

    const std::vector<std::pair<std::string, Block>> tolerated {
        { "a value that is no number", blockFor ("<Nimbrel>" + param ("depth", "half") + "</Nimbrel>") },
        { "values out of range", blockFor ("<Nimbrel>" + param ("depth", "150") + param ("rate", "-inf") + "</Nimbrel>") },
        { "a length field larger than the data", withLengthField (blockFor ("<Nimbrel>" + values + "</Nimbrel>"), 100000) },
        { "bytes after the block", trailing },
        { "no zero byte after the text", unterminated },
        { "a form feed between attributes", blockFor ("<Nimbrel>\f<PARAM\fid=\"mix\"\fvalue=\"30\"/></Nimbrel>") },
        { "references JUCE reads", blockFor ("<Nimbrel a=\"&#X33;&#51;&amp;\">" + values + "&nbsp;text</Nimbrel>") },
        { "text after the root element", blockFor ("<Nimbrel>" + values + "</Nimbrel> more <text") },
        { "a sound private tree of another type", withPrivateSection (sound, node ("Other", {})) },
        { "JUCE's section alone", withPrivateSection ({}, bypass (true)) },
        { "an empty private tree", withPrivateSection (sound, {}) },
    };
    cases.insert (cases.end(), tolerated.begin(), tolerated.end());

    // The document the instance holds before each case, which any state it takes replaces.
    const auto marked = withPrivateSection (blockFor ("<Nimbrel marker=\"before\">" + values + "</Nimbrel>"), bypass (false));

    HostedNimbrel target;
    int taken = 0;

    for (const auto& [name, state] : cases)
    {
        SCOPED_TRACE (name);

        target.plugin.setComponentState (marked);
        ASSERT_NE (textOfSaved (target.plugin.getComponentState()).find ("marker=\"before\""), std::string::npos);

        target.plugin.setComponentState (state);
        const auto pluginTookIt = textOfSaved (target.plugin.getComponentState()).find ("marker=\"before\"") == std::string::npos;
        const auto verdict = nimbrel::stateformat::checkOwnState (state.data(), state.size());

        EXPECT_EQ (pluginTookIt, verdict == nimbrel::stateformat::Problem::none)
            << "the state format says: " << nimbrel::stateformat::describe (verdict);
        taken += pluginTookIt ? 1 : 0;
    }

    // Both verdicts occur in numbers, so neither side can pass by answering one way.
    std::printf ("%zu states, %d taken by the plug-in, %zu ignored\n", cases.size(), taken, cases.size() - (size_t) taken);
    EXPECT_GT (taken, 20);
    EXPECT_GT ((int) cases.size() - taken, 20);
}

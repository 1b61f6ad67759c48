// A host at its busiest: one thread processes blocks without pause while
// others automate every parameter and the bypass, and the message thread saves
// and loads states and opens, paints, turns and closes the editor. Built with
// ThreadSanitizer by scripts/test-sanitizers.sh, which then reports any data
// race; in every build, what was saved must load back within the ranges.

#include "message_queue.h"
#include "stress_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace stress;

namespace
{

// The message thread works until every kind of traffic has happened often
// enough; the time limit only stops a run that hangs, since a sanitizer build on
// a loaded machine can be many times slower than a plain one.
constexpr int enoughBlocks = 1000, enoughSaves = 30, enoughEditors = 4, enoughSnapshots = 6;
constexpr auto hangLimit = std::chrono::seconds (120);
constexpr float inputPeak = 0.9f;

struct SavedValue
{
    juce::String id;
    double value;
};

// The PARAM values exactly as written into a saved block, before any loading could clamp them.
std::vector<SavedValue> savedValues (const juce::MemoryBlock& block)
{
    std::vector<SavedValue> values;

    if (block.getSize() <= 9)
        return values;

    const auto* bytes = static_cast<const char*> (block.getData());
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length + 9 != block.getSize())
        return values;

    if (const auto xml = juce::parseXML (juce::String::fromUTF8 (bytes + 8, (int) length)))
        for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            values.push_back ({ child->getStringAttribute ("id"), child->getDoubleAttribute ("value", std::nan ("")) });

    return values;
}

} // namespace

TEST (Concurrency, BusyHostThreadsRaceWithNothing)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    auto processor = makeProcessor();
    activate (*processor, 48000.0, 512);

    std::atomic<bool> running { true }, bypassed { false }, outputBad { false };
    std::atomic<int> blocksProcessed { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        std::minstd_rand random (1);
        std::uniform_real_distribution<float> sample (-inputPeak, inputPeak);

        while (running.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < block.getNumSamples(); ++n)
                    block.setSample (c, n, sample (random));

            if (bypassed.load())
                processor->processBlockBypassed (block, midi);
            else
                processor->processBlock (block, midi);

            // The host stops and restarts now and then; reset belongs to the audio thread then.
            if (++blocksProcessed % 500 == 0)
                processor->reset();

            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < block.getNumSamples(); ++n)
                    if (! (std::abs (block.getSample (c, n)) <= inputPeak * 1.0001f))
                        outputBad = true;
        }
    });

    // The message thread counts its turns; each automation thread keeps within
    // changesPerTurn changes a turn of them.
    constexpr int changesPerTurn = 64;
    std::atomic<int> turns { 0 };
    std::vector<std::thread> automation;

    for (unsigned t = 0; t < 2; ++t)
        automation.emplace_back ([&, t]
        {
            std::minstd_rand random (100 + t);
            std::uniform_real_distribution<float> unit (0.0f, 1.0f);
            std::uniform_int_distribution<int> row (0, 4);

            for (int changes = 0; running.load(); ++changes)
            {
                // At most a few changes ahead of the message thread's turns: two
                // threads that only set parameters would otherwise take the
                // parameters' listener lock so often that, on a machine with many
                // cores, the message thread's own turns wait for it most of the time.
                while (changes >= (turns.load() + 1) * changesPerTurn && running.load())
                    std::this_thread::yield();

                if (const auto r = row (random); r < 4)
                    parameter (*processor, r).setValueNotifyingHost (unit (random));
                else
                    bypassed = ! bypassed.load();

                std::this_thread::yield();
            }
        });

    // The message thread: states and the editor, as hosts do them.
    std::vector<juce::MemoryBlock> saved;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::minstd_rand random (7);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    int editorsOpened = 0, snapshots = 0;

    const auto hasEditor = processor->hasEditor();
    const auto enoughTraffic = [&]
    {
        return blocksProcessed.load() >= enoughBlocks && (int) saved.size() >= enoughSaves
            && (! hasEditor || (editorsOpened >= enoughEditors && snapshots >= enoughSnapshots));
    };

    const auto giveUp = std::chrono::steady_clock::now() + hangLimit;

    while (! enoughTraffic() && std::chrono::steady_clock::now() < giveUp)
    {
        const auto action = unit (random);

        if (action < 0.3f)
        {
            saved.emplace_back();
            processor->getStateInformation (saved.back());
        }
        else if (action < 0.5f && ! saved.empty())
        {
            const auto& state = saved[std::uniform_int_distribution<size_t> (0, saved.size() - 1) (random)];
            processor->setStateInformation (state.getData(), (int) state.getSize());
        }
        else if (processor->hasEditor())
        {
            if (editor == nullptr)
            {
                editor.reset (processor->createEditorIfNeeded());
                ++editorsOpened;
            }
            else if (action < 0.7f)
            {
                const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds());
                snapshots += snapshot.isValid() ? 1 : 0;
            }
            else if (action < 0.85f)
            {
                if (auto* knob = dynamic_cast<juce::Slider*> (editor->getChildComponent (0)))
                    knob->setValue (knob->getMinimum() + unit (random) * (knob->getMaximum() - knob->getMinimum()));
            }
            else
            {
                editor.reset();
            }
        }

        dispatchPendingMessages();
        ++turns;
    }

    editor.reset();
    running = false;
    audio.join();

    for (auto& t : automation)
        t.join();

    dispatchPendingMessages();

    EXPECT_FALSE (outputBad.load());
    EXPECT_TRUE (enoughTraffic()) << blocksProcessed.load() << " blocks, " << saved.size() << " saves, "
                                  << editorsOpened << " editors, " << snapshots << " snapshots";

    for (size_t s = 0; s < saved.size(); ++s)
    {
        SCOPED_TRACE (testing::Message() << "state " << s);
        const auto values = savedValues (saved[s]);
        ASSERT_EQ (values.size(), 4u);

        auto loaded = makeProcessor();
        loaded->setStateInformation (saved[s].getData(), (int) saved[s].getSize());

        for (int row = 0; row < 4; ++row)
        {
            auto& p = parameter (*loaded, row);
            const auto range = p.getNormalisableRange();
            const auto written = std::find_if (values.begin(), values.end(), [&] (const auto& v) { return v.id == p.paramID; });
            ASSERT_NE (written, values.end()) << p.paramID;

            EXPECT_GE (written->value, range.start) << p.paramID;
            EXPECT_LE (written->value, range.end) << p.paramID;
            EXPECT_NEAR (plainValue (*loaded, row), written->value, 0.006) << p.paramID;
        }
    }
}

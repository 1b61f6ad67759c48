// The window and its knobs: size, layout, and the two-way binding to the parameters.

#include "editor_support.h"
#include "watchdog.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{

// What a knob and its parameter should be called, and the text the knob shows at the default
// value.
struct KnobRow { const char* id; const char* name; const char* defaultText; };

// The order matters: row k describes the editor's child k and the processor's parameter k, and the
// tests use one index for all three.
const KnobRow knobRows[] = {
    { "rate",    "Rate (Hz)", "0.72" },
    { "depth",   "Depth (%)", "75.00" },
    { "harmony", "Fifth (%)", "25.00" },
    { "mix",     "Mix (%)",   "50.00" },
};

// Records what an AudioProcessorListener hears, which is what JUCE's VST3 controller
// passes on to the host as beginEdit, performEdit and endEdit.
struct HostEditLog : juce::AudioProcessorListener
{
    // The value is ignored because the tests check only the order of events and the parameter they
    // concern. A change to parameter 3 is stored as "change 3".
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        events.push_back ("change " + std::to_string (index));
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ("begin " + std::to_string (index));
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ("end " + std::to_string (index));
    }

    // Changes that concern no single parameter are left out of the log, so they cannot upset the
    // begin, change, end sequence checked below.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    // At least one change, every change inside a begin/end pair, and every pair closed:
    // what a host needs to record the move as one automation edit.
    bool changedOnlyInsideGesturesOn (int index) const
    {
        const auto id = std::to_string (index);
        bool open = false, changed = false;

        // Walks the events as a small state machine. For index 1, "begin 1, change 1, end 1"
        // passes. A "change 1" before any begin, a second begin inside an open pair, or an event
        // of another parameter falls through to the last branch and fails.
        for (const auto& event : events)
        {
            if (event == "begin " + id && ! open)
                open = true;
            else if (event == "end " + id && open)
                open = false;
            else if (event == "change " + id && open)
                changed = true;
            else
                return false;
        }

        // Rejects an empty log, a pair with no change in it and a gesture left open at the end.
        // Several complete pairs in a row are accepted.
        return changed && ! open;
    }

    // Puts the events on one line for failure messages.
    std::string joined() const
    {
        std::string all;
        for (const auto& event : events)
            all += (all.empty() ? "" : ", ") + event;
        return all;
    }

    std::vector<std::string> events;
};

// Builds the event a knob would get from the main mouse. Positions are relative to the knob, which
// is both the component receiving the event and the one first clicked. The helpers below pass
// these events straight to the knob's handlers, so the tests need no window on screen and no real
// pointer.
juce::MouseEvent mouseEventOn (juce::Slider& knob, juce::Point<float> position, juce::Point<float> downPosition,
                               juce::ModifierKeys mods, int clicks, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods, juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
             &knob, &knob, now, downPosition, now, clicks, dragged };
}

// Presses the dial, moves the mouse by (dx, dy) and lets go, as a user's drag reaches the knob.
void dragKnob (juce::Slider& knob, float dx, float dy)
{
    // About the middle of the dial. The knob is 118 by 80 with a value box 23 high below, which
    // leaves 118 by 57 for the dial, centred on x 59 and y 28.5.
    const juce::Point<float> start { 59.0f, 28.0f };
    const auto end = start + juce::Point<float> { dx, dy };
    const auto button = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    knob.mouseDown (mouseEventOn (knob, start, start, button, 1, false));
    // Moves in four equal steps, each worked out from the start so that rounding does not add up.
    // With dy -40 the mouse passes y 18, 8 and -2 and ends at -12; a drag may leave the knob's
    // bounds.
    for (int step = 1; step <= 4; ++step)
        knob.mouseDrag (mouseEventOn (knob, start + (end - start) * ((float) step / 4.0f), start, button, 1, true));
    // The release carries no button modifier, as the button is no longer down, and ends at the
    // position of the last drag step.
    knob.mouseUp (mouseEventOn (knob, end, start, {}, 1, true));
}

// Plays the second click of a double click: press and release with a click count of 2, then the
// double-click call, in the order in which JUCE delivers them.
void doubleClickKnob (juce::Slider& knob)
{
    const juce::Point<float> centre { 59.0f, 28.0f };
    const auto button = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    knob.mouseDown (mouseEventOn (knob, centre, centre, button, 2, false));
    knob.mouseUp (mouseEventOn (knob, centre, centre, {}, 2, false));
    knob.mouseDoubleClick (mouseEventOn (knob, centre, centre, {}, 2, false));
}

// Types into the value box and presses return, which commits the text to the slider.
void typeIntoValueBox (juce::Slider& knob, const juce::String& text)
{
    // JUCE's slider keeps its value box as a child Label, so the box is found by type. The first
    // one is used.
    for (auto* child : knob.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
        {
            // A read-only box would still take text from showEditor(); a user could not type into it.
            ASSERT_TRUE (box->isEditable()) << "the value box of \"" << knob.getName() << "\" is read-only";
            // Opens the box's text editor as a click would; getCurrentTextEditor() returns null
            // until then.
            box->showEditor();
            ASSERT_NE (box->getCurrentTextEditor(), nullptr);
            // The false argument sets the text without sending change messages, so the knob hears
            // of it only on the commit below.
            box->getCurrentTextEditor()->setText (text, false);
            // False means the typed text is kept and not discarded, which makes the label pass it
            // on to the slider.
            box->hideEditor (false);
            return;
        }

    // Reached only when no child is a Label. FAIL and the ASSERT macros leave just this helper, so
    // the calling test goes on after the failure is recorded.
    FAIL() << "knob \"" << knob.getName() << "\" has no value box";
}

juce::String valueBoxText (juce::Slider& knob)
{
    for (auto* child : knob.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
            return box->getText();

    // A placeholder that matches no expected value, so a missing box shows up as a readable
    // mismatch.
    return "(no value box)";
}

TEST (EditorWindow, IsFixedAt540By370WithFourKnobsAndNothingElse)
{
    PluginWithEditor plugin;
    EXPECT_TRUE (plugin.processor->hasEditor());
    // Stops the test here if there is no editor, since the next line dereferences the pointer.
    ASSERT_NE (plugin.editor, nullptr);
    auto& editor = *plugin.editor;

    EXPECT_EQ (editor.getWidth(), 540);
    EXPECT_EQ (editor.getHeight(), 370);
    // JUCE's VST3 view answers a host's resize requests from this.
    EXPECT_FALSE (editor.isResizable());

    // No resize corner, splash logo or label: only the knobs are children.
    ASSERT_EQ (editor.getNumChildComponents(), 4);
}

TEST (EditorWindow, KnobsStandInTheirColumnsNamedAndBoundToTheirParameters)
{
    PluginWithEditor plugin;

    for (size_t k = 0; k < 4; ++k)
    {
        SCOPED_TRACE (knobRows[k].id);
        auto& knob = plugin.knob (k);

        // Columns are 128 apart and knobs 118 wide, so they start at x 19, 147, 275 and 403 with
        // gaps of 10. The last one ends at 521, which leaves 19 on the right of the 540 wide
        // window, as on the left.
        EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (19 + 128 * (int) k, 278, 118, 80));
        EXPECT_EQ (knob.getName(), juce::String (knobRows[k].name));
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_EQ (knob.getTextBoxWidth(), 76);
        EXPECT_EQ (knob.getTextBoxHeight(), 23);
        EXPECT_EQ (knob.findColour (juce::Slider::rotarySliderFillColourId).getARGB(), 0xffffcc78u);

        EXPECT_EQ (plugin.parameter (k).getParameterID(), juce::String (knobRows[k].id));
        // A newly made processor stands at its defaults, so the knob's current value must format
        // as the default text.
        EXPECT_EQ (knob.getTextFromValue (knob.getValue()), juce::String (knobRows[k].defaultText));
        // The limits are compared exactly: the knob must take them from the parameter's range,
        // widened from float to double.
        EXPECT_EQ (knob.getMinimum(), (double) plugin.parameter (k).getNormalisableRange().start);
        EXPECT_EQ (knob.getMaximum(), (double) plugin.parameter (k).getNormalisableRange().end);
    }

    // The rate knob carries the parameter's skew: half its travel ends at 1.29 Hz.
    EXPECT_NEAR (plugin.knob (0).proportionOfLengthToValue (0.5), 1.29, 0.005);
}

// Tests the two routes from parameter to knob. A change made on the message thread reaches the
// knob at once; one made on another thread arrives when the message queue is next dispatched.
TEST (EditorWindow, EachKnobFollowsItsParameterFromTheMessageAndTheAudioThread)
{
    PluginWithEditor plugin;
    const float targets[] = { 3.3f, 12.0f, 90.0f, 5.0f };

    for (size_t k = 0; k < 4; ++k)
    {
        SCOPED_TRACE (knobRows[k].id);
        auto& parameter = plugin.parameter (k);

        parameter.setValueNotifyingHost (parameter.convertTo0to1 (targets[k]));
        // No messages are dispatched before this check, so the knob must already have moved. The
        // tolerance covers the float conversion to the normalised value and back.
        EXPECT_NEAR (plugin.knob (k).getValue(), targets[k], 1e-4);

        // Automation from another thread reaches the knob through the message queue.
        std::thread automation ([&] { parameter.setValueNotifyingHost (parameter.getDefaultValue()); });
        // Joining first means that the update has been posted before the queue is dispatched, so
        // the result does not depend on thread timing.
        automation.join();
        dispatchPendingMessages();
        EXPECT_NEAR (plugin.knob (k).getValue(), parameter.convertFrom0to1 (parameter.getDefaultValue()), 1e-4);

        // The other knobs stay where they were.
        for (size_t other = 0; other < 4; ++other)
        {
            if (other != k)
            {
                // Compares the other knob with its own parameter. Knobs already visited are back
                // at their defaults by now, and later ones have not been moved yet.
                EXPECT_NEAR (plugin.knob (other).getValue(), plugin.plainValue (other), 1e-4) << knobRows[other].id;
            }
        }
    }
}

TEST (EditorWindow, DraggingAKnobSetsItsParameterInsideOneGesture)
{
    for (size_t k = 0; k < 4; ++k)
    {
        SCOPED_TRACE (knobRows[k].id);
        // A new plug-in and log for each knob keep the events of one drag apart from those of the
        // next.
        PluginWithEditor plugin;
        HostEditLog log;
        // The processor keeps a plain pointer to the log, which is destroyed before the plug-in at
        // the end of the round, so the listener is removed first.
        plugin.processor->addListener (&log);

        const auto before = plugin.plainValue (k);
        dragKnob (plugin.knob (k), 0.0f, -40.0f);   // upwards turns the knob up

        EXPECT_GT (plugin.plainValue (k), before);
        // The parameter and the knob must agree after the drag, so the parameter took the knob's
        // final position and not an earlier step.
        EXPECT_NEAR (plugin.plainValue (k), plugin.knob (k).getValue(), 1e-4);
        EXPECT_TRUE (log.changedOnlyInsideGesturesOn ((int) k)) << log.joined();

        plugin.processor->removeListener (&log);
    }
}

TEST (EditorWindow, DoubleClickResetsDepthToItsDefault)
{
    PluginWithEditor plugin;
    auto& depth = plugin.parameter (1);
    // Moves depth away from its default of 75, or the reset would have nothing to change. This
    // happens before the log is attached, so the log holds only the events of the double click.
    depth.setValueNotifyingHost (depth.convertTo0to1 (10.0f));

    HostEditLog log;
    plugin.processor->addListener (&log);
    doubleClickKnob (plugin.knob (1));
    plugin.processor->removeListener (&log);

    EXPECT_FLOAT_EQ (plugin.plainValue (1), 75.0f);
    EXPECT_EQ (depth.getCurrentValueAsText(), "75.00");
    EXPECT_TRUE (log.changedOnlyInsideGesturesOn (1));
}

TEST (EditorWindow, TypedValuesGoThroughTheParameterAndAreClamped)
{
    struct Typed { size_t knob; const char* text; float value; const char* shown; };

    // Covers a value inside the range, values beyond either end and both infinities. "150" for the
    // mix becomes 100, and "0.01" for the rate becomes its minimum, 0.05. Each result differs from
    // the parameter's default, so each case must produce a change for the gesture check to find.
    const Typed cases[] = {
        { 0, "2.5",  2.5f,   "2.50" },
        { 3, "150",  100.0f, "100.00" },
        { 1, "-20",  0.0f,   "0.00" },
        { 0, "0.01", 0.05f,  "0.05" },
        { 3, "inf",  100.0f, "100.00" },
        { 0, "-inf", 0.05f,  "0.05" },
    };

    for (const auto& typed : cases)
    {
        SCOPED_TRACE (std::string (knobRows[typed.knob].id) + " <- " + typed.text);
        PluginWithEditor plugin;
        HostEditLog log;
        plugin.processor->addListener (&log);

        typeIntoValueBox (plugin.knob (typed.knob), typed.text);

        EXPECT_FLOAT_EQ (plugin.plainValue (typed.knob), typed.value);
        EXPECT_EQ (plugin.parameter (typed.knob).getCurrentValueAsText(), juce::String (typed.shown));
        // The knob and the parameter each format the value, and both must give the same two
        // decimals.
        EXPECT_EQ (plugin.knob (typed.knob).getTextFromValue (plugin.knob (typed.knob).getValue()), juce::String (typed.shown));
        EXPECT_TRUE (log.changedOnlyInsideGesturesOn ((int) typed.knob));

        plugin.processor->removeListener (&log);
    }
}

// In JUCE 7.0.5 a knob handed NaN sets and notifies itself for ever on the
// message thread, as NaN never equals its last value: the host's GUI hangs.
TEST (EditorWindow, TypedTextThatIsNoNumberLeavesTheKnobAndItsParameter)
{
    // Different spellings, with and without a sign, as text parsers may treat them differently.
    for (const auto* text : { "nan", "NaN", "-nan" })
    {
        SCOPED_TRACE (text);
        // Declared first in the round, so it is destroyed last and covers the typing, the
        // dispatching and the closing of the plug-in.
        const Watchdog watchdog (std::string ("typing ") + text, std::chrono::seconds (60));
        PluginWithEditor plugin;
        HostEditLog log;
        plugin.processor->addListener (&log);

        typeIntoValueBox (plugin.knob (3), text);

        auto pending = 0;
        // Dispatches one message at a time and stops when the queue is empty or after 100. A knob
        // that keeps posting updates thus reaches the limit and fails the check below instead of
        // looping for ever.
        while (pending < 100 && dispatchNextPendingMessage())
            ++pending;

        EXPECT_LT (pending, 100) << "the message queue never empties";
        EXPECT_EQ (plugin.knob (3).getValue(), 50.0);
        // The rejected text must not stay in the box, which has to show the unchanged value again.
        EXPECT_EQ (valueBoxText (plugin.knob (3)), "50.00");
        EXPECT_EQ (plugin.plainValue (3), 50.0f);
        // Not even an empty begin and end pair is allowed, as the host would take it for a touch
        // of the control.
        EXPECT_TRUE (log.events.empty()) << log.joined();

        plugin.processor->removeListener (&log);
    }
}

TEST (EditorWindow, AFreshEditorShowsTheCurrentAutomatedValuesAndKeepsFollowing)
{
    PluginWithEditor plugin;
    // Closed before the automation runs, so no knob exists to follow it and the new editor has to
    // read the values from the parameters.
    plugin.closeEditor();

    const float automated[] = { 4.2f, 33.0f, 66.0f, 99.0f };
    std::thread automation ([&] {
        for (size_t k = 0; k < 4; ++k)
            plugin.parameter (k).setValueNotifyingHost (plugin.parameter (k).convertTo0to1 (automated[k]));
    });
    automation.join();

    plugin.openEditor();
    // Checked without dispatching messages first: the knobs must be right as soon as the editor
    // has been made.
    for (size_t k = 0; k < 4; ++k)
        EXPECT_NEAR (plugin.knob (k).getValue(), automated[k], 1e-4) << knobRows[k].id;

    std::thread moreAutomation ([&] { plugin.parameter (2).setValueNotifyingHost (0.0f); });
    moreAutomation.join();
    dispatchPendingMessages();
    // Normalised 0 is the start of the range, so the value is compared without a tolerance.
    EXPECT_EQ (plugin.knob (2).getValue(), 0.0);
}

TEST (EditorWindow, ClosingAndReopeningDuringPlaybackChangesNeitherParametersNorAudio)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    PluginWithEditor withEditor;
    withEditor.closeEditor();
    // Never gets an editor, so any difference from its output has to come from the other
    // instance's editor.
    const std::unique_ptr<juce::AudioProcessor> reference (createPluginFilter());

    // Both instances get the same parameter value and the same preparation, so they start from the
    // same state.
    for (auto* processor : { withEditor.processor.get(), reference.get() })
    {
        processor->getParameters()[0]->setValueNotifyingHost (0.6f);
        processor->setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
    }

    std::vector<float> parametersBefore;
    for (auto* parameter : withEditor.processor->getParameters())
        parametersBefore.push_back (parameter->getValue());

    // Depends only on the block number, the channel and the sample, so both instances get
    // identical input. Block 1 starts at sample 256, where block 0 ended, which makes a continuous
    // sine of about 229 Hz at 48 kHz, with channel 1 a radian ahead.
    const auto fillBlock = [] (juce::AudioBuffer<float>& buffer, int block)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, 0.5f * (float) std::sin (0.03 * (block * buffer.getNumSamples() + i) + ch));
    };

    // The host's audio thread plays on while its main thread opens and closes the editor;
    // an instance that never has an editor plays the same blocks beside it.
    std::atomic<bool> editorRoundsDone { false };
    // Neither this nor firstDifference is atomic: the audio thread alone uses them while it runs,
    // and the test reads them only after the join.
    int blocksPlayed = 0;
    std::string firstDifference;

    std::thread audio ([&] {
        juce::AudioBuffer<float> played (2, blockSize), expected (2, blockSize);
        juce::MidiBuffer midi;

        // Plays at least 40 blocks, or 10240 samples, even if the editor rounds finish sooner, and
        // otherwise until they are done. The first difference ends it early.
        for (int block = 0; firstDifference.empty() && (block < 40 || ! editorRoundsDone); ++block, ++blocksPlayed)
        {
            // Both buffers are refilled for each block because processBlock writes its output over
            // its input.
            fillBlock (played, block);
            fillBlock (expected, block);
            withEditor.processor->processBlock (played, midi);
            reference->processBlock (expected, midi);

            for (int ch = 0; ch < 2 && firstDifference.empty(); ++ch)
                for (int i = 0; i < blockSize && firstDifference.empty(); ++i)
                    if (! std::equal_to<>() (played.getSample (ch, i), expected.getSample (ch, i)))
                        firstDifference = "block " + std::to_string (block) + ", channel " + std::to_string (ch)
                                          + ", sample " + std::to_string (i);
        }
    });

    for (int round = 0; round < 20; ++round)
    {
        withEditor.openEditor();
        // Lets messages posted while the editor opened be handled before it closes again.
        dispatchPendingMessages();
        withEditor.closeEditor();
    }
    // Must come before the join, as the audio loop waits for it and would otherwise never end.
    editorRoundsDone = true;
    audio.join();

    EXPECT_EQ (firstDifference, "") << "after " << blocksPlayed << " blocks";

    std::vector<float> parametersAfter;
    for (auto* parameter : withEditor.processor->getParameters())
        parametersAfter.push_back (parameter->getValue());
    // The normalised values are compared exactly, as opening and closing an editor must not write
    // even a rounded value back.
    EXPECT_EQ (parametersAfter, parametersBefore);

    withEditor.openEditor();
    EXPECT_NEAR (withEditor.knob (0).getValue(), withEditor.plainValue (0), 1e-4);
}

TEST (EditorWindow, MovingKnobsAndParametersNeverChangesThePaintedScene)
{
    PluginWithEditor plugin;
    // paintScene calls the editor's own paint and does not draw the child components, so the knobs
    // themselves are not in the image.
    const auto before = plugin.paintScene();

    // Uses a drag, typed text and direct parameter changes, so that all four parameters are set by
    // one route or another between the two paintings.
    dragKnob (plugin.knob (0), 30.0f, -60.0f);
    typeIntoValueBox (plugin.knob (3), "0");
    plugin.parameter (1).setValueNotifyingHost (0.0f);
    plugin.parameter (2).setValueNotifyingHost (1.0f);

    const auto after = plugin.paintScene();
    // Compares all 199800 pixels, and the ASSERT stops at the first that differs, so a changed
    // scene gives one message with its position and not thousands.
    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            ASSERT_EQ (argbAt (after, x, y), argbAt (before, x, y)) << "at (" << x << ", " << y << ")";
}

} // namespace

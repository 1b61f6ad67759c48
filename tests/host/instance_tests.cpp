// What a host sees of one instance: buses, sample sizes, latency and tail,
// program lists and the parameter list with its texts.

#include "host_fixture.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace hosttest
{
namespace
{

using SpeakerArrangement = Vst::SpeakerArrangement;
namespace SpeakerArr = Vst::SpeakerArr;

// The normalised value of a real value, by the range rule the parameters use:
// snap to the 0.01 grid from the minimum, clamp, normalise, apply the skew.
double normalisedFromReal (float value, float minValue, float maxValue, float skew)
{
    // Adding 0.5 before the floor rounds to the nearest grid step: 0.72 with a minimum of 0.05
    // gives about 67.5, floored to 67, so 0.05 + 0.67 = 0.72. The clamp follows the snap, so an
    // input outside the range, such as 9 for a maximum of 5, lands exactly on the limit.
    const auto snapped = std::clamp (minValue + 0.01f * std::floor ((value - minValue) / 0.01f + 0.5f), minValue, maxValue);
    // The range must not be empty, since its width is the divisor. For 0.72 in 0.05 to 5 this is
    // 0.67 / 4.95, about 0.135.
    const auto proportion = std::clamp ((snapped - minValue) / (maxValue - minValue), 0.0f, 1.0f);
    // The arithmetic is done in float and widened on return, so results are compared with a
    // tolerance of 1e-6. A skew of 1 leaves the proportion as it is.
    return std::equal_to<>() (skew, 1.0f) ? proportion : std::pow (proportion, skew);
}

// A skew of 0.5 makes pow a square root, so low rates take up more of the normalised range than
// high ones: 0.72 Hz sits at about 0.368, although it is just 13.5 % of the way from 0.05 to 5.
double rateNormalised (float hz) { return normalisedFromReal (hz, 0.05f, 5.0f, 0.5f); }
// With a skew of 1 the result is the snapped percentage over 100: 33.333 snaps to 33.33 and gives
// 0.3333.
double percentNormalised (float percent) { return normalisedFromReal (percent, 0.0f, 100.0f, 1.0f); }

std::string text (const Vst::String128 s) { return vst3host::toUtf8 (s); }

//==============================================================================
TEST_F (HostInstance, AudioBusesAreOneStereoInputAndOneStereoOutput)
{
    const struct { Vst::BusDirection direction; const char* name; } buses[] {
        { Vst::kInput, "Input" },
        { Vst::kOutput, "Output" },
    };

    for (const auto& bus : buses)
    {
        SCOPED_TRACE (bus.name);
        ASSERT_EQ (plugin.component->getBusCount (Vst::kAudio, bus.direction), 1);
        EXPECT_EQ (plugin.component->getBusCount (Vst::kEvent, bus.direction), 0);

        Vst::BusInfo info {};
        ASSERT_EQ (plugin.component->getBusInfo (Vst::kAudio, bus.direction, 0, info), kResultTrue);
        EXPECT_EQ (info.mediaType, Vst::kAudio);
        EXPECT_EQ (info.direction, bus.direction);
        EXPECT_EQ (info.channelCount, 2);
        EXPECT_EQ (text (info.name), bus.name);
        EXPECT_EQ (info.busType, Vst::kMain);
        // Masked, so that further flags on the bus do not fail the test; the cast gives both sides
        // the same type.
        EXPECT_EQ (info.flags & Vst::BusInfo::kDefaultActive, (uint32) Vst::BusInfo::kDefaultActive);

        // Starts as 0, which is not kStereo, so a call that reports success without writing the
        // arrangement fails the comparison.
        SpeakerArrangement arrangement = 0;
        ASSERT_EQ (plugin.processor->getBusArrangement (bus.direction, 0, arrangement), kResultTrue);
        EXPECT_EQ (arrangement, SpeakerArr::kStereo);

        Vst::BusInfo none {};
        // Neither lookup may succeed: there is no event bus even at index 0, and audio index 1 is
        // one past the single bus. Which error code comes back is left open.
        EXPECT_NE (plugin.component->getBusInfo (Vst::kEvent, bus.direction, 0, none), kResultTrue);
        EXPECT_NE (plugin.component->getBusInfo (Vst::kAudio, bus.direction, 1, none), kResultTrue);
    }
}

TEST_F (HostInstance, OnlyMonoAndStereoArrangementsAreAccepted)
{
    // The channel count is read for accepted cases alone, so the refused rows carry a 0 that is
    // never compared.
    const struct { const char* what; SpeakerArrangement in, out; bool accepted; int32 channels; } cases[] {
        { "mono/mono",       SpeakerArr::kMono,    SpeakerArr::kMono,    true,  1 },
        { "stereo/stereo",   SpeakerArr::kStereo,  SpeakerArr::kStereo,  true,  2 },
        { "mono/stereo",     SpeakerArr::kMono,    SpeakerArr::kStereo,  false, 0 },
        { "stereo/mono",     SpeakerArr::kStereo,  SpeakerArr::kMono,    false, 0 },
        { "quadraphonic",    SpeakerArr::k40Music, SpeakerArr::k40Music, false, 0 },
        { "left-centre-right", SpeakerArr::k30Cine, SpeakerArr::k30Cine, false, 0 },
        { "5.1",             SpeakerArr::k51,      SpeakerArr::k51,      false, 0 },
        { "empty/empty",     SpeakerArr::kEmpty,   SpeakerArr::kEmpty,   false, 0 },
        { "empty/stereo",    SpeakerArr::kEmpty,   SpeakerArr::kStereo,  false, 0 },
        { "stereo/empty",    SpeakerArr::kStereo,  SpeakerArr::kEmpty,   false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from stereo, so its outcome does not hang on the one before; after
        // "mono/mono" the instance would otherwise still be in mono.
        SpeakerArrangement stereo = SpeakerArr::kStereo;
        ASSERT_EQ (plugin.processor->setBusArrangements (&stereo, 1, &stereo, 1), kResultTrue);

        // setBusArrangements takes pointers to non-const values and the table is const, so the
        // call gets copies.
        auto in = c.in, out = c.out;
        EXPECT_EQ (plugin.processor->setBusArrangements (&in, 1, &out, 1), c.accepted ? kResultTrue : kResultFalse);

        // A refused case ends here: which arrangement the plug-in then holds is not compared, and
        // the next case sets stereo again.
        if (! c.accepted)
            continue;

        for (const auto direction : { Vst::kInput, Vst::kOutput })
        {
            SpeakerArrangement arrangement = 0;
            ASSERT_EQ (plugin.processor->getBusArrangement (direction, 0, arrangement), kResultTrue);
            EXPECT_EQ (arrangement, direction == Vst::kInput ? c.in : c.out);

            // The arrangement was set through the processor and the bus is described by the
            // component; the channel count shows that both interfaces follow the same change.
            Vst::BusInfo info {};
            ASSERT_EQ (plugin.component->getBusInfo (Vst::kAudio, direction, 0, info), kResultTrue);
            EXPECT_EQ (info.channelCount, c.channels);
        }
    }
}

TEST_F (HostInstance, ProcessesSinglePrecisionWithoutLatencyAndWithATenthOfASecondOfTail)
{
    EXPECT_EQ (plugin.processor->canProcessSampleSize (Vst::kSample32), kResultTrue);
    EXPECT_EQ (plugin.processor->canProcessSampleSize (Vst::kSample64), kResultFalse);
    // Answering the query with no is not enough: a host that asks for 64-bit processing all the
    // same must have its setup refused.
    EXPECT_EQ (plugin.setupProcessing (48000.0, 512, Vst::kSample64), kResultFalse);

    // The tail is a time, so its length in samples grows with the rate: 0.1 s is 4410 samples at
    // 44100 Hz and 9600 at 96000 Hz.
    const struct { double sampleRate; uint32 tailSamples; } rates[] {
        { 44100.0, 4410 },
        { 48000.0, 4800 },
        { 96000.0, 9600 },
    };

    for (const auto& r : rates)
    {
        SCOPED_TRACE (r.sampleRate);
        ASSERT_EQ (plugin.setupProcessing (r.sampleRate, 512), kResultOk);
        EXPECT_EQ (plugin.processor->getTailSamples(), r.tailSamples);
        EXPECT_EQ (plugin.processor->getLatencySamples(), 0u);

        // Tail and latency are read again while active, because activation must not change what
        // the host was told before it. The instance is deactivated at the end of the round, since
        // VST3 allows setupProcessing only in the inactive state.
        ASSERT_EQ (plugin.setActive (true), kResultOk);
        EXPECT_EQ (plugin.processor->getTailSamples(), r.tailSamples);
        EXPECT_EQ (plugin.processor->getLatencySamples(), 0u);
        ASSERT_EQ (plugin.setActive (false), kResultOk);
    }
}

TEST_F (HostInstance, OneProgramListWithOneUnnamedProgram)
{
    constexpr Vst::ProgramListID factoryPresets = 0x70727374;   // 'prst'

    // Hosts ask either side; both must tell the same story.
    const std::pair<const char*, FUnknown*> sources[] {
        { "component", plugin.component.get() },
        { "controller", plugin.controller.get() },
    };

    for (const auto& [side, object] : sources)
    {
        SCOPED_TRACE (side);
        // FUnknownPtr queries the object for the interface and stays null if it has none, so the
        // assertion must come before the first call through it.
        FUnknownPtr<Vst::IUnitInfo> units (object);
        ASSERT_TRUE (units);

        ASSERT_EQ (units->getUnitCount(), 1);
        Vst::UnitInfo root {};
        ASSERT_EQ (units->getUnitInfo (0, root), kResultTrue);
        EXPECT_EQ (root.id, Vst::kRootUnitId);
        // The root unit points to its program list by ID; the same ID has to come back from
        // getProgramListInfo below, or a host could not match the two.
        EXPECT_EQ (root.programListId, factoryPresets);

        ASSERT_EQ (units->getProgramListCount(), 1);
        Vst::ProgramListInfo list {};
        ASSERT_EQ (units->getProgramListInfo (0, list), kResultTrue);
        EXPECT_EQ (list.id, factoryPresets);
        EXPECT_EQ (text (list.name), "Factory Presets");
        EXPECT_EQ (list.programCount, 1);

        Vst::String128 name {};
        // The expected name is empty, which an untouched buffer would also be. With the 'x' in
        // place, the test passes only if the call writes the terminator itself.
        name[0] = 'x';
        ASSERT_EQ (units->getProgramName (factoryPresets, 0, name), kResultTrue);
        EXPECT_EQ (text (name), "");
    }

    // The program list exists without a parameter that switches programs, so a host finds no
    // program change to automate.
    for (const auto& info : plugin.getParameterInfos())
        EXPECT_EQ (info.flags & Vst::ParameterInfo::kIsProgramChange, 0) << text (info.title);
}

TEST_F (HostInstance, ListsTheFourParametersThenBypass)
{
    // The rows stand in the order of vstParamIds, as one index is used for both and for the host's
    // list. The flags are compared whole, so an extra one, such as read-only, fails too.
    const struct
    {
        const char* title;
        int32 stepCount;
        double defaultNormalised;
        int32 flags;
    } expected[numHostParameters] {
        { "Rate (Hz)", 0, rateNormalised (0.72f),    Vst::ParameterInfo::kCanAutomate },
        { "Depth (%)", 0, percentNormalised (75.0f), Vst::ParameterInfo::kCanAutomate },
        { "Fifth (%)", 0, percentNormalised (25.0f), Vst::ParameterInfo::kCanAutomate },
        { "Mix (%)",   0, percentNormalised (50.0f), Vst::ParameterInfo::kCanAutomate },
        { "Bypass",    1, 0.0,                       Vst::ParameterInfo::kCanAutomate | Vst::ParameterInfo::kIsBypass },
    };

    // Checks the helper itself against a number worked out by hand, sqrt (0.67 / 4.95); the
    // expectations for the rate are built with it, so a slip there would otherwise go into them.
    EXPECT_NEAR (rateNormalised (0.72f), 0.368, 0.001);

    const auto infos = plugin.getParameterInfos();
    // Must stop the test on a mismatch, because the loop indexes infos up to numHostParameters.
    ASSERT_EQ (infos.size(), (size_t) numHostParameters);

    for (int i = 0; i < numHostParameters; ++i)
    {
        SCOPED_TRACE (expected[i].title);
        const auto& info = infos[(size_t) i];

        EXPECT_EQ (info.id, vstParamIds[i]);
        EXPECT_EQ (text (info.title), expected[i].title);
        // The short title is the first eight characters: "Rate (Hz)" loses its bracket and becomes
        // "Rate (Hz", while "Mix (%)" with seven stays whole.
        EXPECT_EQ (text (info.shortTitle), std::string (expected[i].title).substr (0, 8));
        // Empty because the unit is already part of the title; a host that appends the units would
        // otherwise show them twice.
        EXPECT_EQ (text (info.units), "");
        EXPECT_EQ (info.stepCount, expected[i].stepCount);
        EXPECT_NEAR (info.defaultNormalizedValue, expected[i].defaultNormalised, 1.0e-6);
        EXPECT_EQ (info.flags, expected[i].flags);
        EXPECT_EQ (info.unitId, Vst::kRootUnitId);

        // A fresh instance holds its defaults.
        EXPECT_NEAR (plugin.controller->getParamNormalized (info.id), expected[i].defaultNormalised, 1.0e-6);
    }
}

TEST_F (HostInstance, ValueTextsShowTheRealValueWithTwoDecimals)
{
    // Reading a value undoes the skew before the range is applied, so a normalised rate of 0.5 is
    // squared to 0.25, and the real value 1.2875 is then rounded to the grid.
    const struct { HostParameter parameter; double normalised; const char* text; } cases[] {
        { rate,    rateNormalised (0.72f), "0.72" },
        { rate,    0.0,                    "0.05" },
        { rate,    0.5,                    "1.29" },   // 0.05 + 4.95 * 0.25, on the grid
        { rate,    1.0,                    "5.00" },
        { depth,   0.75,                   "75.00" },
        { harmony, 0.25,                   "25.00" },
        { mix,     0.5,                    "50.00" },
        { mix,     0.123456,               "12.35" },  // between grid points: the nearest one
        { mix,     0.0,                    "0.00" },
        { bypass,  0.0,                    "Off" },
        { bypass,  1.0,                    "On" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.parameter) + " at " + std::to_string (c.normalised));
        Vst::String128 result {};
        ASSERT_EQ (plugin.controller->getParamStringByValue (vstParamIds[c.parameter], c.normalised, result), kResultOk);
        EXPECT_EQ (text (result), c.text);
    }
}

TEST_F (HostInstance, TextInputIsReadAsARealValueThenSnappedAndClamped)
{
    // The two "abc" rows differ because 0 lies below the rate's minimum and is clamped up to 0.05,
    // while for depth 0 is the minimum itself.
    const struct { HostParameter parameter; const char* input; double normalised; const char* shownAs; } cases[] {
        { rate,    "3",     rateNormalised (3.0f),     "3.00" },
        { rate,    "0.72",  rateNormalised (0.72f),    "0.72" },
        { rate,    "9",     1.0,                       "5.00" },   // clamped to the maximum
        { rate,    "abc",   0.0,                       "0.05" },   // no leading number reads as 0
        { depth,   "abc",   0.0,                       "0.00" },
        { depth,   "33.333", percentNormalised (33.33f), "33.33" },
        { mix,     "-20",   0.0,                       "0.00" },
        { mix,     "50",    0.5,                       "50.00" },
        { harmony, "12.5%", percentNormalised (12.5f), "12.50" },  // trailing text is ignored
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.input) + " for parameter " + std::to_string (c.parameter));
        // A named copy, since the call wants a pointer to mutable UTF-16 text that stays valid
        // while it runs.
        auto input = vst3host::toU16 (std::string (c.input));
        // Lies outside 0 to 1, so a call that succeeds without writing a result cannot match an
        // expected value.
        Vst::ParamValue normalised = -1.0;

        ASSERT_EQ (plugin.controller->getParamValueByString (vstParamIds[c.parameter],
                                                               reinterpret_cast<Vst::TChar*> (input.data()),
                                                               normalised),
                   kResultOk);
        EXPECT_NEAR (normalised, c.normalised, 1.0e-6);

        Vst::String128 shown {};
        // Feeds back the value the controller returned, not the expected one, so that parsing and
        // display are checked as a round trip.
        ASSERT_EQ (plugin.controller->getParamStringByValue (vstParamIds[c.parameter], normalised, shown), kResultOk);
        EXPECT_EQ (text (shown), c.shownAs);
    }
}

TEST_F (HostInstance, ControllerReachesTheProcessorWhicheverWayTheHostConnectsThem)
{
    using Connection = vst3host::PluginInstance::Connection;

    for (const auto connection : { Connection::direct, Connection::throughProxies })
    {
        SCOPED_TRACE (connection == Connection::direct ? "direct" : "through proxies");
        // A second instance beside the fixture's own, made from the same factory and host, so that
        // the way of connecting is the only difference between the rounds.
        vst3host::PluginInstance instance (*factory, *host, connection);

        EXPECT_EQ (instance.getParameterInfos().size(), (size_t) numHostParameters);
        // The depth default of 75 on a range of 0 to 100.
        EXPECT_NEAR (instance.controller->getParamNormalized (vstParamIds[depth]), 0.75, 1.0e-6);

        FUnknownPtr<Vst::IUnitInfo> units (instance.controller);
        ASSERT_TRUE (units);
        EXPECT_EQ (units->getProgramListCount(), 1);
    }
}

TEST_F (HostInstance, OffersAnEditorViewForThePlatformsWindows)
{
    EXPECT_EQ (plugin.controller->createView ("no such view"), nullptr);

    // The false makes the pointer take over the reference that createView returned; with an added
    // one, the view would never be released.
    IPtr<IPlugView> view (plugin.controller->createView (Vst::ViewType::kEditor), false);
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->isPlatformTypeSupported (editorPlatformType), kResultTrue);

    // The size is asked for before the view is attached to a window, as a host needs it to create
    // one that fits.
    ViewRect size {};
    ASSERT_EQ (view->getSize (&size), kResultTrue);
    EXPECT_EQ (size.getWidth(), 540);
    EXPECT_EQ (size.getHeight(), 370);
}

TEST_F (HostInstance, PlainValuesAreTheNormalisedValues)
{
    // JUCE's client publishes every parameter to VST3 in normalised form: a
    // host's "plain" value is the normalised one and the real units live in
    // the value texts alone.
    for (const auto id : vstParamIds)
    {
        // The inner values matter most: a mapping to real units would turn 0.5 of the rate into
        // 1.2875, and a stepped bypass would not return 0.25 unchanged.
        for (const auto v : { 0.0, 0.25, 0.5, 0.9, 1.0 })
        {
            EXPECT_DOUBLE_EQ (plugin.controller->normalizedParamToPlain (id, v), v) << id;
            EXPECT_DOUBLE_EQ (plugin.controller->plainParamToNormalized (id, v), v) << id;
        }
    }
}

} // namespace
} // namespace hosttest

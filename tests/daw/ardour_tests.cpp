// Nimbrel in Ardour 7, Debian's own DAW, driven headless as a musician would
// use it: a stereo track, a mono track and a mono track with strict I/O (as
// Ardour's "Add Track" dialog makes mono tracks), each with Nimbrel on it.
// What Ardour bounces and exports must be what nimbrel-render makes of the same
// audio with the same settings and block size, sample for sample.

#include "../render/audio_fixtures.h"
#include "ardour_host.h"
#include "factory_presets.h"
#include "processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

namespace
{

using Channels = std::vector<std::vector<float>>;

constexpr int sampleRate = 48000;
constexpr int blockSize = 1024;        // Ardour's period, and nimbrel-render's --block
constexpr int signalLength = 48000;
constexpr int leadingSilence = 4800;   // an export fades in over its first 4096 samples
constexpr int tailLength = 4800;       // nimbrel-render appends the plug-in's 0.1 s tail
constexpr int renderLength = signalLength + tailLength;
// Ardour 7.3 bounces in blocks of this many samples, whatever the engine's
// period (1024 here): the size is a constant of Ardour's session
// (ARDOUR::Session::bounce_chunk_size, read-only in libardour), which neither
// its Lua nor its settings can change, so the bounce has no other block size
// to compare. Its export follows the engine's period but does not start the
// plug-in afresh (ExportSoundsLikeTheTrack compares its sound, not its
// samples), so it is no sample-for-sample reference either.
constexpr int ardourBounceBlock = 8192;

// Values on the parameters' 0.01 grid, so the host's normalised values land on them exactly.
constexpr std::array<float, 4> parameterValues { 1.25f, 40.0f, 60.0f, 70.0f };

std::vector<float> testTone (double frequency, uint32_t seed)
{
    std::vector<float> samples (signalLength, 0.0f);

    for (int n = leadingSilence; n < signalLength; ++n)
    {
        seed = seed * 1664525u + 1013904223u;
        const auto noise = (double) (seed >> 8) / (double) (1u << 24) - 0.5;
        const auto value = 0.4 * std::sin (2.0 * M_PI * frequency * n / sampleRate) + 0.1 * noise;
        samples[(size_t) n] = (float) (std::lround (value * 8388608.0) / 8388608.0); // exact in a 24-bit file
    }

    return samples;
}

struct Difference
{
    float largest = 0.0f;
    double identicalShare = 1.0;
    long firstDiffering = -1;
    size_t lengthFound = 0, lengthExpected = 0;

    bool exact() const { return firstDiffering < 0 && lengthFound == lengthExpected; }
};

Difference compare (const std::vector<float>& found, const std::vector<float>& expected)
{
    Difference d;
    d.lengthFound = found.size();
    d.lengthExpected = expected.size();
    const auto length = std::min (found.size(), expected.size());
    size_t identical = 0;

    for (size_t n = 0; n < length; ++n)
    {
        if (std::memcmp (&found[n], &expected[n], sizeof (float)) == 0)
        {
            ++identical;
            continue;
        }

        d.largest = std::max (d.largest, std::abs (found[n] - expected[n]));

        if (d.firstDiffering < 0)
            d.firstDiffering = (long) n;
    }

    d.identicalShare = (double) identical / (double) std::max (found.size(), expected.size());
    return d;
}

std::string describe (const Difference& d)
{
    std::ostringstream text;
    text << "largest difference " << d.largest << ", " << std::fixed << std::setprecision (2)
         << 100.0 * d.identicalShare << " % identical";

    if (d.firstDiffering >= 0)
        text << ", first difference at sample " << d.firstDiffering;

    if (d.lengthFound != d.lengthExpected)
        text << ", " << d.lengthFound << " samples where " << d.lengthExpected << " were expected";

    return text.str();
}

// The plug-in's own saved states inside an Ardour session, one for each
// Nimbrel in it: the parameters' values in their units, by parameter ID.
std::vector<std::map<std::string, float>> pluginStatesIn (const fs::path& sessionFile)
{
    const auto session = testsupport::readFileText (sessionFile.string());
    const std::regex chunk ("<chunk>([^<]+)</chunk>"), value ("id=\"(\\w+)\" value=\"([^\"]+)\"");
    std::vector<std::map<std::string, float>> states;

    for (std::sregex_iterator it (session.begin(), session.end(), chunk), end; it != end; ++it)
    {
        juce::MemoryOutputStream decoded;

        if (! juce::Base64::convertFromBase64 (decoded, juce::String ((*it)[1].str())))
            throw std::runtime_error ("a plug-in state in " + sessionFile.string() + " is not Base64");

        const std::string text (static_cast<const char*> (decoded.getData()), decoded.getDataSize());
        auto& values = states.emplace_back();

        for (std::sregex_iterator v (text.begin(), text.end(), value); v != end; ++v)
            values[(*v)[1].str()] = std::stof ((*v)[2].str());
    }

    return states;
}

// Ardour runs once for the whole binary; every test reads what it left.
class ArdourSession : public ::testing::Test
{
public:
    static void runArdour()
    {
        char pattern[] = "/tmp/nimbrel-ardour-XXXXXX";
        folder = ::mkdtemp (pattern);
        host = std::make_unique<ArdourHost> (folder);
        const auto& work = host->workFolder();

        left = testTone (330.0, 11);
        right = testTone (440.0, 23);
        // Raw floats, as the session script writes them over the recorded takes.
        for (const auto& [name, samples] : { std::pair { "left", &left }, std::pair { "right", &right } })
            std::ofstream (work / ("signal-" + std::string (name) + ".f32"), std::ios::binary)
                .write (reinterpret_cast<const char*> (samples->data()), (std::streamsize) (samples->size() * sizeof (float)));

        for (const auto& [name, channels] : std::map<std::string, Channels> { { "mono", { left } },
                                                                              { "dual-mono", { left, left } },
                                                                              { "stereo", { left, right } } })
        {
            writeWav24 (work / (name + ".wav"), AudioData { sampleRate, channels });
            renders[name] = render (name);
        }

        host->scanPlugin();
        const std::map<std::string, std::string> settings { { "NIMBREL_PARAMS", normalisedParameters() },
                                                            { "NIMBREL_LENGTH", std::to_string (renderLength) } };
        created = host->runStep ("create", settings, { "session", "export-stereo", "export-mono", "export-strict" });
        recalled = host->runStep ("reload", settings);
        deactivated = host->runStep ("deactivated", settings, { "deactivated-strict" });
        presets = host->runStep ("presets", settings, { "presets" });

        auto automationSettings = settings;
        automationSettings["NIMBREL_AUTOMATION"] = automationPoints();
        std::tie (automated, automationQueues) = host->runLoggedStep ("automation", automationSettings, { "automation" });
        std::map<std::string, std::string> lv2Settings { { "NIMBREL_LV2_PRESET", lv2Preset },
                                                         { "NIMBREL_LENGTH", std::to_string (renderLength) } };
        lv2 = host->runStep ("lv2", lv2Settings, { "lv2" });
        lv2Reloaded = host->runStep ("lv2reload", lv2Settings);
        lv2Render = render ("stereo", lv2Preset);
        for (const auto& [step, aborts] : host->abortsByStep)
            std::cout << "Ardour aborted by itself " << aborts << " time(s) in step '" << step << "' and was run again\n";
    }

    static void cleanUp()
    {
        host.reset();

        if (! ::testing::UnitTest::GetInstance()->Failed() && ! folder.empty())
            fs::remove_all (folder);
        else
            std::cout << "Ardour's files are kept in " << folder << "\n";
    }

protected:
    // nimbrel-render's output for the file, with the table's values or, given
    // a factory preset's name, with that VST3 preset.
    static Channels render (const std::string& name, const std::string& preset = {})
    {
        const auto work = host->workFolder().string();
        std::vector<std::string> arguments { buildpaths::render, "--float", "--block", std::to_string (blockSize),
                                             "--plugin", buildpaths::bundle };
        const std::array<const char*, 4> options { "--rate", "--depth", "--harmony", "--mix" };

        if (! preset.empty())
        {
            arguments.push_back ("--preset");
            arguments.push_back ((fs::path (buildpaths::factoryPresets) / (preset + ".vstpreset")).string());
        }
        else
        {
            for (size_t i = 0; i < options.size(); ++i)
            {
                arguments.push_back (options[i]);
                arguments.push_back (juce::String (parameterValues[i]).toStdString());
            }
        }

        const auto output = work + "/" + name + (preset.empty() ? "" : "-preset") + "-nimbrel.wav";
        arguments.push_back (work + "/" + name + ".wav");
        arguments.push_back (output);

        if (runProgram (arguments, {}, host->logPath()).exitCode != 0)
            throw std::runtime_error ("nimbrel-render failed on " + name);

        return readWav (output).audio.channels;
    }

    // The automation both Ardour and nimbrel-render play: a Mix ramp and a
    // Rate step, Ardour's points by sample, the render's by time (at Ardour's
    // bounce block size). The step takes 25 samples: Ardour 7.3's lane kept
    // one point, the later one, of two drawn a sample apart (its lanes hold
    // their times more coarsely than samples), and then sent 2 Hz throughout.
    struct AutomationPoint
    {
        int parameter;
        int sample;
        float value;    // in the parameter's units
    };

    static inline const std::vector<AutomationPoint> automation {
        { 3, 9600, 0.0f }, { 3, 38400, 100.0f },                                // Mix from 0.2 s to 0.8 s
        { 0, 30000, 0.5f }, { 0, 30025, 2.0f },                                 // Rate from 0.5 to 2 Hz at 0.625 s
    };

    static float normalisedValue (int parameter, float value)
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        Nimbrel processor;
        return dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[parameter])->convertTo0to1 (value);
    }

    static std::string automationPoints()
    {
        std::string points;

        for (const auto& point : automation)
            points += (points.empty() ? "" : ",") + std::to_string (point.parameter) + ":" + std::to_string (point.sample) + ":"
                      + juce::String (normalisedValue (point.parameter, point.value), 9).toStdString();

        return points;
    }

    // Lanes by parameter index: points (sample, value in the parameter's units).
    using Lanes = std::map<int, std::vector<std::pair<long long, double>>>;

    static Lanes drawnLanes()
    {
        Lanes lanes;

        for (const auto& point : automation)
            lanes[point.parameter].emplace_back (point.sample, point.value);

        return lanes;
    }

    // nimbrel-render --automate of the lanes at Ardour's bounce block size,
    // the other two parameters at the table's values.
    static Channels renderAutomated (const Lanes& lanes, const std::string& name)
    {
        const auto work = host->workFolder().string();
        std::vector<std::string> arguments { buildpaths::render, "--float", "--block", std::to_string (ardourBounceBlock),
                                             "--plugin", buildpaths::bundle };
        const std::array<const char*, 4> names { "rate", "depth", "harmony", "mix" };

        for (int parameter = 0; parameter < (int) names.size(); ++parameter)
        {
            const auto lane = lanes.find (parameter);

            if (lane == lanes.end())
            {
                arguments.push_back (std::string ("--") + names[(size_t) parameter]);
                arguments.push_back (juce::String (parameterValues[(size_t) parameter]).toStdString());
                continue;
            }

            std::ostringstream points;
            points << names[(size_t) parameter] << "=" << std::setprecision (17);

            for (const auto& [sample, value] : lane->second)
                points << (&value == &lane->second.front().second ? "" : ",") << (double) sample / sampleRate << ":" << value;

            arguments.push_back ("--automate");
            arguments.push_back (points.str());
        }

        const auto output = work + "/" + name + ".wav";
        arguments.push_back (work + "/stereo.wav");
        arguments.push_back (output);

        if (runProgram (arguments, {}, host->logPath()).exitCode != 0)
            throw std::runtime_error ("nimbrel-render failed on " + name);

        return readWav (output).audio.channels;
    }

    // What the queue logger wrote: each process call's size, its project
    // time, and the points of its parameter queues.
    struct QueuePoint
    {
        uint32_t parameterId;
        int offset;
        double value;   // normalised
    };

    struct QueueBlock
    {
        int samples;
        long long projectTime;
        std::vector<QueuePoint> points;
    };

    static std::vector<QueueBlock> loggedBlocks()
    {
        std::ifstream log (automationQueues);
        std::vector<QueueBlock> blocks;

        for (std::string kind; log >> kind;)
        {
            if (kind == "block")
                log >> blocks.emplace_back().samples >> blocks.back().projectTime;
            else if (kind == "point" && ! blocks.empty())
                log >> blocks.back().points.emplace_back().parameterId >> blocks.back().points.back().offset
                    >> blocks.back().points.back().value;
            else
                throw std::runtime_error ("the queue log " + automationQueues.string() + " holds '" + kind + "'");
        }

        return blocks;
    }

    // The bounce among the logged calls (the engine's own cycles, stopped at
    // 0, come before and after it): the first run of calls that starts at
    // sample 0 and goes on without a gap to the bounce's end.
    static std::vector<QueueBlock> bounceBlocks()
    {
        const auto blocks = loggedBlocks();

        for (size_t first = 0; first < blocks.size(); ++first)
        {
            long long position = 0;
            size_t next = first;

            while (next < blocks.size() && blocks[next].projectTime == position && position < renderLength)
                position += blocks[next++].samples;

            if (position == renderLength)
                return { blocks.begin() + (long) first, blocks.begin() + (long) next };
        }

        return {};
    }

    // The VST3 parameter IDs JUCE's client gives the parameters, by index.
    static std::map<uint32_t, int> parameterIndices()
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        Nimbrel processor;
        std::map<uint32_t, int> indices;

        for (int i = 0; i < processor.getParameters().size(); ++i)
            if (const auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[i]))
                indices[(uint32_t) (parameter->paramID.hashCode() & 0x7fffffff)] = i;

        return indices;
    }

    static double valueInUnits (int parameter, double normalisedValue)
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        Nimbrel processor;
        return dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[parameter])->convertFrom0to1 ((float) normalisedValue);
    }

    static std::string normalisedParameters()
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        Nimbrel processor;
        std::string values;

        for (size_t i = 0; i < parameterValues.size(); ++i)
        {
            const auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[(int) i]);
            normalised[i] = parameter->convertTo0to1 (parameterValues[i]);
            values += (i > 0 ? "," : "") + juce::String (normalised[i], 9).toStdString();
        }

        return values;
    }

    static Channels bounced (const std::map<std::string, std::string>& results, const std::string& label,
                             const std::string& track)
    {
        Channels channels;
        const auto count = std::stoi (results.at (label + "." + track + ".channels"));

        for (int c = 0; c < count; ++c)
            channels.push_back (readWav (results.at (label + "." + track + "." + std::to_string (c))).audio.channels.at (0));

        return channels;
    }

    static Channels exported (const std::map<std::string, std::string>& results, const std::string& label,
                              const std::string& track)
    {
        EXPECT_EQ (results.at (label + "." + track + ".ok"), "true");

        for (const auto& entry : fs::directory_iterator (results.at (label + "." + track + ".folder")))
            if (entry.path().extension() == ".wav")
                return readWav (entry.path()).audio.channels;

        throw std::runtime_error ("no exported file for " + track);
    }

    static Channels withTail (Channels channels)
    {
        for (auto& channel : channels)
            channel.resize (renderLength, 0.0f);

        return channels;
    }

    static inline std::string folder;
    static inline std::unique_ptr<ArdourHost> host;
    static inline std::vector<float> left, right;
    static inline std::map<std::string, Channels> renders;
    static inline std::array<float, 4> normalised {};
    static inline std::map<std::string, std::string> created, recalled, deactivated, presets, automated, lv2, lv2Reloaded;
    static inline fs::path automationQueues;   // the parameter changes Ardour handed the plug-in in the automation step
    static inline const std::string lv2Preset = "Wide Glass";
    static inline Channels lv2Render;
};

struct ArdourRun : public ::testing::Environment
{
    void SetUp() override { ArdourSession::runArdour(); }
    void TearDown() override { ArdourSession::cleanUp(); }
};

[[maybe_unused]] const auto* const ardourRun = ::testing::AddGlobalTestEnvironment (new ArdourRun);

struct TrackCase
{
    const char* track;
    const char* reference;   // the file nimbrel-render is given
    size_t channels;         // the channels the track carries on from the plug-in
};

// A mono track with strict I/O carries one channel; a mono track without it
// runs the plug-in in stereo with its one channel on both sides.
const std::array<TrackCase, 3> trackCases { {
    { "stereo", "stereo",    2 },
    { "mono",   "dual-mono", 2 },
    { "strict", "mono",      1 },
} };

class ArdourTrack : public ArdourSession, public ::testing::WithParamInterface<TrackCase> {};

void printRow (const TrackCase& c, const char* route, size_t channel, const Difference& d)
{
    std::cout << "| " << c.track << " | " << route << " | channel " << channel << " | " << describe (d) << " |\n";
}

// The heart of it: the track's bounce is nimbrel-render's output for the same audio.
TEST_P (ArdourTrack, BounceEqualsTheRenderOfTheSameAudio)
{
    const auto& c = GetParam();
    const auto found = bounced (created, "bounce", c.track);
    ASSERT_EQ (found.size(), c.channels);

    for (size_t channel = 0; channel < c.channels; ++channel)
    {
        const auto d = compare (found[channel], renders.at (c.reference)[channel]);
        printRow (c, "bounce", channel, d);
        EXPECT_TRUE (d.exact()) << c.track << " track, channel " << channel << ": " << describe (d);
    }
}

// Ardour 7.3's export does not start the plug-in afresh as a bounce does: the
// chorus LFO and the fifth voice's windows have run on since the plug-in was
// last reset, by an amount that depends on Ardour's timing, so an export parts
// from a fresh render once the wet voices sound (with depth and fifth at 0 it
// is the render, bit for bit). An export is held to what does not depend on
// that: it sounds, for the render's length, on the left of the master bus (and
// on the right too for the stereo track: Ardour sends a mono track's output to
// the left only).
TEST_P (ArdourTrack, ExportSoundsLikeTheTrack)
{
    const auto& c = GetParam();
    const auto found = exported (created, "export", c.track);
    const size_t outputs = std::string (c.track) == "stereo" ? 2 : 1;
    ASSERT_GE (found.size(), outputs);

    for (size_t channel = 0; channel < outputs; ++channel)
    {
        const auto d = compare (found[channel], renders.at (c.reference)[channel]);
        printRow (c, "export", channel, d);

        double energy = 0.0;
        for (const auto sample : found[channel])
            energy += (double) sample * sample;

        EXPECT_GT (std::sqrt (energy / (double) found[channel].size()), 0.05) << c.track << " export is silent";
        EXPECT_EQ (found[channel].size(), (size_t) renderLength);
    }
}

INSTANTIATE_TEST_SUITE_P (TrackKinds, ArdourTrack, ::testing::ValuesIn (trackCases),
                          [] (const auto& testCase) { return std::string (testCase.param.track); });

// An automated track, bounced. What Ardour 7.3 hands the plug-in is read from
// its queues (the queue logger stands in for Nimbrel's module in this step):
// it cuts the bounce into blocks of 8192 samples and gives one point a block
// for each automated parameter, at offset 0, with about the value the lane has
// at the block's end (Mix 0.2357 for the block from 8192, where the drawn line
// reaches 0.2355 at 16383; the Rate step's new value from the first block that
// ends after it), and no point inside a block. The plug-in takes each point at
// the sample Ardour names, so the bounce is the steps Ardour sends:
// nimbrel-render --automate of exactly those points (each a step at its
// block's first sample) gives the bounce sample for sample. Against the lines
// as drawn the two agree only up to the first block in which Ardour's value
// leaves the line (the table printed says how far apart they are after it).
TEST_F (ArdourSession, AutomatedBounceIsWhatArdourSends)
{
    const auto found = bounced (automated, "bounce", "automated");
    const auto plain = renders.at ("stereo");
    ASSERT_EQ (found.size(), 2u);

    const auto blocks = bounceBlocks();
    ASSERT_FALSE (blocks.empty()) << "no bounce from 0 to " << renderLength << " in " << automationQueues;
    const auto indices = parameterIndices();
    Lanes sent;

    for (size_t b = 0; b < blocks.size(); ++b)
    {
        if (b + 1 < blocks.size())
        {
            EXPECT_EQ (blocks[b].samples, ardourBounceBlock) << "a bounce block from " << blocks[b].projectTime;
        }

        for (const auto& point : blocks[b].points)
        {
            // A step at the block's first sample is what a point at offset 0
            // is to the plug-in; points inside a block would be corners of a
            // line, which these lanes do not draw.
            ASSERT_EQ (point.offset, 0) << "a point inside the block from " << blocks[b].projectTime;
            ASSERT_EQ (indices.count (point.parameterId), 1u) << "parameter ID " << point.parameterId;
            const auto parameter = indices.at (point.parameterId);
            const auto sample = blocks[b].projectTime + point.offset;
            const auto value = valueInUnits (parameter, point.value);
            auto& lane = sent[parameter];

            if (! lane.empty() && lane.back().first < sample)
                lane.emplace_back (sample, lane.back().second);   // held until this point, then a jump

            lane.emplace_back (sample, value);
        }
    }

    ASSERT_EQ (sent.size(), 2u) << "Ardour sent points for " << sent.size() << " parameters, not Rate and Mix";

    for (const auto& [parameter, lane] : sent)
        EXPECT_NE (lane.front().second, lane.back().second) << "Ardour's lane of parameter " << parameter << " never moved";

    const auto rendered = renderAutomated (sent, "stereo-as-sent");
    const auto drawn = renderAutomated (drawnLanes(), "stereo-automated");

    for (size_t channel = 0; channel < 2; ++channel)
    {
        const auto d = compare (found[channel], rendered[channel]);
        std::cout << "| automated | bounce against --automate of the points Ardour sent | channel " << channel << " | "
                  << describe (d) << " |\n";
        EXPECT_TRUE (d.exact()) << "channel " << channel << ": " << describe (d);

        const auto lines = compare (found[channel], drawn[channel]);
        std::cout << "| automated | bounce against --automate of the lines drawn | channel " << channel << " | "
                  << describe (lines) << " |\n";
        const std::vector<float> firstBlock (found[channel].begin(), found[channel].begin() + ardourBounceBlock);
        const std::vector<float> renderedFirstBlock (drawn[channel].begin(), drawn[channel].begin() + ardourBounceBlock);
        EXPECT_TRUE (compare (firstBlock, renderedFirstBlock).exact()) << "channel " << channel << ": " << describe (lines);
        EXPECT_FALSE (compare (found[channel], plain[channel]).exact()) << "the automation changed nothing";
    }
}

TEST_F (ArdourSession, BypassGivesTheInputBack)
{
    const std::map<std::string, Channels> inputs { { "stereo", { left, right } },
                                                   { "mono",   { left, left } },
                                                   { "strict", { left } } };

    for (const auto& [track, input] : inputs)
    {
        const auto found = bounced (created, "bypassed", track);
        ASSERT_EQ (found.size(), input.size()) << track;

        for (size_t channel = 0; channel < input.size(); ++channel)
        {
            const auto d = compare (found[channel], withTail ({ input[channel] })[0]);
            EXPECT_TRUE (d.exact()) << track << " track, channel " << channel << ": " << describe (d);
        }
    }
}

// Ardour lists the factory presets from the user's VST3 preset folder under
// their names, for Nimbrel's class.
TEST_F (ArdourSession, ListsTheFactoryPresets)
{
    std::set<std::string> expected, listed;
    for (const auto& preset : factorypresets::factoryPresets)
        expected.insert (preset.name);

    const auto count = std::stoi (presets.at ("presets"));
    for (int i = 0; i < count; ++i)
    {
        const auto key = "preset." + std::to_string (i);
        listed.insert (presets.at (key + ".label"));
        EXPECT_EQ (presets.at (key + ".uri").rfind ("VST3-S:ABCDEF019182FAEB546F76754E6D6272:", 0), 0u)
            << presets.at (key + ".uri");
    }
    EXPECT_EQ (listed, expected);
}

TEST_F (ArdourSession, ParametersSetInArdourReachThePluginAndAreRecalled)
{
    for (const std::string track : { "stereo", "mono", "strict" })
        for (size_t i = 0; i < normalised.size(); ++i)
        {
            const auto key = track + "." + std::to_string (i);
            EXPECT_NEAR (std::stod (created.at ("set." + key)), normalised[i], 1.0e-6) << key;
            EXPECT_EQ (recalled.at ("recalled." + key), created.at ("set." + key)) << key;
        }

    // The plug-in's own saved state inside the session holds the values in their units.
    auto states = pluginStatesIn (host->workFolder() / "session/nimbrel.ardour");
    EXPECT_EQ (states.size(), 3u);

    for (auto& values : states)
        for (size_t i = 0; i < paramSpecs.size(); ++i)
            EXPECT_FLOAT_EQ (values[paramSpecs[i].id], parameterValues[i]) << paramSpecs[i].id;
}

// Picking a factory preset once froze Ardour 7.3: Ardour holds a lock of its
// own while it hands the preset to the controller's setComponentState, and
// JUCE's controller asked Ardour for a restart from inside that call, which
// takes the same lock. Each preset, loaded in turn into one Nimbrel, must
// load, leave Ardour holding its values, and leave them in the plug-in itself.
TEST_F (ArdourSession, LoadsEachFactoryPreset)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    Nimbrel processor;

    for (const auto& preset : factorypresets::factoryPresets)
    {
        const auto key = "loaded." + std::string (preset.name);
        ASSERT_EQ (presets.at (key), "true") << preset.name << " did not load";
        const auto values = factorypresets::valuesOf (preset);

        for (size_t i = 0; i < values.size(); ++i)
        {
            const auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[(int) i]);
            EXPECT_NEAR (std::stod (presets.at (key + "." + std::to_string (i))),
                         parameter->convertTo0to1 ((float) values[i]), 1.0e-6)
                << preset.name << ", " << paramSpecs[i].id;
        }
    }

    const auto last = std::find_if (factorypresets::factoryPresets.begin(), factorypresets::factoryPresets.end(),
                                    [] (const auto& p) { return presets.at ("loaded.last") == p.name; });
    ASSERT_NE (last, factorypresets::factoryPresets.end());
    auto states = pluginStatesIn (host->workFolder() / "presets/presets.ardour");
    ASSERT_EQ (states.size(), 1u);

    for (size_t i = 0; i < paramSpecs.size(); ++i)
        EXPECT_FLOAT_EQ (states[0][paramSpecs[i].id], (float) factorypresets::valuesOf (*last)[i])
            << last->name << ", " << paramSpecs[i].id;
}

// Deactivating the plug-ins and exporting the strict-I/O mono track once
// brought Ardour down; Ardour deactivated passes the track's audio through.
TEST_F (ArdourSession, DeactivatedPluginExportsTheInput)
{
    const auto found = exported (deactivated, "deactivated", "strict");
    const auto d = compare (found.at (0), withTail ({ left })[0]);
    EXPECT_TRUE (d.exact()) << describe (d);
}

// The processor of the shipped code, run as a fresh instance is with the
// given values: `silentFrames` of silence first, then the input, in blocks
// of Ardour's period. What it makes after the silence.
Channels runOnAfterSilence (const std::array<double, 4>& values, const Channels& input, int silentFrames)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    Nimbrel processor;
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);

    for (size_t i = 0; i < values.size(); ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[(int) i]);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) values[i]));
    }

    processor.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int done = 0; done < silentFrames; done += blockSize)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }

    Channels output (2, std::vector<float> ((size_t) renderLength, 0.0f));

    for (int start = 0; start < renderLength; start += blockSize)
    {
        buffer.clear();

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize && start + i < (int) input[(size_t) ch].size(); ++i)
                buffer.setSample (ch, i, input[(size_t) ch][(size_t) (start + i)]);

        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize && start + i < renderLength; ++i)
                output[(size_t) ch][(size_t) (start + i)] = buffer.getSample (ch, i);
    }

    return output;
}

// The LV2 bundle in Ardour: found in ~/.lv2 by its URI, its eight factory
// presets listed by name, inserted on a stereo track with one of them, and
// bounced. Ardour 7.3 does not start an LV2 plug-in afresh for a bounce, as
// it does a VST3 one: the plug-in has run on, on silence, for some whole
// periods since it was activated (nine or ten in the runs seen), even
// when it is deactivated and activated again just before. So the bounce is
// held to being, bit for bit, what the plug-in makes of the audio with the
// preset's values after some whole number of periods of silence (the
// chorus's LFO and the fifth's windows have run on by as much), for the whole
// render's length. tests/lv2 holds the LV2 module to the VST3 module and
// nimbrel-render from a fresh start, through lilv.
TEST_F (ArdourSession, FindsTheLv2BundleListsItsPresetsAndBouncesItWithOne)
{
    ASSERT_EQ (lv2.at ("lv2.listed"), std::to_string (factorypresets::factoryPresets.size()));
    std::set<std::string> listed;
    for (size_t i = 0; i < factorypresets::factoryPresets.size(); ++i)
        listed.insert (lv2.at ("lv2.listed." + std::to_string (i)));
    for (const auto& preset : factorypresets::factoryPresets)
        EXPECT_EQ (listed.count (preset.name), 1u) << preset.name;

    EXPECT_EQ (lv2.at ("lv2.preset"), lv2Preset);
    const auto found = bounced (lv2, "lv2", "stereo");
    ASSERT_EQ (found.size(), 2u);
    ASSERT_EQ (found[0].size(), (size_t) renderLength);

    const auto row = std::find_if (factorypresets::factoryPresets.begin(), factorypresets::factoryPresets.end(),
                                   [] (const auto& p) { return lv2Preset == p.name; });
    ASSERT_NE (row, factorypresets::factoryPresets.end());

    constexpr int mostPeriods = 256;
    int periods = -1;

    for (int n = 0; n <= mostPeriods && periods < 0; ++n)
        if (runOnAfterSilence (factorypresets::valuesOf (*row), { left, right }, n * blockSize) == found)
            periods = n;

    EXPECT_GE (periods, 0) << "the LV2 bounce is no run of the plug-in with the preset's values after up to "
                           << mostPeriods << " periods of silence; against a fresh render: " << describe (compare (found[0], lv2Render[0]));
    std::cout << "| stereo, LV2 with \"" << lv2Preset << "\" | bounce | both channels | the plug-in's output after "
              << periods << " periods of silence, bit for bit |\n";

    // The session saved and loaded again: the plug-in's state came back from
    // it whole, so the bounce is again the preset's sound.
    const auto reloaded = bounced (lv2Reloaded, "lv2reload", "stereo");
    ASSERT_EQ (reloaded.size(), 2u);
    ASSERT_EQ (reloaded[0].size(), (size_t) renderLength);
    int reloadedPeriods = -1;

    for (int n = 0; n <= mostPeriods && reloadedPeriods < 0; ++n)
        if (runOnAfterSilence (factorypresets::valuesOf (*row), { left, right }, n * blockSize) == reloaded)
            reloadedPeriods = n;

    EXPECT_GE (reloadedPeriods, 0) << "the reloaded session's LV2 bounce is not the preset's sound";
    std::cout << "| stereo, LV2 session reloaded | bounce | both channels | the plug-in's output after "
              << reloadedPeriods << " periods of silence, bit for bit |\n";
}

} // namespace

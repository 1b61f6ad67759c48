// What nimbrel-render writes: the plug-in's own output for the file, as if the
// processor had been driven in this process with the same blocks.

#include "audio_fixtures.h"
#include "reference_render.h"
#include "render_fixture.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <regex>

namespace
{

// Container and sample depth together: the names without a number stand for 24 bits, as the table
// below spells out.
enum class InputFormat { wav, aiff, flac, aiff12, aiff20, aifc16 };

// What each input is written as: its extension and the depth of its samples.
struct InputKind
{
    InputFormat format;
    const char* extension;
    int bits;
};

// The aiff rows differ in depth as well as in extension, so a format cannot be told from its
// extension alone. The depths have to agree with what writeInput() writes, because the test fits
// its signal to them.
constexpr InputKind inputKinds[] {
    { InputFormat::wav,    "wav",  24 },
    { InputFormat::aiff,   "aiff", 24 },
    { InputFormat::flac,   "flac", 24 },
    { InputFormat::aiff12, "aiff", 12 },
    { InputFormat::aiff20, "aif",  20 },
    { InputFormat::aifc16, "aifc", 16 },
};

// The result of the search is dereferenced as it is, so each InputFormat needs its row in
// inputKinds.
const InputKind& kindOf (InputFormat format)
{
    return *std::find_if (std::begin (inputKinds), std::end (inputKinds), [&] (const InputKind& k) { return k.format == format; });
}

void writeInput (InputFormat format, const std::string& path, const AudioData& data)
{
    // There is no default, so a new InputFormat needs a case here as well as a row in the table;
    // without one no file would be written.
    switch (format)
    {
        case InputFormat::wav:    writeWav24 (path, data); break;
        case InputFormat::aiff:   writeAiff24 (path, data); break;
        case InputFormat::flac:   writeFlac24 (path, data); break;
        case InputFormat::aiff12: writeAiff (path, data, 12); break;
        case InputFormat::aiff20: writeAiff (path, data, 20); break;
        case InputFormat::aifc16: writeAiff (path, data, 16, true); break;
    }
}

// One comparison of the tool with the processor. The same values and block size go to both sides,
// so a difference in the samples comes from how the tool drives the plug-in.
struct MatchCase
{
    const char* name;
    InputFormat format;
    int channels;
    int sampleRate;
    int blockSize;
    std::vector<std::pair<std::string, float>> values; // option and parameter ID share the name
};

void PrintTo (const MatchCase& testCase, std::ostream* out) { *out << testCase.name; }

class RenderMatchesProcessor : public RenderTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P (RenderMatchesProcessor, BitForBitWithTheTailAppended)
{
    const auto& testCase = GetParam();
    const auto& kind = kindOf (testCase.format);
    // The signal is fitted to the file's sample depth before it is written, so that the reference,
    // which takes it straight from memory, starts from the same samples as the tool does from the
    // file. The odd length leaves a last block that is not full: at 44100 Hz it is 14717 samples,
    // 28 blocks of 512 and 381 more.
    const auto input = onGrid (makeTestSignal (testCase.channels, testCase.sampleRate / 3 + 17, testCase.sampleRate), kind.bits);
    const auto inputPath = path (std::string ("in.") + kind.extension);
    writeInput (testCase.format, inputPath, input);

    std::vector<std::string> arguments { "--float", "--block", std::to_string (testCase.blockSize) };

    for (const auto& [id, value] : testCase.values)
    {
        arguments.push_back ("--" + id);
        // The tool gets the value as decimal text and has to parse it back, while the reference is
        // given the float itself.
        arguments.push_back (juce::String (value).toStdString());
    }

    arguments.push_back (inputPath);
    arguments.push_back (path ("out.wav"));
    const auto run = render (arguments);
    ASSERT_EQ (run.exitCode, 0) << run.err;

    ReferenceRender reference;
    // Sets the same pairs as the command line above. The lambda refers to testCase, which outlives
    // the reference render below.
    reference.setUp = [&] (juce::AudioProcessor& processor)
    {
        for (const auto& [id, value] : testCase.values)
            setPlainValue (processor, id, value);
    };

    // Uses the case's block size, as a plug-in's output may depend on how the signal is cut into
    // blocks.
    const auto expected = reference.render (input, testCase.blockSize);
    const auto written = readWav (path ("out.wav"));
    EXPECT_EQ (written.formatTag, 3);
    EXPECT_EQ (written.bitsPerSample, 32);
    EXPECT_EQ (written.audio.sampleRate, testCase.sampleRate);
    // The output is the whole input followed by a tail of a tenth of a second. At 22050 Hz that is
    // 7367 + 2205 = 9572 samples.
    EXPECT_EQ (written.audio.numSamples(), input.numSamples() + (int) std::lround (0.1 * testCase.sampleRate));
    EXPECT_TRUE (sameSamples (written.audio, expected));
}

// The cases spread over mono and stereo, several rates and blocks from 7 to 4096 samples. An empty
// list of values leaves the plug-in at its defaults, and 33.333 falls between two steps of 0.01,
// so both sides have to snap it alike.
INSTANTIATE_TEST_SUITE_P (Inputs, RenderMatchesProcessor, ::testing::Values (
    MatchCase { "StereoWavDefaults",      InputFormat::wav,  2, 44100, 512, {} },
    MatchCase { "MonoAiffOddBlocks",      InputFormat::aiff, 1, 48000, 100, { { "rate", 2.5f }, { "depth", 40.0f }, { "harmony", 80.0f }, { "mix", 65.0f } } },
    MatchCase { "StereoFlacTinyBlocks",   InputFormat::flac, 2, 96000, 7,   { { "rate", 0.05f }, { "mix", 100.0f } } },
    MatchCase { "MonoWavOffGridValue",    InputFormat::wav,  1, 22050, 4096, { { "mix", 33.333f }, { "harmony", 0.0f } } },
    MatchCase { "StereoAiff12Bit",        InputFormat::aiff12, 2, 44100, 512, {} },
    MatchCase { "MonoAiff20Bit",          InputFormat::aiff20, 1, 48000, 256, { { "mix", 80.0f } } },
    MatchCase { "StereoAifc16Bit",        InputFormat::aifc16, 2, 44100, 512, {} }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (RenderTest, DefaultOutputIs24BitPcmOfTheSameSignal)
{
    const auto input = makeTestSignal (2, 20000, 44100);
    writeWav24 (path ("in.wav"), input);

    const auto run = render ({ path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto written = readWav (path ("out.wav"));
    // Tag 1 is integer PCM in the WAV format.
    EXPECT_EQ (written.formatTag, 1);
    EXPECT_EQ (written.bitsPerSample, 24);

    const auto expected = ReferenceRender {}.render (input, 512);
    // Settles the length, tail included, before the loop indexes both signals by it.
    ASSERT_EQ (written.audio.numSamples(), expected.numSamples());

    // The tolerance is one 24-bit step, as 8388608 is 2^23; rounding to the nearest step needs
    // only half of that.
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < expected.numSamples(); ++n)
            ASSERT_NEAR (written.audio.channels[(size_t) c][(size_t) n], expected.channels[(size_t) c][(size_t) n], 1.0 / 8388608.0)
                << "channel " << c << " sample " << n;
}

TEST_F (RenderTest, StateIsLoadedBeforeTheValuesGivenAndSavedAtTheEnd)
{
    // A state block saved by the processor itself, as a host would have stored it.
    juce::MemoryBlock saved;
    {
        // createPluginFilter() is JUCE's factory for the processor and hands over ownership, which
        // the unique_ptr takes. The inner scope ends this processor before the tool runs.
        std::unique_ptr<juce::AudioProcessor> source (createPluginFilter());
        setPlainValue (*source, "rate", 3.0f);
        setPlainValue (*source, "depth", 10.0f);
        setPlainValue (*source, "harmony", 60.0f);
        setPlainValue (*source, "mix", 90.0f);
        source->getStateInformation (saved);
    }
    {
        // The scope closes the stream, so the state is fully written to disk before the renderer
        // opens it.
        std::ofstream file (path ("in.state"), std::ios::binary);
        file.write (static_cast<const char*> (saved.getData()), (std::streamsize) saved.getSize());
    }

    const auto input = makeTestSignal (2, 15000, 44100);
    writeWav24 (path ("in.wav"), input);

    // The state holds a mix of 90 and the option asks for 20. The output shows which of them was
    // applied last.
    const auto run = render ({ "--float", "--state", path ("in.state"), "--mix", "20", "--save-state", path ("out.state"),
                               path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    ReferenceRender reference;
    reference.setUp = [&] (juce::AudioProcessor& processor)
    {
        // The order matters: the state replaces all four values, so setting mix before it would
        // bring 90 back.
        processor.setStateInformation (saved.getData(), (int) saved.getSize());
        setPlainValue (processor, "mix", 20.0f);
    };
    EXPECT_TRUE (sameSamples (readWav (path ("out.wav")).audio, reference.render (input, 512)));

    const auto bytes = fileBytes (path ("out.state"));
    ASSERT_FALSE (bytes.empty());

    // A fresh processor takes the state the tool saved, so the values read below come from that
    // file and not from the processor that made the first state.
    std::unique_ptr<juce::AudioProcessor> restored (createPluginFilter());
    restored->setStateInformation (bytes.data(), (int) bytes.size());

    // Three values come from the loaded state and mix from the option, so the saved state has to
    // hold the mixture of both.
    for (const auto& [id, value] : std::vector<std::pair<std::string, float>> { { "rate", 3.0f }, { "depth", 10.0f }, { "harmony", 60.0f }, { "mix", 20.0f } })
        EXPECT_FLOAT_EQ (plainValue (*restored, id), value) << id;
}

TEST_F (RenderTest, AutomationStepLeavesTheDrySignalUntilItsTime)
{
    // Mix held at 0 (the dry input, exactly) until 0.5 s, then 100.
    const auto input = makeTestSignal (2, 44100, 44100);
    writeWav24 (path ("in.wav"), input);

    // Each point is a time in seconds and a value. The two points at 0.5 s make a jump; with the
    // middle one left out, the mix would climb from 0 to 100 over the first half second.
    const auto run = render ({ "--float", "--automate", "mix=0:0,0.5:0,0.5:100", path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto output = readWav (path ("out.wav")).audio;

    // The step acts at its own sample, 0.5 s in, inside a block of 512.
    const auto firstChangedBlock = 22050;

    for (int c = 0; c < 2; ++c)
    {
        // Exact equality, without a tolerance: at a mix of 0 the dry signal must pass unchanged up
        // to the last sample before the step.
        for (int n = 0; n < firstChangedBlock; ++n)
            ASSERT_EQ (output.channels[(size_t) c][(size_t) n], input.channels[(size_t) c][(size_t) n]) << "sample " << n;

        double difference = 0.0;

        // Leaves out the first 2205 samples after the step, 0.05 s, and stops at the input's end,
        // as there is no input to compare the tail with. The mean is then taken over 44100 - 22050
        // - 2205 = 19845 samples.
        for (int n = firstChangedBlock + 2205; n < input.numSamples(); ++n)
            difference += std::abs (output.channels[(size_t) c][(size_t) n] - input.channels[(size_t) c][(size_t) n]);

        EXPECT_GT (difference / (input.numSamples() - firstChangedBlock - 2205), 0.05) << "the wet signal never arrived";
    }
}

// The same lines rendered in blocks of any size give the same samples: each
// block hands the plug-in its points at their offsets, as a DAW does.
TEST_F (RenderTest, AutomationGivesTheSameSamplesWhateverTheBlockSize)
{
    for (const auto numChannels : { 2, 1 })
    {
        const auto input = makeTestSignal (numChannels, 30000, 48000);
        writeWav24 (path ("in.wav"), input);

        // Each call overwrites out.wav and out.state, hence --force, so the files left at the end
        // belong to the last block size tried.
        const auto renderIn = [&] (int blockSize)
        {
            const auto run = render ({ "--float", "--force", "--block", std::to_string (blockSize),
                                       "--automate", "rate=0:0.1,0.5:4", "--automate", "harmony=0.1:0,0.3:80,0.3:20,0.6:100",
                                       "--automate", "mix=0:20,0.55:90", "--save-state", path ("out.state"),
                                       path ("in.wav"), path ("out.wav") });
            // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot be
            // used in a lambda that returns audio.
            EXPECT_EQ (run.exitCode, 0) << run.err;
            return readWav (path ("out.wav")).audio;
        };

        // The largest block is the reference: 30000 samples make three full blocks and a rest of
        // 5424, with several points inside one block.
        const auto reference = renderIn (8192);

        // Point times fall differently in each size. The one at 0.1 s is sample 4800, the start of
        // a block for 16 and 100, but 6 samples into a block of 17.
        for (const auto blockSize : { 16, 17, 100, 256, 1000, 4096 })
        {
            EXPECT_TRUE (sameSamples (renderIn (blockSize), reference)) << numChannels << " channel(s), --block " << blockSize;
        }

        // The input lasts 0.625 s and the last point is at 0.6 s, so every line has reached its
        // final value before the state is saved: rate 4 and harmony 100.
        const auto bytes = fileBytes (path ("out.state"));
        std::unique_ptr<juce::AudioProcessor> restored (createPluginFilter());
        restored->setStateInformation (bytes.data(), (int) bytes.size());
        EXPECT_FLOAT_EQ (plainValue (*restored, "rate"), 4.0f);
        EXPECT_FLOAT_EQ (plainValue (*restored, "harmony"), 100.0f);
    }
}

TEST_F (RenderTest, ProgressBarOnlyOnATerminalAndASummaryEitherWay)
{
    // Two seconds of input, which the summary reports as 2.100 s because the tail of a tenth is
    // counted.
    writeWav24 (path ("in.wav"), makeTestSignal (2, 88200, 44100));
    // Length, channels, rate and format are fixed text; the time taken and the speed vary from run
    // to run, so any number is accepted there.
    const std::regex summary (R"(out\d\.wav': 2\.100 s of audio \(2 ch, 44100 Hz, 24-bit WAV\) rendered in [0-9.]+ s, [0-9.]+x real time)");

    // Without a terminal the summary is the only line on standard output and standard error stays
    // empty.
    const auto piped = render ({ path ("in.wav"), path ("out1.wav") });
    ASSERT_EQ (piped.exitCode, 0) << piped.err;
    EXPECT_EQ (piped.err, "");
    EXPECT_TRUE (std::regex_search (piped.out, summary)) << piped.out;
    EXPECT_EQ (std::count (piped.out.begin(), piped.out.end(), '\n'), 1) << piped.out;

    // This does not go through render(), so the tool and its bundle are spelled out here.
    const auto terminal = runOnTerminal ({ buildpaths::render, "--plugin", buildpaths::bundle, path ("in.wav"), path ("out2.wav") });
    ASSERT_EQ (terminal.exitCode, 0) << terminal.out;
    // The carriage return takes the cursor back to the start of the line, where the bar is drawn
    // over the last one.
    EXPECT_NE (terminal.out.find ("\r["), std::string::npos) << terminal.out;
    EXPECT_NE (terminal.out.find ("] 100%"), std::string::npos) << terminal.out;
    EXPECT_TRUE (std::regex_search (terminal.out, summary)) << terminal.out;
}

} // namespace

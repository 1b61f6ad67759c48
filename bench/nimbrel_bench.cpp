// What a block of Nimbrel costs, next to what it cannot cost less than and
// next to JUCE's own chorus; and what loading the module and making an
// instance cost a host.
//
// 48 kHz stereo, 512-sample blocks, 10 s of noise, in nanoseconds per sample
// frame. The floor loop does only the work the sound needs and nothing else:
// per channel one double-precision sine (the chorus LFO) and three linearly
// interpolated delay reads, per sample one double-precision cosine (the fifth
// voice's window). Prints figures and ratios only; it never fails on timing.
//
// Usage: nimbrel_bench [path/to/Nimbrel.vst3]

#include "build_paths.h"
#include "engine.h"
#include "vst3_host.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int numChannels = 2;
constexpr int blockSize = 512;
// 480000 frames make 937 whole blocks of 512 and a last one of 256, so contenders must accept a
// block shorter than blockSize.
constexpr int numFrames = 10 * (int) sampleRate;
constexpr int rounds = 7;

using Clock = std::chrono::steady_clock;

double nanosecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::nano> (Clock::now() - start).count();
}

// Sorts its own copy, so the caller's figures keep their order. An even count gives the upper
// middle value: ten figures give the sixth smallest. The list must not be empty.
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

// The fixed seed gives the same samples on every run, so figures from different runs compare.
juce::AudioBuffer<float> makeNoise()
{
    juce::AudioBuffer<float> noise (numChannels, numFrames);
    juce::Random random (42);

    for (int c = 0; c < numChannels; ++c)
        for (int n = 0; n < numFrames; ++n)
            noise.setSample (c, n, random.nextFloat() * 2.0f - 1.0f);

    return noise;
}

// One contender: prepared once, then handed the whole 10 s block by block, in place.
struct Contender
{
    const char* name;
    std::function<void (juce::AudioBuffer<float>& block)> processBlock;
    std::vector<double> nanosecondsPerFrame;
};

// Contenders overwrite their input, so the noise is copied into work afresh, before the clock
// starts. A contender's own state carries on from its previous round.
void timeOneRound (Contender& contender, const juce::AudioBuffer<float>& noise, juce::AudioBuffer<float>& work)
{
    work.makeCopyOf (noise, true);
    const auto start = Clock::now();

    for (int first = 0; first < numFrames; first += blockSize)
    {
        juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), numChannels, first, std::min (blockSize, numFrames - first));
        contender.processBlock (block);
    }

    contender.nanosecondsPerFrame.push_back (nanosecondsSince (start) / numFrames);
}

//==============================================================================
// The unavoidable work of the sound, with none of the engine's care: no
// smoothing, no exact phase wrapping, a fixed mix.
class FloorLoop
{
public:
    // 48 samples per ms times 68 ms is 3264, plus 2 makes 3266, the length
    // ChorusFifthEngine::prepare() arrives at for 48 kHz. The longest read, 62 ms or 2976 samples,
    // fits inside.
    FloorLoop() : length (std::max ((int) std::ceil (48.0f * 68.0f) + 2, 4))
    {
        line.setSize (numChannels, length);
        line.clear();
    }

    void process (juce::AudioBuffer<float>& block)
    {
        const juce::ScopedNoDenormals noDenormals;
        constexpr double twoPi = juce::MathConstants<double>::twoPi;
        constexpr float samplesPerMs = 48.0f;

        for (int n = 0; n < block.getNumSamples(); ++n)
        {
            // The two fifth taps run half a window apart and cross-fade. At phase 0 tap A jumps
            // back to 62 ms with weight 0 while tap B stands at 32 ms with weight 1; at phase 0.5
            // the roles swap.
            const auto weight = (float) (0.5 - 0.5 * std::cos (windowPhase * twoPi));
            const auto delayA = (float) (62.0 - 60.0 * windowPhase) * samplesPerMs;
            const auto delayB = (float) (62.0 - 60.0 * (windowPhase < 0.5 ? windowPhase + 0.5 : windowPhase - 0.5)) * samplesPerMs;

            for (int c = 0; c < numChannels; ++c)
            {
                auto* history = line.getWritePointer (c);
                auto* io = block.getWritePointer (c);
                const auto x = io[n];

                const auto lfo = (float) (0.5 + 0.5 * std::sin ((lfoPhase + 0.25 * c) * twoPi));
                // 8.25 ms is the engine's 11 ms sweep at 75 % depth, so the delay moves between
                // 624 and 1020 samples. As in the engine, this tap reads before the new sample is
                // stored.
                const auto chorus = read (history, (lfo * 8.25f + 13.0f) * samplesPerMs);
                history[writePosition] = x;
                const auto fifth = read (history, delayA) * weight + read (history, delayB) * (1.0f - weight);

                // A mix of 50 % and a harmony of 25 % multiplied out: half dry, 0.5 x 0.75 = 0.375
                // chorus and 0.5 x 0.25 = 0.125 fifth.
                io[n] = 0.5f * x + 0.375f * chorus + 0.125f * fifth;
            }

            lfoPhase += 0.72 / sampleRate;
            // 5760 frames are 120 ms, in which a tap's delay shrinks by 60 ms. The tap therefore
            // moves 1.5 samples for each one written, the 3:2 ratio of a perfect fifth.
            windowPhase += 1.0 / 5760.0;
            lfoPhase -= lfoPhase >= 1.0 ? 1.0 : 0.0;
            windowPhase -= windowPhase >= 1.0 ? 1.0 : 0.0;
            writePosition = writePosition + 1 < length ? writePosition + 1 : 0;
        }
    }

private:
    float read (const float* history, float delay) const
    {
        // Write position 10 and a delay of 96 give -86, which one added length turns into 3180.
        // One is enough, as no delay reaches 3266.
        auto position = (float) writePosition - delay;
        position += position < 0.0f ? (float) length : 0.0f;
        const auto index = (int) position;
        const auto fraction = position - (float) index;
        const auto a = history[index];
        const auto b = history[index + 1 < length ? index + 1 : 0];
        return a + (b - a) * fraction;
    }

    int length;
    juce::AudioBuffer<float> line;
    double lfoPhase = 0, windowPhase = 0;
    int writePosition = 0;
};

//==============================================================================
struct EngineInProcess
{
    // Rate in Hz, then depth, harmony and mix in percent: the order in which the engine indexes
    // its smoothers.
    std::array<std::atomic<float>, 4> values { { { 0.72f }, { 75.0f }, { 25.0f }, { 50.0f } } };
    ChorusFifthEngine::RawParameters raw { &values[0], &values[1], &values[2], &values[3] };
    ChorusFifthEngine engine;

    // prepare() sets the smoothers straight to these values and nothing changes them later, so the
    // figures hold no glide.
    EngineInProcess() { engine.prepare (sampleRate, raw); }
    void process (juce::AudioBuffer<float>& block) { engine.process (block, raw); }
};

// Rate, depth and mix match EngineInProcess, with percent written as fractions. There is no fifth
// voice here, so its ratio sets a plain chorus against chorus plus fifth.
struct JuceChorus
{
    juce::dsp::Chorus<float> chorus;

    JuceChorus()
    {
        chorus.prepare ({ sampleRate, (juce::uint32) blockSize, (juce::uint32) numChannels });
        chorus.setRate (0.72f);
        chorus.setDepth (0.75f);
        chorus.setMix (0.5f);
    }

    void process (juce::AudioBuffer<float>& block)
    {
        const juce::ScopedNoDenormals noDenormals;
        juce::dsp::AudioBlock<float> audio (block);
        chorus.process (juce::dsp::ProcessContextReplacing<float> (audio));
    }
};

//==============================================================================
// The built module as a host drives it.
std::string componentClassId (Steinberg::IPluginFactory& factory, Steinberg::TUID cid)
{
    // Takes the first audio effect class in the factory's order, since a VST3 factory may also
    // list other kinds, such as an edit controller. The id goes out through cid, the name as the
    // result.
    for (Steinberg::int32 i = 0; i < factory.countClasses(); ++i)
    {
        Steinberg::PClassInfo info {};

        if (factory.getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            std::memcpy (cid, info.cid, sizeof (Steinberg::TUID));
            return info.name;
        }
    }

    throw std::runtime_error ("the factory has no audio effect class");
}

struct LoadFigures
{
    std::vector<double> loadMs, instanceMs;
};

// Locals are destroyed in reverse order, so the component is released first and the module goes
// last. Keep the declarations in this order, because the code of the factory and component lives
// in the module.
void timeLoadAndInstance (const std::string& bundle, LoadFigures& figures)
{
    const auto loadStart = Clock::now();
    vst3host::Module module (bundle);
    const auto factory = module.createFactory();
    figures.loadMs.push_back (nanosecondsSince (loadStart) * 1.0e-6);

    Steinberg::TUID cid {};
    componentClassId (*factory, cid);
    const auto host = vst3host::makeHostObject<vst3host::HostApplication>();

    const auto instanceStart = Clock::now();
    auto component = vst3host::createInstance<Steinberg::Vst::IComponent> (*factory, cid);
    const auto initialised = component != nullptr && component->initialize (host.get()) == Steinberg::kResultOk;
    figures.instanceMs.push_back (nanosecondsSince (instanceStart) * 1.0e-6);

    if (! initialised)
        throw std::runtime_error ("the component could not be created and initialised");

    component->terminate();
}

// Needs at least two rounds, as the first is split off and the median of the rest must have
// something to work on.
void printLoadFigures (const LoadFigures& figures)
{
    const std::vector<double> laterLoads (figures.loadMs.begin() + 1, figures.loadMs.end());
    const std::vector<double> laterInstances (figures.instanceMs.begin() + 1, figures.instanceMs.end());

    std::printf ("\nmodule load (dlopen + ModuleEntry + GetPluginFactory): first %.2f ms, then median %.2f ms\n",
                 figures.loadMs.front(), median (laterLoads));
    std::printf ("one instance (createInstance + initialize):           first %.2f ms, then median %.2f ms\n",
                 figures.instanceMs.front(), median (laterInstances));
}

} // namespace

int main (int argc, char** argv)
{
    const std::string bundle = argc > 1 ? argv[1] : buildpaths::bundle;

    // Cold figures first, while nothing of the module is in memory yet.
    LoadFigures loadFigures;
    for (int i = 0; i < 11; ++i)
        timeLoadAndInstance (bundle, loadFigures);

    vst3host::Module module (bundle);
    const auto factory = module.createFactory();
    const auto host = vst3host::makeHostObject<vst3host::HostApplication>();
    vst3host::PluginInstance plugin (*factory, *host);
    // VST3 takes a processing setup only while the component is inactive, so this comes before
    // setActive().
    plugin.setupProcessing (sampleRate, blockSize);
    plugin.setActive (true);

    FloorLoop floor;
    EngineInProcess engine;
    JuceChorus juceChorus;

    // The ratios printed below find contenders by position, so a new one belongs at the end. The
    // lambdas refer to the objects above, which keep their state through the rounds.
    std::vector<Contender> contenders {
        { "floor loop (the unavoidable work)", [&] (auto& b) { floor.process (b); }, {} },
        { "Nimbrel engine, in process", [&] (auto& b) { engine.process (b); }, {} },
        { "Nimbrel.vst3 through IAudioProcessor::process", [&] (auto& b) { plugin.process (b.getArrayOfWritePointers(), numChannels, b.getNumSamples()); }, {} },
        { "juce::dsp::Chorus", [&] (auto& b) { juceChorus.process (b); }, {} },
    };

    const auto noise = makeNoise();
    juce::AudioBuffer<float> work (numChannels, numFrames);

    // Rounds interleave the contenders, so a slow phase of the machine hits them all alike.
    for (int round = 0; round < rounds; ++round)
        for (auto& contender : contenders)
            timeOneRound (contender, noise, work);

    std::printf ("48 kHz stereo, %d-sample blocks, 10 s of noise; median of %d runs, ns per sample frame\n\n", blockSize, rounds);

    for (const auto& contender : contenders)
        std::printf ("  %-48s %8.1f ns   (best %.1f)\n", contender.name, median (contender.nanosecondsPerFrame),
                     *std::min_element (contender.nanosecondsPerFrame.begin(), contender.nanosecondsPerFrame.end()));

    // Ratios are of medians: an engine at 26 ns over a floor at 20 ns gives 1.30, just within the
    // aim.
    const auto cost = [&] (int i) { return median (contenders[(size_t) i].nanosecondsPerFrame); };
    std::printf ("\n  engine / floor loop          %.2f  (aim: at most 1.30)\n", cost (1) / cost (0));
    std::printf ("  engine / juce::dsp::Chorus   %.2f\n", cost (1) / cost (3));
    std::printf ("  module / engine in process   %.2f  (what JUCE's VST3 wrapper adds)\n", cost (2) / cost (1));

    printLoadFigures (loadFigures);

    plugin.setActive (false);
    return 0;
}

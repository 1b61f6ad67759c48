#pragma once

#include "parameter_order.h"
#include "smoothing.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cmath>
#include <new>
#include <utility>

namespace
{

// The chorus voice and the perfect-fifth voice, both read from one delay line.
//
// Every constant and every precision choice below is part of the sound: the
// phases and the trigonometry run in double, everything that touches audio in
// float, so that a block renders to the same bits on every build.
class ChorusFifthEngine
{
public:
    static constexpr int numParameters = parameterCount;   // one smoother each, in parameter_order.h's order
    using RawParameters = std::array<std::atomic<float>*, numParameters>;

    static constexpr float delayLineSpanMs = 68.0f;
    static constexpr int delayLineGuardSamples = 2;
    static constexpr int minimumDelayLineLength = 4;
    static constexpr double smoothingSeconds = 0.025;
    static constexpr float percent = 0.01f;
    static constexpr float chorusBaseDelayMs = 13.0f;
    static constexpr float chorusSweepMs = 11.0f;
    static constexpr float chorusMinimumDelaySamples = 1.0f;
    static constexpr double channelLfoOffset = 0.25;
    static constexpr double fullCircle = 6.283185307179586;
    static constexpr double fifthLongestDelayMs = 62.0;
    static constexpr double fifthSweepMs = 60.0;
    static constexpr int maxProcessedChannels = 2;

    // Unprepared: every block passes through untouched.
    bool isPrepared() const noexcept { return delayLine.getNumSamples() > 0; }

    int getDelayLineLength() const noexcept { return delayLine.getNumSamples(); }
    const juce::AudioBuffer<float>& getDelayLine() const noexcept { return delayLine; }
    int getWritePosition() const noexcept { return writePosition; }
    double getLfoPhase() const noexcept { return lfoPhase; }
    double getWindowPhase() const noexcept { return windowPhase; }
    const juce::SmoothedValue<float>& getSmoother (int index) const noexcept { return smoothers[(size_t) index]; }

    void prepare (double sampleRate, const RawParameters& rawParameters)
    {
        if (! (sampleRate > 0.0 && std::isfinite (sampleRate)))
            return unprepare();

        const auto spanSamples = std::ceil (static_cast<float> (sampleRate * 0.001) * delayLineSpanMs);

        // Far beyond any audio rate; the line's length would no longer fit an int.
        if (! (spanSamples < largestDelayLineLength))
            return unprepare();

        inverseSampleRate = 1.0 / sampleRate;
        samplesPerMs = static_cast<float> (sampleRate * 0.001);
        const auto length = juce::jmax (static_cast<int> (spanSamples) + delayLineGuardSamples,
                                        minimumDelayLineLength);

        // Two channels whatever the layout, so a later layout change never reallocates.
        if (length != delayLine.getNumSamples())
        {
            // A new line is built apart and moved in only once it exists: a
            // buffer whose setSize threw is not safe to keep (JUCE 8.0.10's
            // HeapBlock frees its old block and throws before forgetting it,
            // while the buffer has already taken the new size).
            juce::AudioBuffer<float> resized;

            try
            {
                resized.setSize (maxProcessedChannels, length);
            }
            catch (const std::bad_alloc&)
            {
                return unprepare();
            }

            delayLine = std::move (resized);
        }

        delayLine.clear();
        lfoPhase = 0.0;
        windowPhase = 0.0;
        writePosition = 0;

        for (size_t i = 0; i < smoothers.size(); ++i)
        {
            smoothers[i].reset (sampleRate, smoothingSeconds);
            const auto value = rawParameters[i]->load();
            smoothers[i].setCurrentAndTargetValue (std::isfinite (value) ? value : smoothers[i].getTargetValue());
        }
    }

    // Silences the line and restarts the sweeps; a glide in progress carries on.
    void reset() noexcept
    {
        delayLine.clear();
        lfoPhase = 0.0;
        windowPhase = 0.0;
        writePosition = 0;
    }

    void process (juce::AudioBuffer<float>& buffer, const RawParameters& rawParameters) noexcept
    {
        const juce::ScopedNoDenormals noDenormals;

        if (! isPrepared())
            return;

        // JUCE's VST3 client hands a host's normalised value to the parameter
        // unchecked, so a value that is not a number can reach the live value;
        // it would turn every read position into garbage. The glide keeps its target.
        for (size_t i = 0; i < smoothers.size(); ++i)
            if (const auto value = rawParameters[i]->load (std::memory_order_relaxed); std::isfinite (value))
                setTargetWithinTolerance (smoothers[i], value);

        const auto numChannels = juce::jmin (buffer.getNumChannels(), maxProcessedChannels);
        const auto numSamples = buffer.getNumSamples();
        const auto length = delayLine.getNumSamples();
        const auto windowPhaseIncrement = 0.5 / (static_cast<double> (samplesPerMs) * fifthSweepMs);

        std::array<float*, maxProcessedChannels> io {};
        std::array<float*, maxProcessedChannels> line {};

        for (int c = 0; c < numChannels; ++c)
        {
            io[(size_t) c] = buffer.getWritePointer (c);
            line[(size_t) c] = delayLine.getWritePointer (c);
        }

        for (int n = 0; n < numSamples; ++n)
        {
            const auto rate = smoothers[rateIndex].getNextValue();
            const auto depth = smoothers[depthIndex].getNextValue();
            const auto harmony = smoothers[harmonyIndex].getNextValue();
            const auto mix = smoothers[mixIndex].getNextValue();

            const auto sweepMs = (depth * percent) * chorusSweepMs;
            const auto fifthShare = harmony * percent;
            const auto wetShare = mix * percent;

            // The fifth voice's window has no per-channel offset: one set of taps serves every channel.
            const auto phaseA = windowPhase;
            const auto phaseB = phaseA < 0.5 ? phaseA + 0.5 : phaseA - 0.5;
            const auto weightA = static_cast<float> (0.5 - std::cos (phaseA * fullCircle) * 0.5);
            const auto weightB = 1.0f - weightA;
            const auto delayA = static_cast<float> (fifthLongestDelayMs - phaseA * fifthSweepMs) * samplesPerMs;
            const auto delayB = static_cast<float> (fifthLongestDelayMs - phaseB * fifthSweepMs) * samplesPerMs;

            for (int c = 0; c < numChannels; ++c)
            {
                auto* const history = line[(size_t) c];
                const auto dry = io[(size_t) c][n];

                const auto sine = std::sin ((static_cast<double> (c) * channelLfoOffset + lfoPhase) * fullCircle);
                const auto lfo = static_cast<float> (sine * 0.5 + 0.5);
                const auto chorusDelay = juce::jmax ((lfo * sweepMs + chorusBaseDelayMs) * samplesPerMs,
                                                     chorusMinimumDelaySamples);

                // The chorus tap reads before the new sample is stored, the fifth taps after;
                // the difference is only audible below 500 Hz, where delays can drop under a sample.
                const auto chorus = readDelayed (history, length, chorusDelay);
                history[writePosition] = dry;
                const auto tapA = readDelayed (history, length, delayA);
                const auto tapB = readDelayed (history, length, delayB);

                const auto fifth = tapB * weightB + tapA * weightA;
                const auto wet = (fifth - chorus) * fifthShare + chorus;
                io[(size_t) c][n] = (wet - dry) * wetShare + dry;
            }

            lfoPhase = wrapPhase (static_cast<double> (rate) * inverseSampleRate + lfoPhase);
            windowPhase = wrapPhase (windowPhaseIncrement + windowPhase);

            if (++writePosition == length)
                writePosition = 0;
        }
    }

private:
    static constexpr float largestDelayLineLength = 1073741824.0f; // 2^30 samples

    void unprepare()
    {
        delayLine = juce::AudioBuffer<float>();
        lfoPhase = 0.0;
        inverseSampleRate = 0.0;
        windowPhase = 0.0;
        samplesPerMs = 0.0f;
        writePosition = 0;
    }

    static double wrapPhase (double phase) noexcept { return phase - std::floor (phase); }

    // Linear interpolation between the two samples around a fractional delay.
    float readDelayed (const float* history, int length, float delaySamples) const noexcept
    {
        auto position = static_cast<float> (writePosition) - delaySamples;

        // Every read delay is shorter than the line, so one wrap is enough.
        if (position < 0.0f)
            position += static_cast<float> (length);

        auto index = static_cast<int> (position);
        const auto fraction = position - static_cast<float> (index);

        // Rounding can land a wrapped position exactly on the length: that is index 0.
        if (index >= length)
            index -= length;

        const auto next = index + 1 < length ? index + 1 : 0;
        const auto a = history[index];
        const auto b = history[next];
        return (b - a) * fraction + a;
    }

    juce::AudioBuffer<float> delayLine;
    std::array<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>, numParameters> smoothers;
    double lfoPhase = 0.0;
    double inverseSampleRate = 0.0;
    double windowPhase = 0.0;
    float samplesPerMs = 0.0f;
    int writePosition = 0;
};

} // namespace

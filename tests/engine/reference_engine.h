/*
 * Delays up to two audio channels through circular lines and mixes the input with a swept chorus
 * tap and a pair of crossfaded taps that raise the pitch by a fifth. prepare must come first,
 * since it sizes the lines and snaps the four glides to their starting values. process then hands
 * the glides new targets once per block and works sample by sample, both channels sharing the
 * write index and the two phases.
 */
#pragma once

// A deliberately plain second implementation of the chorus-and-fifth engine,
// written straight from the per-sample recipe with no shared code, so that
// comparing it bit for bit with the shipped engine catches any change of
// result, including one hidden inside a speed-up.

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace reference
{

// Infinities match only themselves and NaN matches nothing, as the relative tolerance below would
// be meaningless for them.
inline bool targetsMatch (float a, float b)
{
    if (! (std::isfinite (a) && std::isfinite (b)))
        return std::equal_to<>() (a, b);

    const auto difference = std::abs (a - b);
    return difference <= std::numeric_limits<float>::min()
        || difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}

struct LinearGlide
{
    float value = 0.0f, target = 0.0f, step = 0.0f;
    int stepsLeft = 0, rampLength = 0;

    void setRampLength (double sampleRate) { rampLength = (int) std::floor (0.025 * sampleRate); value = target; stepsLeft = 0; }
    void jumpTo (float v) { value = target = v; stepsLeft = 0; }

    // Compares with the target, not the current value, so repeating a target in every block lets a
    // running ramp finish. A new target restarts a full-length ramp from wherever the value
    // stands.
    void glideTo (float v)
    {
        if (targetsMatch (v, target))
            return;

        target = v;

        if (rampLength <= 0)
            return jumpTo (v);

        stepsLeft = rampLength;
        step = (v - value) / (float) rampLength;
    }

    float next()
    {
        if (stepsLeft == 0)
            return target;

        // The last step lands on the target itself, so rounding gathered over the additions does
        // not remain.
        value = --stepsLeft > 0 ? value + step : target;
        return value;
    }
};

struct Engine
{
    static constexpr double twoPi = 6.283185307179586;

    std::array<std::vector<float>, 2> line;
    std::array<LinearGlide, 4> glides;
    double lfoPhase = 0, windowPhase = 0, inverseRate = 0;
    float samplesPerMs = 0;
    int length = 0, writeIndex = 0;

    void prepare (double sampleRate, const std::array<float, 4>& values)
    {
        inverseRate = 1.0 / sampleRate;
        samplesPerMs = (float) (sampleRate * 0.001);
        // Covers the longest delay read, 62 ms, with room to spare: at 48 kHz, 48 * 68 + 2 = 3266
        // samples.
        length = std::max ((int) std::ceil (samplesPerMs * 68.0f) + 2, 4);

        for (auto& channel : line)
            channel.assign ((size_t) length, 0.0f);

        lfoPhase = windowPhase = 0;
        writeIndex = 0;

        for (size_t i = 0; i < 4; ++i)
        {
            glides[i].setRampLength (sampleRate);
            glides[i].jumpTo (values[i]);
        }
    }

    // Leaves the glides alone, so a ramp under way carries on.
    void reset()
    {
        for (auto& channel : line)
            std::fill (channel.begin(), channel.end(), 0.0f);

        lfoPhase = windowPhase = 0;
        writeIndex = 0;
    }

    float read (int channel, float delay) const
    {
        auto p = (float) writeIndex - delay;

        // One wrap is enough because delays stay shorter than the line. The sum can round up to
        // length itself, which the modulo below folds to 0.
        if (p < 0)
            p = p + (float) length;

        const auto t = (int) p;
        const auto f = p - (float) t;
        const auto a = line[(size_t) channel][(size_t) (t % length)];
        const auto b = line[(size_t) channel][(size_t) ((t + 1) % length)];
        return (b - a) * f + a;
    }

    // channels[c][n], processed in place
    void process (float* const* channels, int numChannels, int numSamples, const std::array<float, 4>& values)
    {
        for (size_t i = 0; i < 4; ++i)
            glides[i].glideTo (values[i]);

        for (int n = 0; n < numSamples; ++n)
        {
            const auto r = glides[0].next();
            const auto dp = glides[1].next();
            const auto hp = glides[2].next();
            const auto mp = glides[3].next();

            const auto sweep = (dp * 0.01f) * 11.0f;
            const auto h = hp * 0.01f;
            const auto m = mp * 0.01f;

            for (int c = 0; c < std::min (numChannels, 2); ++c)
            {
                const auto x = channels[c][n];

                // Channel 1 runs a quarter cycle ahead.
                const auto sine = std::sin (((double) c * 0.25 + lfoPhase) * twoPi);
                const auto lfo = (float) (sine * 0.5 + 0.5);
                const auto chorus = read (c, std::max ((lfo * sweep + 13.0f) * samplesPerMs, 1.0f));

                line[(size_t) c][(size_t) writeIndex] = x;

                const auto phi = windowPhase;
                const auto phi2 = phi < 0.5 ? phi + 0.5 : phi - 0.5;
                const auto w = (float) (0.5 - std::cos (phi * twoPi) * 0.5);
                // The delay falls from 62 to 2 ms per window cycle, then jumps back while w is 0;
                // tapB, half a cycle away, carries the sound there.
                const auto tapA = read (c, (float) (62.0 - phi * 60.0) * samplesPerMs);
                const auto tapB = read (c, (float) (62.0 - phi2 * 60.0) * samplesPerMs);

                const auto fifth = tapB * (1.0f - w) + tapA * w;
                const auto wet = (fifth - chorus) * h + chorus;
                channels[c][n] = (wet - x) * m + x;
            }

            const auto lfoNext = (double) r * inverseRate + lfoPhase;
            lfoPhase = lfoNext - std::floor (lfoNext);
            // At 48 kHz this is 1 / 5760, a 120 ms cycle. The taps' delay thus shrinks half a
            // sample per sample, reading at 1.5 times speed.
            const auto windowNext = 0.5 / ((double) samplesPerMs * 60.0) + windowPhase;
            windowPhase = windowNext - std::floor (windowNext);

            if (++writeIndex == length)
                writeIndex = 0;
        }
    }
};

} // namespace reference
